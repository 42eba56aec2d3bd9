// .ico and PNG files read into icon pictures and written back; RT_GROUP_ICON records.
#include <gtest/gtest.h>

#include "IconPictures.h"
#include "peimage/IconFile.h"
#include "peimage/IconGroup.h"

namespace {

using namespace icon_test;
using pe_test::PatternBytes;

// A side of 256 does not fit the directory's byte and is stored as 0, as in the first picture. The
// 8-bit picture has a colour count of 0 for the same reason.
const std::vector<IcoPicture> kPictures = {
    {Png(256, 256), 0, 0, 0, 1, 32},
    {Dib(48, 48), 48, 48, 0, 1, 32},
    {Dib(32, 32, 4), 32, 32, 16, 1, 4},
    {Dib(16, 16, 8), 16, 16, 0, 1, 8},
};

TEST(IconFile, ReadsEveryPictureWithItsFieldsAndWritesTheSameFileBack) {
  Bytes ico = Ico(kPictures);
  auto pictures = ReadIconFile(ico.data(), ico.size(), "app.ico");
  ASSERT_EQ(pictures.size(), kPictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i].Bytes, kPictures[i].bytes);
    EXPECT_EQ(pictures[i].Fields.Width, kPictures[i].width);
    EXPECT_EQ(pictures[i].Fields.Height, kPictures[i].height);
    EXPECT_EQ(pictures[i].Fields.ColorCount, kPictures[i].colorCount);
    EXPECT_EQ(pictures[i].Fields.BitCount, kPictures[i].bitCount);
    EXPECT_EQ(pictures[i].Fields.BytesInRes, kPictures[i].bytes.size());
  }
  // Equality of the whole file also covers what the loop leaves out: the order of the pictures,
  // their offsets and the header.
  EXPECT_EQ(WriteIconFile(pictures), ico);
}

// The directory and the pictures disagree on purpose: a reader that trusted the directory would
// return 40x40 and 16x16.
TEST(IconFile, TakesWidthAndHeightFromThePictureItself) {
  // The directory says 40x40 for a 48x32 DIB and 16x16 for a 20x30 PNG.
  Bytes ico = Ico({{Dib(48, 32), 40, 40, 0, 1, 32}, {Png(20, 30), 16, 16, 0, 0, 0}});
  auto pictures = ReadIconFile(ico.data(), ico.size(), "app.ico");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].Fields.Width, 48);
  EXPECT_EQ(pictures[0].Fields.Height, 32);
  EXPECT_EQ(pictures[1].Fields.Width, 20);
  EXPECT_EQ(pictures[1].Fields.Height, 30);
  EXPECT_EQ(pictures[1].Fields.BitCount, 0);  // the rest as the directory has it
}

// A bare PNG has no directory to copy from, so the reader fills in every field itself: the sides
// from the picture, one plane and 32 bits.
TEST(IconFile, APngFileIsOnePictureOfItsOwnSize) {
  for (uint32_t side : {1u, 64u, 256u}) {
    Bytes png = Png(side, side);
    auto pictures = ReadIconFile(png.data(), png.size(), "app.png");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].Bytes, png);
    // SideOf turns the byte field back into pixels; side 256 is the case where the byte alone
    // cannot hold the number.
    EXPECT_EQ(SideOf(pictures[0].Fields.Width), side);
    EXPECT_EQ(SideOf(pictures[0].Fields.Height), side);
    EXPECT_EQ(pictures[0].Fields.Planes, 1);
    EXPECT_EQ(pictures[0].Fields.BitCount, 32);
    EXPECT_EQ(pictures[0].Fields.BytesInRes, png.size());
  }
}

// Works on its own copy, so one base file can serve many cases.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Overwrites a little-endian number of 2, 1 or, by default, 4 bytes in a copy. Returning the bytes
// lets calls nest, such as a patch followed by a cut.
Bytes Patched(Bytes bytes, size_t at, uint32_t value, int width = 4) {
  if (width == 2) pe_test::PutU16(bytes, at, static_cast<uint16_t>(value));
  else if (width == 1) bytes[at] = static_cast<uint8_t>(value);
  else pe_test::PutU32(bytes, at, value);
  return bytes;
}

