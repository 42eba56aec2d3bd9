#include <set>

#include "peimage/ResFileModule.h"
#include "peimage/TypedResourceData.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"
#include "tools/peres/Keys.h"

ImportEdit MakeImportEdit(const std::string& resFile) {
  ImportEdit e{resFile, std::make_shared<InputBytes>(resFile), {}};
  try {
    e.Entries = ReadResFile(e.Bytes->data(), e.Bytes->size());
  } catch (EPEException& failed) {
    failed.About(resFile);
    throw;
  }
  return e;
}

namespace {

// Typed data must serve as its type, as `set` requires: a version that parses, a manifest Windows
// reads, a whole string block or bitmap, no .ico or .cur file stored as an icon resource.
void CheckTypedData(const TPEModuleOptions& options, const ImportEdit& e) {
  for (const ResFileEntry& entry : e.Entries) {
    ModuleKeys keys = ModuleKeysOf(options, entry);
    const std::string what = "entry " + EntryKey{keys.Type, keys.Name, entry.Language}.Text();
    try {
      if (!TypedResourceKeepsBytes(keys.Type, entry.Data, entry.Size, what))
        TypedResourceBytes(keys.Type, std::vector<uint8_t>(entry.Data, entry.Data + entry.Size), what);
    } catch (Exception& failed) {
      failed.About(e.From);
      throw;
    }
  }
}

}  // namespace

// Icon and cursor groups come whole, beside the image's own; every key and every typed entry is
// checked before any change.
void ApplyImport(ImageEdit& edit, const ImportEdit& e) {
  CheckTypedData(edit.Module().Options, e);
  ResFileImport import;
  try {
    import = PlanResFileImport(edit.Module(), e.Entries);
  } catch (EPEException& failed) {
    failed.About(e.From);
    throw;
  }
  std::set<std::string> names;
  for (const ImportedEntry& entry : import.Entries)
    for (const ResourceKey* key : {&entry.Keys.Type, &entry.Keys.Name})
      if (!key->IsId) names.insert(key->Text);
  ApplyResFileImport(edit.Module(), import);
  for (const std::string& name : names) WarnAboutName(edit.ImagePath(), ResourceKey::Name(name));
}
