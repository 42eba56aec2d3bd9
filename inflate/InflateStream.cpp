#include "inflate/InflateStream.h"

#include <zlib.h>

#include <new>

namespace {

constexpr uint32_t kInputBufferSize = 65536;
constexpr uint32_t kSkipPiece = 4096;

}  // namespace

struct InflateStream::State {
  ByteStream* Source;
  uint32_t SourcePosition;
  ProgressEvent Progress;
  z_stream Zlib;
  // Once zlib has reported the end of its data it takes no more input; later reads give 0.
  bool StreamEnded;
  Bytef InputBuffer[kInputBufferSize];
};

std::unique_ptr<InflateStream> CreateInflateStream(ByteStream& source, ProgressEvent progress) {
  // The input buffer needs no clearing: zlib reads only the avail_in bytes at next_in.
  auto* state = new InflateStream::State;
  state->Source = &source;
  state->SourcePosition = source.GetPosition();
  state->Progress = progress;
  state->Zlib = z_stream{};
  state->StreamEnded = false;
  state->Zlib.next_in = state->InputBuffer;
  state->Zlib.avail_in = 0;
  if (inflateInit_(&state->Zlib, zlibVersion(), static_cast<int>(sizeof(z_stream))) < 0) {
    delete state;
    return nullptr;
  }
  InflateStream* stream = new (std::nothrow) InflateStream(state);
  if (stream == nullptr) {
    inflateEnd(&state->Zlib);
    delete state;
    throw std::bad_alloc();
  }
  return std::unique_ptr<InflateStream>(stream);
}

InflateStream::~InflateStream() { Close(); }

void InflateStream::Close() {
  if (state_ == nullptr) return;
  inflateEnd(&state_->Zlib);
  delete state_;
  state_ = nullptr;
}

bool InflateStream::ReachedStreamEnd() const { return state_ != nullptr && state_->StreamEnded; }

uint32_t InflateStream::ReadBytes(void* buffer, uint32_t count) {
  if (state_ == nullptr || state_->StreamEnded) return 0;
  State& s = *state_;
  z_stream& z = s.Zlib;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = count;

  // Someone else may have moved a shared source between two reads.
  if (s.Source->GetPosition() != s.SourcePosition) s.Source->SetPosition(s.SourcePosition);

  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      uint32_t got = s.Source->ReadBytes(s.InputBuffer, kInputBufferSize);
      if (got == 0) return count - z.avail_out;
      // A source that reports an error (or more than was asked) must not make zlib read past the
      // buffer.
      if (got > kInputBufferSize) return kStreamError;
      z.avail_in = got;
      z.next_in = s.InputBuffer;
      s.SourcePosition = s.Source->GetPosition();
      if (s.Progress.Handler != nullptr) s.Progress.Handler(s.Progress.Context, *this);
    }
    int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      s.StreamEnded = true;
      return count - z.avail_out;
    }
    if (result != Z_OK) return kStreamError;
  }
  return count;
}

uint32_t InflateStream::SeekTo(int32_t offset, SeekOrigin origin) {
  if (state_ == nullptr) return kStreamError;
  State& s = *state_;
  uint32_t position = static_cast<uint32_t>(s.Zlib.total_out);

  if (offset == 0 && origin == FromStart) {
    if (inflateReset(&s.Zlib) < 0) return kStreamError;
    s.Zlib.avail_in = 0;
    s.Zlib.next_in = s.InputBuffer;
    s.StreamEnded = false;
    s.Source->SetPosition(0);
    s.SourcePosition = 0;
    return static_cast<uint32_t>(s.Zlib.total_out);
  }

  uint32_t distance;
  if (origin == FromCurrent && offset >= 0) {
    distance = static_cast<uint32_t>(offset);
  } else if (origin == FromStart && int64_t(offset) > int64_t(position)) {
    distance = static_cast<uint32_t>(offset) - position;
  } else {
    return kStreamError;
  }

  // The progress event asks for the position in the middle of a read: a zero distance must not
  // touch zlib's output fields.
  if (distance == 0) return position;

  // Skipping means inflating: the bytes are read and dropped.
  Bytef scratch[kSkipPiece];
  for (uint32_t piece = distance / kSkipPiece; piece > 0; --piece) {
    if (ReadBytes(scratch, kSkipPiece) == kStreamError) return kStreamError;
  }
  if (distance % kSkipPiece != 0 && ReadBytes(scratch, distance % kSkipPiece) == kStreamError) return kStreamError;
  return static_cast<uint32_t>(s.Zlib.total_out);
}
