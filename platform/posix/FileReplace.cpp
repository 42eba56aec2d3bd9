#include "platform/FileReplace.h"

#include <stdio.h>
#include <unistd.h>

bool ReplaceFileWith(const std::string& finished, const std::string& target) {
  return ::rename(finished.c_str(), target.c_str()) == 0;
}

void RemoveFileIfPresent(const std::string& path) { ::unlink(path.c_str()); }
