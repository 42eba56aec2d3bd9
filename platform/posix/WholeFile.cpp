/*
 * Opens, sizes and reads an input through a POSIX descriptor carried as intptr_t, be it a named
 * file or standard input.
 */
#include "platform/detail/WholeInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

intptr_t OpenWholeInput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? -1 : fd;
}

intptr_t StandardWholeInput() { return STDIN_FILENO; }

void CloseWholeInput(intptr_t input) { ::close(static_cast<int>(input)); }

WholeReadResult SizeOfWholeInput(intptr_t input, bool& known, uint64_t& size) {
  struct stat info;
  if (::fstat(static_cast<int>(input), &info) != 0) return WholeReadResult::CannotRead;
  if (S_ISDIR(info.st_mode)) return WholeReadResult::CannotOpen;
  // A pipe or terminal has no length to ask for: known becomes false and size keeps the caller's
  // value.
  known = S_ISREG(info.st_mode);
  if (known) size = static_cast<uint64_t>(info.st_size);
  return WholeReadResult::Done;
}

// May give fewer bytes than room; 0 is the end of the input and -1 an error.
int64_t ReadWholeInput(intptr_t input, uint8_t* into, size_t room) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(input), into, room);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}
