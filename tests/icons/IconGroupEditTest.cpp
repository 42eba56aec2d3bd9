// Icon groups replaced and read in a module: which icons go, which identifiers the new ones take.
#include <gtest/gtest.h>

#include <map>

#include "IconPictures.h"
#include "peimage/IconFile.h"
#include "peimage/IconGroup.h"
#include "peimage/IconGroupEdit.h"

namespace {

using namespace icon_test;
using pe_test::PatternBytes;

// Only the identifier and the side matter to these tests; the other fields are filler.
IconGroupEntry Named(uint16_t id, uint8_t side = 16) { return {{side, side, 0, 0, 1, 32, 100}, id}; }

// Parses a built image with a code section added behind what the caller set up. The image buffer
// ends with this function, so the tests rely on the module not reading from it later.
std::unique_ptr<TPEResourceModule> Load(pe_test::PeBuilder builder) {
  Bytes image = builder.Section(".text", PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute).Build();
  auto module = std::make_unique<TPEResourceModule>();
  module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
  return module;
}

// type/name/language -> bytes of every entry.
std::map<std::string, Bytes> Contents(const TPEResourceModule& module) {
  // The bytes are copied, so a result taken before an edit can be compared with one taken after
  // it. The map sorts its keys as text and so tells nothing about the order of the entries.
  std::map<std::string, Bytes> contents;
  for (const auto& e : module.Entries) {
    const uint8_t* block = e->DataStream->MemoryBlock();
    contents[e->TypeText + "/" + e->NameText + "/" + std::to_string(e->Language)] =
        Bytes(block, block + e->DataStream->GetSize());
  }
  return contents;
}

// A missing key makes at() throw, which fails the test. The key also serves as the record's name
// in errors.
std::vector<IconGroupEntry> GroupAt(const std::map<std::string, Bytes>& contents, const std::string& key) {
  const Bytes& record = contents.at(key);
  return ReadIconGroup(record.data(), record.size(), key);
}

// Three pictures of different size, format and colour depth, so that a mix-up between them shows
// in the fields as well as in the bytes.
std::vector<IconPicture> ThreePictures() {
  Bytes ico = Ico({{Png(256, 256), 0, 0, 0, 1, 32}, {Dib(32, 32), 32, 32, 0, 1, 32}, {Dib(16, 16, 4), 16, 16, 16, 1, 4}});
  return ReadIconFile(ico.data(), ico.size(), "app.ico");
}

// Replacing goes by what the groups name: an old icon leaves only when no other group needs it,
// and the new ones take the lowest numbers neither stored nor named. Icon 9 belongs to no group
// but stays, since it was not one of MAIN's.
TEST(IconGroupEdit, RemovesTheOldIconsNoOtherGroupNamesAndNumbersTheNewOnesFromTheFreeIds) {
  auto module = Load(pe_test::PeBuilder()
                         .Resource("3", "1", 1033, PatternBytes(100, 1))
                         .Resource("3", "2", 1033, PatternBytes(100, 2))
                         .Resource("3", "3", 1033, PatternBytes(100, 3))
                         .Resource("3", "9", 1033, PatternBytes(100, 4))  // named by no group
                         .Resource("14", "MAIN", 1033, WriteIconGroup({Named(1), Named(2)}))
                         .Resource("14", "OTHER", 1033, WriteIconGroup({Named(2), Named(3), Named(5)}))
                         .Resource("10", "DATA", 1046, PatternBytes(30, 5)));
  auto before = Contents(*module);
  auto pictures = ThreePictures();
  IconGroupReplacement result = ReplaceIconGroup(*module, {"MAIN", 1033}, pictures);
  // The count is of icons, not of names in the old group: MAIN named two, but icon 2 is shared and
  // stays.
  EXPECT_EQ(result.RemovedIcons, 1u);
  EXPECT_TRUE(result.UnreadableOldGroup.empty());

  auto after = Contents(*module);
  // Icon 1 was MAIN's alone; 2 is OTHER's too; 5 is named by OTHER though missing.
  auto group = GroupAt(after, "14/MAIN/1033");
  ASSERT_EQ(group.size(), 3u);
  std::vector<uint16_t> ids = {group[0].Id, group[1].Id, group[2].Id};
  // Number 1 has just become free, 2 and 3 are stored, and 5 is passed over because a new icon
  // there would suddenly show up in OTHER. That leaves 1, 4 and 6.
  EXPECT_EQ(ids, (std::vector<uint16_t>{1, 4, 6}));
  for (size_t i = 0; i < 3; ++i) {
    // The new icons are stored in the group's language, in the order of the pictures.
    EXPECT_EQ(after.at("3/" + std::to_string(ids[i]) + "/1033"), pictures[i].Bytes) << i;
    EXPECT_EQ(+group[i].Fields.BytesInRes, pictures[i].Bytes.size());
    EXPECT_EQ(+group[i].Fields.Width, pictures[i].Fields.Width);
    EXPECT_EQ(+group[i].Fields.ColorCount, pictures[i].Fields.ColorCount);
    EXPECT_EQ(+group[i].Fields.BitCount, pictures[i].Fields.BitCount);
  }
  for (const char* kept : {"3/2/1033", "3/3/1033", "3/9/1033", "14/OTHER/1033", "10/DATA/1046"})
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
  // Seven entries become nine; MAIN itself is replaced under the same key and does not change the
  // count.
  EXPECT_EQ(after.size(), before.size() - 1 + 3);  // icon 1 gone, three new ones
}

// Group 7/1046 does not exist yet, so this also covers adding one. Types and numbers sort by
// value, named entries come before numbered ones, and new entries must be put in their places
// instead of at the end.
TEST(IconGroupEdit, NewEntriesKeepTheLoaderOrder) {
  auto module = Load(pe_test::PeBuilder()
                         .Resource("3", "1", 1033, PatternBytes(100, 1))
                         .Resource("14", "A", 1033, WriteIconGroup({Named(1)}))
                         .Resource("24", "1", 1033, PatternBytes(10, 2)));
  ReplaceIconGroup(*module, {"7", 1046}, ThreePictures());
  std::vector<std::string> keys;
  // Taken from the entries directly, because the map of contents would sort "14" before "3" and
  // hide the real order.
  for (const auto& e : module->Entries) keys.push_back(e->TypeText + "/" + e->NameText + "/" + std::to_string(e->Language));
  EXPECT_EQ(keys, (std::vector<std::string>{"3/1/1033", "3/2/1046", "3/3/1046", "3/4/1046", "14/A/1033", "14/7/1046",
                                            "24/1/1033"}));
}

// A whole .ico file stored as the group cannot be read as one, so nothing tells which icons it
// used. None are removed, the reason is handed back as text, and the replacement still goes
// through.
TEST(IconGroupEdit, AMalformedOldGroupIsReplacedAndItsIconsStay) {
  Bytes ico = Ico({{Dib(16, 16), 16, 16, 0, 1, 32}});
  auto module = Load(pe_test::PeBuilder().Resource("3", "1", 0, PatternBytes(100, 1)).Resource("14", "100", 0, ico));
  IconGroupReplacement result = ReplaceIconGroup(*module, {"100", 0}, ThreePictures());
  EXPECT_EQ(result.RemovedIcons, 0u);
  EXPECT_NE(result.UnreadableOldGroup.find("icon group 100/0 is 1150 bytes"), std::string::npos)
      << result.UnreadableOldGroup;
  auto after = Contents(*module);
  // Icon 1 keeps its bytes, so the new icons must also have avoided its number.
  EXPECT_EQ(after.at("3/1/0"), PatternBytes(100, 1));
  EXPECT_EQ(GroupAt(after, "14/100/0").size(), 3u);
}

// The same name and the same icon number exist in two languages, so matching by name or number
// alone would touch the wrong entries.
TEST(IconGroupEdit, OnlyTheOldGroupsOwnLanguageIsReplaced) {
  auto module = Load(pe_test::PeBuilder()
                         .Resource("3", "1", 1033, PatternBytes(100, 1))
                         .Resource("3", "1", 1046, PatternBytes(100, 2))
                         .Resource("14", "1", 1033, WriteIconGroup({Named(1)}))
                         .Resource("14", "1", 1046, WriteIconGroup({Named(1)})));
  auto before = Contents(*module);
  // The 1046 group names icon 1 too, but it has a 1046 icon of that number, so the 1033 icon can
  // go.
  EXPECT_EQ(ReplaceIconGroup(*module, {"1", 1033}, ThreePictures()).RemovedIcons, 1u);
  auto after = Contents(*module);
  EXPECT_EQ(after.count("3/1/1033"), 0u);
  EXPECT_EQ(after.at("3/1/1046"), before.at("3/1/1046"));
  EXPECT_EQ(after.at("14/1/1046"), before.at("14/1/1046"));
  // Identifier 1 stays taken by the 1046 group.
  auto group = GroupAt(after, "14/1/1033");
  // A number is taken for all languages at once: although 3/1/1033 is gone, the first new icon
  // gets 2.
  EXPECT_EQ(+group[0].Id, 2);
}

// The name is chosen first and the language second, within that name. An image without icon groups
// gives no value instead of an error.
TEST(IconGroupEdit, TheFirstGroupIsTheLoadersFirstNameInTheLanguageTheLoaderPicks) {
  auto none = Load(pe_test::PeBuilder().Resource("10", "X", 0, PatternBytes(3)));
  EXPECT_FALSE(FirstIconGroup(*none).has_value());
  // A group of no icons is enough here, as only names and languages are compared.
  Bytes g = WriteIconGroup({});
  // Named groups come before numbered ones, whatever the order of entries.
  auto module = Load(pe_test::PeBuilder()
                         .Resource("14", "2", 1033, g)
                         .Resource("14", "ZED", 1046, g)
                         .Resource("14", "MAIN", 2070, g)
                         .Resource("14", "MAIN", 1046, g));
  auto first = FirstIconGroup(*module);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Name.Text, "MAIN");
  EXPECT_EQ(first->Language, 2070);  // neither 0, 1033 nor 9: the first stored
  // The languages come back in ascending order, although 2070 was added first and is the one
  // picked above.
  EXPECT_EQ(IconGroupLanguages(*module, "MAIN"), (std::vector<int32_t>{1046, 2070}));
  auto english = Load(pe_test::PeBuilder().Resource("14", "MAIN", 2070, g).Resource("14", "MAIN", 9, g)
                          .Resource("14", "MAIN", 1033, g));
  // 1033 wins over 9 and 2070 although it was added last, so the order of storage counts only when
  // no preferred language is there.
  EXPECT_EQ(FirstIconGroup(*english)->Language, 1033);
}

