/*
 * Answers where section data lies in the file and which section an address belongs to, working on
 * plain header lists. FileRunAt builds on SectionHolding, so where ranges overlap both settle on
 * the first section in table order.
 */
#include "peimage/ImageLayout.h"

#include <algorithm>

uint64_t FileDataEnd(const std::vector<ImageSectionHeader>& sections, uint64_t sizeOfHeaders) {
  uint64_t end = 0;
  bool anyRaw = false;
  for (const ImageSectionHeader& h : sections) {
    if (h.SizeOfRawData == 0) continue;
    anyRaw = true;
    // Added in 64 bits, so that an offset and size near 4 GB cannot wrap to a small end.
    end = std::max(end, uint64_t(h.PointerToRawData) + h.SizeOfRawData);
  }
  return anyRaw ? end : sizeOfHeaders;
}

int32_t SectionHolding(const std::vector<ImageSectionHeader>& sections, uint64_t rva) {
  for (size_t i = 0; i < sections.size(); ++i)
    if (HoldsRva(sections[i], rva)) return static_cast<int32_t>(i);
  return -1;
}

std::optional<FileRun> FileRunAt(const std::vector<ImageSectionHeader>& sections, uint64_t rva) {
  const int32_t index = SectionHolding(sections, rva);
  if (index < 0) return std::nullopt;
  const ImageSectionHeader& h = sections[static_cast<size_t>(index)];
  const uint64_t into = rva - h.VirtualAddress;
  // With 0x200 raw bytes mapped, 0x180 into the section leaves a run of 0x80, and 0x200 leaves
  // none.
  if (into >= MappedRawSize(h)) return std::nullopt;
  return FileRun{uint64_t(h.PointerToRawData) + into, MappedRawSize(h) - into};
}

std::vector<ImageSectionHeader> SectionHeaders(const TPEModule& module) {
  std::vector<ImageSectionHeader> headers;
  headers.reserve(module.Sections.size());
  for (const auto& section : module.Sections) headers.push_back(section->Header);
  return headers;
}
