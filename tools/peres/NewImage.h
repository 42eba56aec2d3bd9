#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The bytes of a new resource-only DLL for --machine i386, x64 or arm64
// (peimage/ResourceOnlyImage.h).
std::shared_ptr<const std::vector<uint8_t>> NewResourceOnlyDll(const std::string& machine);
