#pragma once

#include <string>

// Conversion between UTF-8 (what peres reads and prints) and UTF-16 (what resources hold), in the
// strict form of platform/Utf16Codec.h.

// Raises EPEException naming `what` and the offset of the first byte that is not UTF-8.
std::u16string Utf8ToUtf16(const std::string& text, const char* what);

// A code unit of an unpaired surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
