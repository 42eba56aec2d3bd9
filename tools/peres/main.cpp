// peres: lists, extracts and edits the resources of Windows images.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/ConsoleOutput.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/Warnings.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/Output.h"
#include "tools/peres/UsageMessage.h"

namespace {

// "peres: COMMAND: message" (the command in the place of a file), one line of usage under it;
// --help has the rest.
int Usage(const CLI::App& command, const std::string& message) {
  const bool named = command.get_parent() != nullptr;
  std::string line = named ? UsageLine(command) : "peres COMMAND ARGUMENTS";
  std::string about = named ? command.get_name() + ": " : std::string();
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s%s\nusage: %s\nRun \"peres%s%s --help\" for more.\n", about.c_str(), message.c_str(),
               line.c_str(), named ? " " : "", named ? command.get_name().c_str() : "");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SetBinaryStandardOutput();
  // Names and paths are UTF-8 throughout; on Win32 they come from the UTF-16 command line and reach
  // the file system through the W calls.
  UseUtf8FileNames();
  SetWarningSink(Warn);
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(argument.data());
  argc = static_cast<int>(words.size());
  words.push_back(nullptr);
  argv = words.data();

  // Only the command named is defined: the others' options cost start-up time and are never used.
  std::vector<CommandDefinition> commands;
  CommandChoice choice = CommandChoice::Named;
  if (argc < 2 || (argc == 2 && std::strcmp(argv[1], "--version") == 0))
    choice = CommandChoice::None;
  else if (argv[1][0] == '-')
    choice = CommandChoice::All;  // --help lists them all
  std::unique_ptr<CLI::App> app = DefinePeres(commands, choice, argc < 2 ? "" : argv[1]);
  CLI::App& peres = *app;

  if (argc < 2) return Usage(peres, "a command is needed");
  bool known = argv[1][0] == '-';
  for (const auto& c : commands) known |= c.Command->get_name() == argv[1];
  if (!known) return Usage(peres, std::string("unknown command \"") + argv[1] + "\"");

  try {
    peres.parse(argc, argv);
  } catch (const CLI::Success& e) {
    int code = peres.exit(e);  // --help, --version
    try {
      FinishStandardOutput();
    } catch (const std::exception& failed) {
      return Fail(failed);
    }
    return code;
  } catch (const CLI::ParseError& e) {
    for (const auto& c : commands)
      if (c.Command->parsed()) return Usage(*c.Command, UsageMessage(e, *c.Command));
    return Usage(peres, UsageMessage(e, peres));
  }
  for (const auto& c : commands) {
    if (!c.Command->parsed()) continue;
    try {
      int code = c.Run();
      FinishStandardOutput();
      return code;
    } catch (const UsageError& e) {
      return Usage(*c.Command, e.what());
    } catch (const std::exception& e) {
      return Fail(e);
    }
  }
  return Usage(peres, "a command is needed");
}
