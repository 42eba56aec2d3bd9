#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteStream.h"
#include "platform/Exception.h"

// A stream for a writer whose every byte must arrive: a write that the stream under it takes short
// is tried on, and one that takes nothing raises Exception("Cannot write \"<target>\": <reason>"), the
// reason read from the system at once.
class CheckedWriteStream final : public ByteStream {
public:
  using Reason = std::string (*)();
  CheckedWriteStream(std::unique_ptr<ByteStream> inner, std::string target, Reason reason)
      : inner_(std::move(inner)), target_(std::move(target)), reason_(reason) {}

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override { return inner_->SeekTo(offset, origin); }
  uint32_t GetSize() override { return inner_->GetSize(); }
  void SetSize(uint32_t size) override { inner_->SetSize(size); }
  uint32_t ReadBytes(void* buffer, uint32_t count) override { return inner_->ReadBytes(buffer, count); }
  // A short write is tried on: the call that takes nothing tells why.
  uint32_t WriteBytes(const void* buffer, uint32_t count) override {
    for (uint32_t written = 0; written < count;) {
      uint32_t n = inner_->WriteBytes(static_cast<const uint8_t*>(buffer) + written, count - written);
      if (n == 0 || n == kStreamError) throw AboutFile(target_, Exception(std::string("Cannot write") + reason_()));
      written += n;
    }
    return count;
  }
  uint64_t CopyFileBytes(const MappedFile& source, uint64_t offset, uint64_t count) override {
    return inner_->CopyFileBytes(source, offset, count);
  }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<ByteStream> inner_;
  std::string target_;
  Reason reason_;
};
