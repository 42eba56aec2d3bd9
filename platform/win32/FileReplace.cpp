#include "platform/FileReplace.h"

#include <windows.h>

bool ReplaceFileWith(const std::string& finished, const std::string& target) {
  return MoveFileExA(finished.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFileIfPresent(const std::string& path) { DeleteFileA(path.c_str()); }
