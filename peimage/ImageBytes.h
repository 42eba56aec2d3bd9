#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "peimage/unitPEFile.h"

// Reads little-endian values from an untrusted block (an image, a resource section); every read
// is bounds-checked once, here, in 64-bit arithmetic so that an offset plus a length cannot wrap.
class ImageBytes {
public:
  ImageBytes(const uint8_t* data, uint64_t size, const char* blockName) : data_(data), size_(size), name_(blockName) {}

  uint64_t Size() const { return size_; }
  bool Holds(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  const uint8_t* Span(uint64_t offset, uint64_t length, const char* what) const {
    if (!Holds(offset, length)) Refuse(offset, length, what);
    return data_ + offset;
  }
  uint16_t U16(uint64_t offset, const char* what) const {
    uint16_t value;
    std::memcpy(&value, Span(offset, 2, what), 2);
    return value;
  }
  uint32_t U32(uint64_t offset, const char* what) const {
    uint32_t value;
    std::memcpy(&value, Span(offset, 4, what), 4);
    return value;
  }
  template <typename Record>
  Record Read(uint64_t offset, const char* what) const {
    Record record;
    std::memcpy(&record, Span(offset, sizeof(Record), what), sizeof(Record));
    return record;
  }

  [[noreturn]] void Refuse(uint64_t offset, uint64_t length, const char* what) const {
    char where[160];
    std::snprintf(where, sizeof where, " at offset 0x%llX (0x%llX bytes) lies beyond the end of the %s (0x%llX bytes)",
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length), name_,
                  static_cast<unsigned long long>(size_));
    throw EPEException(std::string(what) + where);
  }

private:
  const uint8_t* data_;
  uint64_t size_;
  const char* name_;
};
