// peres version IMAGE [--language L] [--json]: the language, the fixed versions, the strings of the
// first string table and the translations of the version resource; as JSON, every field of the fixed
// info and every table.
#include <cstdio>

#include "peimage/Utf8Text.h"
#include "platform/Exception.h"
#include "peimage/VersionResource.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Prints the version resource of an image, as tab-separated lines or as one JSON document. Both
// paths read the image, let VersionEntry choose the resource and parse its bytes into a
// VersionInfo. They differ in extent: the plain form shows the first string table and the two
// version numbers, the JSON form all tables and the other fixed fields too. The module and the
// VersionInfo must stay alive while entries and table pointers taken from them are in use.
struct VersionArguments {
  std::string image, language;
  CLI::Option* languageOption = nullptr;
  bool json = false;
};

// The version resource asked for; raises Exception when there is none.
const TResourceDetails& VersionEntry(const TPEResourceModule& module, const VersionArguments& a) {
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  // An empty language leaves the choice among several resources to FindVersionResource.
  const TResourceDetails* entry = FindVersionResource(module, language);
  if (entry == nullptr)
    throw AboutFile(a.image, Exception("no version resource" +
                                       (language ? " of language " + std::to_string(*language) : std::string())));
  return *entry;
}

Json VersionJson(const VersionArguments& a) {
  auto module = ReadImage(a.image);
  const TResourceDetails& entry = VersionEntry(*module, a);
  const VersionInfo info = VersionInfo::Read(entry.DataStream->Data(), entry.DataStream->GetSize());
  // "fixed" starts as null and stays so for a resource without fixed info, so the key is present
  // either way.
  Json document = {{"image", a.image}, {"language", entry.Language}, {"fixed", nullptr}};
  if (info.HasFixed()) {
    const FixedFileInfo f = info.Fixed();
    // The date's halves are joined high word first: MS 1 and LS 2 give 4294967298. The cast to 64
    // bits must come before the shift, as shifting a 32-bit value by 32 is undefined.
    document["fixed"] = {
        {"signature", f.Signature},
        {"strucVersion", f.StrucVersion},
        {"fileVersion", VersionNumber::FromWords(f.FileVersionMS, f.FileVersionLS).Text()},
        {"productVersion", VersionNumber::FromWords(f.ProductVersionMS, f.ProductVersionLS).Text()},
        {"fileFlagsMask", f.FileFlagsMask},
        {"fileFlags", f.FileFlags},
        {"fileOS", f.FileOS},
        {"fileType", f.FileType},
        {"fileSubtype", f.FileSubtype},
        {"fileDate", uint64_t(f.FileDateMS) << 32 | f.FileDateLS}};
  }
  Json tables = Json::array();
  for (const VersionBlock* table : info.StringTables()) {
    Json strings = Json::array();
    // Children with bytes in Verbatim are left out, here and in the plain form; the rest are shown
    // as key and value.
    for (const VersionBlock& string : table->Children)
      if (string.Verbatim.empty())
        strings.push_back({{"key", Utf16ToUtf8(string.Key)}, {"value", Utf16ToUtf8(StringValue(string))}});
    tables.push_back({{"key", Utf16ToUtf8(table->Key)}, {"strings", strings}});
  }
  document["tables"] = tables;
  Json translations = Json::array();
  // The low word is the language and the high word the code page: 0x04B00409 gives 1033 and 1200.
  for (uint32_t pair : info.Translations()) translations.push_back({{"language", pair & 0xFFFF}, {"codepage", pair >> 16}});
  document["translations"] = translations;
  // Comes before the return, so an exception raised here takes the place of the finished document.
  module->CheckImageFile();
  return document;
}

int RunVersion(const VersionArguments& a) {
  if (a.json) return WriteJson([&] { return VersionJson(a); });
  auto module = ReadImage(a.image);
  const TResourceDetails* entry = &VersionEntry(*module, a);
  const VersionInfo info = VersionInfo::Read(entry->DataStream->MemoryBlock(), entry->DataStream->GetSize());
  // The text before the number takes 11 characters; with up to 8 hex digits, the line feed and the
  // final zero it needs 21 bytes.
  char languageLine[32];
  std::snprintf(languageLine, sizeof languageLine, "Language\t0x%04x\n", static_cast<unsigned>(entry->Language));
  std::string out = languageLine;
  if (info.HasFixed()) {
    FixedFileInfo fixed = info.Fixed();
    // Each 32-bit word packs two parts: MS 0x00010002 with LS 0x00030004 stands for version
    // 1.2.3.4.
    out += "FileVersion\t" + VersionNumber::FromWords(fixed.FileVersionMS, fixed.FileVersionLS).Text() + "\n";
    out += "ProductVersion\t" + VersionNumber::FromWords(fixed.ProductVersionMS, fixed.ProductVersionLS).Text() + "\n";
  }
  std::vector<const VersionBlock*> tables = info.StringTables();
  // front() on an empty vector is undefined, hence the test. Tables after the first appear only in
  // the JSON form.
  if (!tables.empty())
    for (const VersionBlock& string : tables.front()->Children)
      if (string.Verbatim.empty())
        out += EscapedText(Utf16ToUtf8(string.Key)) + "\t" + EscapedText(Utf16ToUtf8(StringValue(string))) + "\n";
  for (uint32_t pair : info.Translations()) {
    // Both halves are at most 0xFFFF, so the line is 26 characters plus the final zero.
    char line[40];
    std::snprintf(line, sizeof line, "Translation\t0x%04x 0x%04x\n", pair & 0xFFFF, pair >> 16);
    out += line;
  }
  // Output is written in one piece at the end, so an exception while parsing or converting leaves
  // no partial listing.
  WriteOutput("", out.data(), out.size());
  return 0;
}

}  // namespace

CommandDefinition DefineVersion(CLI::App& peres) {
  auto a = std::make_shared<VersionArguments>();
  CLI::App* c = peres.add_subcommand(
      "version", "prints the version resource: language, versions, strings (backslash, tab, line feed and carriage "
                 "return escaped as in C), translations");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  a->languageOption = c->add_option("--language", a->language,
                                    "the version resource of language L (default: the one Windows reads)")
                          ->type_name("L");
  c->add_flag("--json", a->json,
              "one JSON document instead: {\"image\", \"language\", \"fixed\": {every VS_FIXEDFILEINFO field} or "
              "null, \"tables\": [{\"key\", \"strings\": [{\"key\", \"value\"}]}], \"translations\": "
              "[{\"language\", \"codepage\"}]}; an error as {\"error\"}");
  return {c, [a] { return RunVersion(*a); }};
}
