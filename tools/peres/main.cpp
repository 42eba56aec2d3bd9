// peres: lists, extracts and edits the resources of Windows images.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ConsoleOutput.h"
#include "platform/Exception.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/Output.h"

#ifndef PERES_VERSION
#error "PERES_VERSION comes from the project's version in CMake"
#endif

const std::vector<DefineCommand>& AllCommands() {
  static const std::vector<DefineCommand> commands = {DefineList,   DefineExtract, DefineInfo,   DefineSet,
                                                      DefineDelete, DefinePack,    DefineExport, DefineImport};
  return commands;
}

CLI::Option* AddOutputOption(CLI::App& command, std::string& output, const char* what) {
  return command.add_option("-o", output, what)->type_name("OUT");
}

std::string UsageLine(const CLI::App& command) {
  std::string line = "peres " + command.get_name();
  for (const CLI::Option* option : command.get_options()) {
    if (option == command.get_help_ptr()) continue;
    std::string word = option->get_name();
    if (option->get_positional()) {
      line += " " + word + (option->get_expected_max() > 1 ? "..." : "");
      continue;
    }
    if (!option->get_type_name().empty()) word += " " + option->get_type_name();
    if (option->get_expected_max() > 1) word += "...";
    line += option->get_required() ? " " + word : " [" + word + "]";
  }
  return line;
}

namespace {

// One line of usage under the message; --help has the rest.
int Usage(const CLI::App& command, const std::string& message) {
  std::string line = command.get_parent() ? UsageLine(command) : "peres COMMAND ARGUMENTS";
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s\nusage: %s\nRun \"peres%s%s --help\" for more.\n", message.c_str(), line.c_str(),
               command.get_parent() ? " " : "", command.get_parent() ? command.get_name().c_str() : "");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SetBinaryStandardOutput();
  CLI::App peres("peres: lists, extracts and edits the resources of Windows images (PE32 and PE32+).\n"
                 "Exit status: 0 done, 1 error, 2 bad usage.",
                 "peres");
  // Paths such as /tmp/x.exe are arguments, never Windows-style /options; subcommands inherit it.
  peres.allow_windows_style_options(false);
  peres.set_version_flag("--version", "peres " PERES_VERSION);
  peres.require_subcommand(1);
  std::vector<CommandDefinition> commands;
  for (DefineCommand define : AllCommands()) commands.push_back(define(peres));

  if (argc < 2) return Usage(peres, "a command is needed");
  bool known = argv[1][0] == '-';
  for (const auto& c : commands) known |= c.Command->get_name() == argv[1];
  if (!known) return Usage(peres, std::string("unknown command \"") + argv[1] + "\"");

  try {
    peres.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return peres.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    for (const auto& c : commands)
      if (c.Command->parsed()) return Usage(*c.Command, e.what());
    return Usage(peres, e.what());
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
      return Fail(e.what());
    }
  }
  return Usage(peres, "a command is needed");
}
