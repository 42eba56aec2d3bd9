/*
 * Tests the conversion between UTF-16 and a UTF-8 that also carries lone surrogates, in both
 * directions, and the byte sequences it must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Wtf8.h"

namespace {

// Keeps failure messages readable for bytes that are no valid text: 0xC3 becomes "C3 ". The loop
// variable is unsigned, as a negative char would index before the digits.
std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15], out += ' ';
  return out;
}

TEST(Wtf8, EveryUtf16TextSurvivesTheRoundTrip) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string utf8;
  };
  // A lead joins only the trail right after it: of D800 D800 DC00 the first stays alone in three
  // bytes, and the rest becomes U+10000 in four. Literals are split after some escapes because a
  // hex escape would swallow a following "B".
  const Case kCases[] = {
      {"ASCII", u"TRAMEVO.DLL", "TRAMEVO.DLL"},
      {"Latin-1", u"\u00C4\u00D6\u00DC", "\xC3\x84\xC3\x96\xC3\x9C"},
      {"Cyrillic", u"\u041F\u0440\u0438", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"the last BMP character", u"\uFFFF", "\xEF\xBF\xBF"},
      {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"a NUL inside", std::u16string(u"A\0B", 3), std::string("A\0B", 3)},
      {"a lone lead at the end", u"A\xD800", "A\xED\xA0\x80"},
      {"a lone trail", u"\xDC00" "B", "\xED\xB0\x80" "B"},
      {"a trail before its lead", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
      {"two leads, then a trail", u"\xD800\xD800\xDC00", "\xED\xA0\x80\xF0\x90\x80\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(Utf16ToWtf8(c.units)), Hex(c.utf8));
    std::u16string back;
    ASSERT_TRUE(Wtf8ToUtf16(c.utf8, back));
    EXPECT_TRUE(back == c.units);
  }
}

TEST(Wtf8, TextsThatAreNotUtf8AreRefused) {
  // The last case holds a lead and then its trail. The reverse order is accepted, since those two
  // halves form no pair.
  const std::string kCases[] = {
      "\xC4",                      // a Latin-1 byte
      "\x80",                      // a continuation with no start
      "\xE2\x82",                  // cut short
      "\xC0\x80",                  // overlong NUL
      "\xE0\x80\x80",              // overlong
      "\xF4\x90\x80\x80",          // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",      // five bytes
      "\xED\xA0\x80\xED\xB0\x80",  // a pair as two three-byte halves: it has one form only
  };
  for (const std::string& text : kCases) {
    std::u16string units;
    EXPECT_FALSE(Wtf8ToUtf16(text, units)) << Hex(text);
  }
}

}  // namespace
