// The .res reader and writer, and a module's resources to and from .res entries.
#include <gtest/gtest.h>

#include <map>

#include "peimage/IconGroup.h"
#include "peimage/ResFile.h"
#include "peimage/ResFileModule.h"
#include "peimage/ResourceEdit.h"
#include "tests/peimage-writer/WriterSupport.h"

namespace {

using pe_test::Bytes;
using pe_test::PatternBytes;

// The entry only points at the bytes of data, so data must outlive it; a temporary passed here
// would leave it dangling.
ResFileEntry Entry(ResFileKey type, ResFileKey name, uint16_t language, const Bytes& data) {
  ResFileEntry entry;
  entry.Type = std::move(type);
  entry.Name = std::move(name);
  entry.Language = language;
  // Reads entry.Type, not type, which has been moved from by now.
  entry.MemoryFlags = DefaultMemoryFlags(entry.Type);
  entry.Data = data.data();
  entry.Size = static_cast<uint32_t>(data.size());
  return entry;
}

Bytes Data(const ResFileEntry& entry) { return Bytes(entry.Data, entry.Data + entry.Size); }

// "accepted" contains none of the expected messages, so a malformed file that is read without
// complaint fails its case.
std::string Message(const Bytes& file) {
  try {
    ReadResFile(file.data(), file.size());
  } catch (const EPEException& e) {
    return e.what();
  }
  return "accepted";
}

// The header takes 36 bytes: 8 for the two sizes, 4 for the numeric TYPE, 8 for "AB" with its NUL
// and padding, and 16 for the fixed fields. DataSize stays 3 although 4 bytes are stored, and
// HeaderSize does count the padding after the name. Language 1046 is 0x0416, stored low byte
// first.
TEST(ResFile, WritesTheEmptyEntryThenHeaderAndDataOnDwordBoundaries) {
  Bytes data = {1, 2, 3};
  ResFileEntry entry = Entry(ResFileKey::Id(10), ResFileKey::Named(u"AB"), 1046, data);
  entry.DataVersion = 0x11;
  entry.Version = 0x22;
  entry.Characteristics = 0x33;
  Bytes expected = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  expected.resize(32, 0);
  Bytes header = {3, 0, 0, 0, 36, 0, 0, 0,                     // DataSize, HeaderSize
                  0xFF, 0xFF, 10, 0,                           // TYPE: RT_RCDATA
                  'A', 0, 'B', 0, 0, 0, 0, 0,                  // NAME, NUL, padding to a DWORD
                  0x11, 0, 0, 0, 0x30, 0x10, 0x16, 0x04,       // DataVersion, MemoryFlags, LanguageId
                  0x22, 0, 0, 0, 0x33, 0, 0, 0,                // Version, Characteristics
                  1, 2, 3, 0};                                 // data padded to a DWORD
  expected.insert(expected.end(), header.begin(), header.end());
  EXPECT_EQ(WriteResFile({entry}), expected);
}

TEST(ResFile, ReadsBackWhatItWrites) {
  // Lengths 0, 1, 5 and 70001 are chosen for the padding and for sizes beyond 16 bits: none but
  // the empty one is a multiple of 4, so the entry after each is found only if the padding is
  // counted.
  Bytes empty, one = PatternBytes(1, 3), five = PatternBytes(5, 4), big = PatternBytes(70001, 5);
  // Covers the edges of the keys: the largest identifier, an empty name, a name outside the BMP
  // that takes two units, and "T", which with its NUL fills a DWORD and needs no padding.
  std::vector<ResFileEntry> entries = {
      Entry(ResFileKey::Id(3), ResFileKey::Id(1), 1033, five),
      Entry(ResFileKey::Named(u"MYTYPE"), ResFileKey::Named(u"\u00C4\u00D6\u00DC"), 0, one),
      Entry(ResFileKey::Named(u"T"), ResFileKey::Named(u"NAME1"), 0xFFFF, empty),
      Entry(ResFileKey::Id(0xFFFF), ResFileKey::Named(u"\U0001F600"), 7, big),
      Entry(ResFileKey::Id(16), ResFileKey::Named(u""), 1031, one),
  };
  // Values other than the defaults, so that a field dropped by the writer or the reader shows up.
  entries[1].Version = 7;
  entries[1].Characteristics = 9;
  entries[2].MemoryFlags = 0x1040;
  Bytes file = WriteResFile(entries);
  // An entry holds a pointer and a size rather than bytes of its own, so file stays alive until
  // the comparisons are done.
  std::vector<ResFileEntry> read = ReadResFile(file.data(), file.size());
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].Type, entries[i].Type);
    EXPECT_EQ(read[i].Name, entries[i].Name);
    EXPECT_EQ(read[i].Language, entries[i].Language);
    EXPECT_EQ(read[i].MemoryFlags, entries[i].MemoryFlags);
    EXPECT_EQ(read[i].Version, entries[i].Version);
    EXPECT_EQ(read[i].Characteristics, entries[i].Characteristics);
    EXPECT_EQ(Data(read[i]), Data(entries[i]));
    EXPECT_EQ(read[i].Offset % 4, 0u);
  }
  // An empty list still writes the 32-byte empty entry, and the reader does not report that one as
  // a resource.
  EXPECT_TRUE(ReadResFile(WriteResFile({}).data(), 32).empty());
}

