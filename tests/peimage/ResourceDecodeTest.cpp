/*
 * Checks how TPEResourceModule turns the resource tree of a PE image into a flat list of entries.
 * Ordinary images come straight from PeBuilder; for odd shapes RawTree writes directories, entries
 * and names at chosen offsets, and the builder takes the result as its resource section. Parse
 * feeds the finished image to a module, and Keys and Content turn what was decoded into strings
 * that can be compared. The later tests set ReadAsLoader and in places compare that reading with
 * the default one, which the comments call the installer's. A refusal shows as an EPEException.
 */
#include <gtest/gtest.h>

#include "peimage/unitPEFile.h"
#include "platform/TextCodec.h"
#include "tests/support/PeBuilder.h"

namespace {

using namespace pe_test;

// Set in an entry's second field, this bit means that the low 31 bits are the offset of another
// directory; clear, the field is the offset of a data entry.
constexpr uint32_t kSubdirectory = 0x80000000u;

// Hand-made resource trees for shapes the builder's writer never makes.
struct RawTree {
  // Offsets given to the helpers count from the start of this buffer, which becomes the content of
  // the resource section. The zero fill gives a defined value to fields that no helper writes,
  // such as a directory's time stamp.
  Bytes bytes = Bytes(0x400, 0);

  // The header is 16 bytes, so a directory with one entry takes 0x18, the spacing used in several
  // trees below. The counts go in as given and are not checked against the Entry calls, which lets
  // a case claim more entries than it writes.
  RawTree& Dir(uint32_t at, uint16_t named, uint16_t ids, uint32_t characteristics = 0, uint16_t major = 0,
               uint16_t minor = 0) {
    PutU32(bytes, at, characteristics);
    PutU16(bytes, at + 8, major);
    PutU16(bytes, at + 10, minor);
    PutU16(bytes, at + 12, named);
    PutU16(bytes, at + 14, ids);
    return *this;
  }
  // The index runs over the named entries first and the identifiers after them. Entries are 8
  // bytes each and follow the header: index 1 of the directory at 0x20 lies at 0x20 + 16 + 8 =
  // 0x38.
  RawTree& Entry(uint32_t dir, uint32_t index, uint32_t name, uint32_t data) {
    PutU32(bytes, dir + 16 + 8 * index, name);
    PutU32(bytes, dir + 16 + 8 * index + 4, data);
    return *this;
  }
  // A counted name is a 16-bit length in code units, then the units without a terminator, so "ONE"
  // at 0x200 takes 8 bytes and ends at 0x208.
  RawTree& Name(uint32_t at, const std::u16string& units) {
    PutU16(bytes, at, static_cast<uint16_t>(units.size()));
    for (std::size_t i = 0; i < units.size(); ++i) PutU16(bytes, at + 2 + 2 * i, units[i]);
    return *this;
  }
  // A data entry whose bytes lie at `dataAt` in the section.
  RawTree& Data(uint32_t at, uint32_t virtualAddress, uint32_t dataAt, const Bytes& data, uint32_t codePage = 0) {
    // Directory and name offsets count from the start of the tree, but this field holds an address
    // in the loaded image, so the section's address has to be added.
    PutU32(bytes, at, virtualAddress + dataAt);
    PutU32(bytes, at + 4, static_cast<uint32_t>(data.size()));
    PutU32(bytes, at + 8, codePage);
    if (bytes.size() < dataAt + data.size()) bytes.resize(dataAt + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + dataAt);
    return *this;
  }
};

// Data entries need the section's address, which the builder passes in when it asks for the bytes;
// hence a function and not a finished tree. The .text section in front makes the resource section
// the second one.
Bytes WithTree(std::function<RawTree(uint32_t)> tree) {
  return PeBuilder().Section(".text", PatternBytes(0x40)).RawResourceSection([tree](uint32_t va) { return tree(va).bytes; })
      .Build();
}

void Parse(TPEResourceModule& module, const Bytes& image) {
  module.ParseImage(image.data(), static_cast<int32_t>(image.size()));
}

std::string Content(TResourceDetails& entry) {
  std::string bytes(entry.DataStream->GetSize(), '\0');
  // Decoding leaves the position at the end of the payload, so reading has to go back to the
  // beginning first.
  entry.DataStream->SetPosition(0);
  entry.DataStream->ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// A space follows each entry, the last one too, so expected strings end in one and a module
// without entries gives an empty string.
std::string Keys(const TPEResourceModule& module) {
  std::string keys;
  for (int i = 0; i < module.EntryCount(); ++i) {
    auto* e = module.EntryAt(i);
    keys += e->TypeText + "/" + e->NameText + "/" + std::to_string(e->Language) + " ";
  }
  return keys;
}

TEST(ResourceDecode, OneEntryWithItsKeysAndBytes) {
  TPEResourceModule module;
  Bytes payload = PatternBytes(47, 3);
  Parse(module, PeBuilder().Section(".text", PatternBytes(0x40)).Resource("10", "TRAMEVO.DLL", 1046, payload, 1252).Build());
  ASSERT_EQ(module.EntryCount(), 1);
  TResourceDetails* entry = module.LookupEntry("10", "TRAMEVO.DLL", 1046);
  // The lookup must give back the module's own object, not a copy of it.
  ASSERT_EQ(entry, module.EntryAt(0));
  EXPECT_EQ(entry->CodePage, 1252u);
  EXPECT_EQ(entry->Module, &module);
  EXPECT_EQ(entry->DataStream->GetPosition(), 47u);
  EXPECT_EQ(Content(*entry), std::string(payload.begin(), payload.end()));
  EXPECT_FALSE(module.Modified);
  EXPECT_FALSE(entry->Modified);
}

TEST(ResourceDecode, StoredOrderThenSortEntries) {
  TPEResourceModule module;
  Parse(module, PeBuilder()
                    .Section(".text", PatternBytes(0x40))
                    .Resource("10", "ZETA", 1046, PatternBytes(1))
                    .Resource("3", "7", 0, PatternBytes(2))
                    .Resource("10", "alpha", 1046, PatternBytes(3))
                    .Resource("10", "12", 0, PatternBytes(4))
                    .Resource("10", "ZETA", 0, PatternBytes(5))
                    .Resource("MUI", "1", 0, PatternBytes(6))
                    .Resource("10", "2", 0, PatternBytes(7))
                    .Build());
  // The writer stores named keys first, in the order given; nothing is sorted on decoding.
  EXPECT_EQ(Keys(module), "MUI/1/0 10/ZETA/1046 10/ZETA/0 10/alpha/1046 10/12/0 10/2/0 3/7/0 ");
  // Sorting puts names before numbers, compares names without regard to case (alpha before ZETA,
  // although 'Z' is the smaller byte) and numbers by value (3 before 10, 2 before 12). The
  // language is no sort key: ZETA keeps 1046 ahead of 0.
  module.SortEntries();
  EXPECT_EQ(Keys(module), "MUI/1/0 3/7/0 10/alpha/1046 10/ZETA/1046 10/ZETA/0 10/2/0 10/12/0 ");
}

// Named or identifier follows from the position alone, not from the Name field's high bit.
TEST(ResourceDecode, NamedAndIdentifierEntriesByPosition) {
  Bytes image = WithTree([](uint32_t va) {
    RawTree t;
    // Data entries hang directly from the root, two counted as named and three as identifiers. The
    // root's characteristics 0x11 and version 4.5 must therefore turn up in each of the five
    // decoded entries.
    t.Dir(0, 2, 3, 0x11, 4, 5);
    t.Entry(0, 0, 0x200, 0x100).Entry(0, 1, 0x80000210u, 0x110);      // named; high bit clear, then set
    t.Entry(0, 2, 0x80000007u, 0x120).Entry(0, 3, 6, 0x130).Entry(0, 4, 0x2A, 0x140);  // ids; high bit set, then clear
    t.Name(0x200, u"ONE").Name(0x210, u"TWO");
    for (uint32_t i = 0; i < 5; ++i) t.Data(0x100 + 16 * i, va, 0x300 + 8 * i, PatternBytes(i + 1), i);
    return t;
  });
  TPEResourceModule module;
  Parse(module, image);
  ASSERT_EQ(module.EntryCount(), 5);
  // An identifier is printed as a signed 32-bit number with its high bit kept: 0x80000007 gives
  // -2147483648 + 7 = -2147483641. For a name the bit is dropped, so 0x80000210 leads to the text
  // at 0x210.
  const char* types[] = {"ONE", "TWO", "-2147483641", "6", "42"};
  for (int i = 0; i < 5; ++i) {
    TResourceDetails* e = module.EntryAt(i);
    EXPECT_EQ(e->TypeText, types[i]);
    EXPECT_EQ(e->NameText, "");  // met above the name level: the walk state is still empty
    EXPECT_EQ(e->Language, 0);
    EXPECT_EQ(e->CodePage, static_cast<uint32_t>(i));
    EXPECT_EQ(e->Characteristics, 0x11u);
    // The major version goes into the high half: 4 * 0x10000 + 5 = 0x40005.
    EXPECT_EQ(e->DirectoryVersion, 0x40005u);
    EXPECT_EQ(e->DataStream->GetSize(), static_cast<uint32_t>(i + 1));
  }
}

// root -> type 10 -> name "N" -> languages; plus the fourth level when `deeper` is set.
RawTree ThreeLevels(uint32_t va, bool namedLanguage, bool deeper) {
  // The tree has two leaves, 10/N/1046 and then 3/5/0. The directories at 0x40 and 0x60 carry
  // different characteristics, so a test can tell which of them a value came from.
  RawTree t;
  t.Dir(0, 0, 2).Entry(0, 0, 10, kSubdirectory | 0x20).Entry(0, 1, 3, kSubdirectory | 0x80);
  t.Dir(0x20, 1, 0).Entry(0x20, 0, 0x80000300u, kSubdirectory | 0x40);
  // With `deeper` set, the language entry leads to the directory at 0x60 instead of straight to
  // the data entry at 0x100.
  t.Dir(0x40, 0, 1, 0x77, 1, 2).Entry(0x40, 0, 1046, deeper ? kSubdirectory | 0x60 : 0x100);
  t.Dir(0x60, 0, 1, 0x99).Entry(0x60, 0, 9999, 0x100);
  t.Dir(0x80, 0, 1).Entry(0x80, 0, 5, kSubdirectory | 0xA0);
  // Moving the single entry from the identifier count to the named count is what turns this
  // language into a name; its text is the same "N" that the other branch uses.
  t.Dir(0xA0, namedLanguage ? 1 : 0, namedLanguage ? 0 : 1).Entry(0xA0, 0, namedLanguage ? 0x80000300u : 0u, 0x110);
  t.Name(0x300, u"N");
  t.Data(0x100, va, 0x200, PatternBytes(4)).Data(0x110, va, 0x210, PatternBytes(6));
  return t;
}

TEST(ResourceDecode, NamedLanguageIsRefusedAndEarlierEntriesStay) {
  TPEResourceModule module;
  try {
    Parse(module, WithTree([](uint32_t va) { return ThreeLevels(va, true, false); }));
    ADD_FAILURE();
  } catch (const EPEException& e) {
    EXPECT_EQ(e.Message, "Unsupported non-integer language ID in resource");
    EXPECT_EQ(e.Code, 34);
  }
  // The branch of type 10 is decoded before type 3 reaches its named language, and the exception
  // does not undo it. The section list, read before the tree, stays as well.
  EXPECT_EQ(Keys(module), "10/N/1046 ");
  EXPECT_EQ(module.SectionCount(), 2);
}

TEST(ResourceDecode, AFourthLevelTakesNoKey) {
  TPEResourceModule module;
  Parse(module, WithTree([](uint32_t va) { return ThreeLevels(va, false, true); }));
  // The identifier 9999 on the fourth level does not replace the language 1046, and the extra
  // level leaves nothing behind that would disturb the keys of the next type.
  EXPECT_EQ(Keys(module), "10/N/1046 3/5/0 ");
  EXPECT_EQ(module.EntryAt(0)->Characteristics, 0x99u);  // the directory that holds the data entry
  EXPECT_EQ(module.EntryAt(1)->NameText, "5");
}

TEST(ResourceDecode, DeepButFiniteTreesDecode) {
  TPEResourceModule module;
  Parse(module, WithTree([](uint32_t va) {
    RawTree t;
    // Thirty directories here and one after the loop make 31 levels, just inside the limit of 32
    // named by the refusal in MalformedTreesAreRefused. The first three identifiers become the
    // keys and the rest are passed over.
    for (uint32_t level = 0; level < 30; ++level) t.Dir(level * 0x18, 0, 1).Entry(level * 0x18, 0, level + 1, kSubdirectory | (level + 1) * 0x18);
    t.Dir(30 * 0x18, 0, 1).Entry(30 * 0x18, 0, 77, 0x300);
    t.Data(0x300, va, 0x310, PatternBytes(2));
    return t;
  }));
  EXPECT_EQ(Keys(module), "1/2/3 ");
}

// The ANSI code page (the installer's reading) and UTF-8 (TPEModuleOptions::NamesAsUtf8), which
// keeps every name exactly. An ANSI text that cannot give the stored name back marks the entry.
TEST(ResourceDecode, CountedNames) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string ansi;
    bool ansiExact;
    std::string utf8;
  };
  // The ANSI column expects Windows-1252, where the euro sign is the byte 0x80. The row with a NUL
  // passes its length because a string made from the bare literal would end there. The lone
  // surrogate 0xDC01 survives in UTF-8 as the three bytes ED B0 81.
  const Case cases[] = {
      {"empty", u"", "", true, ""},
      {"cut at the first NUL", std::u16string(u"AB\0CD", 5), "AB", false, std::string("AB\0CD", 5)},
      {"Latin-1 letters", u"A\u00E7\u00E3o", "A\xE7\xE3o", true, "A\xC3\xA7\xC3\xA3o"},
      {"Windows-1252 typographic", u"\u20AC", "\x80", true, "\xE2\x82\xAC"},
      {"outside the code page", u"\u4E2D", "?", false, "\xE4\xB8\xAD"},
      {"Cyrillic", u"\u0414\u0410", "??", false, "\xD0\x94\xD0\x90"},
      {"a lone surrogate", u"A\xDC01", "A?", false, "A\xED\xB0\x81"},
      {"case kept", u"TraMevo.dll", "TraMevo.dll", true, "TraMevo.dll"},
  };
  for (const auto& c : cases) {
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (utf8 ? " as UTF-8" : " in the ANSI code page"));
      TPEModuleOptions options;
      options.NamesAsUtf8 = utf8;
      TPEResourceModule module(options);
      Parse(module, WithTree([&](uint32_t va) {
        RawTree t;
        t.Dir(0, 1, 0).Entry(0, 0, 0x80000301u, 0x100);  // at an odd offset
        t.Name(0x301, c.units);
        t.Data(0x100, va, 0x200, PatternBytes(1));
        return t;
      }));
      ASSERT_EQ(module.EntryCount(), 1);
      EXPECT_EQ(module.EntryAt(0)->TypeText, utf8 ? c.utf8 : c.ansi);
      // In ANSI the mark is expected where the text was cut or a question mark took a character's
      // place. With UTF-8 it is expected nowhere, not even for the lone surrogate.
      EXPECT_EQ(module.EntryAt(0)->InexactKeys, !utf8 && !c.ansiExact);
    }
  }
}

