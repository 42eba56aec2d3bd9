#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

WholeReadResult ReadToEnd(int fd, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return WholeReadResult::CannotRead;
  if (S_ISDIR(info.st_mode)) return WholeReadResult::CannotOpen;
  size_t room = 1 << 16;
  if (S_ISREG(info.st_mode)) {
    size = static_cast<uint64_t>(info.st_size);
    if (size > limit) return WholeReadResult::TooLarge;
    room = static_cast<size_t>(size) + 1;  // one more byte shows the end without growing
  }
  bytes.resize(room);
  uint64_t total = 0;
  for (;;) {
    if (total == bytes.size()) bytes.resize(static_cast<size_t>(std::min<uint64_t>(2 * total, limit + 1)));
    ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WholeReadResult::CannotRead;
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > limit) return WholeReadResult::TooLarge;
  }
  bytes.resize(static_cast<size_t>(total));
  return WholeReadResult::Done;
}

}  // namespace

WholeReadResult ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return WholeReadResult::CannotOpen;
  WholeReadResult result = ReadToEnd(fd, limit, bytes, size);
  ::close(fd);
  return result;
}

WholeReadResult ReadWholeStandardInput(uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  return ReadToEnd(STDIN_FILENO, limit, bytes, size);
}
