// peres set-string IMAGE ID TEXT [--language L] [--strip-signature] [-o OUT]: sets one string,
// keeping the other 15 of its block.
#include "peimage/StringResource.h"
#include "peimage/Utf8Text.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

struct SetStringArguments {
  std::string image, id, text, language;
  EditTarget target;
  CLI::Option* languageOption = nullptr;
};

int RunSetString(const SetStringArguments& a) {
  uint16_t id = StringIdKey(a.id);
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  std::u16string text = Utf8ToUtf16(a.text, "TEXT");
  if (text.size() > 0xFFFF)
    throw Exception("TEXT is " + std::to_string(text.size()) + " UTF-16 code units; a string holds at most 65535");
  ImageEdit edit(a.image, a.target);
  SetStringResource(edit.Module(), id, text, language);
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineSetString(CLI::App& peres) {
  auto a = std::make_shared<SetStringArguments>();
  CLI::App* c = peres.add_subcommand("set-string", "sets string ID of the string tables, keeping the rest of its block");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("ID", a->id, "the string's identifier, 0..65535")->required();
  c->add_option("TEXT", a->text, "the string, UTF-8; empty removes it")->required();
  a->languageOption = c->add_option("--language", a->language,
                                    "the string table of language L (default: the existing one's, else 1033)")
                          ->type_name("L");
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSetString(*a); }};
}
