// peres delete IMAGE TYPE NAME LANGUAGE [--strip-signature] [-o OUT]: removes one resource.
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
};

int RunDelete(const DeleteArguments& a) {
  EntryKey key = ParseKey(a.key);
  ImageEdit edit(a.image, a.target);
  StoredKeys stored = ResolveKeys(edit.Module(), key.Type, key.Name);
  if (!RemoveResource(edit.Module(), stored.Type, stored.Name, key.Language))
    return Fail("no resource " + key.Text() + " in \"" + a.image + "\"");
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineDelete(CLI::App& peres) {
  auto a = std::make_shared<DeleteArguments>();
  CLI::App* c = peres.add_subcommand("delete", "removes a resource");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  AddKeyArguments(*c, a->key);
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunDelete(*a); }};
}
