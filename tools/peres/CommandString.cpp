// peres string IMAGE ID [--language L]: one string of the string tables.
#include "peimage/ResourceEdit.h"
#include "peimage/StringResource.h"
#include "peimage/Utf8Text.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/LanguageNote.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct StringArguments {
  std::string image, id, language;
  CLI::Option* languageOption = nullptr;
};

int RunString(const StringArguments& a) {
  uint16_t id = StringIdKey(a.id);
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  const TResourceDetails* entry = FindStringBlock(*module, id, language);
  std::string what = "string " + std::to_string(id) + (language ? " of language " + std::to_string(*language) : "");
  if (entry == nullptr) return Fail("no " + what + " in \"" + a.image + "\"");
  StringBlock block = ReadStringBlock(*entry);
  const std::u16string& text = block.Strings[StringSlot(id)];
  // An empty slot is no string: LoadString finds none there either.
  if (text.empty()) return Fail("no " + what + " in \"" + a.image + "\"");
  if (!language && LanguageCount(*module, *entry) > 1)
    NoteLanguage("string " + std::to_string(id), entry->Language);
  std::string out = Utf16ToUtf8(text) + "\n";
  WriteOutput("", out.data(), out.size());
  return 0;
}

}  // namespace

CommandDefinition DefineString(CLI::App& peres) {
  auto a = std::make_shared<StringArguments>();
  CLI::App* c = peres.add_subcommand("string", "prints string ID of the string tables (UTF-8)");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  c->add_option("ID", a->id, "the string's identifier, 0..65535")->required();
  a->languageOption = c->add_option("--language", a->language, "the string table of language L (default: the one LoadString reads)")->type_name("L");
  return {c, [a] { return RunString(*a); }};
}
