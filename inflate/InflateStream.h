#pragma once

#include <cstdint>
#include <memory>

#include "platform/ByteStream.h"

class InflateStream;

// Called after every refill of the input buffer, before that piece is inflated.
struct ProgressEvent {
  void (*Handler)(void* context, InflateStream& sender) = nullptr;
  void* Context = nullptr;
};

// A read-only stream delivering the inflated bytes of zlib data read from a source stream that it
// does not own. Its position counts the inflated bytes delivered since creation or the last rewind.
class InflateStream final : public ByteStream {
public:
  ~InflateStream() override;

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override;
  uint32_t GetSize() override { return 0xFFFFFFFFu; }
  void SetSize(uint32_t) override {}
  uint32_t ReadBytes(void* buffer, uint32_t count) override;  // kStreamError on damaged data
  uint32_t WriteBytes(const void*, uint32_t) override { return kStreamError; }
  void Close() override;

  // True once zlib has reported the end of the compressed stream (reads give 0 from then on; a
  // rewind clears it): a stream that ended reading with this false was cut short.
  bool ReachedStreamEnd() const;

  struct State;

private:
  friend std::unique_ptr<InflateStream> CreateInflateStream(ByteStream& source, ProgressEvent progress);
  explicit InflateStream(State* state) : state_(state) {}
  State* state_;
};

// Starts at the source's current position; null when zlib refuses to initialise.
std::unique_ptr<InflateStream> CreateInflateStream(ByteStream& source, ProgressEvent progress = {});
