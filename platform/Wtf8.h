#pragma once

#include <cstddef>
#include <string>

#include "platform/Utf16Codec.h"

// UTF-16 and UTF-8, both ways and exactly, for names and file names: the exact form of
// platform/Utf16Codec.h (WTF-8). (Resource texts that must be valid UTF-8 both ways use
// peimage/Utf8Text.h.)

// Converts `count` UTF-16 code units.
inline std::string Utf16ToWtf8(const char16_t* units, std::size_t count) {
  return EncodeUtf8(units, count, Utf8Form::Exact);
}
inline std::string Utf16ToWtf8(const std::u16string& units) { return Utf16ToWtf8(units.data(), units.size()); }

// Converts the text into `units`; false when it is not UTF-8 in the form Utf16ToWtf8 gives (an
// invalid or overlong sequence, or a surrogate pair written as two three-byte sequences).
inline bool Wtf8ToUtf16(const std::string& text, std::u16string& units) {
  return !DecodeUtf8(text.data(), text.size(), Utf8Form::Exact, units);
}
