/*
 * Finds, extracts, replaces and removes icon or cursor groups among a module's resource entries,
 * together with the pictures they name. A group holds only identifiers, so picture lookups go
 * through an index that applies the loader's language fallback, and a picture is deleted only when
 * no other readable group resolves to it. The PictureGroupKind argument lets the same code serve
 * icons and cursors. Entry pointers are borrowed from the module, so what depends on the old
 * entries is worked out before they are deleted.
 */
#include "peimage/IconGroupEdit.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "peimage/IconGroup.h"
#include "peimage/LoaderLanguage.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"

namespace {

std::string Describe(const PictureGroupKind& kind, const std::string& name, int32_t language) {
  return std::string(kind.Noun) + " group " + name + "/" + std::to_string(language);
}

// Matches the exact language, with no fallback: a group present only in 1031 is not found under
// 1033. The pointer stays the module's and is good only until that entry is deleted.
const TResourceDetails* FindGroup(const TPEResourceModule& module, const IconGroupKey& key,
                                  const PictureGroupKind& kind = kIconGroups) {
  for (const auto& entry : module.Entries)
    if (HasType(*entry, kind.GroupType) && HasName(*entry, key.Name) && entry->Language == key.Language)
      return entry.get();
  return nullptr;
}

std::vector<IconGroupEntry> ReadGroup(const TResourceDetails& group, const PictureGroupKind& kind = kIconGroups) {
  return ReadIconGroup(group.DataStream->Data(), group.DataStream->GetSize(),
                       Describe(kind, group.NameText, group.Language), kind.RecordType);
}

// The image's pictures of a kind by identifier, each list in the module's order: a group names
// hundreds of them in a large image, each found once.
class IconIndex {
public:
  // The index keeps raw pointers and does not follow later edits, so it must not be searched once
  // entries it lists have been deleted.
  explicit IconIndex(const TPEResourceModule& module, const PictureGroupKind& kind = kIconGroups) {
    for (const auto& entry : module.Entries)
      if (HasType(*entry, kind.PictureType) && NameKeyOf(*entry).IsId && entry->NameText.size() <= 5) {
        // The length test above keeps stoul from overflowing, but five digits still reach 99999.
        // Without the range test, 65537 would be cast to 1 and pose as picture 1.
        unsigned long id = std::stoul(entry->NameText);
        if (id <= 0xFFFF) byId_[static_cast<uint16_t>(id)].push_back(entry.get());
      }
  }

  // The entry the loader takes for a group's identifier: the group's language, then the neutral
  // one, then any.
  const TResourceDetails* Find(uint16_t id, int32_t language) const {
    // With picture 7 stored in languages 1031 and 0, a group in 1033 gets the neutral one; stored
    // in 1031 and 1036 only, it gets whichever comes first in the module. A list exists only once
    // an entry was pushed into it, so front() has something to return.
    auto found = byId_.find(id);
    if (found == byId_.end()) return nullptr;
    for (int32_t wanted : {language, 0})
      for (const TResourceDetails* entry : found->second)
        if (entry->Language == wanted) return entry;
    return found->second.front();
  }

private:
  std::unordered_map<uint16_t, std::vector<const TResourceDetails*>> byId_;
};

// What the groups other than `except` name: identifiers and the entries they find.
struct OtherGroupsUse {
  std::set<uint32_t> Ids;
  std::set<const TResourceDetails*> Icons;
};

// Pictures are tracked by entry, not by identifier, since one identifier may stand for several
// entries in different languages. `except` may hold a null pointer, which matches no entry and so
// excludes nothing.
OtherGroupsUse UseOfOtherGroups(const TPEResourceModule& module, const IconIndex& icons,
                                const std::set<const TResourceDetails*>& except,
                                const PictureGroupKind& kind = kIconGroups) {
  OtherGroupsUse use;
  for (const auto& entry : module.Entries) {
    if (!HasType(*entry, kind.GroupType) || except.count(entry.get()) != 0) continue;
    std::vector<IconGroupEntry> named;
    try {
      named = ReadGroup(*entry, kind);
    } catch (const EPEException&) {
      continue;  // a malformed group finds no pictures through the loader either
    }
    for (const auto& n : named) {
      // The identifier is kept even when no picture answers to it. Were it given to a new picture,
      // this other group would start showing that picture.
      use.Ids.insert(n.Id);
      if (const TResourceDetails* icon = icons.Find(n.Id, entry->Language)) use.Icons.insert(icon);
    }
  }
  return use;
}

}  // namespace

const PictureGroupKind* KindOfGroup(const TResourceDetails& entry) {
  for (const PictureGroupKind* kind : kPictureGroupKinds)
    if (HasType(entry, kind->GroupType)) return kind;
  return nullptr;
}

