/*
 * Converts between UTF-16 and UTF-8. Encoding joins each surrogate pair into one character and
 * writes it as one to four bytes; decoding checks each sequence before storing its units and stops
 * at the first fault, leaving the units decoded so far.
 */
#include "platform/Utf16Codec.h"

namespace {

// U+20AC takes the three-byte branch: E2 82 AC.
void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | c >> 6));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | c >> 12));
    text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | c >> 18));
    text.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string EncodeUtf8(const char16_t* units, std::size_t count, Utf8Form form) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = NextCharacter(units, count, i);
    // NextCharacter has already joined the pairs, so a surrogate seen here has no partner.
    if (form == Utf8Form::Strict && IsSurrogate(c)) c = 0xFFFD;
    AppendUtf8(text, c);
  }
  return text;
}

std::optional<Utf8Fault> DecodeUtf8(const char* text, std::size_t size, Utf8Form form, std::u16string& units) {
  units.clear();
  // Enough for any input: no sequence gives more units than it has bytes.
  units.reserve(size);
  bool afterLoneLead = false;  // the last character was a lead surrogate without its trail
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      units.push_back(lead);
      afterLoneLead = false;
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms, F5 and above only values past U+10FFFF.
    const int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    if (extra == 0) return Utf8Fault{i, lead};
    char32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= size) return Utf8Fault{i, lead};
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return Utf8Fault{i + k, next};
      c = c << 6 | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    if (c < kSmallest[extra] || c > 0x10FFFF) return Utf8Fault{i, lead};
    if (IsSurrogate(c) && (form == Utf8Form::Strict || (IsTrailSurrogate(c) && afterLoneLead))) return Utf8Fault{i, lead};
    afterLoneLead = IsLeadSurrogate(c);
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten DE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    i += extra + 1;
  }
  return std::nullopt;
}
