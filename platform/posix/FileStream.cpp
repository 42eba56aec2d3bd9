#include "platform/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileMapping.h"
#include "platform/posix/DescriptorStream.h"

namespace {

// A file stream over a POSIX descriptor, with the observable behaviour of the Win32 one: a file
// that cannot be opened gives size 0xFFFFFFFF and moves no bytes, a refused call moves 0 bytes.
class PosixFileStream final : public ByteStream {
public:
  PosixFileStream(int fd, bool endAfterWrite, bool writeBehind = false)
      : fd_(fd), endAfterWrite_(endAfterWrite), writeBehind_(writeBehind) {
    struct stat info;
    if (endAfterWrite_ && fd_ >= 0 && fstat(fd_, &info) == 0) knownEnd_ = info.st_size;
  }
  ~PosixFileStream() override { Close(); }

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override {
    if (fd_ < 0) return kStreamError;
    int whence = origin == FromCurrent ? SEEK_CUR : origin == FromEnd ? SEEK_END : SEEK_SET;
    off_t target = lseek(fd_, offset, whence);
    position_ = target < 0 ? kUnknown : target;
    return target < 0 ? kStreamError : static_cast<uint32_t>(target);
  }

  uint32_t GetSize() override {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0) return kInvalidFileSize;
    return static_cast<uint32_t>(info.st_size);
  }

  void SetSize(uint32_t size) override {
    if (fd_ < 0) return;
    position_ = lseek(fd_, static_cast<off_t>(size), SEEK_SET) >= 0 ? static_cast<off_t>(size) : kUnknown;
    if (position_ != kUnknown) knownEnd_ = ftruncate(fd_, size) == 0 ? static_cast<off_t>(size) : kEndUnknown;
  }

  uint32_t ReadBytes(void* buffer, uint32_t count) override {
    if (fd_ < 0) return 0;
    uint32_t total = 0;
    while (total < count) {
      ssize_t n = read(fd_, static_cast<char*>(buffer) + total, count - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<uint32_t>(n);
    }
    if (position_ != kUnknown) position_ += total;
    return total;
  }

  uint32_t WriteBytes(const void* buffer, uint32_t count) override {
    if (fd_ < 0) return 0;
    uint32_t total = 0;
    while (total < count) {
      ssize_t n = write(fd_, static_cast<const char*>(buffer) + total, count - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<uint32_t>(n);
    }
    if (position_ != kUnknown) position_ += total;
    WriteBehind();
    if (endAfterWrite_) {
      // The file must end where this write ended. Only this stream changes its length (no
      // sharing), so the length is known and the call is needed only when it differs: the file
      // was longer, or nothing was written at a position beyond its end.
      // The position is tracked, so that a copy loop of small writes makes one call each.
      off_t end = position_ != kUnknown ? position_ : lseek(fd_, 0, SEEK_CUR);
      off_t length = total > 0 && end > knownEnd_ ? end : knownEnd_;
      if (end < 0)
        knownEnd_ = kEndUnknown;
      else if (knownEnd_ == kEndUnknown || length != end)
        knownEnd_ = ftruncate(fd_, end) == 0 ? end : kEndUnknown;
      else
        knownEnd_ = end;
    }
    return total;
  }

#ifdef __linux__
  // Only a stream whose length follows its writes: one that must end after each write does not copy.
  uint64_t CopyFileBytes(const MappedFile& source, uint64_t offset, uint64_t count) override {
    const int in = static_cast<int>(source.Descriptor());
    if (fd_ < 0 || in < 0 || endAfterWrite_ || position_ == kUnknown) return 0;
    uint64_t total = 0;
    while (total < count) {
      loff_t from = static_cast<loff_t>(offset + total);
      const ssize_t n = copy_file_range(in, &from, fd_, nullptr, static_cast<size_t>(count - total), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // refused (another file system, no support) or failed: written by hand
      total += static_cast<uint64_t>(n);
    }
    position_ += static_cast<off_t>(total);
    WriteBehind();
    return total;
  }
#endif

  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  static constexpr off_t kEndUnknown = -1;
  static constexpr off_t kUnknown = -1;
  static constexpr off_t kWriteBehind = 2 << 20;

  // A file that is flushed once complete: the system starts writing each few megabytes as they
  // arrive, so that the disk works while the rest is made and the flush finds little left to do.
  void WriteBehind() {
#ifdef __linux__
    if (!writeBehind_ || position_ == kUnknown || position_ - writtenBehind_ < kWriteBehind) return;
    sync_file_range(fd_, writtenBehind_, position_ - writtenBehind_, SYNC_FILE_RANGE_WRITE);
    writtenBehind_ = position_;
#endif
  }

  int fd_;
  bool endAfterWrite_;
  off_t knownEnd_ = kEndUnknown;  // the file's length as this stream left it
  off_t position_ = 0;            // a new stream stands at 0; kUnknown after a refused move
  bool writeBehind_;
  off_t writtenBehind_ = 0;       // where the writing last started
};

std::unique_ptr<ByteStream> Open(const std::string& path, int flags, bool endAfterWrite) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  // A directory opens for reading here but is no file, as on Windows.
  struct stat info;
  if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    close(fd);
    fd = -1;
  }
  return std::make_unique<PosixFileStream>(fd, endAfterWrite);
}

}  // namespace

std::unique_ptr<ByteStream> StreamOverDescriptor(int fd) { return std::make_unique<PosixFileStream>(fd, false, true); }

std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) {
  return Open(path, O_RDONLY, false);
}

std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT, true);
}

std::unique_ptr<ByteStream> OpenFileForUpdate(const std::string& path) {
  return Open(path, O_RDWR | O_CREAT | O_TRUNC, false);
}
