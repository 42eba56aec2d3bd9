// peres extract IMAGE TYPE NAME LANGUAGE [-o FILE] [--inflate]: one resource's bytes.
#include <memory>
#include <string>

#include "inflate/InflateStream.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct ExtractArguments {
  std::string image, type, name, language, output;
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
  std::string type = TypeKey(a.type), name = NameKey(a.name);
  int32_t language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  TResourceDetails* entry = module->LookupEntry(type, name, language);
  std::string what = type + "/" + name + "/" + std::to_string(language);
  if (entry == nullptr) return Fail("no resource " + what + " in " + a.image);
  if (a.inflate) {
    std::string bytes = Inflated(*entry->DataStream, "resource " + what);
    WriteOutput(a.output, bytes.data(), bytes.size());
  } else {
    WriteOutput(a.output, entry->DataStream->MemoryBlock(), entry->DataStream->GetSize());
  }
  return 0;
}

}  // namespace

CommandDefinition DefineExtract(CLI::App& peres) {
  auto a = std::make_shared<ExtractArguments>();
  CLI::App* c = peres.add_subcommand("extract", "a resource's bytes (language 0 as fallback) to FILE or standard output");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  c->add_option("TYPE", a->type, "type: 1..65535, #N, a standard name or a text name")->required();
  c->add_option("NAME", a->name, "name: 1..65535, #N or a text name")->required();
  c->add_option("LANGUAGE", a->language, "language: 0..65535, decimal or 0x-hex")->required();
  c->add_option("-o", a->output, "writes to FILE instead of standard output (- is standard output)")
      ->type_name("FILE");
  c->add_flag("--inflate", a->inflate, "inflates zlib data first");
  return {c, [a] { return RunExtract(*a); }};
}
