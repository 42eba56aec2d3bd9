#include "tools/peres/IconGroupChoice.h"

#include "peimage/ResourceEdit.h"
#include "platform/Exception.h"
#include "tools/peres/Keys.h"

namespace {

constexpr int32_t kDefaultLanguage = 1033;

}  // namespace

IconGroupKey IconGroupToSet(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                            std::optional<int32_t> language) {
  IconGroupKey key{"1", kDefaultLanguage};
  if (name) key.Name = ResolveKeys(module, kIconGroupTypeKey, *name).Name;
  else if (auto first = FirstIconGroup(module)) key.Name = first->Name;
  std::vector<int32_t> languages = IconGroupLanguages(module, key.Name);
  key.Language = language ? *language : languages.empty() ? kDefaultLanguage : languages.front();
  return key;
}

IconGroupKey IconGroupToRead(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                             const std::string& imagePath) {
  if (!name) {
    if (auto first = FirstIconGroup(module)) return *first;
    throw Exception(imagePath + " has no icon group");
  }
  ResourceKey stored = ResolveKeys(module, kIconGroupTypeKey, *name).Name;
  std::vector<int32_t> languages = IconGroupLanguages(module, stored);
  if (languages.empty()) throw Exception("no icon group " + KeyText(*name, false) + " in " + imagePath);
  return IconGroupKey{stored, languages.front()};
}
