/*
 * Detects 16-bit PNGs and reduces them by a round trip through RgbaImage, whose pixels have 8 bits
 * per channel; other bytes pass through unchanged.
 */
#include "peimage/PngDepth.h"

#include "peimage/IconPicture.h"
#include "peimage/IconRecords.h"
#include "peimage/PngCodec.h"

bool IsSixteenBitPng(const uint8_t* bytes, size_t size) {
  return IsPng(bytes, size) && PngBitDepth(bytes, size) == 16;
}

std::vector<uint8_t> PngWithEightBitChannels(std::vector<uint8_t> png, const std::string& what) {
  if (!IsSixteenBitPng(png.data(), png.size())) return png;
  return EncodePng(DecodePng(png.data(), png.size(), kLargestIconSide, what));
}
