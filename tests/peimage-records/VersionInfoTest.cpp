// Version information read and written: byte for byte against windres, on round trips and after
// edits; every malformed block refused with its path and offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "WindresResources.h"
#include "peimage/StringTable.h"
#include "peimage/Utf8Text.h"
#include "peimage/VersionResource.h"
#include "tests/peimage-writer/WriterSupport.h"

namespace {

using namespace records_test;
using pe_test::PutU16;
using pe_test::PutU32;

// One VERSIONINFO resource; FIXED and BODY go in as written.
std::string VersionRc(const std::string& fixed, const std::string& body) {
  return "1 VERSIONINFO\n" + fixed + "\nBEGIN\n" + body + "\nEND\n";
}

// The edit test finds "1,2,3,4" in this text and replaces it, so FILEVERSION must stay its first
// occurrence.
const char* const kFullFixed =
    "FILEVERSION 1,2,3,4\nPRODUCTVERSION 5,6,7,8\nFILEFLAGSMASK 0x3f\nFILEFLAGS 0x1\nFILEOS 0x40004\nFILETYPE 0x2\n"
    "FILESUBTYPE 0x0";
// The table key joins language 0x0409 and code page 0x04B0 (1200) in hex, and Translation repeats
// the same pair as numbers. The empty value and the non-ASCII one are there as edge cases.
const char* const kFullBody = R"(
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Acme Tools"
      VALUE "FileDescription", "A"
      VALUE "FileVersion", "1.2.3.4"
      VALUE "Empty", ""
      VALUE "LegalCopyright", "(c) Grüße ✓"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END)";

// A failed compile is reported here and still returns the empty bytes, as ASSERT cannot be used in
// a function with a result.
Bytes Compiled(const std::string& rc) {
  Bytes bytes = CompileOne(rc, kVersionType);
  EXPECT_FALSE(bytes.empty()) << "windres compiled no version resource from:\n" << rc;
  return bytes;
}

// Only tests that compile .rc text start with this; those on hand-made blocks leave it out and run
// on every machine.
#define REQUIRE_WINDRES() \
  if (!HaveWindres()) GTEST_SKIP() << "windres runs on the build machine only"

struct RoundTripCase {
  const char* what;
  std::string rc;
};

