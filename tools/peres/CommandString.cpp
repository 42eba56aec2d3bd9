// peres string IMAGE ID [--language L] [--json]: one string of the string tables.
#include "peimage/ResourceEdit.h"
#include "peimage/StringResource.h"
#include "peimage/Utf8Text.h"
#include "platform/Exception.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/LanguageNote.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Looks up one string by its ID and prints it as plain text or as JSON. Both forms go through
// FindString, which converts the typed keys, reads the image, finds the block and picks the slot.
// It raises an exception when there is nothing to show, so output starts only with a string in
// hand.
struct StringArguments {
  std::string image, id, language;
  CLI::Option* languageOption = nullptr;
  bool json = false;
};

struct FoundString {
  int32_t Language = 0;
  std::string Text;
};

// The string asked for; raises Exception when there is none.
FoundString FindString(const StringArguments& a, bool note) {
  // The keys are converted before the image is read, so a mistyped ID or language is reported
  // first.
  uint16_t id = StringIdKey(a.id);
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  const TResourceDetails* entry = FindStringBlock(*module, id, language);
  std::string what = "string " + std::to_string(id) + (language ? " of language " + std::to_string(*language) : "");
  if (entry == nullptr) throw AboutFile(a.image, Exception("no " + what));
  StringBlock block = ReadStringBlock(*entry);
  // With 16 strings to a block, ID 100 is slot 4 of block 7, as 6 * 16 + 4 = 100. The reference
  // points into `block`, which must live until the text is converted.
  const std::u16string& text = block.Strings[StringSlot(id)];
  // An empty slot is no string: LoadString finds none there either.
  if (text.empty()) throw AboutFile(a.image, Exception("no " + what));
  // The note is for a choice the user did not make: no language was typed and the entry exists in
  // several. The JSON form passes false, as its document carries the language.
  if (note && !language && LanguageCount(*module, *entry) > 1)
    NoteLanguage("string " + std::to_string(id), entry->Language);
  return {entry->Language, Utf16ToUtf8(text)};
}

int RunString(const StringArguments& a) {
  if (a.json)
    return WriteJson([&] {
      FoundString found = FindString(a, false);
      return Json{{"image", a.image}, {"id", StringIdKey(a.id)}, {"language", found.Language}, {"text", found.Text}};
    });
  std::string out = FindString(a, true).Text + "\n";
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
  c->add_flag("--json", a->json, "one JSON document instead: {\"image\", \"id\", \"language\", \"text\"}; an error as {\"error\"}");
  return {c, [a] { return RunString(*a); }};
}
