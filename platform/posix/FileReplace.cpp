/*
 * Carries out on POSIX the steps of replacing a file, and answers questions about paths. A new
 * private file is created beside no existing name, written, given the target's owner, attributes
 * and mode, flushed, and renamed over the target, whose folder is flushed last. That order
 * matters: the metadata must follow the writes, and the data must be on the disk before the name
 * points to it. Failures are errno values, to be read before another call changes them.
 */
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

#include "platform/Exception.h"
#include "platform/Warnings.h"
#include "platform/detail/ReplacementSteps.h"
#include "platform/posix/DescriptorStream.h"

namespace {

std::string Reason(int error) { return std::string(": ") + std::strerror(error); }

int Descriptor(intptr_t file) { return static_cast<int>(file); }

// Every attribute the kernel lets this process set, security.* included; the others are named.
void CopyExtendedAttributes(int from, int to, const std::string& target) {
  // The first call only asks for the size of the list, the second fills it; the names lie one
  // after another, each ended by a zero byte.
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::string lost;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<size_t>(length) : 0);
    // An empty value is still copied: only a negative length means the attribute could not be
    // read.
    if (length >= 0) length = ::fgetxattr(from, name, value.data(), value.size());
    if (length >= 0 && ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) == 0) continue;
    // Reason starts with a colon, which substr(1) drops: the entry reads as the name, a space and
    // the reason.
    lost += (lost.empty() ? "" : ", ") + std::string(name) + Reason(errno).substr(1);
  }
  if (!lost.empty()) PlatformWarning(target, "the new file lacks extended attributes of the old one: " + lost);
}

// Owner and group first: changing them clears the set-ID bits, which the mode then restores only
// where the owner (for S_ISGID: the group) was kept, as cp does.
void CarryOver(int fd, const struct stat& old, const std::string& target) {
  mode_t mode = old.st_mode & 07777;
  // When the owner cannot be kept, the group is tried alone (-1 leaves the owner as it is). Mode
  // 06755 becomes 02755 if that works and 0755 if it does not, so that no program runs with the
  // rights of a different owner or group.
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

// EIO stands in when errno is 0, so that the result can't be taken for success.
SystemError LastSystemError() { return static_cast<SystemError>(errno != 0 ? errno : EIO); }

std::string ErrorReason(SystemError error) { return Reason(static_cast<int>(error)); }

std::string LastErrorReason() { return ErrorReason(LastSystemError()); }

SystemError FolderError() { return EISDIR; }

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can always be opened as a
// folder name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

intptr_t OpenDeviceForWriting(const std::string& path) {
  // Without O_CREAT a missing path is an error, not a new file; O_NOCTTY keeps a terminal from
  // becoming the process's controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? kNoFile : fd;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. A write of 0
// counts as EIO, or the loop might never end.
bool WriteAllBytes(intptr_t file, const uint8_t* bytes, size_t size, SystemError& error) {
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(Descriptor(file), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = static_cast<SystemError>(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An interrupted close is not taken as a failed write, and it is not repeated: the number might
// already belong to another file.
bool CloseDevice(intptr_t file) { return ::close(Descriptor(file)) == 0 || errno == EINTR; }

uint32_t ProcessNumber() { return static_cast<uint32_t>(::getpid()); }

intptr_t CreateNewFile(const std::string& path) {
  // Private until complete; O_EXCL refuses any existing name, a link (even a dangling one) too.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? kNoFile : fd;
}

bool NameTaken(SystemError error) { return error == EEXIST; }

void PrepareNewFile(intptr_t file, const std::string&, PathKind targetKind, uint32_t&) {
  // An existing target's mode is carried over later, so only a new name needs the default one.
  if (targetKind != PathKind::Nothing) return;
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(Descriptor(file), 0666 & ~mask);
}

intptr_t DuplicateFile(intptr_t file) {
  // The copy has its own number but shares the file position, so closing the one leaves the other
  // usable.
  const int own = ::dup(Descriptor(file));
  return own < 0 ? kNoFile : own;
}

std::unique_ptr<ByteStream> StreamOverFile(intptr_t file) { return StreamOverDescriptor(Descriptor(file)); }

void CloseFile(intptr_t file) noexcept { ::close(Descriptor(file)); }

void RemoveNewFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

void CarryOverWhileOpen(intptr_t file, const std::string& target, uint32_t& otherNames) {
  // After the writes, which would clear the set-ID bits and file capabilities again.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    CarryOver(Descriptor(file), old, target);
    // The target's own name is not counted: a link count of 3 gives 2.
    otherNames = static_cast<uint32_t>(old.st_nlink > 1 ? old.st_nlink - 1 : 0);
  }
}

SystemError FlushAndClose(intptr_t file) {
  // The file is closed even when the flush fails, and the flush's error, being the first, is the
  // one returned.
  SystemError error = ::fsync(Descriptor(file)) == 0 ? 0 : static_cast<SystemError>(errno);
  if (::close(Descriptor(file)) != 0 && error == 0) error = static_cast<SystemError>(errno);
  return error;
}

void CarryOverBeforeMove(const std::string&, const std::string&) {}

bool MoveOverTarget(const std::string& path, const std::string& target) {
  // The rename is atomic: another process opening the target finds the old file or the new one.
  return ::rename(path.c_str(), target.c_str()) == 0;
}

bool WaitToMoveAgain(SystemError, const std::string&, int) { return false; }

void FlushFolderOf(const std::string& target) {
  // The rename itself is in the folder; some file systems cannot flush a folder (EINVAL) and need not.
  const std::string folder = FolderOf(target);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // Kept before the close, which may change errno.
  const int error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  if (error != 0 && error != EINVAL && error != EROFS)
    throw AboutFile(target,
                    Exception("Replaced, but its folder \"" + folder + "\" cannot be flushed" + Reason(error)));
}

// Follows links in the last part of the path to the file itself, since a rename onto a link would
// replace the link and not what it points to. A dangling link gives the missing name it points to.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  // As many links as the system itself follows; a longer chain fails when it is opened.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    // readlink cuts a long target without saying so, so a full buffer may hold only part of it.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return current;
    std::string next(target, static_cast<size_t>(n));
    // A relative target counts from the link's folder: "/a/b" pointing to "c" gives "/a/c".
    if (next[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = next;
  }
  return current;
}

// Device and inode together identify a file, so different links and spellings match; a path that
// cannot be examined matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The mode is checked too, because access lets a privileged user write even to a file of mode
  // 0444.
  return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0;
}

PathKind KindOfPath(const std::string& path, uint64_t* size) {
  if (size != nullptr) *size = 0;
  struct stat info;
  // stat follows links, so a dangling link is Nothing, as is a path that cannot be examined.
  if (::stat(path.c_str(), &info) != 0) return PathKind::Nothing;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (!S_ISREG(info.st_mode)) return PathKind::Device;
  if (size != nullptr) *size = static_cast<uint64_t>(info.st_size);
  return PathKind::File;
}

// An empty result means the path can be read. A folder opens for reading without an error, so it
// has to be recognized by its type.
std::string WhyNotReadable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return LastErrorReason();
  struct stat info;
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return folder ? Reason(EISDIR) : std::string();
}