TEST(ResFile, TheLastEntryMayLackItsPadding) {
  Bytes data = {1, 2, 3};
  Bytes file = WriteResFile({Entry(ResFileKey::Id(10), ResFileKey::Id(1), 0, data)});
  // Three data bytes are followed by one byte of padding; this removes just that byte, so the data
  // itself is complete.
  file.pop_back();
  auto read = ReadResFile(file.data(), file.size());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(Data(read[0]), data);
}

// A file of one RCDATA entry named "AB" (header at 0x20, 36 bytes; 3 data bytes), broken one way each.
struct MalformedCase {
  const char* what;
  // Works on a fresh copy of the good file, at fixed offsets into its layout.
  std::function<void(Bytes&)> damage;
  // Only a part of the whole message, searched for within it.
  const char* message;
};

// In the good file DataSize is at 0x20, HeaderSize at 0x24, TYPE at 0x28, NAME at 0x2C, the data
// at 0x44 and the end at 0x48. A DataSize of 5 thus reaches 0x49, one byte too far. The sizes near
// 4 GiB would wrap in 32 bits, 0x44 + 0xFFFFFFFF to 0x43, and pass a careless range check. No
// header is shorter than 32 bytes: 8 for the sizes, 4 each for two numeric keys and 16 fixed.
const MalformedCase kMalformed[] = {
    {"empty file", [](Bytes& f) { f.clear(); }, "does not start with the empty entry"},
    {"16-bit .res", [](Bytes& f) { f[4] = 0x10; }, "does not start with the empty entry"},
    {"first entry has data", [](Bytes& f) { f[0] = 1; }, "does not start with the empty entry"},
    {"header cut short", [](Bytes& f) { f.resize(0x20 + 6); }, "entry header at offset 0x20 (0x8 bytes) lies beyond"},
    {"header past the end", [](Bytes& f) { f.resize(0x20 + 20); }, "entry header at offset 0x20 (0x24 bytes) lies beyond"},
    {"data past the end", [](Bytes& f) { f[0x20] = 5; }, "resource data at offset 0x44 (0x5 bytes) lies beyond the end of the .res file (0x48 bytes)"},
    {"data size near 4 GiB", [](Bytes& f) { pe_test::PutU32(f, 0x20, 0xFFFFFFFF); }, "resource data at offset 0x44 (0xFFFFFFFF bytes)"},
    {"header size too small", [](Bytes& f) { f[0x24] = 28; }, "HeaderSize 0x1C is smaller than any header at offset 0x20"},
    {"header size too large", [](Bytes& f) { f[0x24] = 40; }, "HeaderSize 0x28 does not match the header's fields (0x24 bytes) at offset 0x20"},
    {"header size smaller than the fields", [](Bytes& f) { f[0x24] = 32; }, "HeaderSize 0x20 does not match the header's fields (0x24 bytes) at offset 0x20"},
    {"header size past 4 GiB", [](Bytes& f) { pe_test::PutU32(f, 0x24, 0xFFFFFFF0); }, "entry header at offset 0x20 (0xFFFFFFF0 bytes)"},
    {"unterminated name", [](Bytes& f) { for (size_t i = 0x2C; i < 0x44; ++i) f[i] = 'C'; }, "unterminated NAME at offset 0x2C"},
    {"unterminated type", [](Bytes& f) { for (size_t i = 0x28; i < 0x44; ++i) f[i] = 'X'; }, "unterminated TYPE at offset 0x28"},
    {"no room for the name",
     [](Bytes& f) { for (size_t i = 0x28; i < 0x42; ++i) f[i] = i % 2 ? 0 : 'X'; f[0x42] = f[0x43] = 0; },
     "the header ends inside its NAME at offset 0x44"},
    {"trailing bytes", [](Bytes& f) { f.resize(f.size() + 4, 0); }, "entry header at offset 0x48 (0x8 bytes)"},
};

