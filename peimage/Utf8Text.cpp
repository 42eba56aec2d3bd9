/*
 * Converts text between UTF-8 and UTF-16 through the shared codec in its strict form, turning a
 * decoding fault into an exception that names the bad byte and its offset.
 */
#include "peimage/Utf8Text.h"

#include <cstdio>

#include "peimage/unitPEFile.h"
#include "platform/Utf16Codec.h"

std::u16string Utf8ToUtf16(const std::string& text, const char* what) {
  std::u16string units;
  if (const std::optional<Utf8Fault> fault = DecodeUtf8(text.data(), text.size(), Utf8Form::Strict, units)) {
    char where[96];
    std::snprintf(where, sizeof where, " is not UTF-8: byte 0x%02X at offset %zu", fault->byte, fault->offset);
    throw EPEException(std::string(what) + where);
  }
  return units;
}

std::string Utf16ToUtf8(const std::u16string& text) { return EncodeUtf8(text.data(), text.size(), Utf8Form::Strict); }
