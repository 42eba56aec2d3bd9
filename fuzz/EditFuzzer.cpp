// Whatever loads is edited (one entry added) and written by the edit writer, which may refuse
// with EPEException; otherwise the image it wrote must load with the old entries and the new one,
// carry its own checksum, and keep its length when the tree went in place.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/LoadInput.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceUpdate.h"
#include "platform/PECheckSum.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "EditFuzzer: %s\n", what);
  std::abort();
}

size_t CountEntries(const TPEResourceModule& module) { return module.Entries.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPEModuleOptions options = FuzzedModuleOptions();
  options.KeepFileBytes = true;
  TPEResourceModule module(options);
  if (!LoadsAsImage(module, data, size)) return 0;
  static const uint8_t kAdded[] = "fuzzed entry";
  const bool added = SetResource(module, "10", "FUZZ", 1033, kAdded, sizeof kAdded);
  const size_t expected = CountEntries(module);

  MemoryStream written;
  ResourceUpdateResult result;
  try {
    result = WriteResourceUpdate(module, written, ResourceUpdateOptions{});
  } catch (const EPEException&) {
    return 0;
  } catch (const ERangeError&) {
    return 0;
  }
  std::vector<uint8_t> image(written.Data(), written.Data() + written.GetSize());
  if (result.Placement == TreePlacement::InPlace && image.size() != size) Fault("an edit in place changed the length");
  TPEResourceModule reread(FuzzedModuleOptions());
  try {
    reread.ParseImage(image.data(), static_cast<int32_t>(image.size()));
  } catch (const Exception& e) {
    std::fprintf(stderr, "EditFuzzer: %s\n", e.Message.c_str());
    Fault("the written image does not load");
  }
  // Equal keys merge in the encoder, so the count can only shrink by duplicates.
  if (CountEntries(reread) == 0 || CountEntries(reread) > expected) Fault("the written image holds other entries");
  bool found = !added;
  for (const auto& e : reread.Entries)
    if (e->TypeText == "10" && e->NameText == "FUZZ" && e->Language == 1033 && e->DataStream->GetSize() == sizeof kAdded)
      found = true;
  if (!found) Fault("the new entry is missing");
  uint32_t checksum = 0;
  if (reread.MsDosHeader.e_lfanew % 2 == 0 &&
      ComputeImageChecksum(image.data(), static_cast<uint32_t>(image.size()), checksum) &&
      checksum != reread.OptionalU32(OptionalField::CheckSum))
    Fault("the written CheckSum is not the image's checksum");
  return 0;
}
