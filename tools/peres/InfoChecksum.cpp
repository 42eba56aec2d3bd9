// The stored and the computed checksum in `peres info`.
#include <cstdio>

#include "peimage/unitPEFile.h"
#include "platform/PECheckSum.h"
#include "tools/peres/CommandInfo.h"
#include "tools/peres/Input.h"

void AppendChecksums(const std::string& path, TPEResourceModule& module, std::string& out) {
  std::vector<uint8_t> bytes = ReadInput(path);
  uint32_t computed = 0;
  char line[128];
  std::snprintf(line, sizeof line, "Checksum   stored 0x%08X\n", module.OptionalU32(OptionalField::CheckSum));
  out += line;
  if (ComputeImageChecksum(bytes.data(), static_cast<uint32_t>(bytes.size()), computed))
    std::snprintf(line, sizeof line, "           computed 0x%08X\n", computed);
  else
    std::snprintf(line, sizeof line, "           computed none (not a PE image)\n");
  out += line;
}
