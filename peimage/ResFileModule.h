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

// Adds each entry to the module or replaces the bytes of the entry with its keys, in the file's
// order, so a later entry with the same keys wins. Every key is checked before the first change:
// a refusal leaves the module as it was.
void ImportResFile(TPEResourceModule& module, const std::vector<ResFileEntry>& entries);