TEST(IconGroupEdit, PicturesOfAGroupComeWithTheGroupsFieldsAndTheLoadersIcons) {
  // Icon 1 exists only as neutral and must be found from a 1046 group; icon 2 exists in two
  // languages, and the group's own must win over the one stored first.
  auto module = Load(pe_test::PeBuilder()
                         .Resource("3", "1", 0, PatternBytes(90, 1))      // neutral: the fallback
                         .Resource("3", "2", 1033, PatternBytes(80, 2))
                         .Resource("3", "2", 1046, PatternBytes(70, 3))
                         .Resource("14", "1", 1046, WriteIconGroup({Named(1, 48), Named(2, 0)}))
                         .Resource("14", "2", 1046, WriteIconGroup({Named(3)})));
  auto pictures = IconGroupPictures(*module, {"1", 1046});
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].Bytes, PatternBytes(90, 1));
  // Width comes from the group entry; the icon's bytes are a mere pattern and hold no size to
  // read.
  EXPECT_EQ(pictures[0].Fields.Width, 48);
  EXPECT_EQ(pictures[0].Fields.BytesInRes, 90u);  // the icon's size, whatever the group says
  EXPECT_EQ(pictures[1].Bytes, PatternBytes(70, 3));
  // The stored 0 is passed on as it is, not turned into 256.
  EXPECT_EQ(pictures[1].Fields.Width, 0);
  try {
    // One missing icon fails the whole call; the caller does not get a shorter list.
    IconGroupPictures(*module, {"2", 1046});
    ADD_FAILURE() << "accepted";
  } catch (const EPEException& e) {
    EXPECT_STREQ(e.what(), "The icon group 2/1046 names icon 3, which the image does not have");
  }
  // The group itself needs its exact language: unlike for icons, 1046 does not stand in for 1033.
  EXPECT_THROW(IconGroupPictures(*module, {"1", 1033}), EPEException);
}

}  // namespace

