#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "peimage/unitPEFile.h"

// Writing an edited image so that only what the edit owns changes: the resource tree and its
// directory entry, the header of the section that holds the tree, SizeOfImage,
// SizeOfInitializedData (by the change in that section's size), CheckSum, and the positions of
// whatever must move. Every other byte of the file read is kept.

// Where the new tree goes, first choice first.
enum class TreePlacement {
  InPlace,     // in the old tree's room inside its section
  Grown,       // the resource section grew, nothing after it in memory or in the file
  Moved,       // the resource section grew and the sections after it moved
  NewSection,  // a section appended after the last one; the old bytes stay where they are
};

const char* TreePlacementName(TreePlacement placement);

struct ResourceUpdateOptions {
  bool KeepLayout = false;         // refuse an edit that would move anything
  bool RemoveCertificate = false;  // leave out the certificate table that ends the file
  bool ClearCertificateEntry = false;  // zero data directory 4, which names no table in the file
};

struct ResourceUpdateResult {
  TreePlacement Placement = TreePlacement::InPlace;
  int64_t OverlayShift = 0;        // how far the bytes after the sections' data moved
  uint64_t UnreferencedOverlay = 0;  // of those, the bytes no header field points at
};

struct ResourceUpdatePlan;

// `module` (read with Options.KeepFileBytes) with its entries as the resource tree, laid out and
// encoded, ready to be written. Raises EPEException, having written nothing, when no placement
// serves.
class ResourceUpdate {
public:
  ResourceUpdate(const TPEResourceModule& module, const ResourceUpdateOptions& options);
  ~ResourceUpdate();

  // Writes the image into the empty `target`.
  ResourceUpdateResult WriteTo(ByteStream& target) const;

private:
  const TPEResourceModule& module_;
  std::unique_ptr<ResourceUpdatePlan> plan_;
  // The new tree: its head encoded here, its data the entries' own bytes, sent from where they lie.
  std::unique_ptr<uint8_t[]> treeHead_;
  uint32_t treeHeadSize_ = 0;
  std::vector<MemoryStream*> treeData_;
};

// Prepares and writes in one step.
ResourceUpdateResult WriteResourceUpdate(const TPEResourceModule& module, ByteStream& target,
                                         const ResourceUpdateOptions& options);
