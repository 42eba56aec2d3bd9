// Animated cursors (.ani): the RIFF structure the loader walks, checked before it is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "IconPictures.h"
#include "peimage/AnimatedCursor.h"
#include "peimage/IconFile.h"
#include "peimage/IconPixels.h"

namespace {

using namespace icon_test;

// Builds one RIFF chunk: a four-byte id, the size of the data, then the data padded with a zero
// byte to an even length. The size field leaves the pad out, so 3 bytes of data give a size of 3
// in a chunk of 12 bytes.
Bytes Riff(const char* id, const Bytes& data) {
  Bytes chunk(8 + data.size() + data.size() % 2);
  std::memcpy(chunk.data(), id, 4);
  PutU32(chunk, 4, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  return chunk;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Words(std::initializer_list<uint32_t> values) {
  Bytes bytes(values.size() * 4);
  size_t i = 0;
  for (uint32_t v : values) PutU32(bytes, 4 * i++, v);
  return bytes;
}

// The defaults agree with one another, so a case that changes one field brings in exactly the
// fault it is about.
struct Ani {
  uint32_t frames = 2, steps = 3, flags = 3;  // AF_ICON | AF_SEQUENCE
  // Icon chunks really put into the list, kept apart from the frames the header claims so that the
  // two can disagree.
  uint32_t listed = 2;
  // Both chunks hold one 32-bit word for each step, 12 bytes for 3 steps; a seq word is a frame
  // index counted from 0.
  Bytes rate = Words({10, 10, 10}), seq = Words({0, 1, 0});
  Bytes frame = WriteIconFile({DibIconPicture(RgbaImage{32, 32, std::vector<uint8_t>(32 * 32 * 4, 255)})});

  Bytes File() const {
    Bytes list = {'f', 'r', 'a', 'm'};
    for (uint32_t i = 0; i < listed; ++i) list = Cat({list, Riff("icon", frame)});
    // The anih data is nine words, 36 bytes, and its first word repeats that size.
    Bytes form = Cat({Bytes{'A', 'C', 'O', 'N'}, Riff("anih", Words({36, frames, steps, 0, 0, 0, 0, 10, flags})),
                      Riff("rate", rate), Riff("seq ", seq), Riff("LIST", list)});
    return Riff("RIFF", form);
  }
};

TEST(AnimatedCursor, AWholeFileIsAccepted) {
  Bytes file = Ani{}.File();
  EXPECT_NO_THROW(CheckAnimatedCursor(file.data(), file.size(), "busy.ani"));
}

TEST(AnimatedCursor, EachFaultIsNamed) {
  struct Case {
    const char* what;
    std::function<Bytes()> file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not RIFF", [] { return Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'C', 'O', 'N'}; },
       "busy.ani is not an animated cursor"},
      {"cut off", [] { Bytes f = Ani{}.File(); f.resize(f.size() - 10); return f; },
       "busy.ani: the RIFF form claims"},
      {"frames", [] { Ani a; a.listed = 1; return a.File(); }, "counts 2 frames; the LIST \"fram\" holds 1"},
      {"rate", [] { Ani a; a.rate = Words({1, 2}); return a.File(); }, "the rate chunk holds 8 bytes; 3 steps take 12"},
      {"seq", [] { Ani a; a.seq = Words({0, 2, 1}); return a.File(); }, "step 2 shows frame 2 of 2"},
      {"frame", [] { Ani a; a.frame = Bytes(22, 7); return a.File(); }, "busy.ani frame 1 is neither a .ico nor"},
      {"chunk", [] {
         Bytes f = Ani{}.File();
         // Offset 16 follows the 12 bytes of "RIFF", size and "ACON" and the chunk's own four-byte
         // id.
         PutU32(f, 16, 0xFFFFF0);  // the anih chunk's size
         return f;
       }, "the \"anih\" chunk at offset 12 holds 16777200 bytes"},
      {"no anih", [] { return Riff("RIFF", Bytes{'A', 'C', 'O', 'N'}); }, "busy.ani has no anih chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.file();
    try {
      CheckAnimatedCursor(file.data(), file.size(), "busy.ani");
      // ADD_FAILURE does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
