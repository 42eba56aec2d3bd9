#include <gtest/gtest.h>

#include "peimage/unitPEFile.h"
#include "tests/support/PeBuilder.h"

using namespace pe_test;

namespace {

Bytes Written(TPEResourceModule& module) {
  MemoryStream stream;
  module.WriteToStream(stream);
  return Bytes(stream.MemoryBlock(), stream.MemoryBlock() + stream.GetSize());
}

void Parse(TPEResourceModule& module, const Bytes& image) {
  module.ParseImage(image.data(), static_cast<int32_t>(image.size()));
}

}  // namespace

// The last section's raw data must reach its SizeOfRawData in the file even when its VirtualSize
// claims more than its raw bytes hold; otherwise the image ends inside the section and an
// overlay behind it lands at the wrong offset.
TEST(WriteRegression, LastSectionWithVirtualTailKeepsItsRawSize) {
  struct Case {
    const char* what;
    Bytes overlay;
  };
  const Case cases[] = {{"no overlay", {}}, {"overlay", PatternBytes(40, 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder builder;
    builder.Resource("10", "PELVARO.CFG", 1046, PatternBytes(47)).Overlay(c.overlay);
    Bytes image = builder.Build();
    PutU32(image, builder.SectionRecordOffset(0) + 8, 0x01000078);  // VirtualSize far beyond the raw bytes

    TPEResourceModule original;
    Parse(original, image);
    Bytes once = Written(original);

    TPEResourceModule reread;
    ASSERT_NO_THROW(Parse(reread, once));
    ASSERT_EQ(reread.EntryCount(), 1);
    EXPECT_EQ(reread.EntryAt(0)->DataStream->GetSize(), 47u);
    EXPECT_EQ(reread.Overlay, c.overlay);
    const ImageSectionHeader& h = reread.Sections.back()->Header;
    EXPECT_EQ(once.size(), h.PointerToRawData + h.SizeOfRawData + c.overlay.size());
  }
}

// A resource directory that points at no section gives no entries; a discardable section that the
// layout moves onto that address must not make the written image's resources another section's
// bytes.
TEST(WriteRegression, MovedSectionDoesNotLandUnderAnUnmatchedDirectory) {
  for (uint32_t virtualSize : {2u, 0u}) {  // one covering the address, one merely starting there
    SCOPED_TRACE(virtualSize);
    SectionRecipe junk;
    junk.name = ".junk";
    junk.characteristics = SectionFlag::Discardable;
    junk.virtualAddress = 0;
    junk.virtualSize = virtualSize;
    Bytes image = PeBuilder().Section(junk).DataDirectory(2, 0x1000, 0x248).Build();

    TPEResourceModule module;
    Parse(module, image);
    ASSERT_EQ(module.EntryCount(), 0);
    EXPECT_THROW(Written(module), EPEException);
  }
}

// A hostile FileAlignment would make the writer pad with gigabytes of zeros; the PE format allows
// powers of two up to 64 KiB.
TEST(WriteRegression, FileAlignmentOutsideTheFormatIsRefused) {
  struct Case {
    uint32_t fileAlignment;
    bool written;
  };
  const Case cases[] = {{0x200, true}, {0x300, false}, {0x20000, false}, {0x20000200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileAlignment);
    PeBuilder builder;
    builder.Resource("10", "PELVARO.CFG", 1046, PatternBytes(47));
    Bytes image = builder.Build();
    PutU32(image, GetU32(image, 60) + 24 + OptionalField::FileAlignment, c.fileAlignment);
    TPEResourceModule module;
    Parse(module, image);
    if (c.written) {
      EXPECT_NO_THROW(Written(module));
      continue;
    }
    try {
      Written(module);
      ADD_FAILURE() << "written";
    } catch (const EPEException& e) {
      EXPECT_NE(e.Message.find("FileAlignment"), std::string::npos) << e.Message;
    }
  }
}

// The resource tree's data entries hold addresses written before the layout places the sections:
// a resource section that the layout would move in memory (a discardable one, far from the first
// section address) must be refused, not written with stale addresses.
TEST(WriteRegression, ResourceSectionThatWouldMoveInMemoryIsRefused) {
  SectionRecipe rsrc;
  rsrc.name = ".rsrc";
  rsrc.characteristics = SectionFlag::InitializedData | SectionFlag::Read | SectionFlag::Discardable;
  rsrc.virtualAddress = 0x45000;
  rsrc.bytes = WriteResourceTree({{"10", "PELVARO.CFG", 1046, PatternBytes(47)}}, 0x45000).bytes;
  Bytes image = PeBuilder().Section(rsrc).DataDirectory(2, 0x45000, static_cast<uint32_t>(rsrc.bytes.size())).Build();

  TPEResourceModule module;
  Parse(module, image);
  ASSERT_EQ(module.EntryCount(), 1);
  EXPECT_THROW(Written(module), EPEException);
}

// When sections move, the writer patches the debug directory's records; a debug directory that
// lies in the resource section would be patched into the rebuilt resource tree.
TEST(WriteRegression, DebugDirectoryInsideTheResourceSectionIsRefusedWhenSectionsMove) {
  PeBuilder builder;
  builder.Resource("10", "PELVARO.CFG", 1046, PatternBytes(47)).DataDirectory(6, 0x1020, 28);
  Bytes image = builder.Build();
  // FileAlignment 1 moves the resource section's bytes right behind the section table.
  PutU32(image, GetU32(image, 60) + 24 + OptionalField::FileAlignment, 1);

  TPEResourceModule module;
  Parse(module, image);
  ASSERT_EQ(module.EntryCount(), 1);
  EXPECT_THROW(Written(module), EPEException);
}

namespace {

TPEModuleOptions AsTheLoaderReads() {
  TPEModuleOptions options;
  options.ReadAsLoader = true;
  return options;
}

}  // namespace

// The writer puts an empty resource's data last, at the very end of the rebuilt section: read as
// the loader reads, data of no bytes lies nowhere and the written image loads again.
TEST(WriteRegression, AnEmptyResourceLastLoadsAgainAsTheLoaderReads) {
  TPEResourceModule original(AsTheLoaderReads());
  Parse(original, PeBuilder().Resource("6", "1", 1046, Bytes()).Build());
  Bytes once = Written(original);
  TPEResourceModule reread(AsTheLoaderReads());
  ASSERT_NO_THROW(Parse(reread, once));
  ASSERT_EQ(reread.EntryCount(), 1);
  EXPECT_EQ(reread.EntryAt(0)->DataStream->GetSize(), 0u);
}

// A resource section whose VirtualSize claims far more than its raw bytes: the zeros hold no
// directory entries, so the walk's budget goes by the raw bytes, and shared directories cannot
// make it visit millions of entries.
TEST(WriteRegression, ZerosPastRawDataGiveTheWalkNoBudget) {
  PeBuilder builder;
  builder.RawResourceSection([](uint32_t va) {
    Bytes tree(0x800, 0);
    // Twenty levels of eight entries, each pointing at the next level.
    for (uint32_t level = 0; level < 20; ++level) {
      PutU16(tree, level * 0x50 + 14, 8);
      for (uint32_t i = 0; i < 8; ++i) PutU32(tree, level * 0x50 + 16 + 8 * i + 4, 0x80000000u | (level + 1) * 0x50);
    }
    PutU16(tree, 20 * 0x50 + 14, 1);
    PutU32(tree, 20 * 0x50 + 20, 0x700);
    PutU32(tree, 0x700, va + 0x710);
    PutU32(tree, 0x704, 1);
    return tree;
  });
  Bytes image = builder.Build();
  PutU32(image, builder.SectionRecordOffset(0) + 8, 0x7FFF0000);  // VirtualSize
  TPEResourceModule module(AsTheLoaderReads());
  try {
    Parse(module, image);
    ADD_FAILURE() << "parsed";
  } catch (const EPEException& e) {
    EXPECT_NE(e.Message.find("Resource tree visits more entries than its section can hold"), std::string::npos)
        << e.Message;
  }
}
