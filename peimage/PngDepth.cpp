#include "peimage/PngDepth.h"

#include "peimage/IconPicture.h"
#include "peimage/IconRecords.h"
#include "peimage/PngCodec.h"

std::vector<uint8_t> PngWithEightBitChannels(std::vector<uint8_t> png, const std::string& what) {
  if (!IsPng(png.data(), png.size()) || PngBitDepth(png.data(), png.size()) != 16) return png;
  return EncodePng(DecodePng(png.data(), png.size(), kLargestIconSide, what));
}
