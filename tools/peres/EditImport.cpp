#include <set>

#include "peimage/ResFileModule.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"

ImportEdit MakeImportEdit(const std::string& resFile) {
  ImportEdit e{resFile, std::make_shared<const std::vector<uint8_t>>(ReadInput(resFile)), {}};
  try {
    e.Entries = ReadResFile(e.Bytes->data(), e.Bytes->size());
  } catch (const EPEException& failed) {
    throw EPEException(resFile + ": " + failed.what());
  }
  return e;
}

void ApplyImport(ImageEdit& edit, const ImportEdit& e) {
  std::set<std::string> names;
  try {
    for (const ResFileEntry& entry : e.Entries) {
      ModuleKeys entryKeys = ModuleKeysOf(edit.Module().Options, entry);
      for (const ResourceKey* key : {&entryKeys.Type, &entryKeys.Name})
        if (!key->IsId) names.insert(key->Text);
    }
  } catch (const EPEException& failed) {
    throw EPEException(e.From + ": " + failed.what());
  }
  ImportResFile(edit.Module(), e.Entries);
  for (const std::string& name : names) WarnAboutName(ResourceKey::Name(name));
}
