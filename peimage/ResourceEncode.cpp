#include <cstring>

#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"
#include "peimage/unitPEFile.h"

namespace {

// The stamp and versions of the section's old root directory; a section too short to hold them
// gives zeros.
DirectoryStamp OldRootStamp(MemoryStream& content) {
  DirectoryStamp stamp;
  if (content.GetSize() >= 12) {
    const uint8_t* root = content.Data();
    std::memcpy(&stamp.TimeDateStamp, root + 4, 4);
    std::memcpy(&stamp.MajorVersion, root + 8, 2);
    std::memcpy(&stamp.MinorVersion, root + 10, 2);
  }
  return stamp;
}

}  // namespace

void TPEResourceModule::RecomputeLayout() {
  if (!HoldsImage()) throw EPEException("The module holds no image to write");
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

  // Refused before anything changes, so that a failed write leaves the module as it was.
  for (const auto& entry : Entries) CheckKeysWritable(*entry, Options.NamesAsUtf8);
  TResourceNode root;
  for (const auto& entry : Entries)
    root.AddByType(TypeKeyOf(*entry), NameKeyOf(*entry), entry->Language, entry->DataStream.get(), entry->CodePage);
  TreeMeasure measure;
  MeasureTree(root, measure, Options.NamesAsUtf8);
  DirectoryStamp stamp = OldRootStamp(*section->Content);

  // The section is built in place at its final size: directories, data entries, names, data.
  MemoryStream& content = *section->Content;
  content.SetSize(0);
  content.SetSize(measure.TotalSize());
  WriteDirectory(root, measure, stamp, section->Header.VirtualAddress, content.MemoryBlock());
  content.SetPosition(content.GetSize());
  DataDirectoryAt(2).SetSize(measure.TotalSize());

  TPEModule::RecomputeLayout();
}
