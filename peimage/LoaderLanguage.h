#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "peimage/unitPEFile.h"

// The language the Windows loader picks when a program asks for a resource without naming one
// (FindResource, LoadString, GetFileVersionInfo), measured under Wine for an en-US user: neutral,
// then the user's (en-US), then English; else the first language its directory stores.
inline constexpr int32_t kLoaderLanguageOrder[] = {0, 1033, 9};

// Of the entries of one type and name, in the module's order, the one the loader picks; null
// when there are none.
TResourceDetails* LoaderChoice(const std::vector<TResourceDetails*>& languages);

// The entries that `matches` (one type and name), in the module's order.
template <typename Matches>
std::vector<TResourceDetails*> LanguagesOf(const TPEResourceModule& module, Matches matches) {
  std::vector<TResourceDetails*> languages;
  for (const auto& entry : module.Entries)
    if (matches(*entry)) languages.push_back(entry.get());
  return languages;
}

// The entry the loader picks among these, or the one of `language` when one is given.
TResourceDetails* ChooseLanguage(const std::vector<TResourceDetails*>& languages, std::optional<int32_t> language);
