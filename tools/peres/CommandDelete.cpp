// peres delete IMAGE TYPE NAME LANGUAGE [-o OUT]: removes one resource.
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct DeleteArguments {
  std::string image, type, name, language, output;
};

int RunDelete(const DeleteArguments& a) {
  std::string type = TypeKey(a.type), name = NameKey(a.name);
  int32_t language = LanguageKey(a.language);
  ImageEdit edit(a.image, a.output);
  if (!RemoveResource(edit.Module(), type, name, language))
    return Fail("no resource " + type + " " + name + " " + std::to_string(language) + " in \"" + a.image + "\"");
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineDelete(CLI::App& peres) {
  auto a = std::make_shared<DeleteArguments>();
  CLI::App* c = peres.add_subcommand("delete", "removes a resource");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("TYPE", a->type, "type: 1..65535, #N, a standard name or a text name")->required();
  c->add_option("NAME", a->name, "name: 1..65535, #N or a text name")->required();
  c->add_option("LANGUAGE", a->language, "language: 0..65535, decimal or 0x-hex")->required();
  AddOutputOption(*c, a->output, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunDelete(*a); }};
}
