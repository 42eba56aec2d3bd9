#pragma once

#include <cstdint>
#include <string>

// What an icon picture itself says about its size, read from its own header: a DIB's
// BITMAPINFOHEADER (its height counts the colour bits and the AND mask) or a PNG's IHDR.
struct IconPictureFacts {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint64_t Colors = 0;  // a DIB's colour table entries
  bool Png = false;
};

bool IsPng(const uint8_t* bytes, uint64_t size);

// Raises EPEException naming `what` ("app.ico picture 2") and the fault: a truncated header or
// pixel array, a PNG whose chunks run past its end, a side of 0 or more than 256.
IconPictureFacts ReadIconPicture(const uint8_t* bytes, uint64_t size, const std::string& what);