TEST(VersionInfo, WindresResourcesComeBackByteForByte) {
  REQUIRE_WINDRES();
  // The short names and values vary the padding. "BB" ends its key at byte 12 and needs none
  // before the value, which ends at 18, so the block after it starts 2 bytes later; "CCC" ends its
  // key at 14 and is padded to 16.
  const RoundTripCase cases[] = {
      {"full", VersionRc(kFullFixed, kFullBody)},
      {"fixed information only", VersionRc("FILEVERSION 9,8,7,6", "")},
      {"two tables, two translations, odd lengths", VersionRc("FILEVERSION 1,0,0,0", R"(
        BLOCK "StringFileInfo"
        BEGIN
          BLOCK "040704E4"
          BEGIN
            VALUE "A", "x"
            VALUE "BB", "yy"
          END
          BLOCK "040904B0"
          BEGIN
            VALUE "CCC", "zzz"
          END
        END
        BLOCK "VarFileInfo"
        BEGIN
          VALUE "Translation", 0x407, 1252, 0x409, 1200
        END)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes original = Compiled(c.rc);
    VersionInfo info = VersionInfo::Read(original.data(), original.size());
    EXPECT_EQ(info.Write(), original);
  }
}

TEST(VersionInfo, ReadsWhatWindresWrote) {
  REQUIRE_WINDRES();
  Bytes original = Compiled(VersionRc(kFullFixed, kFullBody));
  const VersionInfo info = VersionInfo::Read(original.data(), original.size());
  // Fatal, so that Fixed() is not asked for information that is not there.
  ASSERT_TRUE(info.HasFixed());
  FixedFileInfo fixed = info.Fixed();
  EXPECT_EQ(VersionNumber::FromWords(fixed.FileVersionMS, fixed.FileVersionLS).Text(), "1.2.3.4");
  EXPECT_EQ(VersionNumber::FromWords(fixed.ProductVersionMS, fixed.ProductVersionLS).Text(), "5.6.7.8");
  EXPECT_EQ(fixed.FileType, kFileTypeDll);
  auto tables = info.StringTables();
  ASSERT_EQ(tables.size(), 1u);
  uint16_t language = 0, codePage = 0;
  // The language and code page come from the table's key, "040904B0", not from the Translation
  // value.
  ASSERT_TRUE(StringTableLanguage(*tables[0], language, codePage));
  EXPECT_EQ(language, 0x409);
  EXPECT_EQ(codePage, 1200);
  std::vector<std::string> strings;
  // Comparing a list rather than a map also checks that the strings keep the order they were
  // written in.
  for (const auto& s : tables[0]->Children) strings.push_back(Utf16ToUtf8(s.Key) + "=" + Utf16ToUtf8(StringValue(s)));
  EXPECT_EQ(strings, (std::vector<std::string>{"CompanyName=Acme Tools", "FileDescription=A", "FileVersion=1.2.3.4",
                                               "Empty=", "LegalCopyright=(c) Grüße ✓"}));
  // A translation holds the code page in its high word and the language in its low word, here
  // 0x04B00409.
  EXPECT_EQ(info.Translations(), std::vector<uint32_t>{1200u << 16 | 0x409});
}

// The edits set-version makes give what windres compiles from the edited .rc text.
TEST(VersionInfo, EditsComeOutAsWindresCompilesTheEditedText) {
  REQUIRE_WINDRES();
  Bytes original = Compiled(VersionRc(kFullFixed, kFullBody));
  Bytes other = pe_test::PatternBytes(40);
  Bytes image = pe_test::PeBuilder()
                    .Section(".text", pe_test::PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute)
                    .Resource("10", "DATA", 1033, other)
                    .Resource(kVersionType, kVersionName, 1033, original)
                    .Build();
  auto module = writer_test::Parse(image);
  VersionChanges changes;
  // emplace() creates the optional's value and hands it to the parser, so the change is set by the
  // same call. The parts left out of "2.5" become zero.
  ASSERT_TRUE(ParseVersionNumber("2.5", changes.FileVersion.emplace()));
  // "companyname" names the same string as "CompanyName", as keys are matched without regard to
  // case. The later value wins and the spelling already stored stays; ProductName is new and goes
  // to the end of the table.
  changes.Strings = {{u"CompanyName", u"Zeta"}, {u"ProductName", u"Widget ✓"}, {u"companyname", u"Zeta Corp"}};
  EditVersionResource(*module, changes);

  // Setting the file version changes the FileVersion string as well as the fixed information, so
  // both differ from the original text.
  std::string edited = R"(
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Zeta Corp"
      VALUE "FileDescription", "A"
      VALUE "FileVersion", "2.5.0.0"
      VALUE "Empty", ""
      VALUE "LegalCopyright", "(c) Grüße ✓"
      VALUE "ProductName", "Widget ✓"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END)";
  std::string fixed = kFullFixed;
  // Only FILEVERSION changes; PRODUCTVERSION stays at 5,6,7,8.
  fixed.replace(fixed.find("1,2,3,4"), 7, "2,5,0,0");
  // Still two resources: the version resource was replaced, not added beside the old one.
  ASSERT_EQ(module->EntryCount(), 2);
  EXPECT_EQ(writer_test::EntryBytes(*module->LookupEntry(kVersionType, kVersionName, 1033)),
            Compiled(VersionRc(fixed, edited)));
  EXPECT_EQ(writer_test::EntryBytes(*module->LookupEntry("10", "DATA", 1033)), other);
}

