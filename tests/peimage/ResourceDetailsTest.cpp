/*
 * Checks how resource entries are made, looked up, ordered and kept in a module's list. Entry
 * builds loose entries through CreateEntry, Fill moves them into a TPEResourceModule, and the
 * tests then ask the module for positions, pointers and Modified marks. A unique_ptr carries
 * ownership into the list and back out of DeleteEntry, while EntryAt and LookupEntry give raw
 * pointers. Entry classes come from EntryClassRegistry, which is shared state, so the test that
 * adds to it empties it again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "peimage/unitPEFile.h"

namespace {

// Passes type, name and language on in the reverse order, as CreateEntry expects them. The size is
// the string's length, so content may hold zero bytes.
std::unique_ptr<TResourceDetails> Entry(const std::string& type, const std::string& name, int32_t language,
                                        const std::string& bytes = "") {
  return CreateEntry(nullptr, language, name, type, static_cast<int32_t>(bytes.size()), bytes.data());
}

void Fill(TPEResourceModule& module, std::vector<std::unique_ptr<TResourceDetails>> entries) {
  for (auto& e : entries) module.Entries.push_back(std::move(e));
}

// Rewinds first because a new entry stands at the end of its data. The read moves the position, so
// check the position before calling this.
std::string Content(TResourceDetails& entry) {
  std::string bytes(entry.DataStream->GetSize(), '\0');
  entry.DataStream->SetPosition(0);
  entry.DataStream->ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

TEST(ResourceDetails, CreateFromBytesCopiesAndLeavesThePositionAtTheEnd) {
  std::string bytes = "payload";
  auto entry = Entry("10", "TRAMEVO.DLL", 1046, bytes);
  bytes[0] = 'X';
  EXPECT_EQ(entry->TypeText, "10");
  EXPECT_EQ(entry->NameText, "TRAMEVO.DLL");
  EXPECT_EQ(entry->Language, 1046);
  EXPECT_EQ(entry->DataStream->GetPosition(), 7u);
  EXPECT_EQ(Content(*entry), "payload");
  EXPECT_FALSE(entry->Modified);
  EXPECT_EQ(entry->CodePage, 0u);
  EXPECT_EQ(entry->DirectoryVersion, 0u);
}

struct LookupCase {
  const char* what;
  std::vector<std::pair<const char*, int32_t>> stored;  // (name, language), type "10"
  const char* type;
  const char* name;
  int32_t language;
  int found;  // position in `stored`, -1 for none
};

// 1046 is 0x416 and 2070 is 0x816: they share the primary language 0x16, yet neither stands in for
// the other. The two rows storing 0 and 1046 in either order show that an exact match beats a
// neutral one found earlier in the list.
const LookupCase kLookupCases[] = {
    {"exact keys", {{"TRAMEVO.DLL", 1046}}, "10", "TRAMEVO.DLL", 1046, 0},
    {"case matters", {{"TRAMEVO.DLL", 1046}}, "10", "tramevo.dll", 1046, -1},
    {"a numeric key matches only its decimal text", {{"TRAMEVO.DLL", 1046}}, "010", "TRAMEVO.DLL", 1046, -1},
    {"nothing trimmed", {{"TRAMEVO.DLL", 1046}}, "10", "TRAMEVO.DLL ", 1046, -1},
    {"language 0 is the fallback", {{"TRAMEVO.DLL", 0}}, "10", "TRAMEVO.DLL", 1046, 0},
    {"another sub-language does not match", {{"TRAMEVO.DLL", 2070}}, "10", "TRAMEVO.DLL", 1046, -1},
    {"exact language before neutral", {{"TRAMEVO.DLL", 0}, {"TRAMEVO.DLL", 1046}}, "10", "TRAMEVO.DLL", 1046, 1},
    {"exact language before neutral, reversed", {{"TRAMEVO.DLL", 1046}, {"TRAMEVO.DLL", 0}}, "10", "TRAMEVO.DLL",
     1046, 0},
    {"the lower position wins", {{"A", 7}, {"TRAMEVO.DLL", 7}, {"TRAMEVO.DLL", 7}}, "10", "TRAMEVO.DLL", 7, 1},
    {"empty module", {}, "10", "TRAMEVO.DLL", 1046, -1},
};

TEST(ResourceModule, LookupEntryPasses) {
  for (const auto& c : kLookupCases) {
    std::vector<std::unique_ptr<TResourceDetails>> entries;
    for (auto& [name, language] : c.stored) entries.push_back(Entry("10", name, language));
    TPEResourceModule module;
    Fill(module, std::move(entries));
    TResourceDetails* found = module.LookupEntry(c.type, c.name, c.language);
    // Comparing addresses tells the two identical entries at positions 1 and 2 apart, which their
    // keys could not.
    TResourceDetails* expected = c.found < 0 ? nullptr : module.EntryAt(c.found);
    EXPECT_EQ(found, expected) << c.what;
  }
}

TEST(ResourceModule, NumericValueOf) {
  // Empty text or a non-digit gives -1. Larger values wrap to 32 bits: 2147483648 becomes
  // INT32_MIN and 4294967296 becomes 0. Since 4294967295 also wraps to -1, that result alone does
  // not prove the text was no number.
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 0},   {"", -1},         {"10", 10},          {"1A", -1}, {"-1", -1}, {"007", 7},
      {"4094", 4094}, {"2147483647", 2147483647}, {"2147483648", INT32_MIN}, {"4294967295", -1}, {"4294967296", 0},
  };
  for (auto& [text, value] : cases) EXPECT_EQ(NumericValueOf(text), value) << text;
}

TEST(ResourceModule, CompareEntriesOrder) {
  struct Case {
    const char *typeA, *nameA, *typeB, *nameB;
    int sign;
  };
  // In the last row a numeric reading of 2147483648 would sort it after the named ZZZ and give 1;
  // as a name it comes first, because '2' precedes 'Z'.
  const Case cases[] = {
      {"ABC", "1", "10", "1", -1},   // a named type before a numeric one
      {"2", "1", "10", "1", -1},     // numeric by value, not by text
      {"10", "1", "ABC", "1", 1},
      {"abc", "X", "ABC", "Y", -1},  // types tie ignoring case, then the names decide
      {"abc", "Y", "ABC", "X", 1},
      {"10", "B", "10", "a", 1},     // named keys compare ignoring case
      {"10", "5", "10", "5", 0},
      {"10", "2147483648", "10", "ZZZ", -1},  // beyond 2^31 - 1 a digit string compares as a name
  };
  for (const auto& c : cases) {
    auto a = Entry(c.typeA, c.nameA, 0);
    auto b = Entry(c.typeB, c.nameB, 0);
    int32_t result = TResourceModule::CompareEntries(*a, *b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.typeA << "/" << c.nameA << " vs " << c.typeB << "/" << c.nameB;
  }
  // The language takes no part.
  EXPECT_EQ(TResourceModule::CompareEntries(*Entry("10", "A", 0), *Entry("10", "A", 1046)), 0);
}

TEST(ResourceModule, CreateEmptyWithAndWithoutModule) {
  auto loose = TResourceDetailsClass::Plain().CreateEmpty(1046, "NAME");
  EXPECT_EQ(loose->TypeText, "0");
  EXPECT_EQ(loose->NameText, "NAME");
  EXPECT_EQ(loose->Language, 1046);
  EXPECT_EQ(loose->Module, nullptr);
  ASSERT_NE(loose->DataStream, nullptr);
  EXPECT_EQ(loose->DataStream->GetSize(), 0u);
  EXPECT_FALSE(loose->Modified);

  TPEResourceModule module;
  // This overload puts the entry into the module's list and returns a plain pointer to it. The
  // module's Modified mark stays false, so a caller cannot learn of the addition from it.
  TResourceDetails* added = TResourceDetailsClass::Plain().CreateEmpty(module, 0, "X");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(module.EntryCount(), 1);
  EXPECT_EQ(module.EntryAt(0), added);
  EXPECT_EQ(added->Module, &module);
  EXPECT_FALSE(module.Modified);
}

TEST(ResourceDetails, ReplaceContentTakesWhatRemainsOfTheStream) {
  auto entry = Entry("10", "A", 0, "old bytes");
  MemoryStream source;
  std::string hundred(100, '\0');
  // Each byte equals its own offset, so a copy begun at the wrong place shows. From position 40
  // the entry takes the 60 bytes 40 to 99, and nothing of its old content remains.
  for (int i = 0; i < 100; ++i) hundred[i] = static_cast<char>(i);
  source.WriteBytes(hundred.data(), 100);
  source.SetPosition(40);
  entry->ReplaceContent(source);
  EXPECT_EQ(Content(*entry), hundred.substr(40));
  EXPECT_FALSE(entry->Modified);
}

// A module that keeps a plain list but does not stream.
class ListOnlyModule : public TResourceModule {
public:
  int32_t EntryCount() const override { return 0; }
  TResourceDetails* EntryAt(int32_t) const override { return nullptr; }
  int32_t IndexOfEntry(const TResourceDetails*) const override { return -1; }
};

TEST(ResourceModule, BaseRefusesStreaming) {
  ListOnlyModule module;
  MemoryStream stream;
  // The unary plus turns both lambdas into function pointers of one type; without it their types
  // differ and the braced list cannot be deduced.
  for (auto call : {+[](ListOnlyModule& m, MemoryStream& s) { m.ReadFromStream(s); },
                    +[](ListOnlyModule& m, MemoryStream& s) { m.WriteToStream(s); }}) {
    try {
      call(module, stream);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Module doesn't support streaming");
      EXPECT_EQ(e.Code, 34);
    }
  }
  EXPECT_THROW(module.ReadFromFile("/nonexistent/file"), Exception);

  // A refused write leaves the marks as they were.
  module.Modified = true;
  std::string path = ::testing::TempDir() + "resource_module_write_test.bin";
  EXPECT_THROW(module.WriteToFile(path), Exception);
  // The mark was set before the write because a mark already false could not show a failed write
  // clearing it.
  EXPECT_TRUE(module.Modified);
  std::remove(path.c_str());

  // A module without a list of its own takes no new entry.
  EXPECT_EQ(TResourceDetailsClass::Plain().CreateEmpty(module, 0, "X"), nullptr);
}

TEST(ResourceModule, DeleteEntryAndClearModified) {
  std::vector<std::unique_ptr<TResourceDetails>> entries;
  entries.push_back(Entry("10", "A", 0));
  entries.push_back(Entry("10", "B", 0));
  entries.push_back(Entry("10", "C", 0));
  TPEResourceModule module;
  Fill(module, std::move(entries));
  TResourceDetails* first = module.EntryAt(0);
  module.EntryAt(2)->SetNameText("D");
  EXPECT_TRUE(module.EntryAt(2)->Modified);

  auto taken = module.DeleteEntry(0);
  EXPECT_EQ(taken.get(), first);  // out of the list, alive, now the caller's
  EXPECT_EQ(module.EntryCount(), 2);
  EXPECT_EQ(module.EntryAt(0)->NameText, "B");
  EXPECT_TRUE(module.Modified);
  EXPECT_EQ(module.IndexOfEntry(first), -1);

  module.ClearModified();
  EXPECT_FALSE(module.Modified);
  // The renamed entry, now at position 1, carried a mark of its own, so this loop shows that
  // ClearModified reaches the entries as well as the module.
  for (int i = 0; i < module.EntryCount(); ++i) EXPECT_FALSE(module.EntryAt(i)->Modified);

  // An index with no entry changes nothing.
  EXPECT_EQ(module.DeleteEntry(5), nullptr);
  EXPECT_EQ(module.DeleteEntry(-1), nullptr);
  EXPECT_FALSE(module.Modified);
  EXPECT_EQ(module.EntryCount(), 2);
}

TEST(ResourceModule, ListOperations) {
  TPEResourceModule module;
  EXPECT_EQ(module.AddEntry(Entry("10", "B", 0)), 0);
  EXPECT_EQ(module.AddEntry(Entry("10", "D", 0)), 1);
  module.InsertEntry(0, Entry("10", "A", 0));
  module.InsertEntry(2, Entry("10", "C", 0));
  // An index equal to the count is allowed and appends. The list goes from BD through ABD and ABCD
  // to ABCDE.
  module.InsertEntry(4, Entry("10", "E", 0));
  std::string order;
  for (int i = 0; i < module.EntryCount(); ++i) order += module.EntryAt(i)->NameText;
  EXPECT_EQ(order, "ABCDE");
  // With five entries, positions 0 to 5 are valid for inserting, so 6 and -1 throw. EntryAt
  // answers a bad index with null instead.
  EXPECT_THROW(module.InsertEntry(6, Entry("10", "F", 0)), ERangeError);
  EXPECT_THROW(module.InsertEntry(-1, Entry("10", "F", 0)), ERangeError);
  EXPECT_EQ(module.EntryAt(-1), nullptr);
  EXPECT_EQ(module.EntryAt(5), nullptr);
  auto other = Entry("10", "A", 0);  // equal keys, another entry
  EXPECT_EQ(module.IndexOfEntry(other.get()), -1);
  EXPECT_EQ(module.IndexOfEntry(module.EntryAt(3)), 3);
}

// A specialised class for the factory: takes RT_RCDATA entries named "ZLIB" and any content that
// starts with "MAGIC"; raises on content "THROW".
class SpecialClass : public TResourceDetailsClass {
public:
  bool AcceptsRcData(const std::string& name, int32_t, const void*) const override { return name == "ZLIB"; }
  bool AcceptsContent(int32_t size, const void* bytes) const override {
    if (size == 5 && std::memcmp(bytes, "THROW", 5) == 0) throw Exception("refused");
    // The length is tested before memcmp so that content shorter than five bytes, such as "x", is
    // not read past its end.
    return size >= 5 && std::memcmp(bytes, "MAGIC", 5) == 0;
  }
  std::string DefaultTypeText() const override { return "10"; }
};

TEST(ResourceModule, CreateEntryConsultsTheRegistry) {
  SpecialClass special;
  EntryClassRegistry().push_back(&special);
  struct Case {
    const char *type, *name, *bytes;
    bool special;
  };
  const Case cases[] = {
      {"10", "ZLIB", "x", true},       // RT_RCDATA accepted by AcceptsRcData
      {"10", "OTHER", "x", false},     // RT_RCDATA refused
      {"ICON", "OTHER", "MAGICx", true},  // by content
      {"3", "OTHER", "THROW", false},  // a raising query ends the step, no entry from it
  };
  for (const auto& c : cases) {
    // The THROW row expects an entry too: the exception stays inside CreateEntry, and the content
    // ends up in an entry of another class.
    auto entry = CreateEntry(nullptr, 0, c.name, c.type, static_cast<int32_t>(std::strlen(c.bytes)), c.bytes);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(&entry->Class() == &special, c.special) << c.type << "/" << c.name;
    EXPECT_EQ(Content(*entry), c.bytes);
  }
  // The registry holds the address of a local object, so it must be emptied before this function
  // returns. After that the same type and name give the plain class.
  EntryClassRegistry().clear();
  EXPECT_EQ(&Entry("10", "ZLIB", 0)->Class(), &TResourceDetailsClass::Plain());
}

}  // namespace
