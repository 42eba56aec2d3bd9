// peres list [--crc32 | --json] IMAGE...: one line per entry, in the module's order.
#include <charconv>
#include <cstdint>

#include "tools/peres/CommandLine.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/Keys.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/ListJson.h"
#include "tools/peres/Output.h"

namespace {

// A tab and the number; formatted by hand, since printf per field costs more than the decoding
// on an image of many small resources.
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char text[16];
  out += '\t';
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendHex8(std::string& out, uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  char text[9] = {'\t'};
  for (int i = 8; i > 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, 9);
}

void AppendEntries(TPEResourceModule& module, bool crc, std::string& out) {
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    TResourceDetails& entry = *module.EntryAt(i);
    uint32_t size = entry.DataStream->GetSize();
    if (entry.TypeNamed) out += KeyText(TypeKeyOf(entry), true);
    else out += entry.TypeText;
    out += '\t';
    if (entry.NameNamed) out += KeyText(NameKeyOf(entry), false);
    else out += entry.NameText;
    AppendNumber(out, entry.Language);
    AppendNumber(out, size);
    AppendNumber(out, entry.CodePage);
    if (crc) {
      AppendHex8(out, size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u);
    }
    out += '\n';
  }
}

struct ListArguments {
  std::vector<std::string> images;
  bool crc = false;
  bool json = false;
};

int RunList(const ListArguments& a) {
  if (a.json) return ListAsJson(a.images);
  int result = 0;
  std::string out;
  for (const auto& path : a.images) {
    out.clear();
    try {
      auto module = ReadImage(path);
      if (a.images.size() > 1) out += "# " + path + "\n";
      AppendEntries(*module, a.crc, out);
      module->CheckImageFile();  // the bytes just read were the file's
    } catch (const std::exception& e) {
      result = Fail(e.what());
      continue;
    }
    WriteOutput("", out.data(), out.size());
  }
  return result;
}

}  // namespace

CommandDefinition DefineList(CLI::App& peres) {
  auto a = std::make_shared<ListArguments>();
  CLI::App* c = peres.add_subcommand(
      "list", "one line per resource: TYPE NAME LANGUAGE SIZE CODEPAGE [CRC32], tab-separated");
  c->add_option("IMAGE", a->images, "the images to read; with several, each starts with \"# IMAGE\"")->required();
  c->add_flag("--crc32", a->crc, "adds each resource's CRC-32 as 8 hex digits");
  c->add_flag("--json", a->json,
              "one JSON document instead: [{\"image\", \"resources\": [{\"type\", \"name\", \"language\", "
              "\"size\", \"codepage\", \"crc32\"}]}]; identifiers as numbers, names as UTF-8 strings; a failed image "
              "as {\"image\", \"error\"}");
  return {c, [a] { return RunList(*a); }};
}
