#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// String tables (RT_STRING): string ID n is slot n % 16 of the entry named n / 16 + 1. The entry
// is 16 counted strings, each a WORD length in WCHARs and that many WCHARs, no NUL; an empty
// slot is a length of 0.

constexpr const char* kStringType = "6";
constexpr unsigned kStringsPerBlock = 16;

inline std::string StringBlockName(uint16_t id) { return std::to_string(id / kStringsPerBlock + 1); }
inline unsigned StringSlot(uint16_t id) { return id % kStringsPerBlock; }

struct StringBlock {
  // Raises EPEException naming the slot whose length runs past the entry.
  static StringBlock Read(const uint8_t* data, uint64_t size);
  std::vector<uint8_t> Write() const;

  std::array<std::u16string, kStringsPerBlock> Strings;
  std::vector<uint8_t> Trailer;  // bytes after the sixteenth string, kept as read
};