// A module without version information gets what windres compiles from the usual .rc text.
TEST(VersionInfo, ANewResourceIsWhatWindresCompiles) {
  REQUIRE_WINDRES();
  // The two cases cover what a new resource derives from the module and the request. The header
  // bit 0x2000 marks a DLL and turns the file type from 1 into 2. The language defaults to 1033,
  // and 1031 is 0x407, which gives the table key "040704B0" and the matching translation.
  struct NewCase {
    uint16_t characteristics;
    std::optional<int32_t> language;
    const char* fileType;
    const char* table;
    const char* translation;
  };
  const NewCase cases[] = {{0x0102, std::nullopt, "0x1", "040904B0", "0x409"},
                           {0x2102, 1031, "0x2", "040704B0", "0x407"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileType);
    Bytes image = pe_test::PeBuilder().Section(".text", pe_test::PatternBytes(0x200)).Build();
    auto module = writer_test::Parse(image);
    // Set on the parsed module, not in the image, so the edit has to take the file type from the
    // header in memory.
    module->FileHeader.Characteristics = c.characteristics;
    VersionChanges changes;
    ASSERT_TRUE(ParseVersionNumber("3.1.4", changes.ProductVersion.emplace()));
    changes.Strings = {{u"ProductName", u"Pi"}};
    changes.Language = c.language;
    EditVersionResource(*module, changes);
    // Only a product version was asked for, so FILEVERSION is zero and no FileVersion string
    // appears. The ProductVersion string comes ahead of those given by name.
    std::string rc = VersionRc(std::string("FILEVERSION 0,0,0,0\nPRODUCTVERSION 3,1,4,0\nFILEFLAGSMASK 0x3f\n") +
                                   "FILEOS 0x40004\nFILETYPE " + c.fileType,
                               std::string("BLOCK \"StringFileInfo\"\nBEGIN\nBLOCK \"") + c.table +
                                   "\"\nBEGIN\nVALUE \"ProductVersion\", \"3.1.4.0\"\nVALUE \"ProductName\", \"Pi\"\n"
                                   "END\nEND\nBLOCK \"VarFileInfo\"\nBEGIN\nVALUE \"Translation\", " +
                                   c.translation + ", 1200\nEND");
    ASSERT_EQ(module->EntryCount(), 1);
    EXPECT_EQ(module->Entries[0]->TypeText, kVersionType);
    EXPECT_EQ(module->Entries[0]->NameText, kVersionName);
    EXPECT_EQ(module->Entries[0]->Language, c.language.value_or(1033));
    EXPECT_EQ(writer_test::EntryBytes(*module->Entries[0]), Compiled(rc));
  }
}

// Hand-made blocks: the writers that leave the NUL uncounted, and a table whose wLength runs to
// the next DWORD boundary (as Wine's resource compiler writes some).
Bytes Block(const std::u16string& key, uint16_t type, uint16_t valueLength, const Bytes& value,
            const std::vector<Bytes>& children, uint16_t extraLength = 0) {
  // Room for the three header words: wLength, wValueLength and wType. They are filled in last,
  // because the length is known only once the value and children are in place.
  Bytes out(6);
  for (char16_t c : key) PutU16(out, out.size(), c);
  PutU16(out, out.size(), 0);
  // The key is padded to a DWORD boundary only when something follows it, so a block with neither
  // value nor children ends at its key's NUL.
  if (!value.empty() || !children.empty()) out.resize((out.size() + 3) & ~std::size_t(3));
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // Padding goes before a child and never after the last one, so a parent's wLength leaves out
    // the bytes up to the next boundary.
    out.resize((out.size() + 3) & ~std::size_t(3));
    out.insert(out.end(), child.begin(), child.end());
  }
  // The extra bytes are added before wLength is taken, so the block counts them as its own.
  out.resize(out.size() + extraLength);
  PutU16(out, 0, static_cast<uint16_t>(out.size()));
  PutU16(out, 2, valueLength);
  PutU16(out, 4, type);
  return out;
}

