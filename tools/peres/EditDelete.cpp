/*
 * Deletes resources from a loaded image, either one entry given by type, name and language or a
 * whole set that shares a type, with or without a name. MakeDeleteEdit parses the keys;
 * ApplyDelete later resolves them against the module and passes each entry to DeleteOne, which
 * decides whether it is a group, a group's picture or an ordinary resource. Unless the edit is
 * raw, groups and their pictures are kept consistent.
 */
#include "peimage/IconGroupEdit.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Output.h"

namespace {

// The pointer is borrowed from the module's entry list, so it must not be used once that entry has
// been removed; nullptr means no match.
const TResourceDetails* FindEntry(const TPEResourceModule& module, const StoredKeys& keys, int32_t language) {
  for (const auto& e : module.Entries)
    if (HasType(*e, keys.Type) && HasName(*e, keys.Name) && e->Language == language) return e.get();
  return nullptr;
}

// An icon or cursor group goes with its pictures that no other group shows; a picture that a
// group shows stays, since the group would then name nothing.
void DeleteOne(ImageEdit& edit, const EntryKey& given, const StoredKeys& stored, bool raw) {
  TPEResourceModule& module = edit.Module();
  const int32_t language = given.Language;
  const TResourceDetails* entry = FindEntry(module, stored, language);
  if (entry == nullptr) throw AboutFile(edit.ImagePath(), Exception("no resource " + given.Text()));
  // With raw, both kind lookups are skipped and the entry is removed by itself, whatever its type.
  if (const PictureGroupKind* kind = raw ? nullptr : KindOfGroup(*entry)) {
    RemoveIconGroup(module, IconGroupKey{stored.Name, language}, *kind);
    return;
  }
  if (const PictureGroupKind* picture = raw ? nullptr : KindOfPicture(*entry))
    if (std::optional<IconGroupKey> group = GroupNamingIcon(module, *entry, *picture))
      throw AboutFile(edit.ImagePath(),
                      Exception(std::string(picture->Noun) + " " + stored.Name.Text + "/" + std::to_string(language) +
                                " is a picture of " + picture->Noun + " group " + group->Name.Text + "/" +
                                std::to_string(group->Language) +
                                "; delete the group, or use --raw to delete the picture alone"));
  RemoveResource(module, stored.Type, stored.Name, language);
}

}  // namespace

DeleteEdit MakeDeleteEdit(const std::string& type, const std::optional<std::string>& name,
                          const std::optional<std::string>& language, bool raw) {
  // A name or language left out stays nullopt, which ApplyDelete takes as a wider match and not as
  // an error.
  DeleteEdit e{TypeKey(type), std::nullopt, std::nullopt, raw};
  if (name) e.Name = NameKey(*name);
  if (language) e.Language = LanguageKey(*language);
  return e;
}

void ApplyDelete(ImageEdit& edit, const DeleteEdit& e) {
  TPEResourceModule& module = edit.Module();
  if (e.Name && e.Language) {
    DeleteOne(edit, EntryKey{e.Type, *e.Name, *e.Language}, ResolveKeys(module, e.Type, *e.Name), e.Raw);
    return;
  }
  // Fewer keys: every match, found before any goes (a group takes its pictures with it). Without a
  // name, only the type is resolved.
  StoredKeys stored = ResolveKeys(module, e.Type, e.Name.value_or(e.Type));
  // Matches are held as keys and not as entry pointers, because DeleteOne removes entries from the
  // module between one match and the next.
  std::vector<EntryKey> matches;
  for (const auto& entry : module.Entries)
    if (HasType(*entry, stored.Type) && (!e.Name || HasName(*entry, stored.Name)))
      matches.push_back(EntryKey{stored.Type, NameKeyOf(*entry), entry->Language});
  if (matches.empty())
    throw AboutFile(edit.ImagePath(), Exception("no resource " + KeyText(e.Type, true) +
                                                (e.Name ? "/" + KeyText(*e.Name, false) : std::string())));
  // Without raw, deleting the whole icon picture type throws at the first picture that a group
  // still names.
  for (const EntryKey& match : matches) DeleteOne(edit, match, StoredKeys{match.Type, match.Name}, e.Raw);
  // Reported only after the whole loop succeeds, so a throw part way leaves no "deleted" line for
  // entries removed before it.
  for (const EntryKey& match : matches) Note("deleted " + match.Text());
}