TEST(ResFile, RefusesMalformedFilesNamingTheOffset) {
  Bytes data = {1, 2, 3};
  const Bytes good = WriteResFile({Entry(ResFileKey::Id(10), ResFileKey::Named(u"AB"), 0, data)});
  // The damage functions write at fixed offsets, so a change in the layout has to stop the test
  // here.
  ASSERT_EQ(good.size(), 0x48u);
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    c.damage(file);
    EXPECT_NE(Message(file).find(c.message), std::string::npos) << Message(file);
  }
}

TEST(ResFile, RefusesToWriteTextKeysItCannotHold) {
  Bytes data;
  // A NUL inside would end the key early, so "A\0B" would read back as "A". A leading 0xFFFF marks
  // a numeric key, so the second text would read back as identifier 0x41. Both are refused as a
  // type and as a name.
  for (std::u16string text : {std::u16string(u"A\0B", 3), std::u16string(u"\uFFFFA")}) {
    EXPECT_THROW(WriteResFile({Entry(ResFileKey::Id(10), ResFileKey::Named(text), 0, data)}), EPEException);
    EXPECT_THROW(WriteResFile({Entry(ResFileKey::Named(text), ResFileKey::Id(1), 0, data)}), EPEException);
  }
}

// The flags windres writes when it compiles a script, per type.
TEST(ResFile, MemoryFlagsAreWindres) {
  const std::pair<uint16_t, uint16_t> kFlags[] = {{1, 0x1010},  {2, 0x1030},  {3, 0x1010},  {4, 0x1030},
                                                  {6, 0x1030},  {7, 0x1010},  {8, 0x1010},  {10, 0x1030},
                                                  {12, 0x1010}, {14, 0x1010}, {16, 0x0000}, {24, 0x1030},
                                                  {240, 0x1030}};
  for (auto [type, flags] : kFlags) EXPECT_EQ(DefaultMemoryFlags(ResFileKey::Id(type)), flags) << type;
  // A type given by text gets the same flags as RCDATA, type 10.
  EXPECT_EQ(DefaultMemoryFlags(ResFileKey::Named(u"MYTYPE")), 0x1030);
}

TPEModuleOptions Utf8Names() {
  TPEModuleOptions options;
  options.NamesAsUtf8 = true;
  return options;
}

TEST(ResFileModule, KeysBecomeTheModuleTexts) {
  TPEModuleOptions options = Utf8Names();
  Bytes data;
  // With NamesAsUtf8 set, the UTF-16 name becomes UTF-8 bytes in the module, while a numeric key
  // stays a number: each of the three umlauts turns into two bytes.
  auto keys = ModuleKeysOf(options, Entry(ResFileKey::Id(10), ResFileKey::Named(u"\u00C4\u00D6\u00DC"), 1046, data));
  EXPECT_EQ(keys.Type, ResourceKey::Id(10));
  EXPECT_EQ(keys.Name, ResourceKey::Name("\xC3\x84\xC3\x96\xC3\x9C"));
  EXPECT_EQ(keys.Language, 1046);
  EXPECT_EQ(ModuleKeysOf(options, Entry(ResFileKey::Named(u"\U0001F600"), ResFileKey::Named(u"007"), 0, data)).Type,
            ResourceKey::Name("\xF0\x9F\x98\x80"));
  // A text name that reads as a number stays a text name.
  EXPECT_EQ(ModuleKeysOf(options, Entry(ResFileKey::Id(10), ResFileKey::Named(u"123"), 0, data)).Name,
            ResourceKey::Name("123"));
}

