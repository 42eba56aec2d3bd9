#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A whole file mapped into memory, read-only and private: what a reader views instead of copying
// it. The bytes stay readable as long as anyone holds the mapping, even when someone else cuts
// the file short meanwhile: the pages lost are then read as zeros, and the mapping stops being
// intact, so that whoever relies on the bytes can refuse them before anything is written.
class MappedFile {
public:
  virtual ~MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* Bytes() const { return bytes_; }
  uint32_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  bool Holds(const void* bytes, uint64_t count) const {
    const auto at = reinterpret_cast<uintptr_t>(bytes), begin = reinterpret_cast<uintptr_t>(bytes_);
    return at >= begin && at - begin <= size_ && count <= size_ - (at - begin);
  }
  // False once a read found a page cut off the file, or the file's size or time of change differs
  // from when it was mapped.
  virtual bool Intact() const = 0;
  // Lets the system take the whole pages of these bytes out of the process's memory, as a reader
  // that is done with them says; reading them again reads the file again.
  virtual void Evict(const void* bytes, uint64_t count) const = 0;
  // The open file's descriptor, for a copy that the system makes (ByteStream::CopyFileBytes); -1
  // where there is none.
  virtual intptr_t Descriptor() const { return -1; }

protected:
  MappedFile(const uint8_t* bytes, uint32_t size, std::string path) : bytes_(bytes), size_(size), path_(std::move(path)) {}

private:
  const uint8_t* bytes_;
  uint32_t size_;
  std::string path_;
};

// The file mapped with read access and the sharing of OpenFileForReading; null when it cannot be
// mapped (it cannot be opened, it is empty, a pipe or a device, or its file system does not map).
std::shared_ptr<const MappedFile> MapFileForReading(const std::string& path);

// The live mapping that holds all of [bytes, bytes + count), or null. A view of such bytes keeps
// the mapping for as long as it needs them.
std::shared_ptr<const MappedFile> MappedFileHolding(const void* bytes, uint64_t count);
