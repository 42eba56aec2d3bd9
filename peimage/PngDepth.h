#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Windows draws no icon picture stored as a PNG of 16 bits per channel (ImageMagick's default for
// gradients). Gives such a PNG as the same picture with 8 bits per channel, and any other PNG as it
// is; raises EPEException naming `what` when a 16-bit PNG cannot be decoded.
std::vector<uint8_t> PngWithEightBitChannels(std::vector<uint8_t> png, const std::string& what);

// True when the bytes are a PNG of 16 bits per channel.
bool IsSixteenBitPng(const uint8_t* bytes, size_t size);
