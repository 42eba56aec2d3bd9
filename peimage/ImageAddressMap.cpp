#include "peimage/ImageAddressMap.h"

#include <cstdio>

namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A section's header holds its VirtualSize as loaded (0 read as SizeOfRawData); the module keeps
// at most that many raw bytes.
uint64_t VirtualEnd(const TImageSection& section) {
  return uint64_t(section.Header.VirtualAddress) + section.Header.VirtualSize;
}

}  // namespace

ImageAddressMap::ImageAddressMap(const TPEModule& module) : module_(module) {}

int32_t ImageAddressMap::SectionIndexAt(uint32_t rva) const {
  for (size_t i = 0; i < module_.Sections.size(); ++i) {
    const TImageSection& section = *module_.Sections[i];
    if (rva >= section.Header.VirtualAddress && rva < VirtualEnd(section)) return static_cast<int32_t>(i);
  }
  return -1;
}

ImageBytes ImageAddressMap::From(uint32_t rva, const char* blockName, const char* what) const {
  const int32_t index = SectionIndexAt(rva);
  if (index < 0) throw EPEException(std::string(what) + " at RVA " + Hex(rva) + " lies in no section of the image");
  const TImageSection& section = *module_.Sections[static_cast<size_t>(index)];
  const uint64_t offset = rva - section.Header.VirtualAddress;
  MemoryStream& content = *section.Content;
  const uint64_t kept = content.GetSize();
  const uint8_t* raw = content.Data() + (offset < kept ? offset : kept);
  const uint64_t rawFromHere = offset < kept ? kept - offset : 0;
  return ImageBytes(raw, rawFromHere, blockName,
                    ImageBytes::ZeroTail{VirtualEnd(section) - rva, &scratch_, &zeroBudget_});
}
