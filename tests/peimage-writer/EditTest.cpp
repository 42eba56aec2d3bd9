#include <gtest/gtest.h>

#include "WriterSupport.h"
#include "peimage/ResourceEdit.h"

namespace {

using namespace writer_test;

std::unique_ptr<TPEResourceModule> ModuleOf(const std::vector<std::tuple<std::string, std::string, int32_t>>& keys) {
  auto module = std::make_unique<TPEResourceModule>();
  for (const auto& [type, name, language] : keys) module->AddEntry(CreateEntry(module.get(), language, name, type, 1, "x"));
  return module;
}

std::vector<std::string> Order(const TPEResourceModule& module) {
  std::vector<std::string> order;
  for (const auto& e : module.Entries) order.push_back(e->TypeText + "/" + e->NameText + "/" + std::to_string(e->Language));
  return order;
}

TEST(LoaderOrder, NewEntriesGoWhereTheBinarySearchLooks) {
  struct Case {
    std::string type, name;
    int32_t language;
    int32_t position;
  };
  // Named types first, then identifiers ascending; within a type the same; languages ascending.
  const Case cases[] = {
      {"ABC", "X", 0, 0},          // a named type before "ICONS"
      {"ZZZ", "X", 0, 1},          // after ICONS, before the identifiers
      {"1", "X", 0, 1},            // the first identifier type
      {"11", "X", 0, 7},           // after type 10
      {"10", "AAA", 1046, 2},      // first name under 10
      {"10", "PELVARO.CFG", 0, 2}, // before the 1046 entry of the same name
      {"10", "PELVARO.CFG", 2000, 3},
      {"10", "QUIBRASEL.BMP", 1046, 3},
      {"10", "a", 1046, 4},        // lower-case sorts after upper-case in UTF-16
      {"10", "5", 1046, 4},        // identifier names after every named one
      {"10", "100", 1046, 6},
      {"ICONS", "A", 0, 0},        // before MAIN in an existing named type
  };
  for (const Case& c : cases) {
    auto module = ModuleOf({{"ICONS", "MAIN", 0},
                            {"3", "1", 1046},
                            {"10", "PELVARO.CFG", 1046},
                            {"10", "TRAMEVO.DLL", 1046},
                            {"10", "7", 0},
                            {"10", "12", 0},
                            {"10", "200", 0}});
    // "3" comes before "10": the module is in loader order already.
    EXPECT_EQ(LoaderOrderPosition(*module, ResourceKey::OfText(c.type), ResourceKey::OfText(c.name), c.language), c.position)
        << c.type << "/" << c.name << "/" << c.language;
  }
}

TEST(LoaderOrder, SetReplacesInPlaceAndInsertsInOrder) {
  auto module = ModuleOf({{"10", "B", 1046}, {"10", "D", 1046}});
  EXPECT_FALSE(SetResource(*module, "10", "D", 1046, reinterpret_cast<const uint8_t*>("new"), 3));
  EXPECT_EQ(EntryBytes(*module->Entries[1]), Bytes({'n', 'e', 'w'}));
  EXPECT_TRUE(SetResource(*module, "10", "C", 1046, reinterpret_cast<const uint8_t*>("c"), 1));
  EXPECT_TRUE(SetResource(*module, "10", "A", 1046, reinterpret_cast<const uint8_t*>("a"), 1));
  EXPECT_EQ(Order(*module), (std::vector<std::string>{"10/A/1046", "10/B/1046", "10/C/1046", "10/D/1046"}));
  EXPECT_TRUE(RemoveResource(*module, "10", "B", 1046));
  EXPECT_FALSE(RemoveResource(*module, "10", "B", 1046));
  EXPECT_FALSE(RemoveResource(*module, "10", "b", 1046));  // keys compare byte for byte
  EXPECT_EQ(module->EntryCount(), 3);
}

TEST(LoaderOrder, LowerCaseLettersAreFound) {
  struct Case {
    const char* text;
    bool lower;
  };
  const Case cases[] = {{"TRAMEVO.DLL", false}, {"tramevo.dll", true}, {"A1_B-2", false},
                        {"\xC7\xC3O", false},   {"\xE7", true},         {"STRA\xDF" "E", false}};
  for (const Case& c : cases) EXPECT_EQ(HasLowerCase(c.text), c.lower) << c.text;
}

TEST(LoaderOrder, Utf8NamesAreComparedAndCheckedAsTheirUtf16Form) {
  // UTF-16 order puts a character beyond the BMP (a surrogate pair) before U+FFFD; UTF-8 byte
  // order would put it after.
  EXPECT_LT(CompareDirectoryKeys("\xF0\x9F\x98\x80", "\xEF\xBF\xBD", true), 0);
  EXPECT_LT(CompareDirectoryKeys("Z", "\xC3\xA9", true), 0);
  EXPECT_GT(CompareDirectoryKeys("7", "\xC3\xA9", true), 0);  // identifiers after names
  EXPECT_EQ(CompareDirectoryKeys("\xC3\xA9", "\xC3\xA9", true), 0);

  struct Case {
    const char* text;
    bool lower;
  };
  const Case cases[] = {{"TRAMEVO.DLL", false}, {"tramevo.dll", true}, {"\xC3\x87\xC3\x83O", false},
                        {"\xC3\xA7", true},     {"STRA\xC3\x9F" "E", false},
                        {"\xD0\x9F\xD0\xA0\xD0\x98", false},  // ПРИ
                        {"\xD0\x9F\xD1\x80\xD0\xB8", true},   // При
                        {"\xE6\x97\xA5", false},                // 日: no case
                        {"\xC3\xBF", true}};                     // ÿ, whose capital lies beyond Latin-1
  for (const Case& c : cases) EXPECT_EQ(HasLowerCase(c.text, true), c.lower) << c.text;
}

}  // namespace
