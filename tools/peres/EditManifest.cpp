/*
 * Sets an image's application manifest, its execution level, or both. MakeManifestEdit checks the
 * arguments and the file's text; ApplyManifest chooses a base text, works the level into it and
 * stores it over the manifest already there or as a new entry.
 */
#include "peimage/ManifestEdit.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"

namespace {

constexpr int32_t kDefaultLanguage = 1033;

// Gives a copy of the entry's bytes, so the text can be edited and written back over the same
// entry.
std::string ContentOf(const TResourceDetails& entry) {
  MemoryStream& data = *entry.DataStream;
  return std::string(reinterpret_cast<const char*>(data.Data()), data.GetSize());
}

}  // namespace

ManifestEdit MakeManifestEdit(const std::optional<std::string>& file, const std::string& level,
                              std::optional<int32_t> language) {
  // ApplyManifest relies on this check: when there is neither a file nor an existing manifest, it
  // builds a minimal one from the level, which therefore cannot be empty.
  if (!file && level.empty()) throw UsageError("FILE, --execution-level or both are needed");
  if (!level.empty() && !IsExecutionLevel(level))
    throw UsageError("bad execution level \"" + level + "\": asInvoker, highestAvailable or requireAdministrator");
  ManifestEdit e{std::nullopt, level, language};
  if (file) {
    std::vector<uint8_t> bytes = ReadInput(*file);
    e.Manifest.emplace(bytes.begin(), bytes.end());
    // Windows refuses to run or load an image whose manifest it cannot read: such a file is not
    // written ("set IMAGE MANIFEST ..." stores any bytes).
    if (std::string problem = ManifestProblem(*e.Manifest); !problem.empty())
      throw AboutFile(*file == "-" ? std::string("standard input") : *file, Exception(problem));
  }
  return e;
}

void ApplyManifest(ImageEdit& edit, const ManifestEdit& e) {
  TPEResourceModule& module = edit.Module();
  const TResourceDetails* existing = FindManifest(module);
  // A given file wins over the image's manifest, which wins over a minimal one. With only a level
  // given, the existing text is thus kept and just its level changed.
  std::string manifest = e.Manifest ? *e.Manifest : existing ? ContentOf(*existing) : MinimalManifest(e.Level);
  if (!e.Level.empty()) manifest = WithExecutionLevel(manifest, e.Level);
  // An existing manifest keeps its own name and language, so that SetResource overwrites it and
  // does not add a second one; the edit's language counts only for a new manifest.
  ResourceKey name = existing ? NameKeyOf(*existing) : ResourceKey::OfText(NewManifestName(module));
  int32_t language = existing ? existing->Language : e.Language.value_or(kDefaultLanguage);
  EnsureResourceSection(module);
  SetResource(module, kManifestTypeKey, name, language, reinterpret_cast<const uint8_t*>(manifest.data()),
              static_cast<uint32_t>(manifest.size()));
}