// In a multi-byte ANSI code page (Shift-JIS: Wine under LC_ALL=ja_JP.UTF-8) a name needs more
// bytes than it has code units; every character is kept all the same.
TEST(ResourceDecode, CountedNameInAMultiByteCodePageKeepsEveryCharacter) {
  const std::u16string units = u"\u65E5\u672C\u8A9E";
  // The expected text follows whichever code page is in use. Three bytes for three characters
  // means a single-byte page, and the test is skipped; otherwise the last two checks make sure
  // that the conversion itself gave two bytes for each character and replaced none.
  const std::string expected = WideToAnsi(units.data(), units.size());
  if (expected.size() == units.size()) GTEST_SKIP() << "the ANSI code page is single-byte here";
  TPEResourceModule module;
  Parse(module, WithTree([&](uint32_t va) {
    RawTree t;
    t.Dir(0, 1, 0).Entry(0, 0, 0x80000300u, 0x100);
    t.Name(0x300, units);
    t.Data(0x100, va, 0x200, PatternBytes(1));
    return t;
  }));
  ASSERT_EQ(module.EntryCount(), 1);
  EXPECT_EQ(module.EntryAt(0)->TypeText, expected);
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected.find('?'), std::string::npos);
}

TEST(ResourceDecode, NoSectionAtTheDirectoryAddressMeansNoEntries) {
  TPEResourceModule module;
  PeBuilder builder;
  Bytes image = builder.Section(".text", PatternBytes(0x40)).Resource("10", "A", 0, PatternBytes(3)).Build();
  // A section record keeps its virtual address at offset 12. Index 1 is the resource section,
  // since .text has index 0.
  uint32_t va = GetU32(image, builder.SectionRecordOffset(1) + 12);
  // A PE32 optional header with 16 data directories is 224 bytes long and ends where the section
  // table starts. Its directories begin at 96, and the resource directory is the third, 2 * 8 = 16
  // bytes further on. The new address lies inside the resource section but 16 bytes past its
  // start, which the default reading takes as no resources, not as an error.
  PutU32(image, builder.SectionTableOffset() - 224 + 96 + 16, va + 16);
  Parse(module, image);
  EXPECT_EQ(module.SectionCount(), 2);
  EXPECT_EQ(module.EntryCount(), 0);

  Parse(module, PeBuilder().Section(".text", PatternBytes(0x40)).Build());  // no resources at all
  EXPECT_EQ(module.EntryCount(), 0);
}

