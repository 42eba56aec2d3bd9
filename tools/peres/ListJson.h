#pragma once

#include <optional>
#include <string>
#include <vector>

#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

// Which entries `list` shows: those of any of Types (all when empty) and of Language (any when unset).
struct ListFilter {
  std::vector<ResourceKey> Types;
  std::optional<int32_t> Language;

  bool Passes(const TPEResourceModule& module, const TResourceDetails& entry) const {
    if (Language && entry.Language != *Language) return false;
    if (Types.empty()) return true;
    ResourceKey type = TypeKeyOf(entry);
    for (const ResourceKey& asked : Types)
      if (KeyMatches(type, asked, module.Options.NamesAsUtf8)) return true;
    return false;
  }
};

// peres list --json: one JSON document on standard output, an array with an object per image,
// {"image", "resources": [...]} or {"image", "error"}. Gives 1 when any image failed. `described`
// adds each resource's "description" (EntryDescription).
int ListAsJson(const std::vector<std::string>& images, const ListFilter& filter, bool described);
