// peres set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [-o OUT]: adds a resource or replaces its bytes.
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"
#include "tools/peres/Keys.h"

namespace {

struct SetArguments {
  std::string image, type, name, language, file, output;
  bool zlib = false;
};

int RunSet(const SetArguments& a) {
  std::string type = TypeKey(a.type), name = NameKey(a.name);
  int32_t language = LanguageKey(a.language);
  std::vector<uint8_t> bytes = ReadInput(a.file);
  if (a.zlib) bytes = ZlibCompress(bytes);
  ImageEdit edit(a.image, a.output);
  EnsureResourceSection(edit.Module());
  WarnAboutName(type);
  WarnAboutName(name);
  SetResource(edit.Module(), type, name, language, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineSet(CLI::App& peres) {
  auto a = std::make_shared<SetArguments>();
  CLI::App* c = peres.add_subcommand("set", "adds FILE as a resource or replaces that resource's bytes");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("TYPE", a->type, "type: 1..65535, #N, a standard name (ICON, RT_VERSION...) or a text name")->required();
  c->add_option("NAME", a->name, "name: 1..65535, #N or a text name")->required();
  c->add_option("LANGUAGE", a->language, "language: 0..65535, decimal or 0x-hex")->required();
  c->add_option("FILE", a->file, "the resource's bytes; - reads standard input")->required();
  c->add_flag("--zlib", a->zlib, "stores FILE zlib-compressed");
  AddOutputOption(*c, a->output, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSet(*a); }};
}
