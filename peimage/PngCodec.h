#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/RgbaImage.h"

// PNG files through stb_image and stb_image_write (Debian's libstb-dev), for both builds.

// Raises EPEException naming `what` when the bytes are not a PNG it can decode, or when a side is
// larger than `largestSide`.
RgbaImage DecodePng(const uint8_t* bytes, uint64_t size, uint32_t largestSide, const std::string& what);

std::vector<uint8_t> EncodePng(const RgbaImage& image);

// The PNG's bit depth per channel, from its IHDR; 0 when the bytes are too short to say.
uint8_t PngBitDepth(const uint8_t* bytes, uint64_t size);
