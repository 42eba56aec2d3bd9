// peres manifest IMAGE: the bytes of the image's manifest.
#include "peimage/ManifestEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

struct ManifestArguments {
  std::string image;
};

int RunManifest(const ManifestArguments& a) {
  auto module = ReadImage(a.image);
  const TResourceDetails* manifest = FindManifest(*module);
  if (manifest == nullptr) return Fail(a.image + " has no manifest");
  WriteOutput("", manifest->DataStream->Data(), manifest->DataStream->GetSize());
  return 0;
}

}  // namespace

CommandDefinition DefineManifest(CLI::App& peres) {
  auto a = std::make_shared<ManifestArguments>();
  CLI::App* c = peres.add_subcommand("manifest", "prints the manifest (RT_MANIFEST 1, or the first one)");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  return {c, [a] { return RunManifest(*a); }};
}
