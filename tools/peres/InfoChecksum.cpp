// The stored and the computed checksum in `peres info`.
#include <cstdio>

#include "peimage/unitPEFile.h"
#include "platform/PECheckSum.h"
#include "tools/peres/CommandInfo.h"
#include "tools/peres/Input.h"

// Reads the input again instead of asking the module, so the sum covers the raw bytes; gives
// nothing when ComputeImageChecksum refuses them.
std::optional<uint32_t> ComputedChecksum(const std::string& path) {
  std::vector<uint8_t> bytes = ReadInput(path);
  uint32_t computed = 0;
  if (!ComputeImageChecksum(bytes.data(), static_cast<uint32_t>(bytes.size()), computed)) return std::nullopt;
  return computed;
}

void AppendChecksums(const std::string& path, TPEResourceModule& module, std::string& out) {
  // Computed before anything is appended, so a failed read leaves `out` as it was.
  std::optional<uint32_t> computed = ComputedChecksum(path);
  char line[128];
  std::snprintf(line, sizeof line, "Checksum   stored 0x%08X\n", module.OptionalU32(OptionalField::CheckSum));
  // Appended at once, since the second snprintf reuses `line`.
  out += line;
  if (computed)
    std::snprintf(line, sizeof line, "           computed 0x%08X\n", *computed);
  else
    std::snprintf(line, sizeof line, "           computed none (not a PE image)\n");
  out += line;
}
