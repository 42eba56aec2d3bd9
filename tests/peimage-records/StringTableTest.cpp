// String table entries read and written: byte for byte against windres, on round trips and after
// set-string's edit; a block whose lengths run past it is refused naming the slot.
#include <gtest/gtest.h>

#include "WindresResources.h"
#include "peimage/StringResource.h"
#include "tests/peimage-writer/WriterSupport.h"

namespace {

using namespace records_test;

// GTEST_SKIP returns from the function it is expanded in, so this has to stand in the test body
// itself; inside a helper it would leave only the helper.
#define REQUIRE_WINDRES() \
  if (!HaveWindres()) GTEST_SKIP() << "windres runs on the build machine only"

// LANGUAGE line and strings as "ID \"TEXT\"" lines.
std::string StringRc(const std::string& language, const std::vector<std::string>& lines) {
  // The language is the .rc pair of primary and sublanguage: "0x09, 0x01" is 1 << 10 | 9 = 1033,
  // "0x07, 0x01" is 1031 and "0x0C, 0x01" is 1036.
  std::string rc = "LANGUAGE " + language + "\nSTRINGTABLE\nBEGIN\n";
  for (const auto& line : lines) rc += "  " + line + "\n";
  return rc + "END\n";
}

// Compiles the text and keys its string blocks by name alone, so the text must hold one language:
// a second would overwrite the first's blocks.
std::map<std::string, Bytes> Blocks(const std::string& rc) {
  std::map<std::string, Bytes> blocks;
  for (const auto& r : CompileRc(rc))
    if (r.Type == kStringType) blocks[r.Name] = r.Data;
  // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_FALSE(blocks.empty()) << "windres compiled no string table from:\n" << rc;
  return blocks;
}

// String ID goes to block ID / 16 + 1, slot ID % 16: 0, 1 and 15 share block 1, 17 is slot 1 of
// block 2, and 65535 is the last slot of block 4096.
const std::vector<std::string> kStrings = {"0 \"zero\"", "1 \"one\"", "15 \"fifteen\"", "17 \"Grüße ✓\"",
                                           "40 \"\"", "65535 \"last\""};

TEST(StringTable, WindresBlocksComeBackByteForByte) {
  REQUIRE_WINDRES();
  std::vector<std::string> lines = kStrings;
  // 3000 characters make a length that needs both bytes of its prefix. ID 100 falls in block 7,
  // apart from the strings of kStrings.
  lines.push_back("100 \"" + std::string(3000, 'x') + "\"");
  for (const auto& [name, bytes] : Blocks(StringRc("0x09, 0x01", lines))) {
    SCOPED_TRACE(name);
    EXPECT_EQ(StringBlock::Read(bytes.data(), bytes.size()).Write(), bytes);
  }
  auto blocks = Blocks(StringRc("0x09, 0x01", kStrings));
  // ID 17 is slot 1 of this block. Slot 0 is ID 16, which the text does not define; a missing
  // string is stored as length zero and reads as an empty one.
  StringBlock second = StringBlock::Read(blocks["2"].data(), blocks["2"].size());
  EXPECT_EQ(second.Strings[1], u"Grüße ✓");
  EXPECT_EQ(second.Strings[0], u"");
}

TEST(StringTable, KeepsBytesAfterTheSixteenthString) {
  // Thirty-two zero bytes are sixteen empty strings, each a bare 16-bit length.
  Bytes block(32, 0);
  pe_test::PutU16(block, 0, 1);
  pe_test::PutU16(block, 2, 'A');
  // One character in slot 0 makes the sixteen strings 32 + 2 = 34 bytes long; what is pushed after
  // that belongs to no slot and has to land in Trailer.
  block.resize(34);
  block.push_back(0xEE);
  block.push_back(0x11);
  StringBlock read = StringBlock::Read(block.data(), block.size());
  EXPECT_EQ(read.Strings[0], u"A");
  EXPECT_EQ(read.Trailer, (Bytes{0xEE, 0x11}));
  EXPECT_EQ(read.Write(), block);
}

TEST(StringTable, LengthsRunningPastTheEntryAreRefusedNamingTheSlot) {
  Bytes block(32, 0);
  // Slots 0 to 2 take 2 bytes each, so slot 3 has its length at 6 and its text from 8; 20
  // characters are the 0x28 bytes of the message.
  pe_test::PutU16(block, 6, 20);  // slot 3 claims 20 characters, the entry has room for 12
  try {
    StringBlock::Read(block.data(), block.size());
    ADD_FAILURE() << "accepted";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("string table slot 3 of 20 characters at offset 0x8 (0x28 bytes) lies beyond the end of the string table entry (0x20 bytes)"), std::string::npos)
        << e.what();
  }
  // Even a block of empty strings needs its sixteen lengths, so anything under 32 bytes is
  // refused, odd sizes that split a length included.
  for (std::size_t size = 0; size < 32; ++size) {
    Bytes cut(size, 0);
    EXPECT_THROW(StringBlock::Read(cut.data(), cut.size()), EPEException) << size;
  }
}

