#pragma once

#include <cstdint>
#include <cstring>

#include "peimage/OverlayBytes.h"
#include "platform/ByteStream.h"
#include "platform/FileMapping.h"
#include "platform/MemoryStream.h"

// Appends `count` bytes to a memory stream in one copy. MemoryStream::WriteBytes zero-fills the
// room it grows before copying into it; reading from a stream over the bytes lets FillFrom size
// the block once and copy straight into it, which halves the work on large sections.
inline void AppendBlock(MemoryStream& destination, const void* bytes, uint32_t count) {
  class BlockStream final : public ByteStream {
  public:
    BlockStream(const void* data, uint32_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint32_t SeekTo(int32_t offset, SeekOrigin origin) override {
      uint32_t base = origin == FromCurrent ? position_ : origin == FromEnd ? size_ : 0;
      position_ = base + static_cast<uint32_t>(offset);
      return position_;
    }
    uint32_t GetSize() override { return size_; }
    void SetSize(uint32_t) override {}
    uint32_t ReadBytes(void* buffer, uint32_t count) override {
      if (position_ >= size_) return 0;
      uint32_t n = count < size_ - position_ ? count : size_ - position_;
      std::memcpy(buffer, data_ + position_, n);
      position_ += n;
      return n;
    }
    uint32_t WriteBytes(const void*, uint32_t) override { return 0; }
    void Close() override {}

  private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t position_ = 0;
  };
  if (count == 0) return;
  BlockStream source(bytes, count);
  destination.FillFrom(source, count);
}

// How an image's bytes are kept, decided here alone: bytes that lie in a mapped image file are
// viewed, since the process never writes them and the view keeps the file mapped for as long as
// it needs them; any other bytes (a caller's) are copied.
inline void KeepBytes(MemoryStream& destination, const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  if (auto file = MappedFileHolding(bytes, count)) {
    destination.View(bytes, count, std::move(file));
    return;
  }
  AppendBlock(destination, bytes, count);
}

// The overlay kept by the same rule: viewed where it lies in a mapped file, else copied.
inline OverlayBytes KeptOverlay(const uint8_t* bytes, uint64_t count) {
  if (count == 0) return {};
  if (auto file = MappedFileHolding(bytes, count)) return OverlayBytes(bytes, count, std::move(file));
  return OverlayBytes(std::vector<uint8_t>(bytes, bytes + count));
}
