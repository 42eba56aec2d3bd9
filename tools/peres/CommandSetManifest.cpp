// peres set-manifest IMAGE [FILE|-] [--execution-level LEVEL] [--strip-signature] [-o OUT]: replaces
// or adds the manifest, or sets the execution level it asks for.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"

namespace {

// Turns the words of set-manifest into one manifest edit and passes it to RunEdit. The parser
// requires neither FILE nor a level; what was left out reaches MakeManifestEdit as an empty
// optional or an empty string. The callback shares ownership of the argument block, which parsing
// fills later.
struct SetManifestArguments {
  std::string image, file, level;
  EditTarget target;
};

int RunSetManifest(const SetManifestArguments& a) {
  std::optional<std::string> file;
  // An empty FILE argument counts as none, since the text and not the option's count is tested.
  if (!a.file.empty()) file = a.file;
  ManifestEdit edit = MakeManifestEdit(file, a.level, std::nullopt);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineSetManifest(CLI::App& peres) {
  auto a = std::make_shared<SetManifestArguments>();
  CLI::App* c = peres.add_subcommand(
      "set-manifest", "replaces or adds the manifest (an existing one keeps its name and language), or sets its level");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("FILE", a->file, "the manifest, stored as given; - reads standard input");
  c->add_option("--execution-level", a->level, "sets requestedExecutionLevel, keeping the rest of the XML as it is")
      ->check(CLI::IsMember({"asInvoker", "highestAvailable", "requireAdministrator"}))
      ->type_name("LEVEL");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunSetManifest(*a); }};
}
