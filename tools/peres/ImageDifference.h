#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"

// What --dry-run compares: an image's entries as `list --crc32` prints them, and the header fields
// and section places an edit may change.
struct ImageSnapshot {
  struct Entry {
    std::string Type, Name;  // as `list` prints them
    int32_t Language;
    uint32_t Size, CodePage, Crc32;
  };
  std::vector<Entry> Entries;
  std::vector<std::pair<const char*, uint32_t>> Fields;  // header fields by name
  std::vector<ImageSectionHeader> Sections;
  uint64_t OverlayOffset = 0, OverlaySize = 0;
};

ImageSnapshot SnapshotOf(TPEResourceModule& module);

// One line per change, tab-separated: "+", "-" or "~", TYPE, NAME, LANGUAGE as `list` prints them,
// "OLD -> NEW" sizes, the code page and CRC-32 (of the new bytes; of the old for "-"); then
// "header\tFIELD\tOLD -> NEW" and "section\tNAME\tFIELD\tOLD -> NEW" (hex), and one "moves" line
// naming the sections and the overlay that move, or "nothing".
std::string DifferenceLines(const ImageSnapshot& before, const ImageSnapshot& after);
