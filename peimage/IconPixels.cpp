/*
 * Converts icon pictures to and from RGBA pixels and picks a picture by size. Decoding branches on
 * the PNG signature: PNG data goes to the codec after a check, while a DIB is unpacked here from
 * its colour table or channel masks and its AND mask. RgbaImage rows run top to bottom in red,
 * green, blue, alpha order, whereas a DIB stores rows bottom up and blue first, so both directions
 * flip the rows and swap the channels.
 */
#include "peimage/IconPixels.h"

#include <cstring>

#include "peimage/IconPicture.h"
#include "peimage/ImageBytes.h"
#include "peimage/PngCodec.h"

namespace {


// The width in bits is rounded up to whole 32-bit words: 17 pixels of 24 bits are 408 bits, which
// take 13 words or 52 bytes.
uint64_t RowBytes(uint64_t width, uint32_t depth) { return (width * depth + 31) / 32 * 4; }

// A channel as 8 bits from a value under `mask` (BI_BITFIELDS, or 5-5-5 for 16 bits).
uint8_t Channel(uint32_t value, uint32_t mask) {
  // A zero mask has no lowest set bit, so the loop below would find no place to stop.
  if (mask == 0) return 0;
  int shift = 0;
  while ((mask >> shift & 1) == 0) ++shift;
  const uint32_t top = mask >> shift;
  // Scaling by the mask's largest value maps full intensity to 255: in a 5-bit channel 31 gives
  // 255 and 16 gives 16 * 255 / 31 = 131.
  return static_cast<uint8_t>(((value & mask) >> shift) * 255u / top);
}

// Returns a colour index for depths up to 8 and the packed channels above that. Within a byte the
// leftmost pixel is in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits, an even x
// is the high half.
uint32_t Pixel(const uint8_t* row, uint64_t x, uint32_t depth) {
  switch (depth) {
    case 1: return row[x / 8] >> (7 - x % 8) & 1;
    case 4: return row[x / 2] >> (x % 2 ? 0 : 4) & 0xF;
    case 8: return row[x];
    case 16: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

RgbaImage DibPixels(const IconPicture& picture, const std::string& what) {
  // ReadIconPicture has refused every DIB whose parts do not fit; the spans below are checked again.
  IconPictureFacts facts = ReadIconPicture(picture.Bytes.data(), picture.Bytes.size(), what);
  ImageBytes dib(picture.Bytes.data(), picture.Bytes.size(), what.c_str());
  auto header = dib.Read<BitmapInfoHeader>(0, "BITMAPINFOHEADER");
  const uint32_t depth = header.BitCount, width = facts.Width, height = facts.Height;
  uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF, alpha = 0xFF000000;
  uint64_t at = header.Size;
  // 16-bit pixels without masks of their own are 5-5-5, and the remaining top bit is not taken as
  // alpha.
  if (depth == 16) red = 0x7C00, green = 0x3E0, blue = 0x1F, alpha = 0;
  if (header.Compression == kBiBitfields) {
    // The masks follow a 40-byte header, or are its own fields in the larger headers.
    const uint64_t masksAt = header.Size == sizeof(BitmapInfoHeader) ? at : sizeof(BitmapInfoHeader);
    red = dib.U32(masksAt, "red mask");
    green = dib.U32(masksAt + 4, "green mask");
    blue = dib.U32(masksAt + 8, "blue mask");
    // The alpha mask is the fourth field after the first 40 bytes, so a header shorter than 56
    // bytes has none and its pictures are shaped by the AND mask.
    alpha = header.Size >= sizeof(BitmapInfoHeader) + 16 ? dib.U32(masksAt + 12, "alpha mask") : 0;
    if (header.Size == sizeof(BitmapInfoHeader)) at += 12;
  }
  // The table is stepped over for every depth, since a picture above 8 bits may also carry one
  // when ClrUsed is set; skipping that would put the colour bits at the wrong offset.
  const uint64_t colors = header.ClrUsed != 0 ? header.ClrUsed : depth <= 8 ? 1u << depth : 0;
  const uint8_t* table = dib.Span(at, colors * 4, "colour table");
  at += colors * 4;
  const uint64_t colorRow = RowBytes(width, depth), maskRow = RowBytes(width, 1);
  const uint8_t* bits = dib.Span(at, colorRow * height, "colour bits");
  const uint8_t* mask = dib.Span(at + colorRow * height, maskRow * height, "AND mask");

  RgbaImage image{width, height, std::vector<uint8_t>(uint64_t(width) * height * 4)};
  // Decided over the whole picture, not per pixel: a 32-bit picture whose alpha bytes are all 0
  // would otherwise come out fully transparent. One nonzero alpha is enough to make the stored
  // values count.
  bool anyAlpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + (height - 1 - y) * colorRow;  // bottom row first
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* out = &image.Pixels[(uint64_t(y) * width + x) * 4];
      const uint32_t v = Pixel(row, x, depth);
      if (depth <= 8) {
        // An index past the colour table draws black.
        if (v < colors) {
          const uint8_t* entry = table + uint64_t(v) * 4;
          out[0] = entry[2], out[1] = entry[1], out[2] = entry[0];
        }
        out[3] = 255;
      } else {
        out[0] = Channel(v, red), out[1] = Channel(v, green), out[2] = Channel(v, blue);
        out[3] = depth == 32 && alpha != 0 ? Channel(v, alpha) : 0;
        anyAlpha = anyAlpha || out[3] != 0;
      }
    }
  }
  // A picture without alpha of its own is shaped by its AND mask, as Windows draws it.
  const bool shapedByMask = !(depth == 32 && anyAlpha);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask + (height - 1 - y) * maskRow;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t& a = image.Pixels[(uint64_t(y) * width + x) * 4 + 3];
      // A set mask bit makes the pixel transparent. This replaces the 255 written above for
      // indexed pictures and the 0 written for 16 and 24 bits.
      if (shapedByMask) a = Pixel(row, x, 1) ? 0 : 255;
    }
  }
  return image;
}

}  // namespace

