/*
 * Builds a resource-only DLL in memory for a machine name; any name but i386 and arm64 gives
 * Amd64.
 */
#include "tools/peres/NewImage.h"

#include "peimage/ResourceOnlyImage.h"

std::shared_ptr<const std::vector<uint8_t>> NewResourceOnlyDll(const std::string& machine) {
  const uint16_t type = machine == "i386" ? MachineType::I386 : machine == "arm64" ? MachineType::Arm64 : MachineType::Amd64;
  return std::make_shared<const std::vector<uint8_t>>(ResourceOnlyDll(type));
}