TEST(ResourceDecode, ASecondParseReplacesTheEntries) {
  TPEResourceModule module;
  Parse(module, PeBuilder().Section(".a", PatternBytes(8)).Resource("10", "FIRST", 0, PatternBytes(1)).Build());
  Parse(module, PeBuilder().Section(".a", PatternBytes(8)).Resource("10", "SECOND", 0, PatternBytes(1)).Build());
  // Entries left over from the first image would show up here as an additional 10/FIRST/0.
  EXPECT_EQ(Keys(module), "10/SECOND/0 ");
}

TEST(ResourceDecode, DecodedDeleteLeavesTheEntryToItsHolder) {
  TPEResourceModule module;
  Parse(module, PeBuilder().Section(".a", PatternBytes(8)).Resource("10", "A", 0, PatternBytes(1))
                    .Resource("10", "B", 0, PatternBytes(2)).Build());
  // The entry comes back together with its stream and can still be read after the module has
  // dropped it. Deleting sets Modified, which decoding alone leaves false.
  auto taken = module.DeleteEntry(0);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->NameText, "A");
  EXPECT_EQ(Content(*taken).size(), 1u);
  EXPECT_TRUE(module.Modified);
  EXPECT_EQ(Keys(module), "10/B/0 ");
}

// Every offset and size in the tree is untrusted.
TEST(ResourceDecode, MalformedTreesAreRefused) {
  // The message is looked for as a part of the real one, so a row may give just the words that
  // tell its check from the others.
  struct Case {
    const char* what;
    std::function<RawTree(uint32_t)> tree;
    const char* message;
  };
  const Case cases[] = {
      {"a directory that contains itself",
       [](uint32_t) { return RawTree().Dir(0, 0, 1).Entry(0, 0, 1, kSubdirectory | 0); },
       "Resource directory at offset 0x0 contains itself"},
      {"a language directory pointing back at its type directory",
       [](uint32_t) {
         // The loop runs between 0x20 and 0x40 and leaves the root out, so comparing each
         // directory with the root alone would miss it. The message names the directory that is
         // met a second time.
         RawTree t;
         t.Dir(0, 0, 1).Entry(0, 0, 1, kSubdirectory | 0x20);
         t.Dir(0x20, 0, 1).Entry(0x20, 0, 2, kSubdirectory | 0x40);
         t.Dir(0x40, 0, 1).Entry(0x40, 0, 3, kSubdirectory | 0x20);
         return t;
       },
       "Resource directory at offset 0x20 contains itself"},
      {"a chain deeper than any real tree",
       [](uint32_t) {
         RawTree t;
         // A hundred directories of 0x18 bytes reach up to 0x960, past the default 0x400 bytes.
         // None of them repeats, so it is the depth limit and not the check for loops that ends
         // the walk.
         t.bytes.resize(0x1000);
         for (uint32_t level = 0; level < 100; ++level)
           t.Dir(level * 0x18, 0, 1).Entry(level * 0x18, 0, 1, kSubdirectory | (level + 1) * 0x18);
         return t;
       },
       "Resource tree is deeper than 32 levels"},
      {"shared directories that would explode the walk",
       [](uint32_t va) {
         RawTree t;
         for (uint32_t level = 0; level < 20; ++level) {
           t.Dir(level * 0x50, 0, 8);
           for (uint32_t i = 0; i < 8; ++i) t.Entry(level * 0x50, i, i, kSubdirectory | (level + 1) * 0x50);
         }
         t.Dir(20 * 0x50, 0, 1).Entry(20 * 0x50, 0, 1, 0x700);
         t.Data(0x700, va, 0x710, PatternBytes(1));
         return t;
       },
       "Resource tree visits more entries than its section can hold"},
      {"a subdirectory beyond the section",
       [](uint32_t) { return RawTree().Dir(0, 0, 1).Entry(0, 0, 1, kSubdirectory | 0x7FFFFFF0u); },
       "resource directory at offset 0x7FFFFFF0 (0x10 bytes) lies beyond the end of the resource section (0x400 bytes)"},
      {"entries running past the section",
       [](uint32_t) { return RawTree().Dir(0, 0, 1).Entry(0, 0, 1, kSubdirectory | 0x3F0).Dir(0x3F0, 0, 0xFFFF); }, "resource directory entries"},
      {"a counted name beyond the section",
       [](uint32_t) { return RawTree().Dir(0, 1, 0).Entry(0, 0, 0xFFFFFFFFu, 0x100); }, "resource name length"},
      {"a counted name running past the section",
       [](uint32_t) {
         RawTree t;
         t.Dir(0, 1, 0).Entry(0, 0, 0x800003F0u, 0x100);
         // The length itself lies inside the section. Its 10 units start at 0x3F2 and take 0x14
         // bytes, so they would end at 0x406, past 0x400.
         PutU16(t.bytes, 0x3F0, 10);
         return t;
       },
       "resource name at offset 0x3F2 (0x14 bytes)"},
      {"a data entry beyond the section",
       [](uint32_t) { return RawTree().Dir(0, 0, 1).Entry(0, 0, 1, 0x3FC); }, "resource data entry at offset 0x3FC (0x10 bytes)"},
      {"resource bytes before the section",
       [](uint32_t va) {
         RawTree t;
         t.Dir(0, 0, 1).Entry(0, 0, 1, 0x100);
         // Subtracting the section's address from this one would wrap to 0xFFFFFFFF. The expected
         // message shows that the address is recognised as lying before the section instead.
         PutU32(t.bytes, 0x100, va - 1);
         PutU32(t.bytes, 0x104, 1);
         return t;
       },
       "lies before the resource section"},
      {"resource bytes running past the section",
       [](uint32_t va) {
         RawTree t;
         t.Dir(0, 0, 1).Entry(0, 0, 1, 0x100);
         PutU32(t.bytes, 0x100, va + 0x10);
         // In 32 bits 0x10 + 0xFFFFFFFF wraps to 0xF, which would seem to fit, so the bound has to
         // hold without that wrap.
         PutU32(t.bytes, 0x104, 0xFFFFFFFFu);
         return t;
       },
       "Resource data of the entry at offset 0x100 at offset 0x10 (0xFFFFFFFF bytes) lies beyond the end of the resource section"},
  };
  for (const auto& c : cases) {
    TPEResourceModule module;
    try {
      Parse(module, WithTree(c.tree));
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const EPEException& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << c.what << ": " << e.Message;
    }
  }
}

}  // namespace

