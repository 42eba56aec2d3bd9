#include "peimage/PngDepth.h"

#include "peimage/IconPicture.h"
#include "peimage/unitPEFile.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr size_t kBitDepthAt = 24;  // signature, IHDR length and type, width, height

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool IsSixteenBitPng(const uint8_t* bytes, size_t size) {
  return IsPng(bytes, size) && size > kBitDepthAt && bytes[kBitDepthAt] == 16;
}

std::vector<uint8_t> PngWithEightBitChannels(std::vector<uint8_t> png, const std::string& what) {
  if (!IsSixteenBitPng(png.data(), png.size())) return png;
  int width = 0, height = 0, channels = 0;
  // stb_image gives 8 bits per channel from a 16-bit PNG, keeping its channels.
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 0);
  if (pixels == nullptr)
    throw EPEException(what + " is a PNG of 16 bits per channel that cannot be decoded: " + stbi_failure_reason());
  std::vector<uint8_t> eight;
  const int written = stbi_write_png_to_func(Append, &eight, width, height, channels, pixels, width * channels);
  stbi_image_free(pixels);
  if (written == 0) throw EPEException(what + ": the PNG could not be written with 8 bits per channel");
  return eight;
}
