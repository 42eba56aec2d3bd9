// The command table: peres's own options and every command's. main parses with it; peres-docs
// writes the manual page and the bash completion from it, so neither can disagree with --help.
#include <string>
#include <vector>

#include "tools/peres/CommandLine.h"

#ifndef PERES_VERSION
#error "PERES_VERSION comes from the project's version in CMake"
#endif

// Holds the list of commands and builds the parser from it, wholly, for one named command, or with
// the global options alone. DefinePeres calls the Define function of each chosen entry, which adds
// a subcommand and returns it with its callback. The helpers give commands a common -o option and
// derive a usage line from the options a command has registered. The list is built once, on first
// use, and callers share it by reference.
const std::vector<NamedCommand>& AllCommands() {
  static const std::vector<NamedCommand> commands = {
      {"list", DefineList},           {"extract", DefineExtract},       {"info", DefineInfo},
      {"set", DefineSet},             {"delete", DefineDelete},         {"pack", DefinePack},
      {"set-icon", DefineSetIcon},    {"get-icon", DefineGetIcon},
      {"set-cursor", DefineSetCursor}, {"get-cursor", DefineGetCursor}, {"version", DefineVersion},
      {"set-version", DefineSetVersion}, {"manifest", DefineManifest},  {"set-manifest", DefineSetManifest},
      {"string", DefineString},       {"strings", DefineStrings},       {"set-string", DefineSetString},  {"export", DefineExport},
      {"import", DefineImport},       {"check", DefineCheck},
      {"edit", DefineEdit},           {"new", DefineNew},
  };
  return commands;
}

CLI::Option* AddOutputOption(CLI::App& command, std::string& output, const std::string& what) {
  // A validator reports failure by returning a message and success by returning an empty string.
  // Thus -o "" is refused during parsing.
  const CLI::Validator namesAFile([](std::string& path) { return path.empty() ? std::string("an empty path names no file") : std::string(); },
                                  "");
  return command.add_option("-o", output, what)->check(namesAFile);
}

// Follows the order in which options were added and leaves out the help flag. The string command
// gives "peres string IMAGE ID [--language L] [--json]".
std::string UsageLine(const CLI::App& command) {
  std::string line = "peres " + command.get_name();
  for (const CLI::Option* option : command.get_options()) {
    if (option == command.get_help_ptr()) continue;
    std::string word = option->get_name();
    if (option->get_positional()) {
      word += option->get_expected_max() > 1 ? "..." : "";
      line += option->get_required() ? " " + word : " [" + word + "]";
      continue;
    }
    if (!option->get_type_name().empty()) word += " " + option->get_type_name();
    // Options bound to a vector accept many values and get the dots, as in [--string
    // KEY=VALUE...].
    if (option->get_expected_max() > 1) word += "...";
    line += option->get_required() ? " " + word : " [" + word + "]";
  }
  return line;
}

// The returned app owns the subcommands, so the Command pointers appended to `commands` are valid
// only while it lives.
std::unique_ptr<CLI::App> DefinePeres(std::vector<CommandDefinition>& commands, CommandChoice choice,
                                      const std::string& name) {
  auto peres = std::make_unique<CLI::App>(
      "peres: lists, extracts and edits the resources of Windows images (PE32 and PE32+).\n"
      "Exit status: 0 done, 1 error, 2 bad usage.",
      "peres");
  // Paths such as /tmp/x.exe are arguments, never Windows-style /options; subcommands inherit it.
  peres->allow_windows_style_options(false);
  peres->set_version_flag("--version", "peres " PERES_VERSION);
  peres->require_subcommand(1);
  if (choice == CommandChoice::None) return peres;
  for (const NamedCommand& command : AllCommands()) {
    // A name that matches no entry defines nothing and leaves `commands` as it was; no error is
    // raised here.
    if (choice == CommandChoice::Named && name != command.Name) continue;
    commands.push_back(command.Define(*peres));
    // Selection goes by the table's name but parsing by the subcommand's own. If they differed, a
    // typed command could be left undefined.
    if (commands.back().Command->get_name() != command.Name)
      throw std::logic_error(std::string("the command table names \"") + command.Name + "\" another command");
  }
  return peres;
}
