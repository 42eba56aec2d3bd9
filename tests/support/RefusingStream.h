#pragma once

#include "platform/ByteStream.h"

// A stream that refuses every read and write with the error count, as a damaged inflate stream does.
class RefusingStream final : public ByteStream {
public:
  uint32_t SeekTo(int32_t, SeekOrigin) override { return 0; }
  uint32_t GetSize() override { return 0; }
  void SetSize(uint32_t) override {}
  uint32_t ReadBytes(void*, uint32_t) override { return kStreamError; }
  uint32_t WriteBytes(const void*, uint32_t) override { return kStreamError; }
  void Close() override {}
};
