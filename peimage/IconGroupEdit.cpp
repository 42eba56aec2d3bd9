#include "peimage/IconGroupEdit.h"

#include <algorithm>
#include <set>

#include "peimage/IconGroup.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"

namespace {

std::string Describe(const std::string& type, const std::string& name, int32_t language) {
  return (type == kIconGroupTypeKey ? "icon group " : "icon ") + name + "/" + std::to_string(language);
}

const TResourceDetails* FindGroup(const TPEResourceModule& module, const IconGroupKey& key) {
  for (const auto& entry : module.Entries)
    if (entry->TypeText == kIconGroupTypeKey && entry->NameText == key.Name && entry->Language == key.Language)
      return entry.get();
  return nullptr;
}

std::vector<IconGroupEntry> ReadGroup(const TResourceDetails& group) {
  return ReadIconGroup(group.DataStream->Data(), group.DataStream->GetSize(),
                       Describe(group.TypeText, group.NameText, group.Language));
}

// The RT_ICON entry the loader takes for a group's identifier: the group's language, then the
// neutral one, then any.
const TResourceDetails* FindIcon(const TPEResourceModule& module, uint16_t id, int32_t language) {
  std::string name = std::to_string(id);
  if (const TResourceDetails* found = module.LookupEntry(kIconTypeKey, name, language)) return found;
  for (const auto& entry : module.Entries)
    if (entry->TypeText == kIconTypeKey && entry->NameText == name) return entry.get();
  return nullptr;
}

// What the groups other than `except` name: identifiers and the entries they find.
struct OtherGroupsUse {
  std::set<uint32_t> Ids;
  std::set<const TResourceDetails*> Icons;
};

OtherGroupsUse UseOfOtherGroups(const TPEResourceModule& module, const TResourceDetails* except) {
  OtherGroupsUse use;
  for (const auto& entry : module.Entries) {
    if (entry->TypeText != kIconGroupTypeKey || entry.get() == except) continue;
    std::vector<IconGroupEntry> named;
    try {
      named = ReadGroup(*entry);
    } catch (const EPEException&) {
      continue;  // a malformed group finds no icons through the loader either
    }
    for (const auto& n : named) {
      use.Ids.insert(n.Id);
      if (const TResourceDetails* icon = FindIcon(module, n.Id, entry->Language)) use.Icons.insert(icon);
    }
  }
  return use;
}

}  // namespace

std::vector<int32_t> IconGroupLanguages(const TPEResourceModule& module, const std::string& name) {
  std::vector<int32_t> languages;
  for (const auto& entry : module.Entries)
    if (entry->TypeText == kIconGroupTypeKey && entry->NameText == name) languages.push_back(entry->Language);
  std::sort(languages.begin(), languages.end(), [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
  return languages;
}

std::optional<IconGroupKey> FirstIconGroup(const TPEResourceModule& module) {
  const TResourceDetails* first = nullptr;
  for (const auto& entry : module.Entries) {
    if (entry->TypeText != kIconGroupTypeKey) continue;
    if (first == nullptr) {
      first = entry.get();
      continue;
    }
    int order = CompareDirectoryKeys(entry->NameText, first->NameText);
    if (order < 0 || (order == 0 && uint32_t(entry->Language) < uint32_t(first->Language))) first = entry.get();
  }
  if (first == nullptr) return std::nullopt;
  return IconGroupKey{first->NameText, first->Language};
}

std::vector<IconPicture> IconGroupPictures(const TPEResourceModule& module, const IconGroupKey& key) {
  const TResourceDetails* group = FindGroup(module, key);
  if (group == nullptr) throw EPEException("The image has no " + Describe(kIconGroupTypeKey, key.Name, key.Language));
  std::vector<IconPicture> pictures;
  for (const auto& named : ReadGroup(*group)) {
    const TResourceDetails* icon = FindIcon(module, named.Id, key.Language);
    if (icon == nullptr)
      throw EPEException("The " + Describe(kIconGroupTypeKey, key.Name, key.Language) + " names icon " +
                         std::to_string(named.Id) + ", which the image does not have");
    MemoryStream& data = *icon->DataStream;
    IconPicture picture{named.Fields, std::vector<uint8_t>(data.Data(), data.Data() + data.GetSize())};
    picture.Fields.BytesInRes = data.GetSize();
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

IconGroupReplacement ReplaceIconGroup(TPEResourceModule& module, const IconGroupKey& key,
                                      const std::vector<IconPicture>& pictures) {
  IconGroupReplacement result;
  const TResourceDetails* old = FindGroup(module, key);
  OtherGroupsUse others = UseOfOtherGroups(module, old);
  if (old != nullptr) {
    std::vector<IconGroupEntry> named;
    try {
      named = ReadGroup(*old);
    } catch (const EPEException& e) {
      result.UnreadableOldGroup = e.what();
    }
    std::set<const TResourceDetails*> unused;
    for (const auto& n : named) {
      const TResourceDetails* icon = FindIcon(module, n.Id, key.Language);
      if (icon != nullptr && others.Icons.count(icon) == 0) unused.insert(icon);
    }
    for (const TResourceDetails* icon : unused) {
      module.DeleteEntry(module.IndexOfEntry(icon));  // the entry handed back is freed here
      ++result.RemovedIcons;
    }
  }

  std::set<uint32_t> taken = others.Ids;
  for (const auto& entry : module.Entries)
    if (entry->TypeText == kIconTypeKey && IsCanonicalNumber(entry->NameText))
      taken.insert(std::stoul(entry->NameText));
  std::vector<IconGroupEntry> group;
  uint32_t next = 1;
  for (const auto& picture : pictures) {
    while (taken.count(next) != 0) ++next;
    if (next > 0xFFFF) throw EPEException("The image has no free RT_ICON identifiers left for the icon's pictures");
    taken.insert(next);
    group.push_back(IconGroupEntry{picture.Fields, static_cast<uint16_t>(next)});
    group.back().Fields.BytesInRes = static_cast<uint32_t>(picture.Bytes.size());
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    SetResource(module, kIconTypeKey, std::to_string(group[i].Id), key.Language, pictures[i].Bytes.data(),
                static_cast<uint32_t>(pictures[i].Bytes.size()));
  std::vector<uint8_t> record = WriteIconGroup(group);
  SetResource(module, kIconGroupTypeKey, key.Name, key.Language, record.data(), static_cast<uint32_t>(record.size()));
  return result;
}
