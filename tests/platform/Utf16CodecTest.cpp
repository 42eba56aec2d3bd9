/*
 * Tests UTF-8 to UTF-16 and back in the Exact and the Strict form, comparing fault offsets on the
 * way in and bytes on the way out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Utf16Codec.h"

namespace {

// -1: accepted; else the offset of the fault.
long FaultAt(const std::string& text, Utf8Form form) {
  std::u16string units;
  const std::optional<Utf8Fault> fault = DecodeUtf8(text.data(), text.size(), form, units);
  if (!fault) return -1;
  EXPECT_EQ(fault->byte, static_cast<uint8_t>(text[fault->offset])) << "the fault names the byte at its offset";
  return static_cast<long>(fault->offset);
}

// The two forms part only where a surrogate stands on its own; both name where a text breaks.
TEST(Utf16Codec, TheExactAndTheStrictFormDifferOnlyInLoneSurrogates) {
  struct Case {
    const char* what;
    std::string text;
    // Expected results of FaultAt for the two forms.
    long exact, strict;
  };
  // In the split pair, Exact accepts the lead half at 1 and faults at 4, where the trail would
  // complete a pair that has only a four-byte form; Strict stops at 1. A wrong continuation is
  // named itself, but a text cut short is named by its start byte.
  const Case kCases[] = {
      {"a four-byte character", "ab\xF0\x9F\x98\x80", -1, -1},
      {"a lone lead surrogate", "ab\xED\xA0\x80", -1, 2},
      {"a lone trail surrogate", "\xED\xB0\x80" "c", -1, 0},
      {"a pair as two three-byte halves", "a\xED\xA0\x80\xED\xB0\x80", 4, 1},
      {"a lone lead, a letter, a lone trail", "\xED\xA0\x80x\xED\xB0\x80", -1, 0},
      {"a broken continuation", "ab\xE2\x28\xA1", 3, 3},
      {"cut short", "abc\xF0\x9F", 3, 3},
      {"overlong", "\xC1\xBF", 0, 0},
      {"beyond U+10FFFF", "z\xF4\x90\x80\x80", 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FaultAt(c.text, Utf8Form::Exact), c.exact);
    EXPECT_EQ(FaultAt(c.text, Utf8Form::Strict), c.strict);
  }
}

TEST(Utf16Codec, OnTheWayOutOnlyTheStrictFormReplacesALoneSurrogate) {
  // 0xDC00 follows no lead and 0xD800 ends the text, so both stand alone; only 0xD83D 0xDE00
  // joins. Strict writes EF BF BD, U+FFFD, for each lone one.
  const std::u16string units = {u'a', 0xDC00, 0xD83D, 0xDE00, 0xD800};
  EXPECT_EQ(EncodeUtf8(units.data(), units.size(), Utf8Form::Exact), "a\xED\xB0\x80\xF0\x9F\x98\x80\xED\xA0\x80");
  EXPECT_EQ(EncodeUtf8(units.data(), units.size(), Utf8Form::Strict), "a\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
