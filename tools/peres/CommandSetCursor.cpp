// peres set-cursor IMAGE FILE.cur [--group NAME] [--language L] [--strip-signature] [-o OUT]: a .cur
// file as the image's cursor group.
#include "tools/peres/CommandLine.h"
#include "tools/peres/GroupOptions.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

// Makes a .cur file a cursor group of an image. The parsed options become one IconEdit through
// MakeCursorEdit, and RunEdit applies it to the image for the chosen target.
struct SetCursorArguments {
  std::string image, file;
  GroupOptions choice;
  EditTarget target;
};

int RunSetCursor(const SetCursorArguments& a) {
  // Built before RunEdit is given the image, so an exception raised here leaves the image
  // untouched.
  IconEdit edit = MakeCursorEdit(a.file, a.choice.Group(), a.choice.Language());
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineSetCursor(CLI::App& peres) {
  // The options hold references into this object, and the lambda keeps it alive from parsing until
  // the run.
  auto a = std::make_shared<SetCursorArguments>();
  CLI::App* c = peres.add_subcommand("set-cursor", "makes FILE (a .cur file) a cursor group of the image");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("FILE", a->file, "a .cur file (all its pictures, each with its hotspot); - reads standard input")
      ->required();
  AddGroupOptions(*c, a->choice, "the cursor group to replace (default: the first one, or 1 when there is none)",
                  "language (default: the replaced group's, else 1033)");
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSetCursor(*a); }};
}