// Without the NUL the text ends at its last character, a form some writers leave behind.
Bytes Text(const std::u16string& text, bool nul) {
  Bytes out;
  for (char16_t c : text) PutU16(out, out.size(), c);
  if (nul) PutU16(out, out.size(), 0);
  return out;
}

// VS_FIXEDFILEINFO is 13 DWORDs, 52 bytes: the signature, the structure version, then the file
// version's high half, here 1.2. The rest stays zero.
Bytes FixedBytes(uint32_t signature = kFixedFileInfoSignature) {
  Bytes out(52);
  PutU32(out, 0, signature);
  PutU32(out, 4, 0x10000);
  PutU32(out, 8, 0x00010002);
  return out;
}

// Root at 0, "StringFileInfo" at 0x5C, its table at 0x80, the strings at 0x98, 0xB8 and 0xDC, then
// a block of a kind not modelled (its own tree, kept as it is) at 0xF8.
Bytes HandMade(bool paddedTable) {
  // The three strings cover the conventions for wValueLength: 4 counts "abc" and its NUL, 3 leaves
  // out a NUL that is there, and 3 again is exact where none is stored.
  Bytes counted = Block(u"Counted", 1, 4, Text(u"abc", true), {});
  Bytes uncounted = Block(u"Uncounted", 1, 3, Text(u"xyz", true), {});
  Bytes noNul = Block(u"NoNul", 1, 3, Text(u"pqr", false), {});  // ends 2 bytes short of a DWORD boundary
  // The last string ends at 0xF6. The padded table's wLength reaches on to 0xF8, the unpadded
  // one's stops at 0xF6, and the next block starts at 0xF8 in both, so the two forms are the same
  // size and differ only in lengths.
  Bytes table = Block(u"040904B0", 1, 0, {}, {counted, uncounted, noNul}, paddedTable ? 2 : 0);
  // A 3-byte value puts one padding byte before the inner block, and the key and type are ones the
  // reader has no model for.
  Bytes unknown = Block(u"Zed", 0, 3, {1, 2, 3}, {Block(u"Inner", 7, 1, {9}, {})});
  return Block(u"VS_VERSION_INFO", 0, 52, FixedBytes(), {Block(u"StringFileInfo", 1, 0, {}, {table}), unknown});
}

TEST(VersionInfo, AcceptsBothValueLengthConventionsAndKeepsTheirBytes) {
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded table" : "unpadded table");
    Bytes original = HandMade(padded);
    VersionInfo info = VersionInfo::Read(original.data(), original.size());
    EXPECT_EQ(info.Write(), original);
    // StringTables() gives pointers into info, so the change made through this reference below is
    // what info.Write() puts out.
    VersionBlock& table = *info.StringTables().at(0);
    ASSERT_EQ(table.Children.size(), 3u);
    EXPECT_EQ(StringValue(table.Children[0]), u"abc");
    EXPECT_EQ(StringValue(table.Children[1]), u"xyz");
    EXPECT_EQ(StringValue(table.Children[2]), u"pqr");
    ASSERT_EQ(info.Root.Children.size(), 2u);
    // The block that is not modelled is held as raw bytes; this is what lets it be written back
    // unchanged.
    EXPECT_FALSE(info.Root.Children[1].Verbatim.empty());
    // A string set is written with its NUL counted; the others stay as they were.
    SetVersionString(table, u"UNCOUNTED", u"xyz!");
    Bytes written = info.Write();
    VersionInfo again = VersionInfo::Read(written.data(), written.size());
    const VersionBlock& set = again.StringTables().at(0)->Children[1];
    // The string was found by "UNCOUNTED" but keeps the key it was stored with.
    EXPECT_EQ(set.Key, u"Uncounted");
    // Four characters and the NUL; the untouched string further down still has its 3.
    EXPECT_EQ(set.ValueLength, 5);
    EXPECT_EQ(StringValue(set), u"xyz!");
    EXPECT_EQ(again.StringTables().at(0)->Children[2].ValueLength, 3);
    EXPECT_TRUE(again.Root.Children.at(1).Verbatim == info.Root.Children[1].Verbatim);
  }
}

