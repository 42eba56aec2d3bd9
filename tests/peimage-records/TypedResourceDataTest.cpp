/*
 * Checks how bytes supplied for a resource of a given type become the bytes to store.
 * TypedResourceBytes takes the resource type, the data and a label for its source; it strips the
 * file header from a .bmp, throws an EPEException carrying the label when the data does not suit
 * the type, and otherwise returns the data unchanged. The inputs are built in memory, so the tests
 * need neither files nor a resource compiler.
 */
#include <gtest/gtest.h>

#include <functional>

#include "peimage/IconFile.h"
#include "peimage/StringTable.h"
#include "peimage/TypedResourceData.h"
#include "peimage/unitPEFile.h"
#include "tests/support/PeBuilder.h"

namespace {

using pe_test::Bytes;
using pe_test::PutU16;
using pe_test::PutU32;

// A 3x2 24-bit .bmp: rows of 9 bytes padded to 12, the pixels at `offBits`.
Bytes BmpFile(uint32_t offBits = 54) {
  // 54 is the 14-byte file header plus the 40-byte info header; a larger offBits leaves a gap of
  // zeros. The two padded rows take 24 bytes.
  Bytes b(offBits + 24, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, static_cast<uint32_t>(b.size()));
  PutU32(b, 10, offBits);
  // The info header starts at 14: its size, width 3, height 2, one plane, 24 bits per pixel.
  PutU32(b, 14, 40);
  PutU32(b, 18, 3);
  PutU32(b, 22, 2);
  PutU16(b, 26, 1);
  PutU16(b, 28, 24);
  // Each pixel byte gets a different value, so a copy taken from the wrong offset shows.
  for (size_t i = offBits; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// Gives the refusal's text, or an empty string when the bytes were accepted, which then fails the
// caller's search for a message.
std::string Refusal(const std::string& type, const Bytes& bytes) {
  try {
    TypedResourceBytes(ResourceKey::OfText(type), bytes, "in.bin");
  } catch (const EPEException& e) {
    return e.what();
  }
  return "";
}

TEST(TypedResourceData, ABmpFileLosesItsFileHeaderAndAnyGapBeforeItsPixels) {
  for (uint32_t offBits : {54u, 70u}) {
    SCOPED_TRACE(offBits);
    const Bytes file = BmpFile(offBits);
    const Bytes stored = TypedResourceBytes(ResourceKey::Id(2), file, "in.bmp");
    // Fatal on a wrong size, because the comparisons below would read past a shorter result. With
    // offBits 70 the 16-byte gap goes too, so both cases store 64 bytes.
    ASSERT_EQ(stored.size(), 40u + 24u);
    EXPECT_TRUE(std::equal(file.begin() + 14, file.begin() + 54, stored.begin()));
    EXPECT_TRUE(std::equal(file.begin() + offBits, file.end(), stored.begin() + 40));
  }
  // A DIB without a file header is stored as it is.
  const Bytes bmp = BmpFile();
  const Bytes dib(bmp.begin() + 14, bmp.end());
  EXPECT_EQ(TypedResourceBytes(ResourceKey::Id(2), dib, "in.dib"), dib);
}

TEST(TypedResourceData, WhatTheWindowsApiCannotUseIsRefusedNamingTheFault) {
  Bytes cut = BmpFile();
  cut.resize(cut.size() - 1);
  Bytes deep = BmpFile();
  // Offset 28 is the bit count: 14 bytes of file header, then 14 into the info header.
  PutU16(deep, 28, 7);
  IconPicture picture;
  picture.Fields.Width = 1;
  picture.Fields.Height = 1;
  picture.Fields.BitCount = 32;
  // A 1x1 icon picture: the 40-byte header, one 32-bit pixel and one mask row padded to 4 bytes.
  picture.Bytes = Bytes(40 + 4 + 4, 0);
  PutU32(picture.Bytes, 0, 40);
  PutU32(picture.Bytes, 4, 1);
  // An icon's header height counts the colour and the mask rows, so one row of picture is written
  // as 2.
  PutU32(picture.Bytes, 8, 2);
  PutU16(picture.Bytes, 12, 1);
  PutU16(picture.Bytes, 14, 32);
  const Bytes ico = WriteIconFile({picture});
  const Bytes cur = WriteIconFile({picture}, kCursorType);
  struct Case {
    const char* what;
    std::string type;
    Bytes bytes;
    const char* message;
  };
  // The string block claims 5 characters in slot 0 with only 2 bytes after the length.
  const Case cases[] = {
      {"a bitmap cut short", "2", cut, "run past its end"},
      {"a bitmap of 7 bits", "2", deep, "depth of 7 bits"},
      {"a .ico as an icon group", "14", ico, "set-icon"},
      {"a .ico as an icon picture", "3", ico, "set-icon"},
      {"a .cur as a cursor group", "12", cur, "is a .cur file: set-cursor"},
      {"a .cur as a cursor picture", "1", cur, "is a .cur file: set-cursor"},
      {"junk as version information", "16", pe_test::TextBytes("junk"), "not version information"},
      {"a string block with a slot past its end", "6", Bytes{5, 0, 'a', 0}, "not a string block"},
      {"a manifest that is not XML", "24", pe_test::TextBytes("<assembly"), "not well-formed XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = Refusal(c.type, c.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find("in.bin"), std::string::npos) << message;
  }
}

TEST(TypedResourceData, WellFormedDataAndOtherTypesPassAsGiven) {
  StringBlock block;
  block.Strings[3] = u"three";
  const Bytes strings = block.Write();
  const Bytes manifest = pe_test::TextBytes("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>");
  EXPECT_EQ(TypedResourceBytes(ResourceKey::Id(6), strings, "s"), strings);
  EXPECT_EQ(TypedResourceBytes(ResourceKey::Id(24), manifest, "m"), manifest);
  // The type decides, not the content: data starting with "BM" is treated as a bitmap for type 2
  // but not for type 10.
  EXPECT_EQ(TypedResourceBytes(ResourceKey::Id(10), pe_test::TextBytes("BM anything"), "r"), pe_test::TextBytes("BM anything"));
}

}  // namespace
