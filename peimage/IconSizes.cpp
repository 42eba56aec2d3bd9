/*
 * Builds an icon's pictures from a .ico or PNG file. IconPicturesOfFile checks the sizes asked
 * for, tells the two formats apart and settles on the pictures held, one source bitmap and a list
 * of sizes. IconPicturesOfSizes then walks that list, copying what is held and resampling the
 * rest. No state is kept between calls. The source needs at least one pixel, since scaling divides
 * by its longer side.
 */
#include "peimage/IconSizes.h"

#include <algorithm>
#include <cstring>

#include "peimage/IconFile.h"
#include "peimage/IconPicture.h"
#include "peimage/IconPixels.h"
#include "peimage/PngCodec.h"
#include "peimage/unitPEFile.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace {

constexpr int kRgbaChannels = 4, kAlphaChannel = 3;

// Rounds to the nearest pixel by adding half the divisor: 100 of 300 pixels scaled to 16 gives
// (1600 + 150) / 300 = 5. A very thin side would round to 0, so it is held at 1.
uint32_t ScaledSide(uint32_t side, uint32_t longest, uint32_t target) {
  return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t(side) * target + longest / 2) / longest));
}

}  // namespace

RgbaImage ResampledIcon(const RgbaImage& source, uint32_t side) {
  const uint32_t longest = std::max(source.Width, source.Height);
  const uint32_t width = ScaledSide(source.Width, longest, side), height = ScaledSide(source.Height, longest, side);
  std::vector<uint8_t> scaled(uint64_t(width) * height * kRgbaChannels);
  stbir_resize_uint8_srgb(source.Pixels.data(), int(source.Width), int(source.Height), 0, scaled.data(), int(width),
                          int(height), 0, kRgbaChannels, kAlphaChannel, 0);
  if (width == side && height == side) return RgbaImage{side, side, std::move(scaled)};
  // The vector starts as zeros, which is transparent, so only the picture's rows need copying. A
  // 300 by 100 source at side 16 becomes 16 by 5 and starts at row 5, with 5 empty rows above and
  // 6 below.
  RgbaImage square{side, side, std::vector<uint8_t>(uint64_t(side) * side * kRgbaChannels)};
  const uint32_t left = (side - width) / 2, top = (side - height) / 2;
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(&square.Pixels[((uint64_t(top) + y) * side + left) * kRgbaChannels],
                &scaled[uint64_t(y) * width * kRgbaChannels], uint64_t(width) * kRgbaChannels);
  return square;
}

const IconPicture& LargestIconPicture(const std::vector<IconPicture>& pictures) {
  // Pairs compare by area first, then by depth. A PNG counts as 32 bits whatever its directory
  // entry says.
  auto rank = [](const IconPicture& p) {
    return std::make_pair(uint64_t(SideOf(p.Fields.Width)) * SideOf(p.Fields.Height),
                          IsPng(p.Bytes.data(), p.Bytes.size()) ? 32u : uint32_t(p.Fields.BitCount));
  };
  // The list must not be empty, because the iterator is dereferenced unchecked. Of equal ranks the
  // first wins, and the reference points into the caller's vector.
  return *std::max_element(pictures.begin(), pictures.end(),
                           [&](const IconPicture& a, const IconPicture& b) { return rank(a) < rank(b); });
}

std::vector<IconPicture> IconPicturesOfSizes(const std::vector<IconPicture>& held, const RgbaImage& source,
                                             const std::vector<uint32_t>& sizes, uint32_t pngFrom) {
  // The smaller sizes come from one 256-pixel step: a picture of 1024 pixels is scaled once, not
  // once per size, and at 256 pixels the step keeps all that a 64-pixel picture can show.
  std::optional<RgbaImage> step;
  if (std::max(source.Width, source.Height) > kLargestIconSide) step = ResampledIcon(source, kLargestIconSide);
  const RgbaImage& from = step ? *step : source;
  std::vector<IconPicture> pictures;
  for (uint32_t side : sizes) {
    bool holds = false;
    for (const IconPicture& own : held)
      if (SideOf(own.Fields.Width) == side && SideOf(own.Fields.Height) == side) {
        // There is no break here: a size held at several colour depths gives all of them, so the
        // result can be longer than the list of sizes.
        pictures.push_back(own);
        holds = true;
      }
    if (holds) continue;
    RgbaImage resampled = side == kLargestIconSide && step ? *step : ResampledIcon(from, side);
    pictures.push_back(side >= pngFrom ? PngIconPicture(resampled) : DibIconPicture(resampled));
  }
  return pictures;
}

std::vector<IconPicture> IconPicturesOfFile(const uint8_t* bytes, uint64_t size, const std::string& fileName,
                                            const std::optional<std::vector<uint32_t>>& sizes, uint32_t pngFrom) {
  // Sizes are checked before the file is parsed; beyond 256 a side would not fit the directory's
  // byte.
  for (uint32_t side : sizes.value_or(std::vector<uint32_t>{}))
    if (side < 1 || side > kLargestIconSide)
      throw EPEException("an icon size of " + std::to_string(side) + " pixels was asked for; icons have 1 to 256");
  if (!IsPng(bytes, size)) {
    std::vector<IconPicture> held = ReadIconFile(bytes, size, fileName);
    if (!sizes) return held;
    return IconPicturesOfSizes(held, IconPicturePixels(LargestIconPicture(held), fileName), *sizes, pngFrom);
  }
  RgbaImage source = DecodePng(bytes, size, kLargestSourceSide, fileName);
  // A square PNG that an icon can hold is kept as it is for its own size.
  std::vector<IconPicture> held;
  if (source.Width == source.Height && source.Width <= kLargestIconSide) held = ReadIconFile(bytes, size, fileName);
  std::vector<uint32_t> chosen;
  if (sizes) {
    chosen = *sizes;
  } else {
    // Made smaller, never larger: a picture scaled up shows no more than it had.
    const uint32_t longest = std::max(source.Width, source.Height);
    for (uint32_t side : kStandardIconSizes)
      if (side <= longest) chosen.push_back(side);
    // Only a source under 16 pixels gets here: one of 10 pixels yields a single 10-pixel picture,
    // while one of 50 yields 16 to 48.
    if (chosen.empty()) chosen.push_back(longest);
  }
  return IconPicturesOfSizes(held, source, chosen, pngFrom);
}
