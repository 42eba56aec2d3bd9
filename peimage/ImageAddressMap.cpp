#include "peimage/ImageAddressMap.h"

#include <cstdio>
#include <cstring>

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

ImageAddressMap::ImageAddressMap(const TPEModule& module) : module_(module), filled_(module.Sections.size()) {}

int32_t ImageAddressMap::SectionIndexAt(uint32_t rva) const {
  for (size_t i = 0; i < module_.Sections.size(); ++i) {
    const TImageSection& section = *module_.Sections[i];
    if (rva >= section.Header.VirtualAddress && rva < VirtualEnd(section)) return static_cast<int32_t>(i);
  }
  return -1;
}

const std::vector<uint8_t>& ImageAddressMap::Filled(int32_t index) const {
  auto& filled = filled_[static_cast<size_t>(index)];
  if (!filled) {
    MemoryStream& content = *module_.Sections[static_cast<size_t>(index)]->Content;
    filled = std::make_unique<std::vector<uint8_t>>(module_.Sections[static_cast<size_t>(index)]->Header.VirtualSize);
    if (content.GetSize() != 0) std::memcpy(filled->data(), content.Data(), content.GetSize());
  }
  return *filled;
}

ImageBytes ImageAddressMap::From(uint32_t rva, const char* blockName, const char* what) const {
  const int32_t index = SectionIndexAt(rva);
  if (index < 0) throw EPEException(std::string(what) + " at RVA " + Hex(rva) + " lies in no section of the image");
  const TImageSection& section = *module_.Sections[static_cast<size_t>(index)];
  const uint64_t offset = rva - section.Header.VirtualAddress;
  MemoryStream& content = *section.Content;
  const uint64_t zeros = section.Header.VirtualSize - content.GetSize();
  // Most sections have no zeros to fill, and then their bytes are read where they are kept.
  if (zeros == 0 || zeros > kMaxZeroFill)
    return ImageBytes(content.Data() + (offset < content.GetSize() ? offset : content.GetSize()),
                      offset < content.GetSize() ? content.GetSize() - offset : 0, blockName);
  const std::vector<uint8_t>& filled = Filled(index);
  return ImageBytes(filled.data() + offset, filled.size() - offset, blockName);
}
