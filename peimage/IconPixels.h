#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"
#include "peimage/RgbaImage.h"

// An icon picture's pixels, and pictures made from pixels.

// What Windows draws of the picture: a PNG decoded; a DIB of 1 to 32 bits with its colour table,
// its own alpha (32 bits with any alpha set) or else the AND mask as alpha. Raises EPEException
// naming `what` when the picture is malformed.
RgbaImage IconPicturePixels(const IconPicture& picture, const std::string& what);

// A 32-bit DIB picture (BITMAPINFOHEADER, the colours with alpha, and an AND mask that hides what
// is less than half opaque), as Windows draws icons of up to 64 pixels.
IconPicture DibIconPicture(const RgbaImage& image);

// A PNG picture, as Windows stores icons of 256 pixels.
IconPicture PngIconPicture(const RgbaImage& image);

// The picture of `side` pixels square that Windows would draw at that size: the deepest of them.
// Raises EPEException naming `what` and the sizes there are when none has that size.
const IconPicture& PictureOfSize(const std::vector<IconPicture>& pictures, uint32_t side, const std::string& what);

// A PNG picture as it is stored; a DIB converted, its alpha or AND mask as the PNG's alpha.
std::vector<uint8_t> IconPictureAsPng(const IconPicture& picture, const std::string& what);