const PictureGroupKind* KindOfPicture(const TResourceDetails& entry) {
  for (const PictureGroupKind* kind : kPictureGroupKinds)
    if (HasType(entry, kind->PictureType)) return kind;
  return nullptr;
}

// The groups are judged as one set: a picture shared by two groups that are both in `groups`
// counts as unshared, while one also found by a third group outside it does not. The result is a
// set, so a picture named twice appears once.
PicturesOfGroups PicturesOnlyShownBy(const TPEResourceModule& module, const PictureGroupKind& kind,
                                     const std::set<const TResourceDetails*>& groups) {
  IconIndex pictures(module, kind);
  OtherGroupsUse others = UseOfOtherGroups(module, pictures, groups, kind);
  PicturesOfGroups result;
  result.IdsOfOthers = std::move(others.Ids);
  for (const TResourceDetails* group : groups) {
    std::vector<IconGroupEntry> named;
    try {
      named = ReadGroup(*group, kind);
    } catch (const EPEException&) {
      continue;  // a malformed group names no pictures the loader would find
    }
    for (const auto& n : named)
      if (const TResourceDetails* picture = pictures.Find(n.Id, group->Language);
          picture != nullptr && others.Icons.count(picture) == 0)
        result.Unshared.insert(picture);
  }
  return result;
}

