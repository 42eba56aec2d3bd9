// peres set-cursor IMAGE FILE.cur [--group NAME] [--language L] [--strip-signature] [-o OUT]: a .cur
// file as the image's cursor group.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

struct SetCursorArguments {
  std::string image, file, group, language;
  EditTarget target;
  CLI::Option* groupOption = nullptr;
  CLI::Option* languageOption = nullptr;
};

int RunSetCursor(const SetCursorArguments& a) {
  std::optional<ResourceKey> group;
  if (a.groupOption->count() > 0) group = NameKey(a.group);
  std::optional<int32_t> language;
  if (a.languageOption->count() > 0) language = LanguageKey(a.language);
  IconEdit edit = MakeCursorEdit(a.file, group, language);
  return RunEdits(a.image, a.target, {{"", std::move(edit)}});
}

}  // namespace

CommandDefinition DefineSetCursor(CLI::App& peres) {
  auto a = std::make_shared<SetCursorArguments>();
  CLI::App* c = peres.add_subcommand("set-cursor", "makes FILE (a .cur file) a cursor group of the image");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("FILE", a->file, "a .cur file (all its pictures, each with its hotspot); - reads standard input")
      ->required();
  a->groupOption = c->add_option("--group", a->group,
                                 "the cursor group to replace (default: the first one, or 1 when there is none)")
                       ->type_name("NAME");
  a->languageOption = c->add_option("--language", a->language, "language (default: the replaced group's, else 1033)")
                          ->type_name("L");
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSetCursor(*a); }};
}
