#include "platform/FileReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/CheckedWriteStream.h"
#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "platform/Warnings.h"
#include "platform/posix/DescriptorStream.h"

namespace {

// Enough names for the leftovers of killed writers and for the writers of other images that
// share this output; beyond that something is wrong with the folder.
constexpr int kNames = 100;

std::string Reason(int error) { return std::string(": ") + std::strerror(error); }
std::string LastReason() { return Reason(errno != 0 ? errno : EIO); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Every attribute the kernel lets this process set, security.* included; the others are named.
void CopyExtendedAttributes(int from, int to, const std::string& target) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::string lost;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<size_t>(length) : 0);
    if (length >= 0) length = ::fgetxattr(from, name, value.data(), value.size());
    if (length >= 0 && ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) == 0) continue;
    lost += (lost.empty() ? "" : ", ") + std::string(name) + Reason(errno).substr(1);
  }
  if (!lost.empty()) PlatformWarning(target, "the new file lacks extended attributes of the old one: " + lost);
}

// Owner and group first: changing them clears the set-ID bits, which the mode then restores only
// where the owner (for S_ISGID: the group) was kept, as cp does.
void CarryOver(int fd, const struct stat& old, const std::string& target) {
  mode_t mode = old.st_mode & 07777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID);
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  int from = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (from >= 0) {
    CopyExtendedAttributes(from, fd, target);
    ::close(from);
  }
  ::fchmod(fd, mode);
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  struct stat old;
  const bool there = ::stat(target.c_str(), &old) == 0;
  if (there && S_ISDIR(old.st_mode)) RefuseFolder(target);
  if (there && !S_ISREG(old.st_mode)) {
    // As a shell's redirection: the device takes the bytes; the writer may seek, so they gather
    // in memory first.
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw AboutFile(target, Exception("Cannot open for writing" + LastReason()));
    file_ = fd;
    auto buffer = CreateMemoryStream();
    buffer_ = buffer.get();
    stream_ = std::move(buffer);
    return;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);

  TerminationSignalsHeld held;
  int fd = -1;
  for (int n = 1; fd < 0; ++n) {
    path_ = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    // Private until complete; O_EXCL refuses any existing name, a link (even a dangling one) too.
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || n == kNames))
      throw AboutFile(target, Exception("Cannot create a new file beside it in the folder \"" + FolderOf(target) +
                                        "\"" + LastReason()));
  }
  file_ = fd;
  int own = ::dup(fd);
  if (own < 0 || (slot_ = RegisterTemporaryFile(path_)) < 0) {
    if (own >= 0) ::close(own);
    Abandon();
    throw AboutFile(target, Exception("Cannot keep track of a new file beside it"));
  }
  stream_ = std::make_unique<CheckedWriteStream>(StreamOverDescriptor(own), target, LastReason);
  if (!there) ::fchmod(fd, 0666 & ~mask);
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Commit() {
  const int fd = static_cast<int>(file_);
  if (buffer_ != nullptr) {
    const uint8_t* at = buffer_->Data();
    for (size_t done = 0, size = buffer_->GetSize(); done < size;) {
      ssize_t n = ::write(fd, at + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int error = n < 0 ? errno : EIO;
        Abandon();
        throw AboutFile(target_, Exception(std::string("Cannot write") + Reason(error)));
      }
      done += static_cast<size_t>(n);
    }
    stream_.reset();
    file_ = -1;
    done_ = true;
    if (::close(fd) != 0 && errno != EINTR)
      throw AboutFile(target_, Exception(std::string("Cannot write") + LastReason()));
    return;
  }
  // After the writes, which would clear the set-ID bits and file capabilities again.
  struct stat old;
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    CarryOver(fd, old, target_);
    otherNames_ = static_cast<uint32_t>(old.st_nlink > 1 ? old.st_nlink - 1 : 0);
  }
  // What the writer gave reaches the disk before the name does, so a crash leaves the old file or
  // the whole new one; close's own report (NFS, quotas) counts too.
  stream_.reset();
  file_ = -1;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    Abandon();
    throw AboutFile(target_, Exception(std::string("Cannot write") + Reason(error)));
  }
  {
    TerminationSignalsHeld held;
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      error = errno;
      Abandon();
      throw AboutFile(target_, Exception(std::string("Cannot replace") + Reason(error)));
    }
    ForgetTemporaryFile(slot_);
    slot_ = -1;
    done_ = true;
  }
  WarnAboutOtherNames(target_, otherNames_);
  // The rename itself is in the folder; some file systems cannot flush a folder (EINVAL) and need not.
  const std::string folder = FolderOf(target_);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  if (error != 0 && error != EINVAL && error != EROFS)
    throw AboutFile(target_,
                    Exception("Replaced, but its folder \"" + folder + "\" cannot be flushed" + Reason(error)));
}

void ReplacementFile::Abandon() noexcept {
  stream_.reset();
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
  buffer_ = nullptr;
  done_ = true;
  if (path_.empty()) return;
  TerminationSignalsHeld held;
  ::unlink(path_.c_str());
  ForgetTemporaryFile(slot_);
  slot_ = -1;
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
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0;
}

void RefuseFolder(const std::string& target) {
  if (KindOfPath(target) == PathKind::Directory)
    throw AboutFile(target, Exception(std::string("Cannot write") + Reason(EISDIR)));
}

PathKind KindOfPath(const std::string& path, uint64_t* size) {
  if (size != nullptr) *size = 0;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return PathKind::Nothing;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (!S_ISREG(info.st_mode)) return PathKind::Device;
  if (size != nullptr) *size = static_cast<uint64_t>(info.st_size);
  return PathKind::File;
}

std::string WhyNotReadable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return LastReason();
  struct stat info;
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return folder ? Reason(EISDIR) : std::string();
}
