// peres manifest IMAGE [--language L] [--json]: the bytes of the image's manifest.
#include "peimage/ManifestEdit.h"
#include "tools/peres/CommandLine.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceKey.h"
#include "platform/Exception.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/LanguageNote.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Prints one manifest of an image, as its raw bytes or inside a JSON document. RunManifest turns
// the --language text into an optional number, and both forms look the entry up through
// ManifestEntry, which raises when there is none. Each form keeps the module in a local variable
// until it is done with the entry found in it.
struct ManifestArguments {
  std::string image, language;
  CLI::Option* languageOption = nullptr;
  bool json = false;
};

// The manifest asked for; raises Exception when there is none.
const TResourceDetails& ManifestEntry(const TPEResourceModule& module, const ManifestArguments& a,
                                      std::optional<int32_t> language) {
  const TResourceDetails* manifest = FindManifest(module, language);
  // The message names a language only when one was asked for, as in "the image has no manifest of
  // language 1033".
  if (manifest == nullptr)
    throw AboutFile(a.image, Exception("the image has no manifest" +
                                       (language ? " of language " + std::to_string(*language) : std::string())));
  return *manifest;
}

Json ManifestJson(const ManifestArguments& a, std::optional<int32_t> language) {
  auto module = ReadImage(a.image);
  const TResourceDetails& manifest = ManifestEntry(*module, a, language);
  // The length comes from the stream, since the bytes need not end with a zero.
  std::string text(reinterpret_cast<const char*>(manifest.DataStream->Data()), manifest.DataStream->GetSize());
  std::string level = ExecutionLevelOf(text);
  ResourceKey name = NameKeyOf(manifest);
  return Json{{"image", a.image},
              {"name", KeyJson(name)},
              {"language", manifest.Language},
              {"executionLevel", level.empty() ? Json(nullptr) : Json(level)},
              {"text", text}};
}

int RunManifest(const ManifestArguments& a) {
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  // Leaves before the note below; the document carries the language itself.
  if (a.json) return WriteJson([&] { return ManifestJson(a, language); });
  auto module = ReadImage(a.image);
  const TResourceDetails* manifest = &ManifestEntry(*module, a, language);
  // The note is for a choice the user did not make: no --language given, and the manifest present
  // in more than one language.
  if (!language && LanguageCount(*module, *manifest) > 1)
    NoteLanguage("the manifest", manifest->Language);
  // The bytes go out as stored, with no newline added, so redirected output equals the resource.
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
  c->add_flag("--json", a->json,
              "one JSON document instead: {\"image\", \"name\", \"language\", \"executionLevel\" (null when it asks "
              "for none), \"text\" (the bytes as UTF-8 text)}; an error as {\"error\"}");
  return {c, [a] { return RunManifest(*a); }};
}
