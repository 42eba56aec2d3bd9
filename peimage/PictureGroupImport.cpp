/*
 * Fits imported icon or cursor groups into a module by working out which identifiers stay in use
 * there, moving colliding imported pictures to free ones and patching the group records. Each kind
 * gets its own pass over the same entries, and the passes add to one list of module pictures to
 * remove. The module is only read, while the entries are edited in place, so the caller has to
 * carry out the removals itself.
 */
#include "peimage/PictureGroupImport.h"

#include <cstdio>
#include <map>
#include <set>

#include "peimage/IconGroup.h"
#include "peimage/IconGroupEdit.h"

namespace {

bool IsOfType(const ImportedEntry& entry, const char* type) {
  return entry.Keys.Type.IsId && entry.Keys.Type.Text == type;
}

std::string Describe(const PictureGroupKind& kind, const ImportedEntry& entry) {
  char where[64];
  std::snprintf(where, sizeof where, " (the .res entry at offset 0x%llX)",
                static_cast<unsigned long long>(entry.Offset));
  return std::string(kind.Noun) + " group " + entry.Keys.Name.Text + "/" + std::to_string(entry.Keys.Language) + where;
}

const TResourceDetails* ImageGroup(const TPEResourceModule& module, const PictureGroupKind& kind,
                                   const ModuleKeys& keys) {
  // The language has to match too, so a group of the same name in another language is not replaced
  // and still holds on to its pictures.
  for (const auto& entry : module.Entries)
    if (HasType(*entry, kind.GroupType) && HasName(*entry, keys.Name) && entry->Language == keys.Language)
      return entry.get();
  return nullptr;
}

void KeepWhole(const TPEResourceModule& module, const PictureGroupKind& kind, std::vector<ImportedEntry>& entries,
               std::vector<const TResourceDetails*>& leaving) {
  std::map<size_t, std::vector<IconGroupEntry>> groups;  // by entry index
  std::set<uint32_t> picturesOfRes, namedByRes;
  std::set<const TResourceDetails*> replaced;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ImportedEntry& entry = entries[i];
    // Pictures with a text name are passed over, since group records refer to pictures by number.
    if (IsOfType(entry, kind.PictureType) && entry.Keys.Name.IsId) picturesOfRes.insert(entry.Keys.Name.IdValue());
    if (!IsOfType(entry, kind.GroupType)) continue;
    std::vector<IconGroupEntry>& record = groups[i] =
        ReadIconGroup(entry.Data, entry.Size, Describe(kind, entry), kind.RecordType);
    for (const IconGroupEntry& named : record) namedByRes.insert(named.Id);
    if (const TResourceDetails* old = ImageGroup(module, kind, entry.Keys)) replaced.insert(old);
  }
  // Without an imported group, pictures go in under their own keys and may replace the module's.
  if (groups.empty()) return;

  // Identifiers an imported group names that the .res lacks: pictures of the image it shows.
  std::set<uint32_t> ofImage;
  for (uint32_t id : namedByRes)
    if (picturesOfRes.count(id) == 0) ofImage.insert(id);
  PicturesOfGroups old = PicturesOnlyShownBy(module, kind, replaced);
  // Starts from the identifiers the remaining groups name, so one stays reserved even if the
  // module has no such picture.
  std::set<uint32_t> staying = old.IdsOfOthers;
  for (const auto& entry : module.Entries) {
    if (!HasType(*entry, kind.PictureType) || !NameKeyOf(*entry).IsId) continue;
    // A picture only the replaced groups showed still stays when an imported group names it
    // without bringing it along.
    if (old.Unshared.count(entry.get()) != 0 && ofImage.count(std::stoul(entry->NameText)) == 0) {
      leaving.push_back(entry.get());
      continue;
    }
    staying.insert(std::stoul(entry->NameText));
  }

  std::vector<uint32_t> clashing;
  for (uint32_t id : picturesOfRes)
    if (namedByRes.count(id) != 0 && staying.count(id) != 0) clashing.push_back(id);
  if (clashing.empty()) return;
  // The .res file's own identifiers count as taken too: if 1 clashes and the file also brings 2,
  // picture 1 must not move onto 2.
  std::set<uint32_t> taken = staying;
  taken.insert(picturesOfRes.begin(), picturesOfRes.end());
  taken.insert(ofImage.begin(), ofImage.end());
  std::vector<uint16_t> free = FreePictureIds(taken, clashing.size(), kind);
  std::map<uint32_t, uint16_t> renumbered;
  for (size_t i = 0; i < clashing.size(); ++i) renumbered[clashing[i]] = free[i];

  // Entries sharing an identifier in several languages all move to the same new one.
  for (ImportedEntry& entry : entries)
    if (IsOfType(entry, kind.PictureType) && entry.Keys.Name.IsId)
      if (auto to = renumbered.find(entry.Keys.Name.IdValue()); to != renumbered.end())
        entry.Keys.Name = ResourceKey::Id(to->second);
  for (auto& [index, record] : groups) {
    bool changed = false;
    for (IconGroupEntry& named : record)
      if (auto to = renumbered.find(named.Id); to != renumbered.end()) {
        named.Id = to->second;
        changed = true;
      }
    // Groups that name no moved picture are not rewritten.
    if (changed) entries[index].Rewritten = WriteIconGroup(record, kind.RecordType);
  }
}

}  // namespace

std::vector<const TResourceDetails*> KeepPictureGroupsWhole(const TPEResourceModule& module,
                                                            std::vector<ImportedEntry>& entries) {
  std::vector<const TResourceDetails*> leaving;
  for (const PictureGroupKind* kind : kPictureGroupKinds) KeepWhole(module, *kind, entries, leaving);
  return leaving;
}
