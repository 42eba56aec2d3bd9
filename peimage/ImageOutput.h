#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "peimage/unitPEFile.h"
#include "platform/FileMapping.h"
#include "platform/MemoryStream.h"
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
    if (count >= kDirect) {
      Flush();
      SendDirect(static_cast<const uint8_t*>(bytes), count);
    } else {
      sum_.Add(static_cast<const uint8_t*>(bytes), count);
      if (staged_ + count > kStage) Flush();
      std::memcpy(Stage() + staged_, bytes, count);
      staged_ += count;
      LetGoBehind(static_cast<const uint8_t*>(bytes), count);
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
  static constexpr uint64_t kStage = 1 << 18, kDirect = 1 << 16, kPiece = 1 << 22, kCopy = 1 << 20;
  static constexpr uintptr_t kPage = 4096;  // Evict keeps a partial page of a larger one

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
  // Bytes sent straight from a mapped file are not read again by the write: their pages go piece
  // by piece, summed and sent, so that the write holds a bounded part of its input in memory.
  // A long range of a mapped file goes from file to file within the system, where it copies; the
  // process then reads those bytes only to sum them.
  void SendDirect(const uint8_t* bytes, uint64_t count) {
    const auto file = MappedFileHolding(bytes, count);
    const uint64_t copied =
        file && complete_ && count >= kCopy ? target_.CopyFileBytes(*file, bytes - file->Bytes(), count) : 0;
    for (uint64_t done = 0; done < count;) {
      // Pieces end at page boundaries, so that no page is left half of two pieces and kept; and at
      // the end of the copied bytes.
      uint64_t n = std::min(kPiece - reinterpret_cast<uintptr_t>(bytes + done) % kPiece, count - done);
      if (done < copied) n = std::min(n, copied - done);
      sum_.Add(bytes + done, n);
      if (done >= copied) Send(bytes + done, n);
      if (file) file->Evict(bytes + done, n);
      done += n;
    }
  }
  // Small pieces of a mapped file, copied into the stage, mostly follow one another in the file: the
  // whole pages from where such a run began to the end of its latest piece may go, so that a write
  // of many small entries holds no more of the input than one of large ones. They go a megabyte at a
  // time: a call for every page cost more than the copying.
  void LetGoBehind(const uint8_t* bytes, uint64_t count) {
    auto file = MappedFileHolding(bytes, count);
    if (!file) return;
    if (file != trailFile_ || bytes < trailFrom_) {
      LetTrailGo();
      trailFile_ = std::move(file);
      trailFrom_ = trailTo_ = PageOf(bytes);
    }
    trailTo_ = std::max(trailTo_, bytes + count);
    if (static_cast<uint64_t>(trailTo_ - trailFrom_) >= kCopy) LetTrailGo();
  }
  void LetTrailGo() {
    if (trailFile_ && trailTo_ > trailFrom_) trailFile_->Evict(trailFrom_, trailTo_ - trailFrom_);
    trailFrom_ = PageOf(trailTo_);  // a partial last page stays: the next piece may begin in it
  }
  static const uint8_t* PageOf(const uint8_t* at) {
    return at - reinterpret_cast<uintptr_t>(at) % kPage;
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
  std::shared_ptr<const MappedFile> trailFile_;
  const uint8_t* trailFrom_ = nullptr;
  const uint8_t* trailTo_ = nullptr;
};