RgbaImage IconPicturePixels(const IconPicture& picture, const std::string& what) {
  if (IsPng(picture.Bytes.data(), picture.Bytes.size())) {
    // Called for its exceptions alone: a PNG with a side over 256 or with chunks cut off is
    // refused before it is decoded.
    ReadIconPicture(picture.Bytes.data(), picture.Bytes.size(), what);
    return DecodePng(picture.Bytes.data(), picture.Bytes.size(), kLargestIconSide, what);
  }
  return DibPixels(picture, what);
}

// Builds header, colour bits and AND mask with no colour table. A 32x32 image takes 40 + (128 + 4)
// * 32 = 4264 bytes.
IconPicture DibIconPicture(const RgbaImage& image) {
  const uint32_t width = image.Width, height = image.Height;
  const uint64_t colorRow = RowBytes(width, 32), maskRow = RowBytes(width, 1);
  BitmapInfoHeader header{};
  header.Size = sizeof header;
  header.Width = static_cast<int32_t>(width);
  header.Height = static_cast<int32_t>(height * 2);  // the colours and the AND mask
  header.Planes = 1;
  header.BitCount = 32;
  header.Compression = kBiRgb;
  header.SizeImage = static_cast<uint32_t>((colorRow + maskRow) * height);

  IconPicture picture;
  // The new bytes start at zero, so the mask begins fully opaque and the loop only has to set
  // bits; row padding stays zero too.
  picture.Bytes.resize(sizeof header + header.SizeImage);
  std::memcpy(picture.Bytes.data(), &header, sizeof header);
  uint8_t* bits = picture.Bytes.data() + sizeof header;
  uint8_t* mask = bits + colorRow * height;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + (height - 1 - y) * colorRow;
    uint8_t* maskBits = mask + (height - 1 - y) * maskRow;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* in = &image.Pixels[(uint64_t(y) * width + x) * 4];
      row[4 * x] = in[2], row[4 * x + 1] = in[1], row[4 * x + 2] = in[0], row[4 * x + 3] = in[3];
      // The mask has one bit per pixel, so alpha is cut at the middle: 127 becomes transparent,
      // 128 opaque. The full alpha remains in the colour bits.
      if (in[3] < 128) maskBits[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
    }
  }
  picture.Fields = IconPictureFields{DirectorySide(width), DirectorySide(height), 0, 0, 1, 32,
                                     static_cast<uint32_t>(picture.Bytes.size())};
  return picture;
}

IconPicture PngIconPicture(const RgbaImage& image) {
  IconPicture picture;
  picture.Bytes = EncodePng(image);
  picture.Fields = IconPictureFields{DirectorySide(image.Width), DirectorySide(image.Height), 0, 0, 1, 32,
                                     static_cast<uint32_t>(picture.Bytes.size())};
  return picture;
}

// Returns a reference into `pictures`, which must outlive its use. Only a square picture of
// exactly `side` qualifies, with no scaling from a near size. The comparison is strict, so of two
// DIBs with equal BitCount the earlier one stays.
const IconPicture& PictureOfSize(const std::vector<IconPicture>& pictures, uint32_t side, const std::string& what) {
  const IconPicture* chosen = nullptr;
  std::string sizes;
  for (const IconPicture& p : pictures) {
    const uint32_t width = SideOf(p.Fields.Width), height = SideOf(p.Fields.Height);
    // Sizes are collected before the filter so that the exception can list every picture there is.
    sizes += (sizes.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height);
    if (width != side || height != side) continue;
    const bool png = IsPng(p.Bytes.data(), p.Bytes.size());
    if (chosen == nullptr || (png ? 32 : p.Fields.BitCount) > chosen->Fields.BitCount) chosen = &p;
  }
  if (chosen == nullptr)
    throw EPEException(what + " has no picture of " + std::to_string(side) + "x" + std::to_string(side) +
                       " pixels (it has " + (sizes.empty() ? "none" : sizes) + ")");
  return *chosen;
}

std::vector<uint8_t> IconPictureAsPng(const IconPicture& picture, const std::string& what) {
  if (IsPng(picture.Bytes.data(), picture.Bytes.size())) {
    ReadIconPicture(picture.Bytes.data(), picture.Bytes.size(), what);
    // PNG bytes are returned as they are, which keeps the original encoding and any extra chunks;
    // only a DIB is decoded and encoded anew.
    return picture.Bytes;
  }
  return EncodePng(IconPicturePixels(picture, what));
}
