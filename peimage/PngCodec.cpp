/*
 * Converts between PNG bytes in memory and 8-bit RGBA pixels, with the stb implementations
 * compiled into this unit. Decoding reads the header first, then the pixels, and copies them into
 * an image that owns them; encoding collects the output through a callback. Failures in either
 * direction become EPEException.
 */
#include "peimage/PngCodec.h"

#include <climits>

#include "peimage/unitPEFile.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// 8 bytes of signature, 8 of length and type, and 4 each for width and height put the depth at
// byte 24.
constexpr size_t kBitDepthAt = 24;  // signature, IHDR length and type, width, height

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

// Looks at one byte without testing the signature, so callers must know the bytes are a PNG.
uint8_t PngBitDepth(const uint8_t* bytes, uint64_t size) { return size > kBitDepthAt ? bytes[kBitDepthAt] : 0; }

RgbaImage DecodePng(const uint8_t* bytes, uint64_t size, uint32_t largestSide, const std::string& what) {
  // stb takes the length as an int, so this has to precede the casts below.
  if (size > INT_MAX) throw EPEException(what + " is a PNG too large to decode");
  int width = 0, height = 0, channels = 0;
  // The sides are checked before any pixel is decoded, so that a hostile header costs nothing.
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels))
    throw EPEException(what + " is not a PNG that can be decoded: " + stbi_failure_reason());
  if (width < 1 || height < 1 || uint32_t(width) > largestSide || uint32_t(height) > largestSide)
    throw EPEException(what + " is a " + std::to_string(width) + "x" + std::to_string(height) +
                       " PNG; pictures have sides of 1 to " + std::to_string(largestSide) + " pixels");
  // The final 4 forces RGBA whatever the file holds; `channels` still receives the file's own
  // count.
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (pixels == nullptr) throw EPEException(what + " is not a PNG that can be decoded: " + stbi_failure_reason());
  RgbaImage image{uint32_t(width), uint32_t(height), {}};
  // size_t comes first so that the product is not computed in int.
  image.Pixels.assign(pixels, pixels + size_t(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

std::vector<uint8_t> EncodePng(const RgbaImage& image) {
  std::vector<uint8_t> png;
  const int width = static_cast<int>(image.Width), height = static_cast<int>(image.Height);
  // Rows are packed, so Pixels must hold Width * Height * 4 bytes.
  if (stbi_write_png_to_func(Append, &png, width, height, 4, image.Pixels.data(), width * 4) == 0)
    throw EPEException("a " + std::to_string(width) + "x" + std::to_string(height) + " PNG could not be written");
  return png;
}
