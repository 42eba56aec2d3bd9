#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peimage/ImageBytes.h"
#include "peimage/unitPEFile.h"

// The image by RVA, as the Windows loader maps it: each section's virtual range holds its raw
// bytes, then zeros up to its VirtualSize. Resource trees and resource data are read through it
// wherever in the image they lie.
class ImageAddressMap {
public:
  explicit ImageAddressMap(const TPEModule& module);

  // The first section, in table order, whose virtual range holds the address; -1 when none does.
  int32_t SectionIndexAt(uint32_t rva) const;

  // The mapped bytes from the address to the end of its section's virtual range; `blockName`
  // names them in messages, whose offsets count from the address. EPEException when no section
  // holds the address.
  ImageBytes From(uint32_t rva, const char* blockName, const char* what) const;

  // More zeros than this past a section's raw data are not filled in: a read reaching them is
  // refused rather than allocating gigabytes for a VirtualSize field.
  static constexpr uint64_t kMaxZeroFill = 64ull << 20;

private:
  // The section's bytes with its zeros filled in, made once on first need.
  const std::vector<uint8_t>& Filled(int32_t index) const;

  const TPEModule& module_;
  mutable std::vector<std::unique_ptr<std::vector<uint8_t>>> filled_;
};
