// peres manifest IMAGE [--language L]: the bytes of the image's manifest.
#include "peimage/ManifestEdit.h"
#include "tools/peres/CommandLine.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/LanguageNote.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct ManifestArguments {
  std::string image, language;
  CLI::Option* languageOption = nullptr;
};

int RunManifest(const ManifestArguments& a) {
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  const TResourceDetails* manifest = FindManifest(*module, language);
  if (manifest == nullptr)
    return Fail(a.image + " has no manifest" + (language ? " of language " + std::to_string(*language) : std::string()));
  if (!language && LanguageCount(*module, *manifest) > 1)
    NoteLanguage("the manifest", manifest->Language);
  WriteOutput("", manifest->DataStream->Data(), manifest->DataStream->GetSize());
  return 0;
}

}  // namespace

CommandDefinition DefineManifest(CLI::App& peres) {
  auto a = std::make_shared<ManifestArguments>();
  CLI::App* c = peres.add_subcommand("manifest", "prints the manifest (RT_MANIFEST 1, or the first one)");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  a->languageOption =
      c->add_option("--language", a->language, "the manifest of language L (default: the one Windows reads)")
          ->type_name("L");
  return {c, [a] { return RunManifest(*a); }};
}
