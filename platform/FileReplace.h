#pragma once

#include <string>

// Moves a finished file over its target in one step, so that readers of the target see either the
// old file or the whole new one. Gives false when the system refuses.
bool ReplaceFileWith(const std::string& finished, const std::string& target);

// Removes a file; a file that is not there is no error.
void RemoveFileIfPresent(const std::string& path);
