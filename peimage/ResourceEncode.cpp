/*
 * Rebuilds the resource section from the module's entries when the image is laid out.
 * RecomputeLayout has the entries checked and measured, saves the old root directory's stamp, then
 * overwrites the section with the new tree and sets the directory size. The base class lays out
 * the image last, when the section has its final size.
 */
#include <cstring>

#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"
#include "peimage/unitPEFile.h"

// The fields read end at byte 12 (4 + 4 + 2 + 2), hence the minimum; a shorter or missing root
// gives a default stamp.
DirectoryStamp RootStampOf(const uint8_t* root, uint64_t available) {
  DirectoryStamp stamp;
  if (root != nullptr && available >= 12) {
    std::memcpy(&stamp.TimeDateStamp, root + 4, 4);
    std::memcpy(&stamp.MajorVersion, root + 8, 2);
    std::memcpy(&stamp.MinorVersion, root + 10, 2);
  }
  return stamp;
}

// The tree holds plain pointers to the entries' data streams, so the entries must stay alive and
// unchanged until it is written.
ResourceTreeLayout LayOutResourceTree(const TPEResourceModule& module) {
  // Refused before anything changes, so that a failed write leaves the module as it was.
  const bool utf8 = module.Options.NamesAsUtf8;
  for (const auto& entry : module.Entries) CheckKeysWritable(*entry, utf8);
  ResourceTreeLayout layout;
  for (const auto& entry : module.Entries)
    layout.Root->AddByType(TypeKeyOf(*entry), NameKeyOf(*entry), entry->Language, entry->DataStream.get(), entry->CodePage);
  MeasureTree(*layout.Root, layout.Measure, utf8);
  return layout;
}

void TPEResourceModule::RecomputeLayout() {
  if (!HoldsImage()) throw EPEException("The module holds no image to write");
  // The count is tested first because directory 2 may not exist.
  TImageSection* section = DataDirectoryCount() > 2 ? ResourceSection() : nullptr;
  if (section == nullptr) {
    // Entries with nowhere to go would be lost without a word.
    if (!Entries.empty() && DataDirectoryCount() > 2 && DataDirectoryAt(2).VirtualAddress() != 0)
      throw EPEException("The image's resource tree does not start at its section's start: Windows reads it there, "
                         "but this writer rebuilds only a tree that starts its section");
    if (!Entries.empty()) throw EPEException("The image has no resource section to hold its resources");
    TPEModule::RecomputeLayout();
    return;
  }

  ResourceTreeLayout layout = LayOutResourceTree(*this);
  const TreeMeasure& measure = layout.Measure;
  // This has to be read before the content is emptied below, or the original time stamp and
  // version would be lost.
  DirectoryStamp stamp = RootStampOf(section->Content->Data(), section->Content->GetSize());

  // The section is built in place at its final size: directories, data entries, names, data.
  MemoryStream& content = *section->Content;
  content.SetSize(0);
  content.SetSize(measure.TotalSize());
  // The section's address is needed because data entries store image-relative addresses, not
  // offsets within the section.
  WriteDirectory(*layout.Root, measure, stamp, section->Header.VirtualAddress, content.MemoryBlock());
  content.SetPosition(content.GetSize());
  DataDirectoryAt(2).SetSize(measure.TotalSize());

  TPEModule::RecomputeLayout();
}
