#pragma once

#include <string>
#include <vector>

#include "tools/peres/EditWords.h"

// The edits of a JSON definition file (`edit --from`; "-" reads standard input) as the command
// line's words, in a fixed order: language, import, delete, set, icon, manifest,
// execution_level, strings, version (whose own language applies to it alone). Keys and languages
// are written as on the command line; files relative to the definition's folder. Raises
// Exception naming the file and an unknown key, or a value of the wrong kind.
std::vector<EditWords> EditWordsFromDefinition(const std::string& path);
