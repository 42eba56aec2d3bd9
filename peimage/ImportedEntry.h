#pragma once

#include <cstdint>
#include <vector>

#include "peimage/ResourceKey.h"

// The keys a module stores an entry under.
struct ModuleKeys {
  ResourceKey Type;
  ResourceKey Name;
  int32_t Language = 0;
};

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
