/*
 * Formats 64-bit values for messages; "0x", 16 digits and the terminator take 19 of the 24
 * characters.
 */
#include "peimage/HexText.h"

#include <cstdio>

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string LowerHex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}
