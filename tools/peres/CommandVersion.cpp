// peres version IMAGE [--language L]: the language, the fixed versions, the strings of the first
// string table and the translations of the version resource.
#include <cstdio>

#include "peimage/Utf8Text.h"
#include "peimage/VersionResource.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct VersionArguments {
  std::string image, language;
  CLI::Option* languageOption = nullptr;
};

int RunVersion(const VersionArguments& a) {
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  const TResourceDetails* entry = FindVersionResource(*module, language);
  if (entry == nullptr)
    return Fail("no version resource" + (language ? " of language " + std::to_string(*language) : std::string()) +
                " in \"" + a.image + "\"");
  const VersionInfo info = VersionInfo::Read(entry->DataStream->MemoryBlock(), entry->DataStream->GetSize());
  char languageLine[32];
  std::snprintf(languageLine, sizeof languageLine, "Language\t0x%04x\n", static_cast<unsigned>(entry->Language));
  std::string out = languageLine;
  if (info.HasFixed()) {
    FixedFileInfo fixed = info.Fixed();
    out += "FileVersion\t" + VersionNumber::FromWords(fixed.FileVersionMS, fixed.FileVersionLS).Text() + "\n";
    out += "ProductVersion\t" + VersionNumber::FromWords(fixed.ProductVersionMS, fixed.ProductVersionLS).Text() + "\n";
  }
  std::vector<const VersionBlock*> tables = info.StringTables();
  if (!tables.empty())
    for (const VersionBlock& string : tables.front()->Children)
      if (string.Verbatim.empty())
        out += EscapedText(Utf16ToUtf8(string.Key)) + "\t" + EscapedText(Utf16ToUtf8(StringValue(string))) + "\n";
  for (uint32_t pair : info.Translations()) {
    char line[40];
    std::snprintf(line, sizeof line, "Translation\t0x%04x 0x%04x\n", pair & 0xFFFF, pair >> 16);
    out += line;
  }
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
  return {c, [a] { return RunVersion(*a); }};
}
