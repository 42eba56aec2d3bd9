#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Bad usage found after parsing (a key out of range, a missing -o): main prints
// "peres: <message>" with the command's usage and exits with 2, as for a parse error.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A command declares its arguments on its own subcommand; Run gives the exit code
// (0 done, 1 failed after printing "peres: <message>").
struct CommandDefinition {
  CLI::App* Command;
  std::function<int()> Run;
};
using DefineCommand = CommandDefinition (*)(CLI::App& peres);

CommandDefinition DefineList(CLI::App& peres);
CommandDefinition DefineExtract(CLI::App& peres);
CommandDefinition DefineInfo(CLI::App& peres);
CommandDefinition DefineSet(CLI::App& peres);
CommandDefinition DefineDelete(CLI::App& peres);
CommandDefinition DefinePack(CLI::App& peres);
CommandDefinition DefineVersion(CLI::App& peres);
CommandDefinition DefineSetVersion(CLI::App& peres);
CommandDefinition DefineString(CLI::App& peres);
CommandDefinition DefineStrings(CLI::App& peres);
CommandDefinition DefineSetString(CLI::App& peres);
CommandDefinition DefineSetIcon(CLI::App& peres);
CommandDefinition DefineGetIcon(CLI::App& peres);
CommandDefinition DefineSetCursor(CLI::App& peres);
CommandDefinition DefineGetCursor(CLI::App& peres);
CommandDefinition DefineManifest(CLI::App& peres);
CommandDefinition DefineSetManifest(CLI::App& peres);
CommandDefinition DefineExport(CLI::App& peres);
CommandDefinition DefineImport(CLI::App& peres);
CommandDefinition DefineCheck(CLI::App& peres);
CommandDefinition DefineEdit(CLI::App& peres);
CommandDefinition DefineNew(CLI::App& peres);

// Adds -o to a command, described by `what`: an empty path is bad usage, since it names no file
// (standard output is "-").
CLI::Option* AddOutputOption(CLI::App& command, std::string& output, const std::string& what);

// The commands in the order --help lists them, each by the name its definition gives it, so that a
// run defines only the command it names.
struct NamedCommand {
  const char* Name;
  DefineCommand Define;
};
const std::vector<NamedCommand>& AllCommands();

// peres itself, "peres VERSION" for --version, with the commands of AllCommands defined on it:
// all, the one called `name` (none when no command is called so), or none (for --version).
enum class CommandChoice { All, Named, None };
std::unique_ptr<CLI::App> DefinePeres(std::vector<CommandDefinition>& commands,
                                      CommandChoice choice = CommandChoice::All, const std::string& name = "");

// "peres set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [-o OUT]": from the command's own options.
std::string UsageLine(const CLI::App& command);
