#pragma once

#include <cstdint>
#include <vector>

// Pixels as the icon code works on them: 8-bit red, green, blue and straight alpha, top row first.
struct RgbaImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Width * Height * 4
};
