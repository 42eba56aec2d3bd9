/*
 * Turns an RVA into a bounded view of its section's mapped bytes. The headers are copied at
 * construction but the content is read from the module on each call, so the module must outlive
 * the map. Views share one scratch buffer and one budget of zeros.
 */
#include "peimage/ImageAddressMap.h"

#include <algorithm>

#include "peimage/HexText.h"

ImageAddressMap::ImageAddressMap(const TPEModule& module, uint64_t maxZeroFill)
    : module_(module), headers_(SectionHeaders(module)), zeroBudget_(std::min(maxZeroFill, kMaxZeroFill)) {}

int32_t ImageAddressMap::SectionIndexAt(uint32_t rva) const { return SectionHolding(headers_, rva); }

ImageBytes ImageAddressMap::From(uint32_t rva, const char* blockName, const char* what) const {
  const int32_t index = SectionIndexAt(rva);
  if (index < 0) throw EPEException(std::string(what) + " at RVA " + Hex(rva) + " lies in no section of the image");
  const ImageSectionHeader& header = headers_[static_cast<size_t>(index)];
  const uint64_t offset = rva - header.VirtualAddress;
  // The module keeps the mapped raw bytes (MappedRawSize) of each section.
  MemoryStream& content = *module_.Sections[static_cast<size_t>(index)]->Content;
  const uint64_t kept = content.GetSize();
  // Beyond the raw bytes the view is all zeros: at 0x300 in a section of 0x200 raw and 0x1000
  // mapped bytes, 0 are stored and 0xD00 are mapped.
  const uint8_t* raw = content.Data() + (offset < kept ? offset : kept);
  const uint64_t rawFromHere = offset < kept ? kept - offset : 0;
  return ImageBytes(raw, rawFromHere, blockName,
                    ImageBytes::ZeroTail{uint64_t(header.VirtualAddress) + MappedSize(header) - rva, &scratch_, &zeroBudget_});
}
