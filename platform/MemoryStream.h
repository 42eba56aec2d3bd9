#pragma once

#include <cstdint>
#include <memory>

#include "platform/ByteStream.h"

// One contiguous heap block, grown on write and on a seek past the end, never shrunk. A stream may
// also view bytes that someone else keeps (a mapped file) instead of holding a copy: it behaves
// exactly as if it held them, and takes a copy of its own the first time it is written, grown or
// asked for a writable block.
class MemoryStream final : public ByteStream {
public:
  MemoryStream() = default;
  ~MemoryStream() override { Close(); }

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override;
  uint32_t GetSize() override { return size_; }
  void SetSize(uint32_t size) override;
  uint32_t ReadBytes(void* buffer, uint32_t count) override;
  uint32_t WriteBytes(const void* buffer, uint32_t count) override;
  void Close() override;

  // Null until the stream first holds a byte; valid until the stream grows.
  uint8_t* MemoryBlock() {
    if (viewed_) Own(size_);
    return block_;
  }
  const uint8_t* MemoryBlock() const { return block_; }
  // The bytes for reading: a view stays a view.
  const uint8_t* Data() const { return block_; }
  // Grows the block to hold at least `capacity` bytes without changing the size.
  void Reserve(uint32_t capacity);
  // Reads up to `count` bytes from the source straight into the block at the position.
  uint32_t FillFrom(ByteStream& source, uint32_t count);
  // Makes an empty stream view `size` bytes that `keeper` keeps readable, standing at its end.
  void View(const uint8_t* bytes, uint32_t size, std::shared_ptr<const void> keeper);
  bool IsView() const { return viewed_ != nullptr; }

private:
  void Grow(uint32_t size);
  void GrowCapacity(uint32_t size);
  void Own(uint32_t capacity);

  uint8_t* block_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  std::shared_ptr<const void> viewed_;  // set while block_ is someone else's bytes
};

std::unique_ptr<MemoryStream> CreateMemoryStream();

// Reads from the source's position and writes at the destination's; gives the bytes written.
uint32_t CopyFromStream(ByteStream& destination, ByteStream& source, uint32_t count);
