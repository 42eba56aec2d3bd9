/*
 * Checks the header and the extent of one icon picture and reports its size and depth without
 * decoding pixels. The PNG signature decides the path: a PNG has its chunks walked to the end
 * marker, anything else must be a DIB whose computed size fits the bytes. Either path raises an
 * exception on the first fault, so returned facts describe a picture that passed these checks.
 */
#include "peimage/IconPicture.h"

#include <cstring>

#include "peimage/IconRecords.h"
#include "peimage/ImageBytes.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};


uint32_t BigEndian32(const ImageBytes& bytes, uint64_t offset, const char* what) {
  const uint8_t* p = bytes.Span(offset, 4, what);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

[[noreturn]] void Refuse(const std::string& what, const std::string& fault) { throw EPEException(what + " " + fault); }

// The 64-bit value holds both a PNG's unsigned side and a DIB's signed one, so a negative width is
// refused and reported as it stands.
void CheckSide(const std::string& what, const char* side, int64_t value) {
  if (value < 1 || value > kLargestIconSide)
    Refuse(what, std::string("has a ") + side + " of " + std::to_string(value) + " pixels; icons have 1 to 256");
}

// The IHDR chunk must come first; the chunks must reach IEND inside the picture, or Windows
// decodes a cut-off picture.
IconPictureFacts ReadPng(const ImageBytes& bytes, const std::string& what) {
  if (BigEndian32(bytes, 8, "PNG IHDR length") != 13 || std::memcmp(bytes.Span(12, 4, "PNG IHDR type"), "IHDR", 4) != 0)
    Refuse(what, "is a PNG whose first chunk is not IHDR");
  IconPictureFacts facts;
  facts.Png = true;
  int64_t width = BigEndian32(bytes, 16, "PNG width"), height = BigEndian32(bytes, 20, "PNG height");
  CheckSide(what, "width", width);
  CheckSide(what, "height", height);
  facts.Width = static_cast<uint32_t>(width);
  facts.Height = static_cast<uint32_t>(height);
  // Windows decodes every PNG icon picture into 32-bit ARGB.
  facts.Planes = 1;
  facts.BitCount = 32;
  // The walk starts at 8, right after the signature. A chunk is a 4-byte length, a 4-byte type,
  // the data and a 4-byte checksum, so IHDR with its 13 bytes moves `at` from 8 to 33. Checksums
  // are not compared, and bytes after IEND are ignored.
  for (uint64_t at = 8;;) {
    uint64_t length = BigEndian32(bytes, at, "PNG chunk length");
    const uint8_t* type = bytes.Span(at + 4, 4, "PNG chunk type");
    bytes.Span(at + 8, length + 4, "PNG chunk data");
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return facts;
}

IconPictureFacts ReadDib(const ImageBytes& bytes, const std::string& what) {
  auto header = bytes.Read<BitmapInfoHeader>(0, "BITMAPINFOHEADER");
  if (header.Size < sizeof(BitmapInfoHeader) || header.Size > bytes.Size())
    Refuse(what,
           "is neither a PNG nor a DIB with a BITMAPINFOHEADER (header size " + std::to_string(header.Size) + ")");
  CheckSide(what, "width", header.Width);
  // The DIB's height covers the colour bits and the AND mask below them.
  CheckSide(what, "height", header.Height / 2);
  const uint16_t depth = header.BitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
    Refuse(what, "has " + std::to_string(depth) + " bits per pixel");
  if (header.Compression != kBiRgb && header.Compression != kBiBitfields)
    Refuse(what, "uses DIB compression " + std::to_string(header.Compression) + ", which icons cannot use");

  uint64_t width = static_cast<uint32_t>(header.Width), height = static_cast<uint32_t>(header.Height / 2);
  // Without an explicit count, a depth of up to 8 bits implies a full table: 16 colours for 4
  // bits. Deeper pictures then have none.
  uint64_t colors = header.ClrUsed != 0 ? header.ClrUsed : depth <= 8 ? 1u << depth : 0;
  // Only the 40-byte header is followed by three separate masks; larger headers contain them, so
  // Size already covers those bytes.
  uint64_t masks = header.Compression == kBiBitfields && header.Size == sizeof(BitmapInfoHeader) ? 12 : 0;
  // Rows are padded to 4 bytes. A 32x32 picture of 4 bits has colour rows of 16 bytes and mask
  // rows of 4, so it needs 40 + 16 * 4 + (16 + 4) * 32 = 744 bytes.
  uint64_t colorRow = (width * depth + 31) / 32 * 4, maskRow = (width + 31) / 32 * 4;
  uint64_t needed = header.Size + masks + colors * 4 + (colorRow + maskRow) * height;
  if (needed > bytes.Size())
    Refuse(what, "is a " + std::to_string(width) + "x" + std::to_string(height) + " DIB of " + std::to_string(needed) +
                     " bytes cut off at " + std::to_string(bytes.Size()));

  IconPictureFacts facts;
  facts.Width = static_cast<uint32_t>(width);
  facts.Height = static_cast<uint32_t>(height);
  facts.Planes = header.Planes;
  facts.BitCount = depth;
  facts.Colors = colors;
  return facts;
}

}  // namespace

bool IsPng(const uint8_t* bytes, uint64_t size) {
  return size >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

IconPictureFacts ReadIconPicture(const uint8_t* bytes, uint64_t size, const std::string& what) {
  ImageBytes picture(bytes, size, what.c_str());
  return IsPng(bytes, size) ? ReadPng(picture, what) : ReadDib(picture, what);
}
