#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "peimage/unitPEFile.h"
#include "platform/ByteStream.h"
#include "platform/FileMapping.h"
#include "platform/PECheckSum.h"

// Writes the image into its target in one pass, as it is laid out: small pieces gather in one
// buffer, large ones (section bytes, often viewed in the mapped input) go straight from where they
// lie, and the checksum is summed on the way, so that the image is never held whole in memory.
class ImageOutput {
public:
  ImageOutput(ByteStream& target, uint32_t length) : target_(target), length_(length) {}

  void Put(const void* bytes, uint64_t count) {
    if (count == 0) return;
    Check(Position() + count);
    sum_.Add(static_cast<const uint8_t*>(bytes), count);
    if (count >= kDirect) {
      Flush();
      SendDirect(bytes, count);
    } else {
      if (staged_ + count > kStage) Flush();
      std::memcpy(Stage() + staged_, bytes, count);
      staged_ += count;
    }
  }
  void Put(MemoryStream& stream) { Put(stream.Data(), stream.GetSize()); }
  void ZeroUpTo(uint64_t end) {
    if (end <= Position()) return;
    Check(end);
    uint64_t count = end - Position();
    sum_.AddZeros(count);
    while (count > 0) {
      if (staged_ == kStage) Flush();
      uint64_t n = std::min<uint64_t>(count, kStage - staged_);
      std::memset(Stage() + staged_, 0, n);
      staged_ += n;
      count -= n;
    }
  }
  uint64_t Position() const { return sum_.Length(); }
  // False when the target took fewer bytes than it was given.
  bool Finish() {
    Flush();
    return complete_;
  }
  uint32_t Checksum() const { return sum_.Finish(); }

private:
  static constexpr uint64_t kStage = 1 << 18, kDirect = 1 << 16;

  uint8_t* Stage() {
    if (!stage_) stage_ = std::make_unique_for_overwrite<uint8_t[]>(kStage);  // every byte is written before it is sent
    return stage_.get();
  }
  void Flush() {
    if (staged_ > 0) Send(stage_.get(), staged_);
    staged_ = 0;
  }
  void Send(const void* bytes, uint64_t count) {
    if (complete_ && target_.WriteBytes(bytes, static_cast<uint32_t>(count)) != count) complete_ = false;
  }
  // Bytes sent straight from a mapped file are not read again by the write: their pages may go,
  // so that the write does not hold the whole input in memory beside what it rebuilt.
  void SendDirect(const void* bytes, uint64_t count) {
    Send(bytes, count);
    if (auto file = MappedFileHolding(bytes, count)) file->Evict(bytes, count);
  }
  void Check(uint64_t end) const {
    if (end > length_) throw EPEException("The image layout overran its measured length");
  }

  ByteStream& target_;
  uint32_t length_;
  ImageChecksumSum sum_;
  std::unique_ptr<uint8_t[]> stage_;
  uint64_t staged_ = 0;
  bool complete_ = true;
};
