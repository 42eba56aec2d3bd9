#pragma once

// Icon pictures made in code: DIBs with their AND mask, PNG files of chosen chunks, and .ico files
// that hold them.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"
#include "tests/support/PeBuilder.h"

namespace icon_test {

using pe_test::Bytes;
using pe_test::PutU16;
using pe_test::PutU32;

// A DIB icon picture: BITMAPINFOHEADER with the doubled height, colour table, colour bits, mask.
inline Bytes Dib(int32_t width, int32_t height, uint16_t bitCount = 32, uint8_t seed = 1) {
  uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0;
  uint32_t colorRow = (uint32_t(width) * bitCount + 31) / 32 * 4, maskRow = (uint32_t(width) + 31) / 32 * 4;
  Bytes dib = pe_test::PatternBytes(40 + colors * 4 + (colorRow + maskRow) * uint32_t(height), seed);
  PutU32(dib, 0, 40);
  PutU32(dib, 4, uint32_t(width));
  PutU32(dib, 8, uint32_t(height * 2));
  PutU16(dib, 12, 1);
  PutU16(dib, 14, bitCount);
  PutU32(dib, 16, 0);  // BI_RGB
  PutU32(dib, 32, 0);  // every colour of the depth
  return dib;
}

inline void PutU32Big(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutU32Big(png, static_cast<uint32_t>(data.size()));
  size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutU32Big(png, static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(4 + data.size()))));
}

// A PNG file's structure: signature, IHDR (8-bit RGBA), one IDAT of filler, IEND.
inline Bytes Png(uint32_t width, uint32_t height, size_t idat = 20) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  PutU32Big(header, width);
  PutU32Big(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", pe_test::PatternBytes(idat, 9));
  Chunk(png, "IEND", {});
  return png;
}

struct IcoPicture {
  Bytes bytes;
  uint8_t width, height, colorCount;
  uint16_t planes, bitCount;
};

// A .ico file laid out as writers lay it out: directory, then the pictures one after another.
inline Bytes Ico(const std::vector<IcoPicture>& pictures) {
  Bytes ico;
  PutU16(ico, 0, 0);
  PutU16(ico, 2, kIconType);
  PutU16(ico, 4, static_cast<uint16_t>(pictures.size()));
  uint32_t at = 6 + 16 * static_cast<uint32_t>(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    size_t e = 6 + 16 * i;
    ico.resize(e + 16);
    ico[e] = pictures[i].width;
    ico[e + 1] = pictures[i].height;
    ico[e + 2] = pictures[i].colorCount;
    PutU16(ico, e + 4, pictures[i].planes);
    PutU16(ico, e + 6, pictures[i].bitCount);
    PutU32(ico, e + 8, static_cast<uint32_t>(pictures[i].bytes.size()));
    PutU32(ico, e + 12, at);
    at += static_cast<uint32_t>(pictures[i].bytes.size());
  }
  for (const auto& picture : pictures) ico.insert(ico.end(), picture.bytes.begin(), picture.bytes.end());
  return ico;
}

}  // namespace icon_test
