#pragma once

// Resources compiled from .rc text by windres (-O res), read from the .res file it writes:
// reference bytes made at test time by an independent resource compiler. Native builds only
// (WINDRES is windres's path).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/PeBuilder.h"

namespace records_test {

using pe_test::Bytes;

struct CompiledResource {
  std::string Type, Name;  // identifiers as decimal text
  uint16_t Language = 0;
  Bytes Data;
};

inline bool HaveWindres() {
#ifdef WINDRES
  return true;
#else
  return false;
#endif
}

// A .res name or type: 0xFFFF and an ordinal, or a NUL-terminated UTF-16 text (ASCII here).
inline std::string ResKey(const Bytes& res, std::size_t& at) {
  if (pe_test::GetU16(res, at) == 0xFFFF) {
    std::string id = std::to_string(pe_test::GetU16(res, at + 2));
    at += 4;
    return id;
  }
  std::string text;
  for (uint16_t c; (c = pe_test::GetU16(res, at)) != 0; at += 2) text += static_cast<char>(c);
  at += 2;
  return text;
}

// Empty (with a test failure to follow in the caller's comparison) when windres fails.
inline std::vector<CompiledResource> CompileRc(const std::string& rcText) {
  std::vector<CompiledResource> resources;
#ifdef WINDRES
  auto dir = std::filesystem::temp_directory_path() / ("peres-records-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  std::string rc = (dir / "in.rc").string(), res = (dir / "out.res").string();
  std::ofstream(rc, std::ios::binary) << rcText;
  std::string command = std::string(WINDRES) + " -c 65001 -O res -i '" + rc + "' -o '" + res + "'";
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(res, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at = 0; at + 8 <= file.size(); at = (at + 3) & ~std::size_t(3)) {
      uint32_t dataSize = pe_test::GetU32(file, at), headerSize = pe_test::GetU32(file, at + 4);
      std::size_t key = at + 8;
      CompiledResource r;
      r.Type = ResKey(file, key);
      r.Name = ResKey(file, key);
      key = (key + 3) & ~std::size_t(3);
      r.Language = pe_test::GetU16(file, key + 6);
      std::size_t data = at + headerSize;
      r.Data.assign(file.begin() + data, file.begin() + data + dataSize);
      if (!(r.Type == "0" && r.Name == "0")) resources.push_back(r);  // the empty first entry
      at = data + dataSize;
    }
  }
  std::filesystem::remove_all(dir);
#else
  (void)rcText;
#endif
  return resources;
}

// The one resource of that type the .rc text compiles to.
inline Bytes CompileOne(const std::string& rcText, const std::string& type) {
  for (const auto& r : CompileRc(rcText))
    if (r.Type == type) return r.Data;
  return {};
}

}  // namespace records_test