namespace {

// Deleting keeps shared pictures just as replacing does: MAIN names icons 1 and 2, OTHER names 2
// and 3, so only icon 1 goes along with MAIN.
TEST(IconGroupEdit, ADeletedGroupTakesOnlyThePicturesNoOtherGroupShows) {
  auto module = Load(pe_test::PeBuilder()
                         .Resource("3", "1", 1033, PatternBytes(100, 1))
                         .Resource("3", "2", 1033, PatternBytes(100, 2))
                         .Resource("3", "3", 1033, PatternBytes(100, 3))
                         .Resource("14", "MAIN", 1033, WriteIconGroup({Named(1), Named(2)}))
                         .Resource("14", "OTHER", 1033, WriteIconGroup({Named(2), Named(3)})));
  EXPECT_EQ(RemoveIconGroup(*module, {"MAIN", 1033}), 1u);
  auto after = Contents(*module);
  // A sum of 0 means that neither the group nor its own icon is left.
  EXPECT_EQ(after.count("14/MAIN/1033") + after.count("3/1/1033"), 0u);
  for (const char* kept : {"3/2/1033", "3/3/1033", "14/OTHER/1033"}) EXPECT_EQ(after.count(kept), 1u) << kept;
  // Icon 2 is OTHER's now alone; icon 3 too.
  for (const auto& e : module->Entries)
    if (e->TypeText == "3") {
      // The lookup runs the other way, from an icon entry to a group that names it, and must no
      // longer find the deleted one.
      auto group = GroupNamingIcon(*module, *e);
      ASSERT_TRUE(group.has_value()) << e->NameText;
      EXPECT_EQ(group->Name, "OTHER");
    }
  // The group is already gone, and removing a missing group is an error, not a removal of 0 icons.
  EXPECT_THROW(RemoveIconGroup(*module, {"MAIN", 1033}), EPEException);
}

}  // namespace
