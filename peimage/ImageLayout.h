#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "peimage/unitPEFile.h"

// Where a section's bytes lie, as the Windows loader maps them; the one reading of these fields
// that the edit writer and `info` share.

// The bytes a section takes in memory: VirtualSize, or SizeOfRawData when VirtualSize is 0.
inline uint32_t MappedSize(const ImageSectionHeader& h) { return h.VirtualSize != 0 ? h.VirtualSize : h.SizeOfRawData; }

// The raw bytes the loader maps: SizeOfRawData, cut to the mapped size; zeros follow them.
inline uint32_t MappedRawSize(const ImageSectionHeader& h) { return std::min(MappedSize(h), h.SizeOfRawData); }

inline bool HoldsRva(const ImageSectionHeader& h, uint64_t rva) {
  return rva >= h.VirtualAddress && rva < uint64_t(h.VirtualAddress) + MappedSize(h);
}

// The end of the raw data furthest into the file; what follows is the overlay. Sections without
// raw data say nothing about the file; with none at all, the headers end the data.
uint64_t FileDataEnd(const std::vector<ImageSectionHeader>& sections, uint64_t sizeOfHeaders);

// The first section whose mapped range holds `rva`, or -1.
int32_t SectionHolding(const std::vector<ImageSectionHeader>& sections, uint64_t rva);

// The raw data behind `rva`: its file offset and how many of its section's mapped raw bytes follow
// from there. None when the loader maps zeros there or no section holds it.
struct FileRun {
  uint64_t Offset = 0, Length = 0;
};
std::optional<FileRun> FileRunAt(const std::vector<ImageSectionHeader>& sections, uint64_t rva);

// The section headers as a module holds them, in table order.
std::vector<ImageSectionHeader> SectionHeaders(const TPEModule& module);
