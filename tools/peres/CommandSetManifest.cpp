// peres set-manifest IMAGE [FILE|-] [--execution-level LEVEL] [--strip-signature] [-o OUT]: replaces
// or adds the manifest, or sets the execution level it asks for.
#include "peimage/ManifestEdit.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"
#include "tools/peres/Output.h"

namespace {

constexpr int32_t kDefaultLanguage = 1033;

struct SetManifestArguments {
  std::string image, file, level;
  EditTarget target;
};

std::string ContentOf(const TResourceDetails& entry) {
  MemoryStream& data = *entry.DataStream;
  return std::string(reinterpret_cast<const char*>(data.Data()), data.GetSize());
}

int RunSetManifest(const SetManifestArguments& a) {
  if (a.file.empty() && a.level.empty()) throw UsageError("FILE, --execution-level or both are needed");
  std::string given;
  if (!a.file.empty()) {
    std::vector<uint8_t> bytes = ReadInput(a.file);
    given.assign(bytes.begin(), bytes.end());
    // Windows refuses to run or load an image whose manifest it cannot read: such a file is not
    // written ("set IMAGE MANIFEST ..." stores any bytes).
    if (std::string problem = ManifestProblem(given); !problem.empty())
      throw Exception((a.file == "-" ? std::string("standard input") : a.file) + ": " + problem);
  }

  ImageEdit edit(a.image, a.target);
  TPEResourceModule& module = edit.Module();
  const TResourceDetails* existing = FindManifest(module);
  std::string manifest = !a.file.empty() ? given : existing ? ContentOf(*existing) : MinimalManifest(a.level);
  if (!a.level.empty()) manifest = WithExecutionLevel(manifest, a.level);
  ResourceKey name = existing ? NameKeyOf(*existing) : ResourceKey::OfText(NewManifestName(module));
  int32_t language = existing ? existing->Language : kDefaultLanguage;
  EnsureResourceSection(module);
  SetResource(module, kManifestTypeKey, name, language, reinterpret_cast<const uint8_t*>(manifest.data()),
              static_cast<uint32_t>(manifest.size()));
  return edit.Commit();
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
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunSetManifest(*a); }};
}
