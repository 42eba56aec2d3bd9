#pragma once

#include <cstdint>
#include <vector>

// The records a .ico file and an image's RT_GROUP_ICON share: the same 6-byte directory header,
// then entries that begin with the same 12 bytes and end in a file offset (.ico) or the RT_ICON
// identifier (group).

#pragma pack(push, 1)
struct IconDirectoryHeader {
  uint16_t Reserved;  // 0
  uint16_t Type;      // kIconType; 2 is a cursor
  uint16_t Count;
};

struct IconPictureFields {
  uint8_t Width;  // 0 means 256
  uint8_t Height;
  uint8_t ColorCount;
  uint8_t Reserved;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t BytesInRes;
};

struct IconFileEntry {  // ICONDIRENTRY
  IconPictureFields Fields;
  uint32_t ImageOffset;
};

struct IconGroupEntry {  // GRPICONDIRENTRY
  IconPictureFields Fields;
  uint16_t Id;
};

// What the loader reads in place of IconPictureFields in an RT_GROUP_CURSOR entry: the picture's
// own width, height (a DIB's twice over: colour and mask), planes and bit count, and its RT_CURSOR
// entry's size, hotspot included.
struct CursorGroupFields {
  uint16_t Width;
  uint16_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t BytesInRes;
};
#pragma pack(pop)

// The header of a DIB picture; its height counts the colour bits and the AND mask below them.
struct BitmapInfoHeader {
  uint32_t Size;
  int32_t Width;
  int32_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t SizeImage;
  int32_t XPelsPerMeter;
  int32_t YPelsPerMeter;
  uint32_t ClrUsed;
  uint32_t ClrImportant;
};
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(IconDirectoryHeader) == 6 && sizeof(IconPictureFields) == 12);
static_assert(sizeof(IconFileEntry) == 16 && sizeof(IconGroupEntry) == 14);
static_assert(sizeof(CursorGroupFields) == sizeof(IconPictureFields));

constexpr uint16_t kIconType = 1;
constexpr uint16_t kCursorType = 2;
constexpr uint32_t kLargestIconSide = 256;
// An RT_CURSOR entry starts with its hotspot, WORD x then WORD y, which a .cur file keeps in its
// entry's Planes and BitCount fields.
constexpr uint32_t kCursorHotspotBytes = 4;

// One picture of an icon: its directory fields and its bytes, a DIB (BITMAPINFOHEADER, colour
// then AND mask) or a whole PNG file. Fields.BytesInRes is the size of Bytes.
struct IconPicture {
  IconPictureFields Fields{};
  std::vector<uint8_t> Bytes;
};

// The side as a directory byte holds it: 256 is 0.
inline uint8_t DirectorySide(uint32_t side) { return static_cast<uint8_t>(side == kLargestIconSide ? 0 : side); }
inline uint32_t SideOf(uint8_t directorySide) { return directorySide == 0 ? kLargestIconSide : directorySide; }