// PNG stores its numbers with the high byte first, unlike the .ico directory and DIB headers:
// 0x80000000 is written as 80 00 00 00.
Bytes BigEndianPatched(Bytes bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return bytes;
}

// The message is a part of the expected error text, so a case can name just the piece that
// identifies its fault.
struct MalformedCase {
  const char* what;
  Bytes file;
  const char* message;
};

// Each case damages a good file in one place and expects the error to name the picture or
// structure at fault. Which check speaks first matters: a case that also broke an earlier check
// would get another message.
TEST(IconFile, RefusesMalformedFilesNamingTheFault) {
  // The DIB takes 1128 bytes: a 40-byte header, 16 * 16 * 4 = 1024 of pixels and 16 mask rows of 4
  // bytes. Behind the 6-byte header and one 16-byte entry it starts at offset 22.
  Bytes one = Ico({{Dib(16, 16), 16, 16, 0, 1, 32}});
  Bytes png = Png(32, 32);
  Bytes pngIco = Ico({{png, 32, 32, 0, 1, 32}});
  // In the offsets, 6 + 8 is the entry's size field, 6 + 12 its picture offset, and 22 + n lies
  // inside the picture. "DIB cut off" lowers the entry's size to 200 along with the file, so the
  // range check passes and the DIB's own size check must catch it. A DIB's height counts picture
  // and mask, so -32 is reported as -16.
  const MalformedCase cases[] = {
      {"empty", {}, "app.ico is neither a .ico file nor a PNG file (0 bytes)"},
      {"text", pe_test::TextBytes("hello, world"), "app.ico is neither a .ico file nor a PNG file"},
      {"cursor", Patched(one, 2, kCursorType, 2), "app.ico is a cursor (.cur) file, not an icon"},
      {"no pictures", Cut(Patched(one, 4, 0, 2), 6), "app.ico is a .ico file with no pictures"},
      {"directory cut off", Cut(one, 12), "ICONDIRENTRY at offset 0x6 (0x10 bytes) lies beyond the end of the file app.ico"},
      {"picture beyond the file", Patched(one, 6 + 12, 0x10000), "the bytes of app.ico picture 1 at offset 0x10000"},
      {"picture longer than the file", Patched(one, 6 + 8, 0x10000), "the bytes of app.ico picture 1 at offset 0x16 (0x10000 bytes)"},
      {"DIB cut off", Cut(Patched(one, 6 + 8, 200), 22 + 200), "app.ico picture 1 is a 16x16 DIB of 1128 bytes cut off at 200"},
      {"core header", Patched(one, 22, 12), "app.ico picture 1 is neither a PNG nor a DIB with a BITMAPINFOHEADER (header size 12)"},
      {"width 0", Patched(one, 22 + 4, 0), "app.ico picture 1 has a width of 0 pixels; icons have 1 to 256"},
      {"width 257", Patched(one, 22 + 4, 257), "app.ico picture 1 has a width of 257 pixels"},
      {"top-down DIB", Patched(one, 22 + 8, uint32_t(-32)), "app.ico picture 1 has a height of -16 pixels"},
      {"bit count 3", Patched(one, 22 + 14, 3, 2), "app.ico picture 1 has 3 bits per pixel"},
      {"RLE", Patched(one, 22 + 16, 1), "app.ico picture 1 uses DIB compression 1, which icons cannot use"},
      {"PNG cut off", Cut(pngIco, pngIco.size() - 20), "the bytes of app.ico picture 1"},
      {"PNG chunks past the picture", Patched(pngIco, 6 + 8, uint32_t(png.size() - 12)),
       "PNG chunk length at offset 0x41 (0x4 bytes) lies beyond the end of the app.ico picture 1 (0x41 bytes)"},
      {"PNG without IHDR", Patched(pngIco, 22 + 12, 0x54414449), "app.ico picture 1 is a PNG whose first chunk is not IHDR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadIconFile(c.file.data(), c.file.size(), "app.ico");
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      // Only a part is compared, since several expected texts leave out the beginning or end of
      // the message.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// These files are read without an .ico directory around them, so the errors name the file alone
// and no picture number.
TEST(IconFile, RefusesPngFilesOfNoIconSize) {
  // The signature takes 8 bytes and the IHDR chunk 25. The width therefore lies at 16, behind the
  // signature, a length and a type; the next chunk's length is at 33 and its data at 0x29. Without
  // the 12-byte IEND chunk, the walk looks for another length at 0x41, where the file ends.
  const MalformedCase cases[] = {
      {"wide", Png(257, 16), "app.png has a width of 257 pixels; icons have 1 to 256"},
      {"tall", Png(16, 300), "app.png has a height of 300 pixels"},
      {"empty", Png(0, 16), "app.png has a width of 0 pixels"},
      {"huge", BigEndianPatched(Png(16, 16), 16, 0x80000000u), "app.png has a width of 2147483648 pixels"},
      {"no IEND", Cut(Png(16, 16), Png(16, 16).size() - 12), "PNG chunk length at offset 0x41"},
      {"chunk past the end", BigEndianPatched(Png(16, 16), 33, 0x7FFFFFF0u), "PNG chunk data at offset 0x29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadIconFile(c.file.data(), c.file.size(), "app.png");
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Group entries are 14 bytes, so most of them are unaligned: the checks read copies (+).
TEST(IconGroup, WritesAndReadsGroupEntriesWithTheirIds) {
  // The two entries take the edge values: sides of 0 for 256 pixels, and 65535, the highest
  // identifier a 16-bit field can hold.
  std::vector<IconGroupEntry> entries = {{{0, 0, 0, 0, 1, 32, 5000}, 7}, {{16, 16, 16, 0, 1, 4, 296}, 65535}};
  Bytes record = WriteIconGroup(entries);
  const Bytes expected = {0, 0, 1, 0, 2, 0,                                             // GRPICONDIR
                          0, 0, 0, 0, 1, 0, 32, 0, 0x88, 0x13, 0, 0, 7, 0,              // 256x256
                          16, 16, 16, 0, 1, 0, 4, 0, 0x28, 0x01, 0, 0, 0xFF, 0xFF};    // 16x16, 16 colours
  // Comparing with bytes written by hand pins the layout itself; a write and read that were wrong
  // in the same way would still agree with each other. 5000 is 0x1388, stored as 88 13 00 00.
  EXPECT_EQ(record, expected);
  auto read = ReadIconGroup(record.data(), record.size(), "icon group 1/1033");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(+read[1].Id, 65535);
  EXPECT_EQ(+read[1].Fields.ColorCount, 16);
  EXPECT_EQ(+read[0].Fields.BytesInRes, 5000u);
}

// A group must be exactly 6 + 14 * count bytes, 20 for one icon, neither shorter nor longer.
TEST(IconGroup, RefusesRecordsThatAreNotExactlyAGroup) {
  Bytes group = WriteIconGroup({{{16, 16, 0, 0, 1, 32, 1128}, 1}});
  // An .ico file begins with the same header as a group, with type 1 and a count, so only the
  // length gives it away: 6 + 16 + 1128 = 1150 bytes instead of 20.
  Bytes ico = Ico({{Dib(16, 16), 16, 16, 0, 1, 32}});
  const MalformedCase cases[] = {
      {"cut off", Cut(group, 5), "GRPICONDIR at offset 0x0 (0x6 bytes) lies beyond the end of the icon group 1/1033 (0x5 bytes)"},
      {"a cursor group", Patched(group, 2, kCursorType, 2), "icon group 1/1033 is not an icon group: its header says reserved 0, type 2"},
      {"one entry short", Cut(group, 19), "icon group 1/1033 is 19 bytes, but a group of 1 icons is 20"},
      {"a .ico file stored as the group", ico, "icon group 1/1033 is 1150 bytes, but a group of 1 icons is 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadIconGroup(c.file.data(), c.file.size(), "icon group 1/1033");
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
