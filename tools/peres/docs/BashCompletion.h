#pragma once

#include <string>

#include "tools/peres/CommandLine.h"

// A bash completion script for peres that uses only bash's builtins: the commands, each command's
// options, the standard type names where a TYPE goes, and file names where a file goes.
std::string BashCompletion(const std::vector<CommandDefinition>& commands);
