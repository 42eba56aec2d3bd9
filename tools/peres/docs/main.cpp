// peres-docs man|bash-completion FILE: writes peres's manual page or its bash completion script,
// both from the command table that gives peres --help. Run at build time.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/peres/CommandLine.h"
#include "tools/peres/docs/BashCompletion.h"
#include "tools/peres/docs/ManualPage.h"

namespace {

// What peres --version prints, asked of the table itself.
std::string VersionText(CLI::App& peres) {
  try {
    peres.parse(std::vector<std::string>{"--version"});
  } catch (const CLI::CallForVersion& version) {
    return version.what();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc == 3 ? argv[1] : "";
  if (what != "man" && what != "bash-completion") {
    std::fprintf(stderr, "usage: peres-docs man|bash-completion FILE\n");
    return 2;
  }
  std::vector<CommandDefinition> commands;
  std::unique_ptr<CLI::App> peres = DefinePeres(commands);
  std::string text = what == "man" ? ManualPage(*peres, commands, VersionText(*peres)) : BashCompletion(commands);
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "peres-docs: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
