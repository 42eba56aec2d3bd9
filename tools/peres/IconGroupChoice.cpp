/*
 * Settles which picture group, by name and language, a command works on; `kind` says whether icon
 * or cursor groups are searched. The choice for writing fills whatever is missing with a default,
 * while the choice for reading raises an error instead.
 */
#include "tools/peres/IconGroupChoice.h"

#include <algorithm>

#include "peimage/ResourceEdit.h"
#include "platform/Exception.h"
#include "tools/peres/Keys.h"

namespace {

constexpr int32_t kDefaultLanguage = 1033;

}  // namespace

IconGroupKey IconGroupToSet(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                            std::optional<int32_t> language, const PictureGroupKind& kind) {
  IconGroupKey key{"1", kDefaultLanguage};
  if (name) key.Name = ResolveKeys(module, kind.GroupType, *name).Name;
  else if (auto first = FirstIconGroup(module, kind)) key.Name = first->Name;
  // A language given is taken even if the group does not have it yet, so a command can add one.
  key.Language = language ? *language : IconGroupLanguage(module, key.Name, kind).value_or(kDefaultLanguage);
  return key;
}

IconGroupKey IconGroupToRead(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                             std::optional<int32_t> language, const std::string& imagePath,
                             const PictureGroupKind& kind) {
  const std::string group = std::string(kind.Noun) + " group";
  IconGroupKey key;
  if (!name) {
    auto first = FirstIconGroup(module, kind);
    if (!first) throw AboutFile(imagePath, Exception("the image has no " + group));
    key = *first;
  } else {
    key.Name = ResolveKeys(module, kind.GroupType, *name).Name;
    // Looked up even when a language was given, so that a missing group and a missing language get
    // different messages.
    std::optional<int32_t> chosen = IconGroupLanguage(module, key.Name, kind);
    if (!chosen) throw AboutFile(imagePath, Exception("no " + group + " " + KeyText(*name, false)));
    key.Language = *chosen;
  }
  if (language) {
    // The language must match exactly: asking for 1036 of a group held in 1031 and 1033 is an
    // error, not the loader's choice.
    std::vector<int32_t> languages = IconGroupLanguages(module, key.Name, kind);
    if (std::find(languages.begin(), languages.end(), *language) == languages.end())
      throw AboutFile(imagePath, Exception("no " + group + " " + KeyText(key.Name, false) + " of language " +
                                           std::to_string(*language)));
    key.Language = *language;
  }
  return key;
}
