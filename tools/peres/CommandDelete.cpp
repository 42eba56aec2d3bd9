// peres delete IMAGE TYPE [NAME [LANGUAGE]] [--raw] [--strip-signature] [-o OUT]: removes one resource, or
// every match of fewer keys; an icon or cursor group with its unshared pictures.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

// Turns the command line into one DeleteEdit and passes it to RunEdit with the image and the
// output target. DefineDelete binds the words to the fields and keeps the NAME and LANGUAGE
// options themselves, because an empty string in the key could not tell a missing word from an
// empty one. RunDelete therefore may run only after parsing.
struct DeleteArguments {
  std::string image;
  TypedKey key;
  EditTarget target;
  bool raw = false;
  CLI::Option *nameOption = nullptr, *languageOption = nullptr;
};

int RunDelete(const DeleteArguments& a) {
  // Unset means that the word was not given, which widens the edit to every match. `delete app.dll
  // ICON 5` sets the name to "5" and leaves the language unset, so icon 5 goes in all its
  // languages.
  std::optional<std::string> name, language;
  if (a.nameOption->count() > 0) name = a.key.Name;
  if (a.languageOption->count() > 0) language = a.key.Language;
  DeleteEdit edit = MakeDeleteEdit(a.key.Type, name, language, a.raw);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineDelete(CLI::App& peres) {
  auto a = std::make_shared<DeleteArguments>();
  CLI::App* c = peres.add_subcommand(
      "delete", "removes a resource; with fewer keys, every match (listed on standard error), refusing when none");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("TYPE", a->key.Type, "type: 0..65535, #N, a standard name (ICON, RT_VERSION...), a text name, or \"TEXT\" for a text name that reads as a number")
      ->required();
  // CLI11 owns the option objects; the stored pointers stay good as long as the `peres` app
  // exists.
  a->nameOption = c->add_option("NAME", a->key.Name, "name: 0..65535, #N, a text name, or \"TEXT\" for a text name that reads as a number; without it, every entry of TYPE");
  a->languageOption = c->add_option("LANGUAGE", a->key.Language, "language: 0..65535, decimal or 0x-hex; without it, every language of NAME");
  c->add_flag("--raw", a->raw, "deletes exactly the entry named: an icon or cursor group without its "
                                "pictures, or a picture a group shows");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunDelete(*a); }};
}
