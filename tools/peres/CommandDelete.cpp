// peres delete IMAGE TYPE NAME LANGUAGE [--raw] [--strip-signature] [-o OUT]: removes one resource; an icon
// or cursor group with its unshared pictures.
#include "peimage/IconGroupEdit.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct DeleteArguments {
  std::string image;
  TypedKey key;
  EditTarget target;
  bool raw = false;
};

const TResourceDetails* FindEntry(const TPEResourceModule& module, const StoredKeys& keys, int32_t language) {
  for (const auto& e : module.Entries)
    if (HasType(*e, keys.Type) && HasName(*e, keys.Name) && e->Language == language) return e.get();
  return nullptr;
}

// An icon or cursor group goes with its pictures that no other group shows; a picture that a
// group shows stays, since the group would then name nothing.
int RunDelete(const DeleteArguments& a) {
  EntryKey key = ParseKey(a.key);
  ImageEdit edit(a.image, a.target);
  TPEResourceModule& module = edit.Module();
  StoredKeys stored = ResolveKeys(module, key.Type, key.Name);
  const TResourceDetails* entry = FindEntry(module, stored, key.Language);
  if (entry == nullptr) return Fail("no resource " + key.Text() + " in \"" + a.image + "\"");
  if (const PictureGroupKind* kind = a.raw ? nullptr : KindOfGroup(*entry)) {
    RemoveIconGroup(module, IconGroupKey{stored.Name, key.Language}, *kind);
  } else {
    if (const PictureGroupKind* picture = a.raw ? nullptr : KindOfPicture(*entry))
      if (std::optional<IconGroupKey> group = GroupNamingIcon(module, *entry, *picture))
        return Fail(std::string(picture->Noun) + " " + stored.Name.Text + "/" + std::to_string(key.Language) +
                    " is a picture of " + picture->Noun + " group " + group->Name.Text + "/" +
                    std::to_string(group->Language) + "; delete the group, or use --raw to delete the picture alone");
    RemoveResource(module, stored.Type, stored.Name, key.Language);
  }
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineDelete(CLI::App& peres) {
  auto a = std::make_shared<DeleteArguments>();
  CLI::App* c = peres.add_subcommand("delete", "removes a resource");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  AddKeyArguments(*c, a->key);
  c->add_flag("--raw", a->raw, "deletes exactly the entry named: an icon or cursor group without its "
                                "pictures, or a picture a group shows");
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunDelete(*a); }};
}
