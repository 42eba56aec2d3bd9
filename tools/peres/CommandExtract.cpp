// peres extract IMAGE TYPE NAME LANGUAGE [-o FILE] [--inflate]: one resource's bytes.
#include <memory>
#include <string>

#include "inflate/InflateStream.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct ExtractArguments {
  std::string image;
  TypedKey key;
  std::string output;
  bool inflate = false;
};

std::string Inflated(MemoryStream& data, const std::string& what) {
  data.SetPosition(0);
  auto inflate = CreateInflateStream(data);
  if (!inflate) throw Exception("zlib cannot start inflating " + what);
  std::string out;
  char piece[1 << 16];
  for (;;) {
    uint32_t got = inflate->ReadBytes(piece, sizeof piece);
    if (got == kStreamError) throw Exception("damaged zlib data in " + what);
    if (got == 0) break;
    out.append(piece, got);
  }
  if (!inflate->ReachedStreamEnd()) throw Exception("truncated zlib data in " + what);
  return out;
}

int RunExtract(const ExtractArguments& a) {
  EntryKey key = ParseKey(a.key);
  RefuseImageAsOutput(a.image, a.output);
  auto module = ReadImage(a.image);
  TResourceDetails* entry = FindResourceEntry(*module, key.Type, key.Name, key.Language);
  std::string what = key.Text();
  if (entry == nullptr) return Fail("no resource " + what + " in " + a.image);
  if (a.inflate) {
    std::string bytes = Inflated(*entry->DataStream, "resource " + what);
    module->CheckImageFile();
    WriteOutput(a.output, bytes.data(), bytes.size());
  } else {
    // The write itself reads the bytes from the mapped file: checked before and after.
    module->CheckImageFile();
    WriteOutput(a.output, entry->DataStream->Data(), entry->DataStream->GetSize());
    module->CheckImageFile();
  }
  return 0;
}

}  // namespace

CommandDefinition DefineExtract(CLI::App& peres) {
  auto a = std::make_shared<ExtractArguments>();
  CLI::App* c = peres.add_subcommand("extract", "a resource's bytes (language 0 as fallback) to FILE or standard output");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  AddKeyArguments(*c, a->key);
  AddOutputOption(*c, a->output, "writes to FILE instead of standard output (- is standard output)")->type_name("FILE");
  c->add_flag("--inflate", a->inflate, "inflates zlib data first");
  return {c, [a] { return RunExtract(*a); }};
}
