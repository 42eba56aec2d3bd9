#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/ResFile.h"
#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

// A module's resources as .res entries, and .res entries into a module.

// Every entry of the module in its order, with the MemoryFlags windres gives its type; Data points
// into the entries' streams. Raises EPEException naming the entry when a .res file cannot hold it
// (an identifier or a language above 65535) or its names cannot be written back exactly.
std::vector<ResFileEntry> ResFileEntriesOf(const TPEResourceModule& module);

struct ModuleKeys {
  ResourceKey Type;
  ResourceKey Name;
  int32_t Language = 0;
};

// The module's keys of a .res entry. Raises EPEException naming the entry's offset when the
// module's texts cannot hold its TYPE or NAME exactly (a name the module's ANSI code page cannot
// hold).
ModuleKeys ModuleKeysOf(const TPEModuleOptions& options, const ResFileEntry& entry);

// A .res entry on its way into a module, with the keys it is stored under.
struct ImportedEntry {
  ModuleKeys Keys;
  const uint8_t* Data = nullptr;
  uint32_t Size = 0;
  uint64_t Offset = 0;             // in the .res file
  std::vector<uint8_t> Rewritten;  // a group record whose identifiers changed

  const uint8_t* Bytes() const { return Rewritten.empty() ? Data : Rewritten.data(); }
  uint32_t ByteCount() const { return Rewritten.empty() ? Size : static_cast<uint32_t>(Rewritten.size()); }
};

// What importing a .res file does to a module: the entries as they are stored, and the module's
// pictures that leave with the groups the import replaces.
struct ResFileImport {
  std::vector<ImportedEntry> Entries;
  std::vector<const TResourceDetails*> Leaving;
};

// Every entry added to the module, or replacing the bytes of the entry with its keys, in the
// file's order, so a later entry with the same keys wins. Icon and cursor groups come whole,
// beside the image's own (KeepPictureGroupsWhole): their pictures renumbered where the image
// uses the identifiers, and a replaced group's pictures that no other group shows removed. Every
// key and group is checked here, before any change: raises EPEException naming the entry.
ResFileImport PlanResFileImport(const TPEResourceModule& module, const std::vector<ResFileEntry>& entries);

// Makes the planned changes; the module needs no resource section beforehand.
void ApplyResFileImport(TPEResourceModule& module, const ResFileImport& import);

// Both: a refusal leaves the module as it was.
void ImportResFile(TPEResourceModule& module, const std::vector<ResFileEntry>& entries);
