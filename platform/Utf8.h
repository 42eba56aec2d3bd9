#pragma once

#include <cstddef>
#include <string>

// UTF-16 and UTF-8, both ways and exactly. A surrogate without its partner, which Windows allows in
// names and file names, travels in its own three-byte form (WTF-8), so that every UTF-16 text
// survives the round trip.

// Converts `count` UTF-16 code units.
std::string Utf16ToUtf8(const char16_t* units, std::size_t count);
inline std::string Utf16ToUtf8(const std::u16string& units) { return Utf16ToUtf8(units.data(), units.size()); }

// Converts the text into `units`; false when it is not UTF-8 in the form Utf16ToUtf8 gives (an
// invalid or overlong sequence, or a surrogate pair written as two three-byte sequences).
bool Utf8ToUtf16(const std::string& text, std::u16string& units);
