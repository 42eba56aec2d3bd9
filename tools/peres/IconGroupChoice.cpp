#include "tools/peres/IconGroupChoice.h"

#include "platform/Exception.h"

namespace {

constexpr int32_t kDefaultLanguage = 1033;

}  // namespace

IconGroupKey IconGroupToSet(const TPEResourceModule& module, const std::optional<std::string>& name,
                            std::optional<int32_t> language) {
  IconGroupKey key{"1", kDefaultLanguage};
  if (name) key.Name = *name;
  else if (auto first = FirstIconGroup(module)) key.Name = first->Name;
  std::vector<int32_t> languages = IconGroupLanguages(module, key.Name);
  key.Language = language ? *language : languages.empty() ? kDefaultLanguage : languages.front();
  return key;
}

IconGroupKey IconGroupToRead(const TPEResourceModule& module, const std::optional<std::string>& name,
                             const std::string& imagePath) {
  if (!name) {
    if (auto first = FirstIconGroup(module)) return *first;
    throw Exception(imagePath + " has no icon group");
  }
  std::vector<int32_t> languages = IconGroupLanguages(module, *name);
  if (languages.empty()) throw Exception("no icon group " + *name + " in " + imagePath);
  return IconGroupKey{*name, languages.front()};
}
