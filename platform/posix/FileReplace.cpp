#include "platform/FileReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "platform/posix/DescriptorStream.h"

namespace {

// Enough names for the leftovers of killed writers and for the writers of other images that
// share this output; beyond that something is wrong with the folder.
constexpr int kNames = 100;

std::string Reason(int error) { return std::string(": ") + std::strerror(error); }

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  TerminationSignalsHeld held;
  int fd = -1;
  for (int n = 1; fd < 0; ++n) {
    path_ = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    // Private until complete; O_EXCL refuses any existing name, a link (even a dangling one) too.
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || n == kNames))
      throw Exception("Cannot create a new file beside \"" + target + "\"" + Reason(errno));
  }
  // The owner first: changing it clears the set-user-ID bits that the mode then restores.
  if (exists && ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not allowed: the file keeps its creator as owner, as a copy would.
  }
  ::fchmod(fd, mode);
  stream_ = StreamOverDescriptor(fd);
  slot_ = RegisterTemporaryFile(path_);
  if (slot_ < 0) {
    Abandon();
    throw Exception("Cannot keep track of a new file beside \"" + target + "\"");
  }
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Commit() {
  stream_.reset();
  TerminationSignalsHeld held;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    Abandon();
    throw Exception("Cannot replace \"" + target_ + "\"" + Reason(error));
  }
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  done_ = true;
}

void ReplacementFile::Abandon() noexcept {
  stream_.reset();
  TerminationSignalsHeld held;
  ::unlink(path_.c_str());
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  done_ = true;
}

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  // As many links as the system itself follows; a longer chain fails when it is opened.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return current;
    std::string next(target, static_cast<size_t>(n));
    if (next[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = next;
  }
  return current;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0;
}
