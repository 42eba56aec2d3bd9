#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"
#include "platform/FileStream.h"

// The module as peres reads images: PE32 and PE32+ alike.
inline TPEModuleOptions FuzzedModuleOptions() {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  options.ReadAsLoader = true;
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

// The same input as a file that the module maps (MapFile): one scratch file per process, under
// /dev/shm where there is one, rewritten for every input.
inline bool LoadsAsMappedImage(TPEResourceModule& module, const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                                : std::filesystem::temp_directory_path();
    return (dir / ("tramevo-fuzz-" + std::to_string(std::random_device()()) + ".img")).string();
  }();
  static const struct Remove {
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove;
  if (size > 0x7FFFFFFF) return false;
  {
    auto file = OpenFileForUpdate(path);
    if (file->WriteBytes(data, static_cast<uint32_t>(size)) != size) return false;
  }
  module.Options.MapFile = true;
  try {
    module.ReadFromFile(path);
  } catch (const EPEException&) {
    return false;
  } catch (const ERangeError&) {
    return false;
  }
  return true;
}
