// InflateStream over arbitrary bytes, driven by the input: byte 0 gives the number of operations
// (low 4 bits), each operation takes 3 bytes (kind, 16-bit argument), and the rest is the source.
// Every byte delivered must match zlib's own inflation of the source, every count must be
// 0..count or kStreamError, and the refused moves must change nothing.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inflate/InflateStream.h"
#include "platform/MemoryStream.h"

namespace {

// Output beyond this is not checked, so a zlib bomb stays cheap.
constexpr uint32_t kCheckedOutput = 1u << 18;
constexpr uint32_t kMaxReadCount = 65535u * 16;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "InflateFuzzer: %s\n", what);
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fault(what);
}

// zlib's one-shot inflation of the source, up to kCheckedOutput bytes, into a buffer kept from
// one input to the next.
struct Reference {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kCheckedOutput);
  size_t length = 0;
  bool complete = false;  // the inflation ended (stream end, error or input exhausted) within the cap
};

void Inflate(const uint8_t* data, size_t size, Reference& ref) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Fault("inflateInit failed");
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = ref.bytes.data();
  z.avail_out = kCheckedOutput;
  int result = inflate(&z, Z_NO_FLUSH);
  ref.complete = z.avail_out > 0 || result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR);
  ref.length = kCheckedOutput - z.avail_out;
  inflateEnd(&z);
}

void OnProgress(void* context, InflateStream& sender) {
  // The handler may ask the sender where it stands, in the middle of a read.
  uint32_t position = sender.GetPosition();
  Check(position != kStreamError, "GetPosition failed inside the progress event");
  ++*static_cast<uint32_t*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t opCount = data[0] & 15u;
  size_t opBytes = 1 + 3 * opCount;
  if (size < opBytes) return 0;
  const uint8_t* ops = data + 1;
  const uint8_t* zdata = data + opBytes;
  size_t zsize = size - opBytes;

  static Reference ref;
  Inflate(zdata, zsize, ref);
  auto source = CreateMemoryStream();
  if (zsize > 0) source->WriteBytes(zdata, static_cast<uint32_t>(zsize));
  source->SetPosition(0);

  uint32_t events = 0;
  auto stream = CreateInflateStream(*source, ProgressEvent{OnProgress, &events});
  Check(stream != nullptr, "CreateInflateStream gave null");

  static std::vector<uint8_t> buffer(kMaxReadCount);
  uint32_t position = 0;
  bool positionKnown = true;  // false after a failed read, until a rewind
  bool atEnd = false;         // a read gave fewer than asked: later reads give 0

  auto read = [&](uint32_t count) {
    uint32_t got = stream->ReadBytes(buffer.data(), count);
    if (got == kStreamError) {
      positionKnown = false;
      return got;
    }
    Check(got <= count, "ReadBytes gave more than asked");
    if (!positionKnown) return got;
    if (atEnd) Check(got == 0, "a read after the end gave bytes");
    uint64_t end = uint64_t(position) + got;
    if (ref.complete) Check(end <= ref.length, "ReadBytes delivered bytes zlib does not produce");
    if (position < ref.length) {
      size_t checked = std::min<uint64_t>(end, ref.length) - position;
      Check(std::memcmp(buffer.data(), ref.bytes.data() + position, checked) == 0, "inflated bytes differ");
    }
    if (got < count) atEnd = true;
    position = static_cast<uint32_t>(end);
    Check(stream->GetPosition() == position, "position is not the bytes delivered");
    return got;
  };

  for (size_t i = 0; i < opCount; ++i) {
    if (positionKnown && position >= kCheckedOutput) break;
    uint8_t kind = ops[3 * i];
    uint32_t arg = ops[3 * i + 1] | uint32_t(ops[3 * i + 2]) << 8;
    switch (kind % 8) {
      case 0:
        read(arg);
        break;
      case 1:
        read(arg * 16);
        break;
      case 2: {  // skip forward
        uint32_t distance = arg * 4;
        uint32_t got = stream->SeekTo(static_cast<int32_t>(distance), FromCurrent);
        if (got == kStreamError) {
          positionKnown = false;
        } else if (positionKnown) {
          Check(got >= position && got - position <= distance, "skip moved wrongly");
          if (ref.complete) Check(got <= ref.length, "skip went beyond the data");
          if (got - position < distance) atEnd = true;
          position = got;
          Check(stream->GetPosition() == position, "position after a skip");
        }
        break;
      }
      case 3:
        Check(stream->SeekTo(0, FromStart) == 0, "rewind did not give 0");
        Check(source->GetPosition() == 0, "rewind left the source elsewhere");
        position = 0;
        positionKnown = true;
        atEnd = false;
        break;
      case 4: {  // an absolute move: forward skips, anything else is refused
        uint32_t before = stream->GetPosition();
        if (arg == 0) break;
        uint32_t got = stream->SeekTo(static_cast<int32_t>(arg), FromStart);
        if (arg <= before) {
          Check(got == kStreamError, "a backward move was not refused");
          Check(stream->GetPosition() == before, "a refused move changed the position");
        } else if (got == kStreamError) {
          positionKnown = false;
        } else if (positionKnown) {
          Check(got <= arg && got >= position, "forward move went wrongly");
          if (got < arg) atEnd = true;
          position = got;
        }
        break;
      }
      case 5: {  // the refused operations
        uint32_t before = stream->GetPosition();
        uint32_t sourceSize = source->GetSize();
        Check(stream->SeekTo(static_cast<int32_t>(arg), FromEnd) == kStreamError, "FromEnd not refused");
        Check(stream->SeekTo(-1 - static_cast<int32_t>(arg), FromCurrent) == kStreamError, "backward not refused");
        Check(stream->WriteBytes(buffer.data(), arg) == kStreamError, "WriteBytes not refused");
        Check(stream->GetSize() == 0xFFFFFFFFu, "GetSize");
        stream->SetSize(arg);
        Check(stream->GetPosition() == before, "a refused operation moved the stream");
        Check(source->GetSize() == sourceSize, "a refused operation changed the source");
        break;
      }
      case 6:  // someone else moves the shared source between two reads
        source->SetPosition(static_cast<uint32_t>(arg % (zsize + 1)));
        break;
      case 7:
        Check(stream->ReadBytes(buffer.data(), 0) == 0, "a read of 0 bytes gave bytes");
        break;
    }
  }

  // Drain what is left, as the installer's copy loop does.
  for (;;) {
    if (positionKnown && position >= kCheckedOutput) break;
    uint32_t got = read(2048);
    if (got == 0 || got == kStreamError) break;
  }
  return 0;
}
