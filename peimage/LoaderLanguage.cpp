/*
 * Picks one entry from a resource's language variants, by loader preference or by exact language.
 */
#include "peimage/LoaderLanguage.h"

TResourceDetails* LoaderChoice(const std::vector<TResourceDetails*>& languages) {
  // Preference is the outer loop, so a neutral entry wins even when stored after an English one.
  for (int32_t wanted : kLoaderLanguageOrder)
    for (TResourceDetails* entry : languages)
      if (entry->Language == wanted) return entry;
  return languages.empty() ? nullptr : languages.front();
}

TResourceDetails* ChooseLanguage(const std::vector<TResourceDetails*>& languages, std::optional<int32_t> language) {
  if (!language) return LoaderChoice(languages);
  for (TResourceDetails* entry : languages)
    if (entry->Language == *language) return entry;
  return nullptr;
}
