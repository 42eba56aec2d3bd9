/*
 * Converts text between the system's ANSI code page and UTF-16, and compares and upper-cases it.
 * Lengths are passed explicitly, so results carry no extra NUL and embedded ones do not end the
 * text. The casts between char16_t and wchar_t rely on both being 16 bits wide on Windows.
 */
#include "platform/TextCodec.h"

#include <windows.h>

std::string WideToAnsi(const char16_t* units, std::size_t count) {
  if (count == 0) return {};
  auto wide = reinterpret_cast<const wchar_t*>(units);
  int n = static_cast<int>(count);
  // With no output buffer the call only measures; the second call then fills a string of exactly
  // that size.
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, n, text.data(), bytes, nullptr, nullptr);
  return text;
}

std::u16string AnsiToWide(const std::string& text) {
  if (text.empty()) return {};
  int n = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), n, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), n, reinterpret_cast<wchar_t*>(wide.data()), units);
  return wide;
}

int CompareTextIgnoreCase(const std::string& a, const std::string& b) {
  // CompareStringA answers 1, 2 or 3 for less, equal or greater; taking 2 away gives the usual -1,
  // 0 or 1.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) - 2;
}

std::u16string UpperCaseWide(const std::u16string& text) {
  if (text.empty()) return {};
  std::u16string upper = text;
  int n = static_cast<int>(text.size());
  auto wide = reinterpret_cast<wchar_t*>(upper.data());
  // The buffer has room for exactly n units; any other result counts as failure and returns the
  // text unchanged.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(text.data()), n, wide, n) != n)
    return text;
  return upper;
}
