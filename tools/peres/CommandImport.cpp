// peres import IMAGE IN.res [-o OUT]: adds or replaces every resource of a .res file, in one write;
// icon and cursor groups come whole, beside the image's own.
#include <set>

#include "peimage/ResFileModule.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"

namespace {

struct ImportArguments {
  std::string image, resFile;
  EditTarget target;
};

int RunImport(const ImportArguments& a) {
  InputBytes bytes(a.resFile);
  std::vector<ResFileEntry> entries;
  try {
    entries = ReadResFile(bytes.data(), bytes.size());
  } catch (const EPEException& e) {
    throw EPEException(a.resFile + ": " + e.what());
  }
  ImageEdit edit(a.image, a.target);
  ResFileImport import;
  try {
    import = PlanResFileImport(edit.Module(), entries);
  } catch (const EPEException& e) {
    throw EPEException(a.resFile + ": " + e.what());
  }
  std::set<std::string> names;
  for (const ImportedEntry& entry : import.Entries)
    for (const ResourceKey* key : {&entry.Keys.Type, &entry.Keys.Name})
      if (!key->IsId) names.insert(key->Text);
  ApplyResFileImport(edit.Module(), import);
  import = ResFileImport{};
  entries.clear();
  bytes.Release();
  for (const std::string& name : names) WarnAboutName(ResourceKey::Name(name));
  return edit.Commit();
}

}  // namespace

CommandDefinition DefineImport(CLI::App& peres) {
  auto a = std::make_shared<ImportArguments>();
  CLI::App* c = peres.add_subcommand("import", "adds every resource of a Win32 .res file to IMAGE, or replaces it; "
                                                "icon and cursor groups keep their own pictures");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("IN.res", a->resFile, "the .res file (as windres or rc.exe write it); - reads standard input")
      ->required();
  AddEditTarget(*c, a->target, "writes the edited image to OUT instead of editing IMAGE in place");
  return {c, [a] { return RunImport(*a); }};
}