TEST(ResFileModule, RefusesKeysTheModuleCannotHoldExactly) {
  Bytes data;
  // Windows-1252 holds no Cyrillic.
  ResFileEntry cyrillic = Entry(ResFileKey::Id(10), ResFileKey::Named(u"\u0416"), 0, data);
  // The entry is built by hand instead of read from a file, so the offset the message has to name
  // is set here.
  cyrillic.Offset = 0x40;
  try {
    ModuleKeysOf(TPEModuleOptions{}, cyrillic);
    // Reached only if nothing was thrown; without it an accepted key would let the test pass.
    FAIL();
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("of the .res entry at offset 0x40"), std::string::npos) << e.what();
  }
}

// Builds a whole image around the given resources and parses it, so the tests start from a module
// that came through the parser. Types and names are given as text here: "10" stands for an
// identifier, "CONFIG" for a name. Names are read as UTF-8, matching the keys the tests expect.
std::unique_ptr<TPEResourceModule> Module(std::vector<pe_test::ResourceSpec> resources) {
  pe_test::PeBuilder builder;
  builder.Section(".text", PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute);
  for (auto& r : resources) builder.Resource(r.type, r.name, r.language, r.bytes);
  Bytes image = builder.Build();
  auto module = std::make_unique<TPEResourceModule>(Utf8Names());
  module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
  return module;
}

// Compares by index, so the export has to keep the order of module->Entries, whatever order the
// parser gave them. The keys go back through ModuleKeysOf, which also shows that "007" stays a
// text and does not become 7.
TEST(ResFileModule, ExportsEveryEntryInTheModulesOrder) {
  auto module = Module({{"3", "1", 1033, PatternBytes(40)}, {"10", "CONFIG", 0, PatternBytes(3)},
                        {"MYTYPE", "007", 1046, PatternBytes(9)}});
  auto entries = ResFileEntriesOf(*module);
  ASSERT_EQ(entries.size(), module->Entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    auto keys = ModuleKeysOf(module->Options, entries[i]);
    EXPECT_EQ(keys.Type, TypeKeyOf(*module->Entries[i]));
    EXPECT_EQ(keys.Name, NameKeyOf(*module->Entries[i]));
    EXPECT_EQ(keys.Language, module->Entries[i]->Language);
    EXPECT_EQ(Data(entries[i]), writer_test::EntryBytes(*module->Entries[i]));
    EXPECT_EQ(entries[i].MemoryFlags, DefaultMemoryFlags(entries[i].Type));
  }
}

// A name written into the image comes back as the same UTF-16, an unpaired surrogate too.
TEST(ResFileModule, NamesGoThroughTheImageAsTheyCame) {
  Bytes data = PatternBytes(3);
  auto module = Module({{"10", "KEEP", 0, PatternBytes(5, 1)}});
  std::vector<ResFileEntry> entries = {
      Entry(ResFileKey::Named(u"DATEN"), ResFileKey::Named(u"\u0416\u0423\u041A"), 1033, data),
      Entry(ResFileKey::Id(10), ResFileKey::Named(std::u16string(u"A") + char16_t(0xD800)), 0, data),
      Entry(ResFileKey::Named(u"\U0001F600"), ResFileKey::Id(7), 0, data)};
  ImportResFile(*module, entries);
  Bytes image = writer_test::Write(*module);
  TPEResourceModule written(Utf8Names());
  written.ParseImage(image.data(), static_cast<int32_t>(image.size()));
  auto exported = ResFileEntriesOf(written);
  // The three imported entries and the KEEP that was there before.
  ASSERT_EQ(exported.size(), 4u);
  for (const ResFileEntry& entry : entries) {
    bool found = false;
    // Searched for by key, since the written image sorts its entries and the order of the import
    // is lost.
    for (const ResFileEntry& e : exported) found |= e.Type == entry.Type && e.Name == entry.Name && Data(e) == data;
    EXPECT_TRUE(found);
  }
}

