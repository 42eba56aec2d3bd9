/*
 * Converts between UTF-16 and the UTF-8 form that can also carry unpaired surrogates. Encoding
 * joins pairs and writes a lone surrogate like any other three-byte character; decoding refuses
 * malformed text with false, and the units then hold only what came before.
 */
#include "platform/Wtf8.h"

#include <cstdint>

namespace {

bool IsLead(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsTrail(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// A lone D800 takes the three-byte branch: ED A0 80.
void Append(std::string& text, char32_t c) {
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

std::string Utf16ToWtf8(const char16_t* units, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (IsLead(c) && i + 1 < count && IsTrail(units[i + 1])) {
      // D83D DE00: 0x3D shifted by ten is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    Append(text, c);
  }
  return text;
}

bool Wtf8ToUtf16(const std::string& text, std::u16string& units) {
  units.clear();
  units.reserve(text.size());
  const auto* at = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = at + text.size();
  bool afterLead = false;  // the last unit was a lone lead surrogate in three-byte form
  while (at < end) {
    uint8_t first = *at++;
    if (first < 0x80) {
      units.push_back(first);
      afterLead = false;
      continue;
    }
    // C0, C1 and F5 to F7 pass here; the range check below refuses them, as C1 BF gives 0x7F,
    // below 0x80.
    int more = first >= 0xF8 ? -1 : first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : -1;
    // Checked before the loop, which reads that many bytes without looking at the end again.
    if (more < 0 || end - at < more) return false;
    // Keeps the lead byte's payload: five, four or three bits for one, two or three more bytes.
    char32_t c = first & (0x3F >> more);
    for (int k = 0; k < more; ++k, ++at) {
      if ((*at & 0xC0) != 0x80) return false;
      c = c << 6 | (*at & 0x3F);
    }
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[more] || c > 0x10FFFF) return false;
    // A pair has one four-byte form only; a trail after a lone lead would make a pair.
    if (IsTrail(c) && afterLead) return false;
    afterLead = IsLead(c);
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}
