/*
 * Checks conversion between UTF-8 and UTF-16 and how each direction treats invalid input:
 * Utf8ToUtf16 throws an EPEException with the caller's label, the byte and its offset, while
 * Utf16ToUtf8 substitutes U+FFFD and carries on.
 */
#include <gtest/gtest.h>

#include "peimage/Utf8Text.h"
#include "peimage/unitPEFile.h"

namespace {

TEST(Utf8Text, ConvertsEveryLengthOfSequenceBothWays) {
  const std::string text = "A\xC3\xBC\xE2\x9C\x93\xF0\x9F\x98\x80";  // A ü ✓ 😀
  std::u16string wide = Utf8ToUtf16(text, "TEXT");
  EXPECT_EQ(wide, (std::u16string{u'A', 0xFC, 0x2713, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf8Text, RefusesWhatIsNotUtf8NamingTheByte) {
  struct BadCase {
    const char* bytes;
    const char* message;
  };
  // A sequence that is overlong, a surrogate, above U+10FFFF or cut short is reported at its lead
  // byte; when another character interrupts it, as in "\xC3(", that character is named.
  const BadCase cases[] = {
      {"ab\x80", "byte 0x80 at offset 2"},          {"\xC0\x80", "byte 0xC0 at offset 0"},  // overlong NUL
      {"\xE0\x80\x80", "byte 0xE0 at offset 0"},     {"\xED\xA0\x80", "byte 0xED at offset 0"},  // a surrogate
      {"\xF4\x90\x80\x80", "byte 0xF4 at offset 0"}, {"x\xE2\x82", "byte 0xE2 at offset 1"},   // cut short
      {"\xC3(", "byte 0x28 at offset 1"},            {"\xFF", "byte 0xFF at offset 0"},
  };
  for (const auto& c : cases) {
    try {
      Utf8ToUtf16(c.bytes, "TEXT");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const EPEException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("TEXT is not UTF-8: ") + c.message);
    }
  }
}

TEST(Utf8Text, AnUnpairedSurrogateBecomesTheReplacementCharacter) {
  // The literal is split because "\xBDb" would be read as one longer hex escape.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b', 0xDC00}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
