/*
 * Takes an exclusive flock on a regular file and keeps it for the life of the returned object.
 * Since a writer may replace the file by a new one, a lock counts only if the path still leads to
 * the locked file; otherwise everything starts again, links included.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/FileReplace.h"

namespace {

class PosixFileLock final : public FileLock {
public:
  PosixFileLock(std::string path, int fd) : FileLock(std::move(path)), fd_(fd) {}
  // Closing the descriptor releases the lock, as nothing here duplicates it.
  ~PosixFileLock() override { ::close(fd_); }

private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileLock> FileLock::Acquire(const std::string& path, bool* busy) {
  if (busy != nullptr) *busy = false;
  for (;;) {
    std::string file = ResolveLinks(path);
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check below then
    // refuses the pipe.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat locked;
    if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    int result;
    // With `busy` the call fails at once instead of waiting; a signal only restarts it.
    while ((result = ::flock(fd, busy != nullptr ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EWOULDBLOCK && busy != nullptr) {
      ::close(fd);
      *busy = true;
      return nullptr;
    }
    if (result != 0) {
      int error = errno;
      ::close(fd);
      throw AboutFile(file, Exception(std::string("Cannot lock: ") + std::strerror(error)));
    }
    // The writer that held the lock may have replaced the file: then the lock to wait for is the
    // new file's.
    struct stat now;
    if (::stat(file.c_str(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino)
      return std::make_unique<PosixFileLock>(file, fd);
    ::close(fd);
  }
}
