#pragma once

#include <CLI/CLI.hpp>

#include <string>

// A command-line parser's complaint in peres's words, chosen by its kind: `unexpected argument
// "x"`, `missing NAME`, `missing FILE after -o`; otherwise its own text, lower case after the
// colon. `command` is the command that was being parsed (peres itself when none was).
std::string UsageMessage(const CLI::ParseError& error, const CLI::App& command);
