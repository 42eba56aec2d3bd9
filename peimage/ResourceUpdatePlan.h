#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "peimage/ResourceUpdate.h"

// An edit as changes to the file read: one range of it replaced by the new tree with its padding,
// and small patches of header fields and pointers, keyed by their offset in the file read.
struct ResourceUpdatePlan {
  TreePlacement Placement = TreePlacement::InPlace;
  uint64_t SpliceStart = 0, SpliceEnd = 0;  // the range of the file replaced
  uint64_t TreeLead = 0;                    // zeros in the replacement before the tree
  uint64_t ReplacementLength = 0;           // zeros, tree, zeros
  uint32_t TreeRva = 0;                     // the address the tree's data entries count from; 0: no tree
  std::optional<uint64_t> OldRoot;          // the old root directory's offset in the file, for its stamp
  uint64_t SourceEnd = 0;                   // the file is copied up to here
  uint64_t HeadersEnd = 0;                  // the end of the section table, which no splice may reach
  uint64_t ChecksumOffset = 0;
  std::map<uint64_t, std::vector<uint8_t>> Patches;
  int64_t OverlayShift = 0;
  uint64_t UnreferencedOverlay = 0;

  uint64_t OutputLength() const { return SourceEnd - (SpliceEnd - SpliceStart) + ReplacementLength; }
};

// Chooses where a tree of `treeSize` bytes goes in the image `module` was read from. Raises
// EPEException when no choice serves, saying why.
ResourceUpdatePlan PlanResourceUpdate(const TPEResourceModule& module, uint32_t treeSize,
                                      const ResourceUpdateOptions& options);
