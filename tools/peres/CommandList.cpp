// peres list [--crc32 | --json] [--names] [--type TYPE]... [--language L] [-l] IMAGE...: one line per
// entry, in the module's order.
#include <charconv>
#include <cstdint>

#include "tools/peres/CommandLine.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/EntryDescription.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/Keys.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/ListJson.h"
#include "tools/peres/Output.h"

namespace {

// A tab and the number; formatted by hand, since printf per field costs more than the decoding
// on an image of many small resources.
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  // Room for any 32-bit number: the longest, -2147483648, takes 11 characters. The result's error
  // code is not looked at, so a 64-bit Number, which can need 20, would call for a larger buffer.
  char text[16];
  out += '\t';
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Fills the digits from the right, lowest four bits first, behind the tab in text[0]: 0x1A2B
// becomes 00001a2b. The array has no terminating zero, hence the explicit length of 9.
void AppendHex8(std::string& out, uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  char text[9] = {'\t'};
  for (int i = 8; i > 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, 9);
}

struct ListArguments {
  std::vector<std::string> images, types;
  std::string language;
  // Its count tells a missing --language from a given one, which the string alone cannot.
  CLI::Option* languageOption = nullptr;
  bool crc = false, json = false, names = false, described = false;
};

void AppendType(std::string& out, const TResourceDetails& entry, bool names) {
  if (names && !entry.TypeNamed) {
    // TypeText holds a decimal number when the type is not named, so stoul can read it: "3" prints
    // as ICON. A number without a standard name falls through and prints as it would without
    // --names.
    const std::string name = StandardTypeName(ResourceKey::Id(static_cast<uint32_t>(std::stoul(entry.TypeText))));
    if (!name.empty()) {
      out += name;
      return;
    }
  }
  out += EntryKeyText(entry, true);
}

void AppendEntries(TPEResourceModule& module, const ListArguments& a, const ListFilter& filter, std::string& out) {
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    TResourceDetails& entry = *module.EntryAt(i);
    if (!filter.Passes(module, entry)) continue;
    uint32_t size = entry.DataStream->GetSize();
    AppendType(out, entry, a.names);
    out += '\t';
    out += EntryKeyText(entry, false);
    AppendNumber(out, entry.Language);
    AppendNumber(out, size);
    AppendNumber(out, entry.CodePage);
    if (a.crc) {
      // An empty entry gets 0, which is also the CRC-32 of no bytes, without asking the stream for
      // its data.
      AppendHex8(out, size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u);
    }
    if (a.described) {
      out += '\t';
      // Goes through EscapedText because a raw tab or line break would split the row.
      out += EscapedText(EntryDescription(entry));
    }
    out += '\n';
  }
}

int RunList(const ListArguments& a) {
  ListFilter filter;
  // The filter is built outside the try below, so an exception from a bad key ends the whole
  // command, while one from an image only costs that image.
  for (const auto& type : a.types) filter.Types.push_back(TypeKey(type));
  if (a.languageOption->count()) filter.Language = LanguageKey(a.language);
  // Only the filter and -l reach the JSON form; --crc32 and --names make no difference to it.
  if (a.json) return ListAsJson(a.images, filter, a.described);
  int result = 0;
  std::string out;
  for (const auto& path : a.images) {
    // Rows gathered before an image failed are dropped here or never written, so each image is
    // printed whole or not at all.
    out.clear();
    try {
      auto module = ReadImage(path);
      if (a.images.size() > 1) out += "# " + path + "\n";
      AppendEntries(*module, a, filter, out);
      module->CheckImageFile();  // the bytes just read were the file's
    } catch (const std::exception& e) {
      // Later images that succeed do not reset the result, so one failure is enough to show in the
      // exit code.
      result = Fail(e);
      continue;
    }
    WriteOutput("", out.data(), out.size());
  }
  return result;
}

}  // namespace

CommandDefinition DefineList(CLI::App& peres) {
  // Shared with the lambda, since parsing fills these fields after this function has returned.
  auto a = std::make_shared<ListArguments>();
  CLI::App* c = peres.add_subcommand(
      "list", "one line per resource: TYPE NAME LANGUAGE SIZE CODEPAGE [CRC32] [DESCRIPTION], tab-separated");
  c->add_option("IMAGE", a->images, "the images to read; with several, each starts with \"# IMAGE\"")->required();
  c->add_flag("--crc32", a->crc, "adds each resource's CRC-32 as 8 hex digits");
  c->add_flag("--names", a->names, "prints standard types by name (ICON, GROUP_ICON, VERSION...), not by number");
  c->add_option("--type", a->types, "lists only resources of type TYPE (repeatable; numbers or names as for set)")
      ->type_name("TYPE");
  a->languageOption =
      c->add_option("--language", a->language, "lists only resources of language L")->type_name("L");
  c->add_flag("-l,--long", a->described,
              "adds what each entry is: an icon's or cursor's size and depth, a group's count, a version's "
              "FileVersion, a string block's ID range, a manifest's execution level");
  c->add_flag("--json", a->json,
              "one JSON document instead: [{\"image\", \"resources\": [{\"type\", \"name\", \"language\", "
              "\"size\", \"codepage\", \"crc32\"}]}]; identifiers as numbers, names as UTF-8 strings; a failed image "
              "as {\"image\", \"error\"}; with -l each resource has a \"description\"");
  return {c, [a] { return RunList(*a); }};
}
