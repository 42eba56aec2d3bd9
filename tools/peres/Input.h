#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MappedFile;

// The whole of a FILE argument; "-" is standard input, read to its end. Raises Exception naming
// the file when it cannot be read.
std::vector<uint8_t> ReadInput(const std::string& path);

// The bytes of a FILE argument where they lie: a regular file's mapping, which an entry given them
// views instead of copying, else ReadInput's copy. Release before the edit is committed, so that
// nothing holds open a FILE that the edit replaces.
class InputBytes {
public:
  explicit InputBytes(const std::string& path);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void Release();

private:
  std::shared_ptr<const MappedFile> mapping_;
  std::vector<uint8_t> copy_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The zlib format at the best level with a 32 KiB window: the header 0x78 0xDA.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);
