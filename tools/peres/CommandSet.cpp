// peres set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [--raw] [--strip-signature] [-o OUT]: adds a resource or
// replaces its bytes; typed resources as the Windows API reads them.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

struct SetArguments {
  std::string image;
  TypedKey key;
  std::string file;
  EditTarget target;
  bool zlib = false;
  bool raw = false;
};

int RunSet(const SetArguments& a) {
  SetResourceEdit edit = MakeSetResourceEdit(a.key, a.file, a.raw, a.zlib);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineSet(CLI::App& peres) {
  auto a = std::make_shared<SetArguments>();
  CLI::App* c = peres.add_subcommand("set", "adds FILE as a resource or replaces that resource's bytes");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  AddKeyArguments(*c, a->key);
  c->add_option("FILE", a->file, "the resource's bytes; - reads standard input")->required();
  c->add_flag("--zlib", a->zlib, "stores FILE zlib-compressed");
  c->add_flag("--raw", a->raw,
              "stores FILE exactly as given, also for typed resources (a .bmp keeps its file header; VERSION, "
              "MANIFEST and STRING bytes are not checked)");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunSet(*a); }};
}
