#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "peimage/unitPEFile.h"

// The module as peres reads images: PE32 and PE32+ alike.
inline TPEModuleOptions FuzzedModuleOptions() {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  return options;
}

// Parses a fuzz input as an image; false when the loader refuses it, which is a fine outcome.
inline bool LoadsAsImage(TPEResourceModule& module, const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return false;
  // A copy of exactly the input's size, so that ASan sees any read past its end.
  std::vector<uint8_t> block(data, data + size);
  try {
    module.ParseImage(block.data(), static_cast<int32_t>(block.size()));
  } catch (const EPEException&) {
    return false;
  } catch (const ERangeError&) {
    return false;
  }
  return true;
}
