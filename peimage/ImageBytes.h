#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"
#include "platform/LittleEndian.h"

// Reads little-endian values from an untrusted block (an image, a resource section); every read
// is bounds-checked once, here, in 64-bit arithmetic so that an offset plus a length cannot wrap.
class ImageBytes {
public:
  ImageBytes(const uint8_t* data, uint64_t size, const char* blockName) : data_(data), size_(size), name_(blockName) {}

  // A block of `size` bytes followed by zeros up to `mappedSize` (a section as the loader maps
  // it). A span reaching into the zeros is put together in `scratch`, which holds at most
  // `zeroBudget` zeros over its life, and stays valid until the next such span.
  struct ZeroTail {
    uint64_t mappedSize;
    std::vector<uint8_t>* scratch;
    uint64_t* zeroBudget;
  };
  ImageBytes(const uint8_t* data, uint64_t size, const char* blockName, ZeroTail tail)
      : data_(data), size_(size), name_(blockName), tail_(tail) {}

  uint64_t Size() const { return tail_.scratch ? tail_.mappedSize : size_; }
  // The bytes held, without the zeros after them.
  uint64_t StoredSize() const { return size_ < Size() ? size_ : Size(); }
  bool Holds(uint64_t offset, uint64_t length) const { return offset <= Size() && length <= Size() - offset; }

  const uint8_t* Span(uint64_t offset, uint64_t length, const char* what) const {
    if (!Holds(offset, length)) Refuse(offset, length, what);
    if (offset + length <= size_) return data_ + offset;
    return Filled(offset, length, what);
  }
  uint16_t U16(uint64_t offset, const char* what) const { return LoadU16(Span(offset, 2, what)); }
  uint32_t U32(uint64_t offset, const char* what) const { return LoadU32(Span(offset, 4, what)); }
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
                  static_cast<unsigned long long>(Size()));
    throw EPEException(std::string(what) + where);
  }

private:
  const uint8_t* Filled(uint64_t offset, uint64_t length, const char* what) const {
    const uint64_t raw = offset < size_ ? size_ - offset : 0;
    if (length - raw > *tail_.zeroBudget) {
      char where[160];
      std::snprintf(where, sizeof where,
                    " at offset 0x%llX (0x%llX bytes) reaches further past the raw data of the %s than the zeros "
                    "this reader fills in",
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length), name_);
      throw EPEException(std::string(what) + where);
    }
    *tail_.zeroBudget -= length - raw;
    tail_.scratch->assign(length, 0);
    if (raw != 0) std::memcpy(tail_.scratch->data(), data_ + offset, raw);
    return tail_.scratch->data();
  }

  const uint8_t* data_;
  uint64_t size_;
  const char* name_;
  ZeroTail tail_{0, nullptr, nullptr};
};