namespace {

TPEModuleOptions AsTheLoaderReads() {
  TPEModuleOptions options;
  options.ReadAsLoader = true;
  return options;
}

// .text at 0x1000 (0x40 pattern bytes), .zero at 0x2000 (0x10 pattern bytes, then zeros up to its
// VirtualSize 0x1000), .rsrc at 0x3000 with one RCDATA entry whose data entry lies at 0x100 of
// the tree and whose bytes lie where `data` says; the tree starts `shift` bytes into .rsrc.
Bytes LoaderLayout(uint32_t shift, uint32_t dataRva, uint32_t dataSize) {
  SectionRecipe zero{".zero", PatternBytes(0x10, 5)};
  zero.virtualSize = 0x1000;
  PeBuilder builder;
  builder.Section(".text", PatternBytes(0x40)).Section(zero).RawResourceSection([=](uint32_t) {
    RawTree t;
    t.Dir(0, 0, 1).Entry(0, 0, 10, kSubdirectory | 0x18);
    t.Dir(0x18, 0, 1).Entry(0x18, 0, 1, kSubdirectory | 0x30);
    t.Dir(0x30, 0, 1).Entry(0x30, 0, 1033, 0x100);
    PutU32(t.bytes, 0x100, dataRva);
    PutU32(t.bytes, 0x104, dataSize);
    // Offsets in the tree count from its own start, so padding put in front afterwards leaves them
    // right. The data address counts from the image instead, and the caller includes the shift:
    // 0x3000 + 0x100 + 0x200 = 0x3300.
    t.bytes.insert(t.bytes.begin(), shift, 0xEE);
    std::copy_n(PatternBytes(0x20, 9).begin(), 0x20, t.bytes.begin() + shift + 0x200);
    return t.bytes;
  });
  // Data directory 2 is the resource directory. After a shift it has to point past the padding;
  // without one the builder's own value already names the start of the section.
  if (shift != 0) builder.DataDirectory(2, 0x3000 + shift, 0x400);
  return builder.Build();
}

// Whatever lies past the end of the input stays zero, like memory behind a section's raw data:
// Slice(zero, 0xC, 8) gives the last 4 of the 0x10 bytes and then 4 zeros.
Bytes Slice(const Bytes& bytes, size_t at, size_t size) {
  Bytes slice(size, 0);
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) slice[i] = bytes[at + i];
  return slice;
}

