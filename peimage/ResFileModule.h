#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/ImportedEntry.h"
#include "peimage/ResFile.h"
#include "peimage/unitPEFile.h"

// A module's resources as .res entries, and .res entries into a module.

// Every entry of the module in its order, with the MemoryFlags windres gives its type; Data points
// into the entries' streams. Raises EPEException naming the entry when a .res file cannot hold it
// (an identifier or a language above 65535) or its names cannot be written back exactly.
std::vector<ResFileEntry> ResFileEntriesOf(const TPEResourceModule& module);

// The module's keys of a .res entry. Raises EPEException naming the entry's offset when the
// module's texts cannot hold its TYPE or NAME exactly (a name the module's ANSI code page cannot
// hold).
ModuleKeys ModuleKeysOf(const TPEModuleOptions& options, const ResFileEntry& entry);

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
