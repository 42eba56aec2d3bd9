#pragma once

#include <cstdint>

class MappedFile;

enum SeekOrigin : int { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

// Returned by a stream for a refused operation (all 32 bits set).
constexpr uint32_t kStreamError = 0xFFFFFFFFu;

// A seekable byte stream with unsigned 32-bit positions and sizes. No operation raises (but for
// running out of memory): trouble shows in the counts returned. Destroying a stream closes it.
class ByteStream {
public:
  virtual ~ByteStream() = default;
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The six operations, in this order.
  virtual uint32_t SeekTo(int32_t offset, SeekOrigin origin) = 0;
  virtual uint32_t GetSize() = 0;
  virtual void SetSize(uint32_t size) = 0;
  virtual uint32_t ReadBytes(void* buffer, uint32_t count) = 0;
  virtual uint32_t WriteBytes(const void* buffer, uint32_t count) = 0;
  virtual void Close() = 0;

  // Writes `count` bytes of the file behind `source`, from `offset`, at the position as the system
  // copies between files, the bytes never passing through the process; gives how many it wrote,
  // from 0 where the system or the stream does not copy (the writer then writes the rest itself).
  virtual uint64_t CopyFileBytes(const MappedFile& /*source*/, uint64_t /*offset*/, uint64_t /*count*/) { return 0; }

  uint32_t GetPosition() { return SeekTo(0, FromCurrent); }
  uint32_t SetPosition(uint32_t position) { return SeekTo(static_cast<int32_t>(position), FromStart); }
};