struct SetCase {
  const char* what;
  std::vector<std::pair<std::string, int32_t>> before;  // blocks in the image: rc language, entry language
  uint16_t id;
  // Without a value SetStringResource picks the language itself; editedLanguage is the one it is
  // expected to pick.
  std::optional<int32_t> language;
  int32_t editedLanguage;
};

// set-string's edit gives what windres compiles from the .rc text with the string added; the
// other blocks and resources stay as they were.
TEST(StringTable, SetStringComesOutAsWindresCompilesTheEditedText) {
  REQUIRE_WINDRES();
  const SetCase cases[] = {
      {"a new string in an existing block", {{"0x07, 0x01", 1031}}, 18, std::nullopt, 1031},
      {"a string replaced", {{"0x09, 0x01", 1033}}, 17, std::nullopt, 1033},
      {"a new block", {{"0x09, 0x01", 1033}}, 500, std::nullopt, 1033},
      {"a block of another language beside the first", {{"0x09, 0x01", 1033}}, 18, 1036, 1036},
      {"the block of the language asked for", {{"0x09, 0x01", 1033}, {"0x0C, 0x01", 1036}}, 1, 1036, 1036},
      {"no string table yet", {}, 7, std::nullopt, 1033},
  };
  // The UTF-8 form for the .rc text of the string passed to SetStringResource below; the two must
  // stay equal.
  const char* text = "set ✓";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pe_test::PeBuilder builder;
    // An unrelated resource, checked at the end to show the edit did not touch it.
    builder.Section(".text", pe_test::PatternBytes(0x200)).Resource("10", "DATA", 1033, pe_test::PatternBytes(30));
    std::map<std::pair<std::string, int32_t>, Bytes> before;
    for (const auto& [rcLanguage, language] : c.before)
      for (const auto& [name, bytes] : Blocks(StringRc(rcLanguage, kStrings))) before[{name, language}] = bytes;
    for (const auto& [key, bytes] : before) builder.Resource(kStringType, key.first, key.second, bytes);
    auto module = writer_test::Parse(builder.Build());
    SetStringResource(*module, c.id, u"set ✓", c.language);

    std::vector<std::string> lines = kStrings;
    std::string edited = std::to_string(c.id) + " \"" + text + "\"";
    bool replaced = false;
    // The space after the ID keeps 1 from matching the lines of 15 and 17.
    for (auto& line : lines)
      if (line.rfind(std::to_string(c.id) + " ", 0) == 0) line = edited, replaced = true;
    if (!replaced) lines.push_back(edited);
    // Both name and language count: ID 18 asked for in 1036 is a new block even though 1033 has a
    // block 2. A new block holds the edited string alone, so only that line is compiled for it.
    bool existed = before.count({StringBlockName(c.id), c.editedLanguage}) > 0;
    // A fixed language will do here, because the language belongs to the resource entry and not to
    // the block's bytes being compared.
    auto expected = Blocks(StringRc("0x09, 0x01", existed ? lines : std::vector<std::string>{edited}));
    std::string name = StringBlockName(c.id);
    const TResourceDetails* entry = module->LookupEntry(kStringType, name, c.editedLanguage);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Language, c.editedLanguage);
    EXPECT_EQ(writer_test::EntryBytes(*entry), expected[name]);
    for (const auto& [key, bytes] : before) {
      if (key == std::make_pair(name, c.editedLanguage)) continue;
      const TResourceDetails* kept = module->LookupEntry(kStringType, key.first, key.second);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(writer_test::EntryBytes(*kept), bytes) << key.first << "/" << key.second;
    }
    // The blocks from before, one more if the edit made a block, and the DATA resource: with no
    // string table yet that is 0 + 1 + 1 = 2.
    EXPECT_EQ(module->EntryCount(), static_cast<int32_t>(before.size() + (existed ? 0 : 1) + 1));
    EXPECT_EQ(writer_test::EntryBytes(*module->LookupEntry("10", "DATA", 1033)), pe_test::PatternBytes(30));
  }
}

TEST(StringTable, AMalformedBlockIsRefusedAndLeftAsItWas) {
  // Ten bytes hold the lengths of slots 0 to 4 and end where slot 5 should start. ID 3 lies in the
  // readable part, yet the edit is refused because the whole block has to be read before it can be
  // written again.
  Bytes bad(10, 0);
  auto module = writer_test::Parse(pe_test::PeBuilder()
                                       .Section(".text", pe_test::PatternBytes(0x200))
                                       .Resource(kStringType, "1", 1033, bad)
                                       .Build());
  try {
    SetStringResource(*module, 3, u"x", std::nullopt);
    ADD_FAILURE() << "accepted";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("RT_STRING 1 of language 1033: string table slot 5"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(writer_test::EntryBytes(*module->Entries[0]), bad);
}

}  // namespace