struct MalformedCase {
  const char* what;
  std::function<void(Bytes&)> damage;
  const char* message;  // a part of the error's text
};

TEST(VersionInfo, MalformedBlocksAreRefusedWithPathAndOffset) {
  const Bytes good = HandMade(false);
  // The damage below is patched in at fixed offsets, so these check first that each block starts
  // where expected: a key begins 6 bytes into its block. A change to HandMade that moves a block
  // fails here and not in a confusing way later.
  ASSERT_EQ(pe_test::GetU16(good, 0x5C + 6), 'S');
  ASSERT_EQ(pe_test::GetU16(good, 0x98 + 6), 'C');
  ASSERT_EQ(pe_test::GetU16(good, 0xF8 + 6), 'Z');
  ASSERT_EQ(good.size(), 0x121u);
  // In each block offset 0 is wLength, 2 is wValueLength and 6 is the key. A wLength of 0x100 at
  // 0x5C would end at 0x15C, past the parent's 0x121; a wLength of 10 leaves 4 bytes of key, two
  // letters and no NUL; 9 characters need 18 bytes where "Counted" has 8. A zero wLength has to be
  // refused as well, since a reader stepping by it would not advance.
  const MalformedCase cases[] = {
      {"cut short", [](Bytes& b) { b.pop_back(); },
       "the root block at offset 0x0: its wLength of 289 bytes runs past the resource's end at 0x120"},
      {"nothing", [](Bytes& b) { b.clear(); }, "version block wLength at offset 0x0"},
      {"root key", [](Bytes& b) { PutU16(b, 6, 'X'); }, "the root block's key is not VS_VERSION_INFO"},
      {"signature", [](Bytes& b) { PutU32(b, 40, 0x12345678); },
       "block \"VS_VERSION_INFO\" at offset 0x28: VS_FIXEDFILEINFO has the signature 0x12345678"},
      {"fixed size", [](Bytes& b) { PutU16(b, 2, 40); }, "its VS_FIXEDFILEINFO is 40 bytes, not 52"},
      {"child past parent", [](Bytes& b) { PutU16(b, 0x5C, 0x100); },
       "a block in \"VS_VERSION_INFO\" at offset 0x5C: its wLength of 256 bytes runs past its parent's end at 0x121"},
      {"unknown block past its parent", [](Bytes& b) { pe_test::PutU16(b, 0xF8, 0x30); }, "a block in \"VS_VERSION_INFO\" at offset 0xF8: its wLength of 48"},
      {"key without NUL", [](Bytes& b) { PutU16(b, 0x98, 10); },
       "a block in \"VS_VERSION_INFO\\StringFileInfo\\040904B0\" at offset 0x98: its key has no terminating NUL"},
      {"string value past its block", [](Bytes& b) { PutU16(b, 0x98 + 2, 9); },
       "block \"VS_VERSION_INFO\\StringFileInfo\\040904B0\\Counted\" at offset 0x98: its value of 9 characters runs"},
      {"a zero wLength child", [](Bytes& b) { PutU16(b, 0x80, 0); }, "its key has no terminating NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its own copy, so one fault cannot hide another.
    Bytes bad = good;
    c.damage(bad);
    try {
      VersionInfo::Read(bad.data(), bad.size());
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(VersionInfo, TranslationMustBeWholeDwordsWithinItsBlock) {
  // One translation, language 0x0409 and code page 0x04B0 in little-endian order.
  Bytes translation = Block(u"Translation", 0, 4, {0x09, 0x04, 0xB0, 0x04}, {});
  // 3 is not a multiple of 4; 8 is, but only 4 bytes follow the key.
  for (uint16_t length : {3, 8}) {
    Bytes bad = translation;
    PutU16(bad, 2, length);
    Bytes root = Block(u"VS_VERSION_INFO", 0, 52, FixedBytes(), {Block(u"VarFileInfo", 1, 0, {}, {bad})});
    EXPECT_THROW(VersionInfo::Read(root.data(), root.size()), EPEException) << length;
  }
}

TEST(VersionInfo, EveryPrefixOfAResourceIsRefusedCleanly) {
  Bytes good = HandMade(true);
  // The root's wLength covers all of the good bytes, so it runs past the end of every shorter
  // copy; below 2 bytes not even that length can be read.
  for (std::size_t size = 0; size < good.size(); ++size) {
    Bytes cut(good.begin(), good.begin() + size);
    EXPECT_THROW(VersionInfo::Read(cut.data(), cut.size()), EPEException) << size;
  }
}

TEST(VersionInfo, ABlockBeyondWhatWLengthCountsIsNotWritten) {
  Bytes original = HandMade(false);
  VersionInfo info = VersionInfo::Read(original.data(), original.size());
  // 33000 characters are 66000 bytes, more than the 65535 a 16-bit wLength can hold. Writing has
  // to fail, because a wrapped length would give a block that reads back as something else. The
  // error names the string itself, the innermost block that is too big.
  SetVersionString(*info.StringTables()[0], u"Long", std::u16string(33000, u'x'));
  try {
    info.Write();
    ADD_FAILURE() << "written";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("Long\" would be"), std::string::npos) << e.what();
  }
}

TEST(VersionInfo, VersionNumbersAsTyped) {
  struct NumberCase {
    const char* typed;
    const char* parsed;  // null: refused
  };
  // One to four decimal parts, each from 0 to 65535, with missing ones taken as zero. Empty parts
  // and signs are refused, which a plain number conversion such as strtol would let through for
  // "1.+2".
  const NumberCase cases[] = {{"1.2.3.4", "1.2.3.4"}, {"2", "2.0.0.0"},     {"2.5", "2.5.0.0"},
                              {"65535.0.1", "65535.0.1.0"}, {"1.2.3.4.5", nullptr}, {"65536", nullptr},
                              {"1..2", nullptr},       {"", nullptr},         {"1.2.", nullptr},
                              {"a.b", nullptr},        {"-1", nullptr},       {"1.+2", nullptr}};
  for (const auto& c : cases) {
    VersionNumber number;
    bool parsed = ParseVersionNumber(c.typed, number);
    EXPECT_EQ(parsed, c.parsed != nullptr) << c.typed;
    // c.parsed may be null when the parse wrongly succeeds; that is already reported above, and
    // comparing a string with null must be avoided.
    if (parsed && c.parsed) {
      EXPECT_EQ(number.Text(), c.parsed) << c.typed;
    }
  }
}

// Every version resource and string table of Wine's own DLLs comes back byte for byte.
TEST(VersionInfo, WineCorpusComesBackByteForByte) {
  int versions = 0, stringBlocks = 0;
  for (const char* folder : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      TPEModuleOptions options;
      // The x86_64 folder holds PE32+ images, which are read only with this option on.
      options.AcceptPE32Plus = true;
      TPEResourceModule module(options);
      // The try covers only the loading of the image. An exception from reading a version resource
      // or string block below is not swallowed and fails the test.
      try {
        module.ReadFromFile(file.path().string());
      } catch (const Exception&) {
        continue;  // not an image this reader takes
      }
      for (const auto& entry : module.Entries) {
        Bytes original = writer_test::EntryBytes(*entry);
        if (entry->TypeText == kVersionType) {
          EXPECT_EQ(VersionInfo::Read(original.data(), original.size()).Write(), original) << file.path();
          ++versions;
        } else if (entry->TypeText == kStringType) {
          EXPECT_EQ(StringBlock::Read(original.data(), original.size()).Write(), original) << file.path();
          ++stringBlocks;
        }
      }
    }
  }
  // With no Wine DLLs installed nothing was compared, so the test reports a skip and not a pass.
  if (versions == 0) GTEST_SKIP() << "no Wine corpus";
  std::printf("%d version resources, %d string table entries\n", versions, stringBlocks);
}

}  // namespace