TEST(ResourceDecode, AsTheLoaderReadsTreesAndDataAnywhereInTheImage) {
  const Bytes text = PatternBytes(0x40), zero = PatternBytes(0x10, 5), own = PatternBytes(0x20, 9);
  struct Case {
    const char* what;
    uint32_t shift, rva, size;
    Bytes bytes;
  };
  // A payload of no bytes is accepted even when its address lies in no section. 0x3400 is the
  // start of .rsrc plus the tree's 0x400 bytes, just behind the last byte.
  const Case cases[] = {
      {"the tree at its section's start", 0, 0x3200, 0x20, own},
      {"the tree 0x100 bytes into its section", 0x100, 0x3300, 0x20, own},
      {"data in another section", 0, 0x1010, 8, Slice(text, 0x10, 8)},
      {"data past its section's raw data, as zeros", 0, 0x2400, 0x10, Bytes(0x10, 0)},
      {"data running from raw data into the zeros", 0, 0x200C, 8, Slice(zero, 0xC, 8)},
      {"no bytes at the end of its section, as the writer puts them", 0, 0x3400, 0, Bytes()},
      {"no bytes in no section", 0, 0x7FFF0000, 0, Bytes()},
  };
  for (const auto& c : cases) {
    TPEResourceModule module(AsTheLoaderReads());
    Parse(module, LoaderLayout(c.shift, c.rva, c.size));
    ASSERT_EQ(module.EntryCount(), 1) << c.what;
    EXPECT_EQ(Content(*module.EntryAt(0)), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
  }
  // The installer's reading finds no tree that does not start a section.
  TPEResourceModule installers;
  Parse(installers, LoaderLayout(0x100, 0x3300, 0x20));
  EXPECT_EQ(installers.EntryCount(), 0);
}

TEST(ResourceDecode, AsTheLoaderReadsDataNoSectionHoldsIsRefused) {
  // The headers are part of the loaded image but of no section, so data at 0x10 is refused. 0x2FF0
  // + 0x20 ends at 0x3010: the last 0x10 bytes would fall into .rsrc, which follows directly, yet
  // data must stay within one section.
  const struct {
    const char* what;
    uint32_t rva, size;
    const char* message;
  } cases[] = {
      {"in no section", 0x7FFF0000, 4, "Resource data of the entry at offset 0x100 at RVA 0x7FFF0000 lies in no section"},
      {"in the headers", 0x10, 4, "lies in no section"},
      {"past its section's virtual end", 0x2FF0, 0x20,
       "Resource data of the entry at offset 0x100 at RVA 0x2FF0 (0x20 bytes) runs past the end of section 2 (0x10 bytes from there)"},
  };
  for (const auto& c : cases) {
    TPEResourceModule module(AsTheLoaderReads());
    try {
      Parse(module, LoaderLayout(0, c.rva, c.size));
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const EPEException& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << c.what << ": " << e.Message;
    }
  }
}

// Small images that would make the walk copy far more than they hold: work and memory stay
// bounded by the image's size (16 times it, at least 1 MiB), whatever the tree's counts say.
TEST(ResourceDecode, SmallHostileImagesCostBoundedWork) {
  // One RCDATA directory whose `count` identifiers all lead to one language and one data entry.
  auto sharedData = [](uint32_t count, uint32_t dataSize) {
    // The returned function outlives this call, so count and dataSize are captured by value.
    return [=](uint32_t va) {
      RawTree t;
      t.bytes.resize(0x10000);
      t.Dir(0, 0, 1).Entry(0, 0, 10, kSubdirectory | 0x18);
      t.Dir(0x18, 0, static_cast<uint16_t>(count));
      // The identifiers share one payload, but each decoded entry costs another copy of it: 8 *
      // 0xE000 bytes are 448 KiB, below the 1 MiB floor, while 0x800 * 0xE000 would be 112 MiB.
      for (uint32_t i = 0; i < count; ++i) t.Entry(0x18, i, i + 1, kSubdirectory | 0x1000);
      t.Dir(0x1000, 0, 1).Entry(0x1000, 0, 1033, 0x1020);
      PutU32(t.bytes, 0x1020, va + 0x1100);
      PutU32(t.bytes, 0x1024, dataSize);
      return t;
    };
  };
  // `count` named types, each name starting one code unit after the last, all counting 0xF00 units.
  auto overlappingNames = [](uint32_t count) {
    return [=](uint32_t va) {
      RawTree t;
      t.bytes.resize(0x4000);
      t.Dir(0, static_cast<uint16_t>(count), 0);
      for (uint32_t i = 0; i < count; ++i) t.Entry(0, i, 0x80000000u | (0x1000 + 2 * i), kSubdirectory | 0x800);
      // Each unit in this range can be read as a length of 0xF00, so a name can start at any of
      // them. One name is 0x1E00 bytes. Two make 0x3C00, within the tree's 0x4000, and the third,
      // at 0x1004, brings the sum to 0x5A00.
      for (uint32_t at = 0x1000; at < 0x3000; at += 2) PutU16(t.bytes, at, 0xF00);
      t.Dir(0x800, 0, 1).Entry(0x800, 0, 1, kSubdirectory | 0x818);
      t.Dir(0x818, 0, 1).Entry(0x818, 0, 1033, 0x830);
      PutU32(t.bytes, 0x830, va + 0x840);
      PutU32(t.bytes, 0x834, 4);
      return t;
    };
  };
  const struct {
    const char* what;
    std::function<RawTree(uint32_t)> tree;
    uint32_t virtualSize;  // of the resource section; 0 leaves the builder's
    const char* message;   // none: the image loads
  } cases[] = {
      {"data shared a few times", sharedData(8, 0xE000), 0, nullptr},
      {"data shared far more often than the image holds", sharedData(0x800, 0xE000), 0,
       "Resource data adds up to more than this reader copies out of an image of its size"},
      {"names that do not overlap", overlappingNames(1), 0, nullptr},
      {"names overlapping again and again", overlappingNames(64), 0,
       "Resource names overlap so often that they add up to more than the tree holds (name at offset 0x1004)"},
      {"zeros past raw data far beyond the image", sharedData(1, 0x200000), 0x10000000,
       "than the zeros this reader fills in"},
      {"zeros past raw data within bounds", sharedData(1, 0x80000), 0x10000000, nullptr},
  };
  for (const auto& c : cases) {
    PeBuilder builder;
    builder.Section(".text", PatternBytes(0x40)).RawResourceSection([&](uint32_t va) { return c.tree(va).bytes; });
    Bytes image = builder.Build();
    // VirtualSize is at offset 8 of the section record. Raising it after the build makes the
    // section large in memory while the file stays small. Beyond the 64 KiB of raw bytes a payload
    // is zeros: 0x200000 asks for 2 MiB, over the bound, and 0x80000 for 512 KiB, under it.
    if (c.virtualSize != 0) PutU32(image, builder.SectionRecordOffset(1) + 8, c.virtualSize);
    for (const TPEModuleOptions& options : {TPEModuleOptions(), AsTheLoaderReads()}) {
      // The installer's reading sees the section's raw bytes alone.
      if (c.virtualSize != 0 && !options.ReadAsLoader) continue;
      TPEResourceModule module(options);
      try {
        Parse(module, image);
        // Loading without an exception is right just for the rows that have no message; the
        // handler below demands the opposite.
        EXPECT_EQ(c.message, nullptr) << c.what << ": parsed";
      } catch (const EPEException& e) {
        ASSERT_NE(c.message, nullptr) << c.what << ": " << e.Message;
        EXPECT_NE(e.Message.find(c.message), std::string::npos) << c.what << ": " << e.Message;
      }
    }
  }
}

// Packers put e_lfanew at 0x10: the file header then overlaps the DOS header, and e_lfanew is
// the optional header's BaseOfCode. Windows loads such images; the writer cannot keep them.
TEST(ResourceDecode, AsTheLoaderReadsHeadersOverlappingTheDosHeader) {
  const Bytes image = PeBuilder().Lfanew(0x10).Section(".a", PatternBytes(8)).Resource("10", "A", 0, PatternBytes(3)).Build();
  TPEResourceModule module(AsTheLoaderReads());
  Parse(module, image);
  EXPECT_EQ(module.MsDosHeader.e_lfanew, 0x10u);
  // The stub is what lies between the 0x40-byte DOS header and e_lfanew, so an e_lfanew of 0x10
  // leaves no room for one.
  EXPECT_EQ(module.MsDosStub->GetSize(), 0u);
  EXPECT_EQ(Keys(module), "10/A/0 ");
  try {
    module.RecomputeLayout();
    ADD_FAILURE() << "laid out";
  } catch (const EPEException& e) {
    EXPECT_NE(e.Message.find("e_lfanew 0x10 overlaps the DOS header: Windows loads such an image, but this writer "
                             "cannot keep that layout"),
              std::string::npos)
        << e.Message;
  }
  TPEResourceModule installers;
  // The default reading refuses this image during the parse, whereas the loader's reading gets as
  // far as the layout step.
  EXPECT_THROW(Parse(installers, image), EPEException);
}

}  // namespace
