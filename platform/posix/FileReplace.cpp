#include "platform/FileReplace.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReplaceFileWith(const std::string& finished, const std::string& target) {
  // The new file takes the place of the old one entirely, its permissions included.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) ::chmod(finished.c_str(), old.st_mode & 07777);
  return ::rename(finished.c_str(), target.c_str()) == 0;
}

void RemoveFileIfPresent(const std::string& path) { ::unlink(path.c_str()); }
