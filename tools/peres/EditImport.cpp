#include <set>

#include "peimage/ResFileModule.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"

ImportEdit MakeImportEdit(const std::string& resFile) {
  ImportEdit e{resFile, std::make_shared<InputBytes>(resFile), {}};
  try {
    e.Entries = ReadResFile(e.Bytes->data(), e.Bytes->size());
  } catch (const EPEException& failed) {
    throw EPEException(resFile + ": " + failed.what());
  }
  return e;
}

// Icon and cursor groups come whole, beside the image's own; every key is checked before any change.
void ApplyImport(ImageEdit& edit, const ImportEdit& e) {
  ResFileImport import;
  try {
    import = PlanResFileImport(edit.Module(), e.Entries);
  } catch (const EPEException& failed) {
    throw EPEException(e.From + ": " + failed.what());
  }
  std::set<std::string> names;
  for (const ImportedEntry& entry : import.Entries)
    for (const ResourceKey* key : {&entry.Keys.Type, &entry.Keys.Name})
      if (!key->IsId) names.insert(key->Text);
  ApplyResFileImport(edit.Module(), import);
  for (const std::string& name : names) WarnAboutName(ResourceKey::Name(name));
}
