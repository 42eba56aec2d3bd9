// peres set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [--raw] [--strip-signature] [-o OUT]: adds a resource or
// replaces its bytes; typed resources as the Windows API reads them.
#include "peimage/ResourceEdit.h"
#include "peimage/TypedResourceData.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"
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
  EntryKey key = ParseKey(a.key);
  // FILE stays where it lies, mapped, unless its bytes change on the way in.
  InputBytes input(a.file);
  const std::string fileName = a.file == "-" ? "standard input" : a.file;
  std::vector<uint8_t> bytes;
  const bool asGiven = !a.zlib && (a.raw || TypedResourceKeepsBytes(key.Type, input.data(), input.size(), fileName));
  if (!asGiven) {
    bytes.assign(input.data(), input.data() + input.size());
    input.Release();
    if (!a.raw) bytes = TypedResourceBytes(key.Type, std::move(bytes), fileName);
    if (a.zlib) bytes = ZlibCompress(bytes);
  }
  ImageEdit edit(a.image, a.target);
  EnsureResourceSection(edit.Module());
  StoredKeys stored = ResolveKeys(edit.Module(), key.Type, key.Name);
  key.Type = stored.Type;
  key.Name = stored.Name;
  WarnAboutName(key.Type);
  WarnAboutName(key.Name);
  const uint8_t* data = asGiven ? input.data() : bytes.data();
  const size_t size = asGiven ? input.size() : bytes.size();
  SetResource(edit.Module(), key.Type, key.Name, key.Language, data, static_cast<uint32_t>(size));
  input.Release();
  return edit.Commit();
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
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSet(*a); }};
}
