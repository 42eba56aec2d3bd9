#include "platform/TextCodec.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/Utf16Codec.h"

// Windows-1252: 0x80..0x9F hold typographic characters, the rest matches Latin-1. Zero marks the
// five bytes the code page leaves undefined.
namespace {

constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
constexpr char16_t kHighestControl = *std::max_element(std::begin(kHighControls), std::end(kHighControls));

char16_t ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) {
    char16_t unit = kHighControls[byte - 0x80];
    return unit != 0 ? unit : byte;  // undefined bytes map to the C1 controls, as Windows does
  }
  return byte;
}

char FromUnicode(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  if (unit > kHighestControl) return '?';  // most of the plane, without a search
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == unit || (kHighControls[i] == 0 && unit == 0x80 + i))
      return static_cast<char>(0x80 + i);
  }
  return '?';  // the code page's default character
}

// Case folding within the code page: ASCII and Latin-1 letters, and the three pairs of 0x80..0x9F.
uint8_t FoldCase(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 32;
  if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return byte - 32;
  switch (byte) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return byte;
  }
}

}  // namespace

std::string WideToAnsi(const char16_t* units, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A surrogate pair is one character outside the code page: one default character.
    const char32_t c = NextCharacter(units, count, i);
    text.push_back(c > 0xFFFF ? '?' : FromUnicode(static_cast<char16_t>(c)));
  }
  return text;
}

std::u16string AnsiToWide(const std::string& text) {
  std::u16string units;
  units.reserve(text.size());
  for (char c : text) units.push_back(ToUnicode(static_cast<uint8_t>(c)));
  return units;
}

int CompareTextIgnoreCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = ToUnicode(FoldCase(static_cast<uint8_t>(a[i])));
    char16_t y = ToUnicode(FoldCase(static_cast<uint8_t>(b[i])));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::u16string UpperCaseWide(const std::u16string& text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::u16string upper = text;
  for (char16_t& unit : upper) {
    if (IsSurrogate(unit)) continue;  // halves of characters beyond the BMP stay
    wint_t capital = utf8 ? towupper_l(unit, utf8)
                     : (unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) ? unit - 32
                                                                                                      : unit;
    if (capital <= 0xFFFF) unit = static_cast<char16_t>(capital);
  }
  return upper;
}
