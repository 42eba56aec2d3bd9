#pragma once

#include <cstddef>
#include <string>

// UTF-16 and UTF-8, both ways and exactly, for names and file names. A surrogate without its
// partner, which Windows allows in both, travels in its own three-byte form (WTF-8), so that every
// UTF-16 text survives the round trip; valid UTF-16 gives plain UTF-8. (Resource texts that must be
// valid UTF-8 both ways use peimage/Utf8Text.h.)

// Converts `count` UTF-16 code units.
std::string Utf16ToWtf8(const char16_t* units, std::size_t count);
inline std::string Utf16ToWtf8(const std::u16string& units) { return Utf16ToWtf8(units.data(), units.size()); }

// Converts the text into `units`; false when it is not UTF-8 in the form Utf16ToWtf8 gives (an
// invalid or overlong sequence, or a surrogate pair written as two three-byte sequences).
bool Wtf8ToUtf16(const std::string& text, std::u16string& units);
