/*
 * Checks how a module's entry list is encoded into the tree of a resource section, and that
 * decoding gives the list back. A test builds an image with PeBuilder, parses it and may edit the
 * entries or the old section content. It then either calls Rebuilt and walks the new bytes through
 * Section, or writes the module and parses the result again. The walk goes from the root at offset
 * 0 through a type and a name to the languages, whose targets are data entries. Refusals show up
 * as EPEException.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "WriterSupport.h"
#include "peimage/ResourceTree.h"

namespace {

using namespace writer_test;
using pe_test::GetU16;
using pe_test::GetU32;
using pe_test::PatternBytes;
using pe_test::PeBuilder;

// Reads the rebuilt resource section of a module.
struct Section {
  // Offsets into this copy count from the section's start, while a data entry holds an address,
  // from which virtualAddress has to be subtracted first.
  Bytes bytes;
  uint32_t virtualAddress;
  uint16_t U16(uint32_t at) const { return GetU16(bytes, at); }
  uint32_t U32(uint32_t at) const { return GetU32(bytes, at); }
  // A directory is a 16-byte header, with the count of named entries at 12 and of identifiers at
  // 14, followed by 8-byte entries of key and target. Entry 1 of the directory at 0 thus has its
  // key at 24 and its target at 28.
  uint32_t Named(uint32_t dir) const { return U16(dir + 12); }
  uint32_t Ids(uint32_t dir) const { return U16(dir + 14); }
  uint32_t EntryName(uint32_t dir, int i) const { return U32(dir + 16 + 8 * i); }
  uint32_t EntryTarget(uint32_t dir, int i) const { return U32(dir + 20 + 8 * i); }
  // The top bit of a target marks a subdirectory and is masked off to leave the offset. A target
  // that is a data entry has the bit clear and is read with EntryTarget directly.
  uint32_t Child(uint32_t dir, int i) const { return EntryTarget(dir, i) & 0x7FFFFFFF; }
  // The low 31 bits of the key are the offset of a 16-bit length, followed by that many 16-bit
  // units. Each unit is cut to a char, so this suits names whose characters fit in one byte.
  std::string Name(uint32_t dir, int i) const {
    uint32_t at = EntryName(dir, i) & 0x7FFFFFFF;
    std::string text;
    for (uint32_t k = 0; k < U16(at); ++k) text += static_cast<char>(U16(at + 2 + 2 * k));
    return text;
  }
};

// RecomputeLayout has to run first: it encodes Entries into the section's content, and a block
// read before it would still be the old tree.
Section Rebuilt(TPEResourceModule& module) {
  module.RecomputeLayout();
  TImageSection* rsrc = module.ResourceSection();
  const uint8_t* block = rsrc->Content->MemoryBlock();
  return {Bytes(block, block + rsrc->Content->GetSize()), rsrc->Header.VirtualAddress};
}

std::unique_ptr<TPEResourceModule> ModuleWith(PeBuilder builder) {
  return Parse(builder.Section(".text", PatternBytes(0x300), SectionFlag::Code | SectionFlag::Execute).Build());
}

TEST(ResourceEncoding, LanguagesUnderOneNameShareItsDirectory) {
  auto module = ModuleWith(
      PeBuilder().Resource("10", "PELVARO.CFG", 1046, PatternBytes(5)).Resource("10", "PELVARO.CFG", 0, PatternBytes(6)));
  Section s = Rebuilt(*module);
  uint32_t types = 0, names = s.Child(types, 0), languages = s.Child(names, 0);
  EXPECT_EQ(s.Named(types) + s.Ids(types), 1u);
  EXPECT_EQ(s.Named(names), 1u);
  EXPECT_EQ(s.Name(names, 0), "PELVARO.CFG");
  ASSERT_EQ(s.Ids(languages), 2u);
  EXPECT_EQ(s.EntryName(languages, 0), 1046u);  // the order of Entries, not sorted
  EXPECT_EQ(s.EntryName(languages, 1), 0u);
}

TEST(ResourceEncoding, EqualKeysMergeWithTheEarlierCodePage) {
  auto module = ModuleWith(PeBuilder()
                               .Resource("10", "A", 1046, PatternBytes(5, 1), 1252)
                               .Resource("10", "B", 1046, PatternBytes(7, 9)));
  // Renaming after the parse gives two entries with the same type, name and language. The code
  // pages differ, so the value read back tells which entry supplied it.
  module->Entries[1]->NameText = "A";
  module->Entries[1]->CodePage = 437;
  Section s = Rebuilt(*module);
  uint32_t languages = s.Child(s.Child(0, 0), 0);
  ASSERT_EQ(s.Ids(languages), 1u);
  uint32_t dataEntry = s.EntryTarget(languages, 0);
  // Size and bytes come from the later entry, 7 rather than 5, but the code page from the earlier
  // one. A data entry holds address, size and code page at 0, 4 and 8.
  EXPECT_EQ(s.U32(dataEntry + 4), 7u);
  EXPECT_EQ(s.U32(dataEntry + 8), 1252u);
  uint32_t at = s.U32(dataEntry) - s.virtualAddress;
  EXPECT_EQ(Bytes(s.bytes.begin() + at, s.bytes.begin() + at + 7), PatternBytes(7, 9));
}

// Replaces a module's entries with these (type, name) pairs, in this order.
void SetEntries(TPEResourceModule& module, std::vector<std::pair<std::string, std::string>> keys) {
  // The parsed entries go, but the module keeps its resource section, without which the rebuild
  // would throw.
  module.Entries.clear();
  for (auto& [type, name] : keys) module.AddEntry(CreateEntry(&module, 0, name, type, 3, "abc"));
}

TEST(ResourceEncoding, CanonicalNumbersAreIdentifiersAndNamedKeysComeFirst) {
  auto module = ModuleWith(PeBuilder().Resource("10", "A", 0, PatternBytes(3)));
  // The identifier type comes first in Entries: the root still writes ABC first.
  SetEntries(*module, {{"10", "2147483648"}, {"ABC", "7"}, {"ABC", "007"}});
  Section s = Rebuilt(*module);
  EXPECT_EQ(s.Named(0), 1u);
  EXPECT_EQ(s.Ids(0), 1u);
  EXPECT_EQ(s.Name(0, 0), "ABC");
  EXPECT_EQ(s.EntryName(0, 1), 10u);
  uint32_t abc = s.Child(0, 0);
  // "7" was added before "007", yet 007 comes out first: its leading zeros make it a name, and
  // names precede identifiers.
  ASSERT_EQ(s.Named(abc), 1u);
  EXPECT_EQ(s.Name(abc, 0), "007");
  EXPECT_EQ(s.EntryName(abc, 1), 7u);
  uint32_t ten = s.Child(0, 1);
  EXPECT_EQ(s.Named(ten), 1u);
  EXPECT_EQ(s.Name(ten, 0), "2147483648");  // beyond the signed range: a name
}

TEST(ResourceEncoding, DataBlocksAlignToFourAndTheRegionToSixteen) {
  auto module =
      ModuleWith(PeBuilder().Resource("10", "A", 1046, PatternBytes(47, 3)).Resource("10", "B", 1046, PatternBytes(4, 5)));
  module->Entries[0]->DataStream->SetPosition(47);  // a stream at its end is still written whole
  Section s = Rebuilt(*module);
  uint32_t names = s.Child(0, 0);
  uint32_t first = s.EntryTarget(s.Child(names, 0), 0), second = s.EntryTarget(s.Child(names, 1), 0);
  uint32_t a = s.U32(first) - s.virtualAddress, b = s.U32(second) - s.virtualAddress;
  EXPECT_EQ(a % 16, 0u);
  // 47 bytes round up to 48 for the next block, which leaves one zero byte at a + 47.
  EXPECT_EQ(b, a + 48);
  EXPECT_EQ(s.bytes[a + 47], 0);
  EXPECT_EQ(Bytes(s.bytes.begin() + a, s.bytes.begin() + a + 47), PatternBytes(47, 3));
  EXPECT_EQ(s.bytes.size(), b + 4);
  EXPECT_EQ(module->DataDirectoryAt(2).Size(), s.bytes.size());
}

TEST(ResourceEncoding, DirectoriesCarryTheOldRootStampAndNoCharacteristics) {
  auto module = ModuleWith(PeBuilder().Resource("10", "A", 1046, PatternBytes(5)).Resource("3", "1", 0, PatternBytes(5)));
  // The encoder takes the stamp from the old content, so it is planted there before the rebuild.
  // Bytes 0 to 3 are the characteristics, 4 to 7 the time stamp 0x12345678 in little-endian order,
  // then come versions 4 and 7.
  uint8_t* root = module->ResourceSection()->Content->MemoryBlock();
  const uint8_t stamp[12] = {0xEE, 0xEE, 0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12, 4, 0, 7, 0};
  std::memcpy(root, stamp, 12);
  for (auto& e : module->Entries) {
    // These values differ from the stamp, so they would show below if the encoder used them for
    // directories.
    e->Characteristics = 0xABCD;
    e->DirectoryVersion = 0x00090009;
  }
  Section s = Rebuilt(*module);
  // The root, the two type directories, and the language directory under each type's one name.
  std::vector<uint32_t> directories = {0, s.Child(0, 0), s.Child(0, 1), s.Child(s.Child(0, 0), 0),
                                       s.Child(s.Child(0, 1), 0)};
  for (uint32_t dir : directories) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(s.U32(dir), 0u);
    EXPECT_EQ(s.U32(dir + 4), 0x12345678u);
    EXPECT_EQ(s.U16(dir + 8), 4);
    EXPECT_EQ(s.U16(dir + 10), 7);
  }
  // Depth first: the first type's subtree before the second type's directory.
  EXPECT_LT(directories[3], directories[2]);
}

TEST(ResourceEncoding, NoEntriesGiveAnEmptyRootAndAShortSectionGivesZeroStamp) {
  auto module = ModuleWith(PeBuilder().Resource("10", "A", 1046, PatternBytes(5)));
  // The stamp fields end at byte 12, so 11 bytes cut into the last of them.
  module->ResourceSection()->Content->SetSize(11);
  module->Entries.clear();
  Section s = Rebuilt(*module);
  ASSERT_EQ(s.bytes.size(), 16u);
  EXPECT_EQ(s.bytes, Bytes(16, 0));
  auto reread = Parse(Write(*module));
  EXPECT_TRUE(reread->Entries.empty());
}

TEST(ResourceEncoding, EntriesWithoutAResourceSectionAreRefused) {
  auto module = Parse(PeBuilder().Section(".text", PatternBytes(0x100), SectionFlag::Execute).Build());
  // AddEntry accepts the entry; the refusal comes from the layout, which has no section to encode
  // it into.
  module->AddEntry(CreateEntry(module.get(), 0, "A", "10", 3, "abc"));
  EXPECT_THROW(module->RecomputeLayout(), EPEException);
  module->Entries.clear();
  EXPECT_NO_THROW(Write(*module));  // nothing to lose: written as it is
}

TEST(ResourceEncoding, DecodingTheEncodingGivesTheEntriesInOrder) {
  PeBuilder builder;
  builder.Resource("ICONS", "MAIN", 1046, PatternBytes(33, 2), 1252)
      .Resource("10", "TRAMEVO.DLL", 1046, PatternBytes(1000, 4))
      .Resource("10", "TRAMEVO.DLL", 0, PatternBytes(1, 5))
      .Resource("10", "PELVARO.CFG", 1046, PatternBytes(47, 6))
      .Resource("10", "\xC7\xC3O", 1046, PatternBytes(0, 6))  // accented names convert one to one
      .Resource("6", "4094", 1046, PatternBytes(18, 7))
      .Resource("14", "1", 1033, PatternBytes(20, 8));
  auto module = ModuleWith(builder);
  auto before = Keys(*module);
  // Guards the comparisons below, which would also hold if the parse had found nothing.
  ASSERT_EQ(before.size(), 7u);
  Bytes first = Write(*module);
  auto reread = Parse(first);
  EXPECT_EQ(Keys(*reread), before);
  // The written image follows the layout rules: written again it comes out byte for byte.
  EXPECT_EQ(Write(*reread), first);
}

TEST(ResourceEncoding, IsCanonicalNumberTable) {
  struct Case {
    const char* key;
    bool id;
  };
  // A key counts as a number when it is plain decimal digits without leading zero, sign or space,
  // up to 2147483647. A lone "0" passes; one above the limit is already a name.
  const Case cases[] = {{"0", true},   {"10", true},         {"2147483647", true}, {"007", false},
                        {"", false},   {"1A", false},        {"-1", false},        {"2147483648", false},
                        {"99999999999", false}, {" 1", false}};
  for (const Case& c : cases) EXPECT_EQ(IsCanonicalNumber(c.key), c.id) << c.key;
}

}  // namespace

namespace {

// Names beyond any ANSI code page: Cyrillic, CJK, a pair and a lone surrogate (as WTF-8).
const char* const kWideNames[] = {"\xD0\x94\xD0\x90", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80",
                                  "A\xED\xB0\x81"};

std::unique_ptr<TPEResourceModule> ParseWith(const Bytes& image, bool namesAsUtf8) {
  TPEModuleOptions options;
  options.NamesAsUtf8 = namesAsUtf8;
  auto module = std::make_unique<TPEResourceModule>(options);
  module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
  return module;
}

Bytes ImageWithNames(const std::vector<std::string>& names) {
  PeBuilder builder;
  builder.Utf8Names().Section(".text", PatternBytes(0x300), SectionFlag::Code | SectionFlag::Execute);
  uint8_t seed = 1;
  for (const auto& name : names) builder.Resource("10", name, 0, PatternBytes(5, seed++));
  builder.Resource("\xD0\x9A\xD0\x98", "1", 1033, PatternBytes(3, seed));  // a named type too
  return builder.Build();
}

}  // namespace

TEST(ResourceEncoding, NamesAsUtf8WriteEveryNameBackExactly) {
  Bytes image = ImageWithNames({std::begin(kWideNames), std::end(kWideNames)});
  auto module = ParseWith(image, true);
  auto before = Keys(*module);
  // The four wide names and the named type that ImageWithNames adds.
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before[0].type, "\xD0\x9A\xD0\x98");  // named types come first in the tree
  EXPECT_EQ(before[4].name, "A\xED\xB0\x81");
  Bytes written = Write(*module);
  EXPECT_EQ(Keys(*ParseWith(written, true)), before);
  // The ANSI reading of the rewritten image sees the same stored names as that of the original.
  auto ansi = [](const Bytes& bytes) {
    std::vector<std::string> texts;
    auto reread = ParseWith(bytes, false);
    for (const auto& e : reread->Entries) texts.push_back(e->TypeText + "/" + e->NameText);
    return texts;
  };
  EXPECT_EQ(ansi(written), ansi(image));
}

TEST(ResourceEncoding, AUtf8KeyThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  auto module = ParseWith(ImageWithNames({"A"}), true);
  // The literal is split because D is a hex digit and would otherwise be read as part of the \x
  // escape.
  module->AddEntry(CreateEntry(module.get(), 0, "\xC4" "DIT", "10", 3, "abc"));  // Latin-1, as typed on Linux
  auto before = Keys(*module);
  MemoryStream stream;
  try {
    module->WriteToStream(stream);
    ADD_FAILURE() << "written";
  } catch (const EPEException& e) {
    // The message shows the offending byte as an escape of four characters, hence the doubled
    // backslash.
    EXPECT_NE(std::string(e.what()).find("\\xC4DIT\" is not UTF-8"), std::string::npos) << e.what();
  }
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_EQ(Keys(*module), before);
}

// Read in the ANSI code page, "ДА" and "НЕ" both become "??": written back, one would replace the
// other. The write is refused, naming the entry, until the entries that lost characters are gone.
TEST(ResourceEncoding, NamesTheAnsiCodePageCannotHoldAreNeverMerged) {
  auto module = ParseWith(ImageWithNames({"\xD0\x94\xD0\x90", "\xD0\x9D\xD0\x95", "PLAIN"}), false);
  ASSERT_EQ(module->EntryCount(), 4);
  module->DeleteEntry(0);  // the named type, which lost its characters too
  ASSERT_EQ(module->Entries[0]->NameText, module->Entries[1]->NameText);
  MemoryStream stream;
  try {
    module->WriteToStream(stream);
    ADD_FAILURE() << "written";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("Resource 10/" + module->Entries[0]->NameText + "/0 "), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(stream.GetSize(), 0u);
  // Index 1 goes before 0: in the other order the list would shift and PLAIN would be deleted.
  module->DeleteEntry(1);
  module->DeleteEntry(0);
  EXPECT_EQ(Keys(*Parse(Write(*module)))[0].name, "PLAIN");
}
