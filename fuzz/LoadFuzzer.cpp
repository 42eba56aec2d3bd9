// TPEResourceModule::ParseImage on arbitrary bytes. A refusal (EPEException, ERangeError) is a fine
// outcome; anything else escaping, a crash or a read outside the block is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/LoadInput.h"
#include "peimage/unitPEFile.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "LoadFuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The installer's own reading of the same bytes: a refusal is fine, a fault is not.
  TPEModuleOptions installers;
  installers.AcceptPE32Plus = true;
  TPEResourceModule installersModule(installers);
  LoadsAsImage(installersModule, data, size);

  TPEResourceModule module(FuzzedModuleOptions());
  if (!LoadsAsImage(module, data, size)) return 0;

  Check(module.EntryCount() == static_cast<int32_t>(module.Entries.size()), "EntryCount");
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    const TResourceDetails* entry = module.EntryAt(i);
    Check(entry != nullptr && entry->DataStream != nullptr, "an entry without bytes");
    const TResourceDetails* found = module.LookupEntry(entry->TypeText, entry->NameText, entry->Language);
    Check(found != nullptr && found->TypeText == entry->TypeText && found->NameText == entry->NameText &&
              found->Language == entry->Language,
          "LookupEntry missed an entry's own keys");
  }

  module.SortEntries();
  for (int32_t i = 1; i < module.EntryCount(); ++i)
    Check(TResourceModule::CompareEntries(*module.EntryAt(i - 1), *module.EntryAt(i)) <= 0, "SortEntries order");

  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    MemoryStream& stream = *module.EntryAt(i)->DataStream;
    uint32_t length = stream.GetSize();
    bytes.resize(length);
    stream.SetPosition(0);
    Check(stream.ReadBytes(bytes.data(), length) == length, "an entry's bytes did not read back");
  }
  return 0;
}