TEST(ResFileModule, RefusesToExportWhatAResFileCannotHold) {
  // A .res key and its language have 16 bits each: 70000, 65536 and 0x10000 do not fit and must be
  // refused rather than cut, which would turn 65536 into 0. The last line shows that 65535 still
  // passes in all three places.
  EXPECT_THROW(ResFileEntriesOf(*Module({{"70000", "1", 0, PatternBytes(4)}})), EPEException);
  EXPECT_THROW(ResFileEntriesOf(*Module({{"10", "65536", 0, PatternBytes(4)}})), EPEException);
  EXPECT_THROW(ResFileEntriesOf(*Module({{"10", "1", 0x10000, PatternBytes(4)}})), EPEException);
  EXPECT_NO_THROW(ResFileEntriesOf(*Module({{"65535", "65535", 0xFFFF, PatternBytes(4)}})));
}

// SWAP exists already and takes the new bytes in its place. Icon 3/1 comes twice in one import, so
// a single entry remains with the bytes of c. Type 3 sorts before type 10 although it was added
// later, and KEEP goes through untouched.
TEST(ResFileModule, ImportAddsAndReplacesInLoaderOrderTheLastOneWinning) {
  auto module = Module({{"10", "KEEP", 0, PatternBytes(5, 1)}, {"10", "SWAP", 1046, PatternBytes(6, 2)}});
  Bytes a = PatternBytes(7, 3), b = PatternBytes(8, 4), c = PatternBytes(9, 5);
  ImportResFile(*module, {Entry(ResFileKey::Id(10), ResFileKey::Named(u"SWAP"), 1046, a),
                          Entry(ResFileKey::Id(3), ResFileKey::Id(1), 1033, b),
                          Entry(ResFileKey::Id(3), ResFileKey::Id(1), 1033, c)});
  auto keys = writer_test::Keys(*module);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].type + "/" + keys[0].name + "/" + std::to_string(keys[0].language), "3/1/1033");
  EXPECT_EQ(keys[0].bytes, c);
  EXPECT_EQ(keys[1].type + "/" + keys[1].name, "10/KEEP");
  EXPECT_EQ(keys[2].bytes, a);
}

TEST(ResFileModule, ARefusedImportChangesNothing) {
  auto module = Module({{"10", "KEEP", 0, PatternBytes(5, 1)}});
  auto before = writer_test::Keys(*module);
  Bytes a = PatternBytes(7, 3);
  // The first entry is valid and would replace KEEP; the second has the identifier 0 and is
  // refused. The entries therefore have to be checked before the first one is applied, or KEEP
  // would already hold the new bytes.
  EXPECT_THROW(ImportResFile(*module, {Entry(ResFileKey::Id(10), ResFileKey::Named(u"KEEP"), 0, a),
                                       Entry(ResFileKey::Id(10), ResFileKey::Id(0), 0, a)}),
               EPEException);
  EXPECT_EQ(writer_test::Keys(*module), before);
  EXPECT_FALSE(module->Modified);
}

TEST(ResFileModule, ImportGivesAnImageWithoutResourcesItsSection) {
  Bytes image = pe_test::PeBuilder().Section(".text", PatternBytes(0x200), SectionFlag::Code).Build();
  auto module = std::make_unique<TPEResourceModule>(Utf8Names());
  module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
  // Makes sure the image really starts without a resource section; otherwise the import would not
  // have to create one.
  ASSERT_EQ(module->ResourceSection(), nullptr);
  Bytes a = PatternBytes(7, 3);
  ImportResFile(*module, {Entry(ResFileKey::Named(u"T"), ResFileKey::Named(u"N"), 0, a)});
  // Written and parsed again, so the new section has to be valid in the file and not just in
  // memory.
  auto written = writer_test::Parse(writer_test::Write(*module));
  ASSERT_EQ(written->EntryCount(), 1);
  EXPECT_EQ(writer_test::EntryBytes(*written->Entries[0]), a);
}

