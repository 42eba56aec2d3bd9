#pragma once

#include <string>
#include <vector>

#include "tools/peres/CommandLine.h"

// What --help shows of one command, read back from its CLI11 definition.
struct ArgumentText {
  std::string Term;  // "IMAGE...", "-o OUT", "--zlib"
  std::string Name;  // "IMAGE", "-o", "--zlib"
  std::string Description;
  bool Positional = false;
  bool TakesValue = false;
};

struct CommandText {
  std::string Name, Usage, Description;
  std::vector<ArgumentText> Arguments;  // positionals first, then options; --help left out
};

std::vector<CommandText> DescribeCommands(const std::vector<CommandDefinition>& commands);
