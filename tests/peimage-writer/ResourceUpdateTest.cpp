#include <gtest/gtest.h>

#include <functional>

#include "WriterSupport.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceUpdate.h"

namespace {

using namespace writer_test;
using pe_test::GetU32;
using pe_test::PatternBytes;
using pe_test::PeBuilder;

constexpr uint32_t kRelocation = SectionFlag::InitializedData | SectionFlag::Read | SectionFlag::Discardable;
constexpr uint32_t kCode = SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read;

struct Written {
  Bytes image;
  ResourceUpdateResult result;
};

// Reads `image` as peres does, sets RCDATA TEST 1033 to `bytes` and writes it.
Written SetAndWrite(const Bytes& image, const Bytes& bytes, const ResourceUpdateOptions& options = {}) {
  TPEModuleOptions read = BothForms();
  read.KeepFileBytes = true;
  read.ReadAsLoader = true;
  auto module = Parse(image, read);
  SetResource(*module, "10", "TEST", 1033, bytes.data(), static_cast<uint32_t>(bytes.size()));
  MemoryStream out;
  Written written;
  written.result = WriteResourceUpdate(*module, out, options);
  written.image.assign(out.MemoryBlock(), out.MemoryBlock() + out.GetSize());
  return written;
}

ImageSectionHeader SectionOf(const Bytes& image, uint32_t recordOffset) {
  ImageSectionHeader h;
  std::memcpy(&h, image.data() + recordOffset, sizeof h);
  return h;
}

uint32_t Directory(const Bytes& image, PeBuilder& b, int index) {
  return GetU32(image, 64 + 24 + b.Form().DataDirectories + 8 * index);
}

// Every resource of the written image, read back, is the old ones with the new entry.
void ExpectResources(const Bytes& before, const Bytes& after, const Bytes& added) {
  auto old = Parse(before, BothForms());
  SetResource(*old, "10", "TEST", 1033, added.data(), static_cast<uint32_t>(added.size()));
  EXPECT_EQ(Keys(*Parse(after, BothForms())), Keys(*old));
}

TEST(ResourceUpdate, ATreeThatFitsIsRewrittenInPlaceAndNothingElseChanges) {
  PeBuilder b;
  b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).Overlay(PatternBytes(0x300, 9));
  const Bytes image = b.Build();
  const Written w = SetAndWrite(image, PatternBytes(16, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::InPlace);
  ASSERT_EQ(w.image.size(), image.size());
  const uint32_t rsrc = b.RawPointer(1);
  EXPECT_TRUE(std::equal(image.begin() + b.RawPointer(0), image.begin() + rsrc, w.image.begin() + b.RawPointer(0)));
  EXPECT_TRUE(std::equal(image.begin() + rsrc + 0x200, image.end(), w.image.begin() + rsrc + 0x200));
  ExpectResources(image, w.image, PatternBytes(16, 3));
}

TEST(ResourceUpdate, TheLastSectionGrowsAndTheOverlayFollowsIt) {
  PeBuilder b;
  b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).Overlay(PatternBytes(0x300, 9));
  const Bytes image = b.Build();
  const Written w = SetAndWrite(image, PatternBytes(0x1800, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::Grown);
  EXPECT_EQ(w.result.OverlayShift, int64_t(w.image.size() - image.size()));
  EXPECT_EQ(w.result.UnreferencedOverlay, 0x300u);
  EXPECT_TRUE(std::equal(image.end() - 0x300, image.end(), w.image.end() - 0x300));
  EXPECT_EQ(SectionOf(w.image, b.SectionRecordOffset(0)).SizeOfRawData, 0x400u);
  ExpectResources(image, w.image, PatternBytes(0x1800, 3));
  ResourceUpdateOptions keep;
  keep.KeepLayout = true;
  EXPECT_THROW(SetAndWrite(image, PatternBytes(0x1800, 3), keep), EPEException);
}

TEST(ResourceUpdate, ARelocationSectionAfterTheTreeMovesWithItsDirectory) {
  PeBuilder b;
  b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).ResourceSectionAt(1);
  b.Section(".reloc", Bytes{0x00, 0x10, 0, 0, 10, 0, 0, 0, 0x10, 0x30, 0, 0}, kRelocation);
  b.DataDirectory(5, 0x3000, 12);
  const Bytes image = b.Build();
  const Written w = SetAndWrite(image, PatternBytes(0x1800, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::Moved);
  const ImageSectionHeader reloc = SectionOf(w.image, b.SectionRecordOffset(2));
  EXPECT_EQ(Directory(w.image, b, 5), reloc.VirtualAddress);
  EXPECT_GT(reloc.VirtualAddress, 0x3000u);
  EXPECT_EQ(SectionOf(w.image, b.SectionRecordOffset(0)).VirtualAddress, 0x1000u);
  ExpectResources(image, w.image, PatternBytes(0x1800, 3));
}

// What cannot move, or shares the resource section, makes the new tree go to a new section,
// leaving every old byte where it was.
TEST(ResourceUpdate, WhatCannotMoveGetsANewSection) {
  struct Case {
    const char* what;
    std::function<void(PeBuilder&)> lay;
    uint32_t entryPoint;
  };
  const Case cases[] = {
      {"a data section after the tree", [](PeBuilder& b) { b.Section(".data", PatternBytes(0x200, 5)); }, 0},
      {"a discardable section holding the entry point",
       [](PeBuilder& b) { b.Section(".stub", PatternBytes(0x200, 5), kCode | SectionFlag::Discardable); }, 0x3010},
      {"imports inside the resource section after the tree", [](PeBuilder& b) { b.DataDirectory(1, 0x21F0, 0x10); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder b;
    b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).ResourceSectionAt(1);
    c.lay(b);
    Bytes image = b.Build();
    if (c.entryPoint != 0) pe_test::PutU32(image, 64 + 24 + OptionalField::AddressOfEntryPoint, c.entryPoint);
    const Written w = SetAndWrite(image, PatternBytes(0x1800, 3));
    EXPECT_EQ(w.result.Placement, TreePlacement::NewSection);
    const uint32_t data = b.RawPointer(0);
    EXPECT_TRUE(std::equal(image.begin() + data, image.end(), w.image.begin() + data));
    ExpectResources(image, w.image, PatternBytes(0x1800, 3));
  }
}

TEST(ResourceUpdate, AStaleRelocationEntryBlocksOnlyWhatMustReadIt) {
  PeBuilder b;
  b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).ResourceSectionAt(1);
  b.Section(".reloc", Bytes{0x00, 0x10, 0, 0, 10, 0, 0, 0, 0x10, 0x30, 0, 0}, kRelocation);
  b.Section(".debug", PatternBytes(0x200, 5), kRelocation);
  b.DataDirectory(5, 0x3000, 12 + 0x908);
  const Bytes image = b.Build();
  // The discardable section after .reloc could move only if the relocations said nothing
  // patches it; they cannot be read, so the tree goes to a new section instead.
  const Written w = SetAndWrite(image, PatternBytes(0x1800, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::NewSection);
  EXPECT_EQ(Directory(w.image, b, 5), 0x3000u);
  ExpectResources(image, w.image, PatternBytes(0x1800, 3));
}

TEST(ResourceUpdate, NoRoomForASectionHeaderIsRefused) {
  PeBuilder b;
  b.Section(".text", PatternBytes(0x400), kCode).Resource("10", "A", 1033, PatternBytes(0x100)).ResourceSectionAt(1);
  b.Section(".data", PatternBytes(0x200, 5));
  b.TableGap(PatternBytes(0x30, 11));
  const Bytes image = b.Build();
  try {
    SetAndWrite(image, PatternBytes(0x1800, 3));
    FAIL() << "written";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("no room for another section header"), std::string::npos) << e.what();
  }
}

TEST(ResourceUpdate, AnImageWithoutResourcesKeepsItsLayout) {
  PeBuilder b;
  pe_test::SectionRecipe late;
  late.name = ".data";
  late.bytes = PatternBytes(0x200, 5);
  late.virtualAddress = 0x8000;  // a gap in memory, as EFI images have
  b.Section(".text", PatternBytes(0x400), kCode).Section(late).Overlay(PatternBytes(0x40, 2));
  const Bytes image = b.Build();
  const Written w = SetAndWrite(image, PatternBytes(0x100, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::NewSection);
  EXPECT_EQ(SectionOf(w.image, b.SectionRecordOffset(1)).VirtualAddress, 0x8000u);
  const ImageSectionHeader added = SectionOf(w.image, b.SectionRecordOffset(2));
  EXPECT_EQ(added.VirtualAddress, 0x9000u);
  EXPECT_EQ(Directory(w.image, b, 2), 0x9000u);
  EXPECT_TRUE(std::equal(image.begin() + b.RawPointer(0), image.end() - 0x40, w.image.begin() + b.RawPointer(0)));
  EXPECT_TRUE(std::equal(image.end() - 0x40, image.end(), w.image.end() - 0x40));
}

}  // namespace

namespace {

// Found by fuzzing: a section without bytes still holds its address, and a new resource section
// placed there would be shadowed by it.
TEST(ResourceUpdate, ANewSectionNeverSharesTheAddressOfAnEmptyOne) {
  PeBuilder b;
  pe_test::SectionRecipe empty;
  empty.name = ".empty";
  empty.virtualAddress = 0x40000000;
  b.Section(".text", PatternBytes(0x200), kCode).Section(empty);
  Bytes image = b.Build();
  pe_test::PutU32(image, 64 + 24 + OptionalField::SizeOfImage, 0x2000);  // short of the empty section
  const Written w = SetAndWrite(image, PatternBytes(0x10, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::NewSection);
  EXPECT_GT(Directory(w.image, b, 2), 0x40000000u);
  ExpectResources(image, w.image, PatternBytes(0x10, 3));
}

}  // namespace


namespace {

// Found by fuzzing: an image with no room for a resource directory entry is refused, not patched
// past its directory table; and one whose alignment would pad gigabytes gets no new section.
// A tree in the zeros past its section's raw data reads as empty; growing the section to reach it
// would write those zeros into the file (found by the edit fuzzer: 3 GB from a 4 KB image).
TEST(ResourceUpdate, ATreePastItsSectionsRawDataGetsANewSection) {
  pe_test::SectionRecipe data{".data", PatternBytes(0x200, 5)};
  data.virtualSize = 0x80000000u;
  PeBuilder b;
  b.Section(data).DataDirectory(2, 0x1000 + 0x40000000u, 0x10);
  const Bytes image = b.Build();
  const Written w = SetAndWrite(image, PatternBytes(16, 3));
  EXPECT_EQ(w.result.Placement, TreePlacement::NewSection);
  EXPECT_LT(w.image.size(), image.size() + 0x1000);
  ExpectResources(image, w.image, PatternBytes(16, 3));
}

TEST(ResourceUpdate, WhatHasNoPlaceForATreeIsRefused) {
  struct Case {
    const char* what;
    std::function<void(PeBuilder&)> lay;
    const char* message;
  };
  const Case cases[] = {
      {"two data directories", [](PeBuilder& b) { b.DataDirectoryCount(2); }, "too few for a resource table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder b;
    b.Section(".text", PatternBytes(0x200), kCode);
    c.lay(b);
    try {
      SetAndWrite(b.Build(), PatternBytes(0x10, 3));
      ADD_FAILURE() << "written";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
