#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// UTF-16 and UTF-8 both ways, in one of two forms:
// - Exact (WTF-8), for names and file names: a surrogate without its partner, which Windows allows
//   in both, travels in its own three-byte form, so that every UTF-16 text survives the round trip;
//   valid UTF-16 gives plain UTF-8.
// - Strict (RFC 3629), for resource texts: UTF-8 holds no surrogates; on the way out an unpaired
//   surrogate becomes U+FFFD.
enum class Utf8Form { Exact, Strict };

constexpr bool IsLeadSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool IsTrailSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xE000; }

// The character at units[i], a surrogate pair as one; leaves `i` on the last unit it took.
inline char32_t NextCharacter(const char16_t* units, std::size_t count, std::size_t& i) {
  const char32_t unit = units[i];
  if (!IsLeadSurrogate(unit) || i + 1 >= count || !IsTrailSurrogate(units[i + 1])) return unit;
  ++i;
  return 0x10000 + ((unit - 0xD800) << 10) + (units[i] - 0xDC00);
}

// Converts `count` UTF-16 code units.
std::string EncodeUtf8(const char16_t* units, std::size_t count, Utf8Form form);

// Where UTF-8 text breaks the form: the offset and value of the byte that starts a sequence the
// form does not allow or that ends too soon, or of the byte inside a sequence that cannot follow.
struct Utf8Fault {
  std::size_t offset;
  uint8_t byte;
};

// Converts `size` bytes into `units`; the fault, if any, at the first place the text breaks the
// form: an invalid or overlong sequence, one beyond U+10FFFF, a surrogate (Strict), or a surrogate
// pair written as two three-byte sequences (Exact: the pair has one form only).
std::optional<Utf8Fault> DecodeUtf8(const char* text, std::size_t size, Utf8Form form, std::u16string& units);
