/*
 * Checks the structure of an .ani file and gives back no data: a good file simply returns without
 * an exception. One pass over the RIFF chunks keeps the anih header and the places of the rate and
 * seq tables, and counts and reads the icon frames as it meets them. The counts are compared with
 * each other only after that pass, when the whole form has been seen. Offsets are 64-bit, so
 * adding the file's 32-bit sizes to them does not wrap.
 */
#include "peimage/AnimatedCursor.h"

#include <cstring>
#include <optional>
#include <span>

#include "peimage/IconFile.h"
#include "peimage/ImageBytes.h"

namespace {

// Read straight from the file's bytes, so the order and width of the fields are those of the
// format; the assertion below guards the total.
struct AnimationHeader {  // anih
  uint32_t HeaderSize;
  uint32_t Frames;
  uint32_t Steps;
  uint32_t Width;
  uint32_t Height;
  uint32_t BitCount;
  uint32_t Planes;
  uint32_t Rate;
  uint32_t Flags;
};
static_assert(sizeof(AnimationHeader) == 36);
constexpr uint32_t kFramesAreIcons = 1;  // AF_ICON

struct Chunk {
  // The fifth byte stays zero, so the identifier can be joined to a message as ordinary text.
  char Id[5] = {};
  uint64_t DataAt = 0;
  uint32_t Size = 0;
  bool Is(const char* id) const { return std::memcmp(Id, id, 4) == 0; }
};

// The chunks from `at` to `end`, each padded to an even length; one reaching past `end` is refused.
template <typename Visit>
void ForEachChunk(const ImageBytes& file, uint64_t at, uint64_t end, const std::string& where, Visit visit) {
  // Fewer than 8 remaining bytes cannot hold a chunk header and are ignored without an error.
  while (at + 8 <= end) {
    Chunk chunk;
    std::memcpy(chunk.Id, file.Span(at, 4, "chunk identifier"), 4);
    for (char& c : std::span(chunk.Id, 4))
      if (c < ' ' || c > '~') c = '?';  // named in messages
    chunk.Size = file.U32(at + 4, "chunk size");
    chunk.DataAt = at + 8;
    // Written as a subtraction from `end`, which cannot go below zero because the loop condition
    // has already placed DataAt at or before `end`.
    if (chunk.Size > end - chunk.DataAt)
      throw EPEException(where + ": the \"" + chunk.Id + "\" chunk at offset " + std::to_string(at) + " holds " +
                         std::to_string(chunk.Size) + " bytes, past the end of its container");
    visit(chunk);
    // A chunk at offset 12 with 5 bytes of data has them at 20 to 24, a padding byte at 25 and the
    // next chunk at 26.
    at = chunk.DataAt + chunk.Size + (chunk.Size & 1);
  }
}

}  // namespace

void CheckAnimatedCursor(const uint8_t* bytes, uint64_t size, const std::string& fileName) {
  const std::string block = "file " + fileName;
  ImageBytes file(bytes, size, block.c_str());
  // The size is tested first, so that both comparisons stay inside the buffer.
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "ACON", 4) != 0)
    throw EPEException(fileName + " is not an animated cursor: it does not start with a RIFF \"ACON\" form");
  // The stored size leaves out the first 8 bytes: a form filling a 1000-byte file stores 992.
  // Bytes after the form are not looked at.
  const uint64_t formEnd = 8 + uint64_t(file.U32(4, "RIFF size"));
  if (formEnd > size)
    throw EPEException(fileName + ": the RIFF form claims " + std::to_string(formEnd) + " bytes; the file has " +
                       std::to_string(size));

  std::optional<AnimationHeader> header;
  std::optional<Chunk> rate, sequence;
  uint32_t frames = 0;
  ForEachChunk(file, 12, formEnd, fileName, [&](const Chunk& chunk) {
    if (chunk.Is("anih")) {
      if (chunk.Size < sizeof(AnimationHeader))
        throw EPEException(fileName + ": the anih chunk holds " + std::to_string(chunk.Size) + " bytes, not 36");
      header = file.Read<AnimationHeader>(chunk.DataAt, "anih");
    } else if (chunk.Is("rate")) {
      rate = chunk;
    } else if (chunk.Is("seq ")) {
      sequence = chunk;
    } else if (chunk.Is("LIST") && chunk.Size >= 4 && std::memcmp(file.Span(chunk.DataAt, 4, "LIST"), "fram", 4) == 0) {
      // The first 4 bytes of a LIST are its type, so the frames start behind them.
      ForEachChunk(file, chunk.DataAt + 4, chunk.DataAt + chunk.Size, fileName, [&](const Chunk& frame) {
        if (!frame.Is("icon")) return;
        ++frames;
        // With the flag clear in a header already read, the frame is counted but not read as an
        // icon file.
        if (header && (header->Flags & kFramesAreIcons) == 0) return;
        ReadIconOrCursorFile(file.Span(frame.DataAt, frame.Size, "frame"), frame.Size,
                             fileName + " frame " + std::to_string(frames));
      });
    }
  });

  if (!header) throw EPEException(fileName + " has no anih chunk");
  if (header->Frames == 0) throw EPEException(fileName + ": the anih chunk counts no frames");
  if (frames != header->Frames)
    throw EPEException(fileName + ": the anih chunk counts " + std::to_string(header->Frames) +
                       " frames; the LIST \"fram\" holds " + std::to_string(frames));
  const uint64_t steps = header->Steps;
  // Both tables hold one 32-bit value for each step, so 12 steps need exactly 48 bytes.
  for (const auto& [table, name] : {std::pair{rate, "rate"}, std::pair{sequence, "seq"}})
    if (table && table->Size != steps * 4)
      throw EPEException(fileName + ": the " + name + " chunk holds " + std::to_string(table->Size) +
                         " bytes; " + std::to_string(steps) + " steps take " + std::to_string(steps * 4));
  // The length check above keeps these reads inside the chunk. Frame numbers count from 0, while
  // the step in the message counts from 1.
  if (sequence)
    for (uint64_t i = 0; i < steps; ++i)
      if (uint32_t frame = file.U32(sequence->DataAt + 4 * i, "seq entry"); frame >= frames)
        throw EPEException(fileName + ": step " + std::to_string(i + 1) + " shows frame " + std::to_string(frame) +
                           " of " + std::to_string(frames));
  // Without a seq table the steps show the frames in order, so a step beyond the last frame would
  // have nothing to show. Fewer steps than frames are accepted.
  if (!sequence && steps > frames)
    throw EPEException(fileName + ": the anih chunk counts " + std::to_string(steps) + " steps of " +
                       std::to_string(frames) + " frames, and there is no seq chunk to map them");
}
