#pragma once

#include <string>
#include <vector>

#include "tools/peres/EditList.h"

// One EDIT option of `peres edit` as typed ("--set" and its four words), in command-line order;
// a definition file (--from) gives the same words, so both make the same edits.
struct EditWords {
  std::string Option;
  std::vector<std::string> Values;
  std::string Text() const;  // "--set RCDATA 1 1033 data.bin"
};

// The edits the words ask for, in order; --language applies to the edits after it and --group
// to the --icon before it. UsageError or Exception naming the edit as typed.
std::vector<Edit> EditsOf(const std::vector<EditWords>& words);