// type/name/language -> bytes.
std::map<std::string, Bytes> Contents(const TPEResourceModule& module) {
  // Sorted by the text of the key, which puts pictures in numeric order only while their
  // identifiers have one digit, as in these tests.
  std::map<std::string, Bytes> contents;
  for (const auto& key : writer_test::Keys(module))
    contents[key.type + "/" + key.name + "/" + std::to_string(key.language)] = key.bytes;
  return contents;
}

// Builds a group record that names the given pictures in order. The last number of each
// description is 8, the length of the pictures these tests store.
Bytes Group(std::vector<uint16_t> ids, uint16_t recordType = kIconType) {
  std::vector<IconGroupEntry> entries;
  for (uint16_t id : ids) entries.push_back({{16, 16, 0, 0, 1, 32, 8}, id});
  return WriteIconGroup(entries, recordType);
}

// Image: group 1 -> pictures 1-3 and group 5 -> picture 3; the .res: group 2 (or 1) -> picture 1
// and picture 2, in a language of its own or the image's.
TEST(ResFileModule, ImportedGroupsKeepTheirOwnPicturesAndTheImagesKeepTheirs) {
  struct Case {
    const char* what;
    const char* pictureType;
    const char* groupType;
    // recordType tells icon records from cursor records, and language is that of the imported
    // entries; the image's own are all 1033.
    uint16_t recordType, language;
    // "1" replaces the image's group when the language matches, while "2" adds a group.
    const char* group;
    std::map<std::string, std::vector<uint16_t>> groups;  // group key -> identifiers after the import
    std::vector<std::string> pictures;                    // every picture key after the import
  };
  // Pictures 1, 2, 3 and 5 are taken, so the imported 1 and 2 become 4 and 6, and the group record
  // is rewritten to name them. The same numbers come out in another language, so a number used in
  // any language counts as taken. When group 1 is replaced, its pictures 1 and 2 belong to no
  // other group and are used again; 3 stays, because group 5 names it.
  const Case cases[] = {
      {"a new icon group", "3", "14", kIconType, 1033, "2",
       {{"14/1/1033", {1, 2, 3}}, {"14/5/1033", {3}}, {"14/2/1033", {4, 6}}},
       {"3/1/1033", "3/2/1033", "3/3/1033", "3/4/1033", "3/6/1033"}},
      {"a new icon group in another language", "3", "14", kIconType, 1046, "2",
       {{"14/1/1033", {1, 2, 3}}, {"14/5/1033", {3}}, {"14/2/1046", {4, 6}}},
       {"3/1/1033", "3/2/1033", "3/3/1033", "3/4/1046", "3/6/1046"}},
      {"a replaced icon group", "3", "14", kIconType, 1033, "1",
       {{"14/1/1033", {1, 2}}, {"14/5/1033", {3}}}, {"3/1/1033", "3/2/1033", "3/3/1033"}},
      {"a new cursor group", "1", "12", kCursorType, 1046, "2",
       {{"12/1/1033", {1, 2, 3}}, {"12/5/1033", {3}}, {"12/2/1046", {4, 6}}},
       {"1/1/1033", "1/2/1033", "1/3/1033", "1/4/1046", "1/6/1046"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string t = c.pictureType, g = c.groupType;
    auto module = Module({{t, "1", 1033, PatternBytes(8, 1)},
                          {t, "2", 1033, PatternBytes(8, 2)},
                          {t, "3", 1033, PatternBytes(8, 3)},
                          {t, "5", 1033, PatternBytes(8, 4)},  // named by no group: stays, and keeps 5 taken
                          {g, "1", 1033, Group({1, 2, 3}, c.recordType)},
                          {g, "5", 1033, Group({3}, c.recordType)}});
    Bytes first = PatternBytes(8, 7), second = PatternBytes(8, 8), record = Group({1, 2}, c.recordType);
    // The module side takes keys as text and the .res side takes 16-bit numbers, so the table's
    // texts are converted once here.
    const uint16_t pictureType = static_cast<uint16_t>(std::stoul(t)), groupType = static_cast<uint16_t>(std::stoul(g));
    const uint16_t group = static_cast<uint16_t>(std::stoul(c.group));
    std::vector<ResFileEntry> entries = {Entry(ResFileKey::Id(pictureType), ResFileKey::Id(1), c.language, first),
                                         Entry(ResFileKey::Id(pictureType), ResFileKey::Id(2), c.language, second),
                                         Entry(ResFileKey::Id(groupType), ResFileKey::Id(group), c.language, record)};
    ImportResFile(*module, entries);
    auto contents = Contents(*module);
    std::vector<std::string> pictures;
    for (const auto& [key, bytes] : contents) {
      // Picture 5 is left out here, as it is in the table, and is counted separately below.
      if (key.rfind(t + "/", 0) == 0 && key != t + "/5/1033") pictures.push_back(key);
      if (key.rfind(g + "/", 0) != 0) continue;
      // Stops at a group the table does not list, which at() below would otherwise answer with an
      // exception.
      ASSERT_TRUE(c.groups.count(key)) << key;
      std::vector<uint16_t> ids;
      for (const auto& named : ReadIconGroup(bytes.data(), bytes.size(), key, c.recordType)) ids.push_back(named.Id);
      EXPECT_EQ(ids, c.groups.at(key)) << key;
    }
    EXPECT_EQ(pictures, c.pictures);
    // The 1 is picture 5, the one that no group names. In the first case that makes 3 groups + 5
    // pictures + 1 = 9 entries, so nothing else was added or lost.
    EXPECT_EQ(contents.size(), c.groups.size() + c.pictures.size() + 1);
    // The imported group's pictures hold the .res's bytes; the image's the image's.
    const std::vector<uint16_t>& imported = c.groups.at(g + "/" + c.group + "/" + std::to_string(c.language));
    // The record lists its pictures in the order of the .res, so the first identifier leads to the
    // bytes that came in as picture 1, under whatever number they have now.
    EXPECT_EQ(contents[t + "/" + std::to_string(imported[0]) + "/" + std::to_string(c.language)], first);
    EXPECT_EQ(contents[t + "/" + std::to_string(imported[1]) + "/" + std::to_string(c.language)], second);
    EXPECT_EQ(contents[t + "/3/1033"], PatternBytes(8, 3));
    // Where group 1 itself is replaced, picture 1 rightly holds the imported bytes, so the check
    // applies only to an added group.
    if (std::string(c.group) != "1") {
      EXPECT_EQ(contents[t + "/1/1033"], PatternBytes(8, 1));
    }

    // Imported again, the .res leaves the module as it is.
    ImportResFile(*module, entries);
    // The second import has to recognise the pictures of its own group and use 4 and 6 again;
    // looking for free numbers once more would add 7 and 8.
    EXPECT_EQ(Contents(*module), contents);
  }
}

TEST(ResFileModule, AMalformedGroupRefusesTheImportNamingTheEntry) {
  auto module = Module({{"3", "1", 1033, PatternBytes(8, 1)}, {"14", "1", 1033, Group({1})}});
  // Compared at the end: the valid picture comes before the bad group in the import and would
  // replace 3/1, so equal keys show that nothing was applied before the refusal.
  auto before = writer_test::Keys(*module);
  Bytes picture = PatternBytes(8, 2), ico = Group({1});
  ico[2] = 2;  // a cursor group's header, stored as an icon group
  ResFileEntry group = Entry(ResFileKey::Id(14), ResFileKey::Id(2), 1033, ico);
  // Set by hand for the message, which names the group both by its key, 2/1033, and by its place
  // in the file.
  group.Offset = 0x60;
  try {
    ImportResFile(*module, {Entry(ResFileKey::Id(3), ResFileKey::Id(1), 1033, picture), group});
    FAIL();
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("icon group 2/1033 (the .res entry at offset 0x60) is not an icon group"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(writer_test::Keys(*module), before);
}

}  // namespace
