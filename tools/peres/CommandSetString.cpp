// peres set-string IMAGE ID TEXT [--language L] [--strip-signature] [-o OUT]: sets one string,
// keeping the other 15 of its block.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

// Turns the words of set-string into one string edit and passes it to RunEdit. ID and language
// stay text until the command runs, so the parser itself checks no range. The callback shares
// ownership of the argument block with the definition function, whose options write into it during
// parsing.
struct SetStringArguments {
  std::string image, id, text, language;
  EditTarget target;
  CLI::Option* languageOption = nullptr;
};

int RunSetString(const SetStringArguments& a) {
  std::optional<int32_t> language;
  // The count separates an absent --language from a typed one, even an empty one.
  if (a.languageOption->count()) language = LanguageKey(a.language);
  StringEdit edit = MakeStringEdit(a.id, a.text, language);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineSetString(CLI::App& peres) {
  auto a = std::make_shared<SetStringArguments>();
  CLI::App* c = peres.add_subcommand("set-string", "sets string ID of the string tables, keeping the rest of its block");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("ID", a->id, "the string's identifier, 0..65535")->required();
  // required() asks for the word to be there, not for it to hold text, so an empty TEXT gets
  // through.
  c->add_option("TEXT", a->text, "the string, UTF-8; empty removes it")->required();
  a->languageOption = c->add_option("--language", a->language,
                                    "the string table of language L (default: the existing one's, else 1033)")
                          ->type_name("L");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunSetString(*a); }};
}