std::vector<int32_t> IconGroupLanguages(const TPEResourceModule& module, const ResourceKey& name,
                                        const PictureGroupKind& kind) {
  std::vector<int32_t> languages;
  for (const auto& entry : module.Entries)
    if (HasType(*entry, kind.GroupType) && HasName(*entry, name)) languages.push_back(entry->Language);
  // Compared as unsigned, a negative language sorts after the positive ones: 0, 1033, -1.
  std::sort(languages.begin(), languages.end(), [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
  return languages;
}

// Works in two steps: the lowest name is found first, then the language is chosen among all groups
// of that name. The language of the entry that won the name comparison is not used, as it merely
// came first in the module.
std::optional<IconGroupKey> FirstIconGroup(const TPEResourceModule& module, const PictureGroupKind& kind) {
  const TResourceDetails* first = nullptr;
  for (const auto& entry : module.Entries) {
    if (!HasType(*entry, kind.GroupType)) continue;
    if (first == nullptr) {
      first = entry.get();
      continue;
    }
    int order = CompareDirectoryKeys(NameKeyOf(*entry), NameKeyOf(*first), module.Options.NamesAsUtf8);
    if (order < 0) first = entry.get();
  }
  if (first == nullptr) return std::nullopt;
  // The dereference relies on the name having just been taken from an existing group of this kind,
  // so the language lookup has at least that entry to choose from.
  return IconGroupKey{NameKeyOf(*first), *IconGroupLanguage(module, NameKeyOf(*first), kind)};
}

std::optional<int32_t> IconGroupLanguage(const TPEResourceModule& module, const ResourceKey& name,
                                         const PictureGroupKind& kind) {
  const TResourceDetails* chosen = LoaderChoice(
      LanguagesOf(module, [&](const TResourceDetails& e) { return HasType(e, kind.GroupType) && HasName(e, name); }));
  if (chosen == nullptr) return std::nullopt;
  return chosen->Language;
}

std::vector<IconPicture> IconGroupPictures(const TPEResourceModule& module, const IconGroupKey& key,
                                           const PictureGroupKind& kind) {
  const TResourceDetails* group = FindGroup(module, key, kind);
  if (group == nullptr) throw EPEException("The image has no " + Describe(kind, key.Name.Text, key.Language));
  IconIndex icons(module, kind);
  std::vector<IconPicture> pictures;
  // Pictures come out in the order of the group's entries, and an identifier named twice gives two
  // copies. A malformed group raises from ReadGroup here instead of being skipped as in the
  // searches over all groups.
  for (const auto& named : ReadGroup(*group, kind)) {
    const TResourceDetails* icon = icons.Find(named.Id, key.Language);
    if (icon == nullptr)
      throw EPEException("The " + Describe(kind, key.Name.Text, key.Language) + " names " + kind.Noun + " " +
                         std::to_string(named.Id) + ", which the image does not have");
    MemoryStream& data = *icon->DataStream;
    IconPicture picture{named.Fields, std::vector<uint8_t>(data.Data(), data.Data() + data.GetSize())};
    // The size in the group record may differ from the stored data, so the length of the bytes
    // actually copied replaces it.
    picture.Fields.BytesInRes = data.GetSize();
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// The order of steps matters: what other groups use is worked out while all entries exist, then
// the old pictures go, then identifiers are chosen, and the record is written last because it
// needs them. With no old group the deletion is skipped.
IconGroupReplacement ReplaceIconGroup(TPEResourceModule& module, const IconGroupKey& key,
                                      const std::vector<IconPicture>& pictures, const PictureGroupKind& kind) {
  IconGroupReplacement result;
  const TResourceDetails* old = FindGroup(module, key, kind);
  IconIndex icons(module, kind);
  OtherGroupsUse others = UseOfOtherGroups(module, icons, {old}, kind);
  if (old != nullptr) {
    std::vector<IconGroupEntry> named;
    try {
      named = ReadGroup(*old, kind);
    } catch (const EPEException& e) {
      // `named` stays empty here, so no picture is deleted on the word of a record that could not
      // be read; the caller gets the reason and the replacement goes on.
      result.UnreadableOldGroup = e.what();
    }
    // A set, because a group may name one picture twice and its entry must be deleted only once.
    std::set<const TResourceDetails*> unused;
    for (const auto& n : named) {
      const TResourceDetails* icon = icons.Find(n.Id, key.Language);
      if (icon != nullptr && others.Icons.count(icon) == 0) unused.insert(icon);
    }
    // The index is looked up anew for each entry, since a deletion can shift the positions of
    // those after it.
    for (const TResourceDetails* icon : unused) {
      module.DeleteEntry(module.IndexOfEntry(icon));  // the entry handed back is freed here
      ++result.RemovedIcons;
    }
  }

  // Gathered after the deletions so that freed identifiers can be used again. If the old group
  // alone used 1, 2 and 3 and another group uses 4, five new pictures get 1, 2, 3, 5 and 6. An
  // identifier present in any language counts as taken.
  std::set<uint32_t> taken = others.Ids;
  for (const auto& entry : module.Entries)
    if (HasType(*entry, kind.PictureType) && NameKeyOf(*entry).IsId) taken.insert(std::stoul(entry->NameText));
  std::vector<uint16_t> ids = FreePictureIds(taken, pictures.size(), kind);
  std::vector<IconGroupEntry> group;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const IconPicture& picture = pictures[i];
    group.push_back(IconGroupEntry{picture.Fields, ids[i]});
    // The size comes from the bytes to be stored, whatever the caller's BytesInRes says.
    group.back().Fields.BytesInRes = static_cast<uint32_t>(picture.Bytes.size());
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    SetResource(module, kind.PictureType, ResourceKey::Id(group[i].Id), key.Language, pictures[i].Bytes.data(),
                static_cast<uint32_t>(pictures[i].Bytes.size()));
  std::vector<uint8_t> record = WriteIconGroup(group, kind.RecordType);
  SetResource(module, kind.GroupType, key.Name, key.Language, record.data(), static_cast<uint32_t>(record.size()));
  return result;
}

// With `taken` {1, 2, 4} and a count of 3 the result is 3, 5, 6. A count of 0 gives an empty list.
std::vector<uint16_t> FreePictureIds(const std::set<uint32_t>& taken, size_t count, const PictureGroupKind& kind) {
  std::vector<uint16_t> ids;
  // Held in 32 bits so that it can step past 65535 and be caught below; a 16-bit counter would
  // wrap to 0.
  uint32_t next = 1;
  while (ids.size() < count) {
    while (taken.count(next) != 0) ++next;
    if (next > 0xFFFF)
      throw EPEException(std::string("The image has no free ") + kind.PictureTypeName + " identifiers left for the " +
                         kind.Noun + "'s pictures");
    ids.push_back(static_cast<uint16_t>(next++));
  }
  return ids;
}

uint32_t RemoveIconGroup(TPEResourceModule& module, const IconGroupKey& key, const PictureGroupKind& kind) {
  const TResourceDetails* group = FindGroup(module, key, kind);
  if (group == nullptr) throw EPEException("The image has no " + Describe(kind, key.Name.Text, key.Language));
  // Must run before any deletion, as it reads the group's record and the other groups. For a
  // malformed group the set is empty: the group still goes, its pictures stay and the result is 0.
  std::set<const TResourceDetails*> unused = PicturesOnlyShownBy(module, kind, {group}).Unshared;
  for (const TResourceDetails* picture : unused) module.DeleteEntry(module.IndexOfEntry(picture));
  module.DeleteEntry(module.IndexOfEntry(group));
  return static_cast<uint32_t>(unused.size());
}

// Compares entry addresses, so `picture` must be an entry of this module and not a copy. If a
// group in 1033 resolves identifier 5 to the 1033 entry, the 1031 entry with the same identifier
// is not reported as named by it.
std::optional<IconGroupKey> GroupNamingIcon(const TPEResourceModule& module, const TResourceDetails& picture,
                                            const PictureGroupKind& kind) {
  IconIndex pictures(module, kind);
  for (const auto& entry : module.Entries) {
    if (!HasType(*entry, kind.GroupType)) continue;
    try {
      for (const auto& n : ReadGroup(*entry, kind))
        if (pictures.Find(n.Id, entry->Language) == &picture) return IconGroupKey{NameKeyOf(*entry), entry->Language};
    } catch (const EPEException&) {
      continue;
    }
  }
  return std::nullopt;
}
