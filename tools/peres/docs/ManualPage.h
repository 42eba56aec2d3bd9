#pragma once

#include <string>

#include "tools/peres/CommandLine.h"

// peres.1 in roff (man macros): the synopsis, every command with its usage line, its description
// and each argument's, as --help gives them, and the standard type names TYPE accepts.
// `version` is what peres --version prints.
std::string ManualPage(const CLI::App& peres, const std::vector<CommandDefinition>& commands,
                       const std::string& version);
