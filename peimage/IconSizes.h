#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"
#include "peimage/RgbaImage.h"

// The pictures an icon needs at each size Windows draws, made from the pictures a file holds.

// The sizes Explorer and the shell ask for.
inline const std::vector<uint32_t> kStandardIconSizes = {16, 20, 24, 32, 40, 48, 64, 256};

// The largest side set-icon accepts for a picture to be made smaller.
constexpr uint32_t kLargestSourceSide = 4096;

// Scaled in linear light with premultiplied alpha, so that edges keep their colour; a picture that
// is not square is centred on a transparent square.
RgbaImage ResampledIcon(const RgbaImage& source, uint32_t side);

// One picture per size, in the order asked: a picture of `held` that has the size, as it is, else
// one resampled from `source` (the largest picture there is), a PNG from `pngFrom` pixels on and
// a 32-bit DIB below.
std::vector<IconPicture> IconPicturesOfSizes(const std::vector<IconPicture>& held, const RgbaImage& source,
                                             const std::vector<uint32_t>& sizes, uint32_t pngFrom);

// The picture of `pictures` with the most pixels, a deeper one among equals.
const IconPicture& LargestIconPicture(const std::vector<IconPicture>& pictures);

// The pictures set-icon stores for a .ico or PNG file. A .ico gives its own pictures, or with
// `sizes` the sizes asked (its own where it has them). A PNG of up to 4096 pixels gives the sizes
// asked, by default the standard sizes it is not smaller than. Raises EPEException naming
// `fileName` and the fault.
std::vector<IconPicture> IconPicturesOfFile(const uint8_t* bytes, uint64_t size, const std::string& fileName,
                                            const std::optional<std::vector<uint32_t>>& sizes, uint32_t pngFrom);
