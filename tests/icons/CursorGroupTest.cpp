// Cursor pictures between a .cur file's form (hotspot in the entry) and an image's (hotspot in front
// of the RT_CURSOR picture, the picture's own dimensions in the group entry).
#include <gtest/gtest.h>

#include <cstring>

#include "IconPictures.h"
#include "peimage/CursorGroup.h"
#include "peimage/IconFile.h"

namespace {

using namespace icon_test;

// One picture in both forms: the hotspot and colour count a .cur entry holds, and the fields
// expected in the group.
struct CursorCase {
  Bytes picture;
  uint16_t x, y;
  // A DIB's group height counts the mask too, so 32x32 becomes 32x64, while a PNG keeps its own
  // height.
  CursorGroupFields group;  // BytesInRes aside
  uint8_t colorCount;       // as the .cur entry has it
};

const CursorCase kCursorCases[] = {
    {Dib(32, 32), 3, 5, {32, 64, 1, 32, 0}, 0},
    {Dib(16, 16, 1), 15, 0, {16, 32, 1, 1, 0}, 2},
    {Dib(24, 24, 4), 0, 23, {24, 48, 1, 4, 0}, 16},
    {Dib(48, 48, 8), 47, 47, {48, 96, 1, 8, 0}, 0},  // 256 colours do not fit the byte
    {Dib(256, 256), 255, 1, {256, 512, 1, 32, 0}, 0},
    {Png(64, 64), 9, 60, {64, 64, 1, 32, 0}, 0},  // a PNG has no mask below it
};

// A .cur entry holds the hotspot where an .ico entry has planes and bit count. The width serves
// for both sides because the group's height may be doubled; this needs the pictures in the table
// to be square.
Bytes Cur(const CursorCase& c) {
  Bytes cur = Ico({{c.picture, DirectorySide(c.group.Width), DirectorySide(c.group.Width), c.colorCount, c.x, c.y}});
  PutU16(cur, 2, kCursorType);
  return cur;
}

TEST(CursorGroup, APictureGoesIntoTheGroupAsTheLoaderReadsItAndComesBackAsTheFileHadIt) {
  for (const CursorCase& c : kCursorCases) {
    SCOPED_TRACE(c.group.Width);
    Bytes cur = Cur(c);
    std::vector<IconPicture> file = ReadCursorFile(cur.data(), cur.size(), "arrow.cur");
    ASSERT_EQ(file.size(), 1u);
    IconPicture stored = CursorGroupPicture(file[0], "arrow.cur picture 1");
    // The hotspot goes in front as two little-endian words: 255, 1 becomes FF 00 01 00.
    Bytes expected = {uint8_t(c.x), uint8_t(c.x >> 8), uint8_t(c.y), uint8_t(c.y >> 8)};
    expected.insert(expected.end(), c.picture.begin(), c.picture.end());
    EXPECT_EQ(stored.Bytes, expected);
    CursorGroupFields group;
    std::memcpy(&group, &stored.Fields, sizeof group);
    EXPECT_EQ(group.Width, c.group.Width);
    EXPECT_EQ(group.Height, c.group.Height);
    EXPECT_EQ(group.Planes, c.group.Planes);
    EXPECT_EQ(group.BitCount, c.group.BitCount);
    // The size includes the four hotspot bytes, not just the picture.
    EXPECT_EQ(group.BytesInRes, expected.size());
    // The group fields have no colour count and may have a doubled height, so equality with the
    // file shows that both are worked out again on the way back.
    EXPECT_EQ(WriteIconFile({CursorFilePicture(stored, "cursor 1")}, kCursorType), cur);
  }
}

TEST(CursorGroup, AnRtCursorWithoutAWholePictureIsRefusedNamingTheFault) {
  // Hotspot and DIB header are whole and only the last ten bytes are gone, so the fault shows only
  // when the size the header calls for is compared with the bytes present.
  Bytes cut = {1, 0, 2, 0}, dib = Dib(32, 32);
  cut.insert(cut.end(), dib.begin(), dib.end() - 10);
  const struct {
    Bytes bytes;
    const char* fault;
  } cases[] = {
      {{1, 0, 2}, "the hotspot's y at offset 0x2 (0x2 bytes) lies beyond the end of the cursor 3 (0x3 bytes)"},
      {{1, 0, 2, 0, 40, 0}, "BITMAPINFOHEADER"},
      {cut, "cursor 3 is a 32x32 DIB of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    try {
      CursorFilePicture(IconPicture{{}, c.bytes}, "cursor 3");
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

}  // namespace
