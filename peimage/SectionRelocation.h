#pragma once

#include <cstdint>
#include <vector>

class TPEModule;

// Where a section lies in memory and in the file.
struct SectionPlacement {
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t PointerToRawData = 0;
  uint32_t SizeOfRawData = 0;
};

// Checks that every section that the new layout moves may move, and moves with it what refers to it:
// data directory entries, debug directory records, the COFF symbol table pointer and the
// certificate table. Raises EPEException naming the first section that may not move, before
// anything has changed. `before` and `after` hold one placement for each section, in table order.
void FollowMovedSections(TPEModule& module, const std::vector<SectionPlacement>& before,
                         const std::vector<SectionPlacement>& after);
