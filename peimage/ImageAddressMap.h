#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/ImageBytes.h"
#include "peimage/ImageLayout.h"
#include "peimage/unitPEFile.h"

// The image by RVA, as the Windows loader maps it: each section's virtual range holds its raw
// bytes, then zeros up to its VirtualSize. Resource trees and resource data are read through it
// wherever in the image they lie.
class ImageAddressMap {
public:
  // At most `maxZeroFill` zeros past sections' raw data are filled in, all reads together.
  explicit ImageAddressMap(const TPEModule& module, uint64_t maxZeroFill = kMaxZeroFill);

  // The first section, in table order, whose virtual range holds the address; -1 when none does.
  int32_t SectionIndexAt(uint32_t rva) const;

  // The mapped bytes from the address to the end of its section's virtual range; `blockName`
  // names them in messages, whose offsets count from the address. EPEException when no section
  // holds the address. A span read from them that reaches past the section's raw data is valid
  // until the next such span from this map (ImageBytes::ZeroTail).
  ImageBytes From(uint32_t rva, const char* blockName, const char* what) const;

  // More zeros than this past sections' raw data are never filled in, all reads together: a read
  // reaching further is refused rather than allocating gigabytes for VirtualSize fields.
  static constexpr uint64_t kMaxZeroFill = 64ull << 20;

private:
  const TPEModule& module_;
  const std::vector<ImageSectionHeader> headers_;
  mutable std::vector<uint8_t> scratch_;
  mutable uint64_t zeroBudget_;
};
