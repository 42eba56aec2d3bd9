/*
 * Converts name texts to UTF-16 and back, choosing by the module's NamesAsUtf8 option between the
 * strict UTF-8 codec written here and the platform's ANSI conversion. Both UTF-8 directions work
 * one code point at a time and throw EPEException instead of substituting a character, so a name
 * that converts comes back unchanged from the reverse conversion.
 */
#include "peimage/NameText.h"

#include "platform/TextCodec.h"

namespace {

[[noreturn]] void NotUtf8(const std::string& text) {
  throw EPEException("The name \"" + text + "\" is not valid UTF-8");
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string units;
  // Enough for any input: one to three bytes give one unit, four bytes give two.
  units.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // they get length 0.
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    // Checked before the loop below, which reads up to text[i + length - 1].
    if (length == 0 || i + length > text.size()) NotUtf8(text);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) NotUtf8(text);
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, encoded surrogates and code points past U+10FFFF are not UTF-8.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) NotUtf8(text);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, giving 0xD83D here and 0xDE00 below.
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return units;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code < 0xE000) {
      // The end test must precede the reads of units[i + 1].
      if (code >= 0xDC00 || i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
        throw EPEException("A name holds an unpaired UTF-16 surrogate, which UTF-8 cannot hold");
      // The increment consumes the low surrogate, so the loop does not meet it again as an
      // unpaired one.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text.push_back(static_cast<char>(0xC0 | code >> 6));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | code >> 12));
      text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | code >> 18));
      text.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return text;
}

}  // namespace

std::u16string NameTextToWide(const TPEModuleOptions& options, const std::string& text) {
  return options.NamesAsUtf8 ? Utf8ToUtf16(text) : AnsiToWide(text);
}

std::string WideToNameText(const TPEModuleOptions& options, const std::u16string& units) {
  return options.NamesAsUtf8 ? Utf16ToUtf8(units) : WideToAnsi(units.data(), units.size());
}
