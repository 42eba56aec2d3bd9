/*
 * Checks the layout step that turns a module's sections into addresses, file offsets and header
 * totals, and the write that follows it. Most tests start from ExampleModule and change something.
 * They then call RecomputeLayout to inspect the headers, or WriteToStream, which does the layout
 * itself, to inspect the bytes. One test builds images in both header forms and parses back what
 * was written. The refusal tests expect an EPEException, and several also check that the target or
 * the module is unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "peimage/unitPEFile.h"
#include "tests/support/PeBuilder.h"

namespace {

struct SectionRow {
  // The input: bytes of content, virtual bytes beyond them, and flags. The expected VirtualSize is
  // the sum of the first two.
  uint32_t contentLength, virtualTail, characteristics;
  uint32_t virtualAddress, pointerToRawData, sizeOfRawData;
};

// The worked example of the layout: eight sections behind a 192-byte stub and a 200-byte gap.
const SectionRow kExample[] = {
    {0xFFD8, 0, 0x60000020, 0x1000, 0x400, 0x10000},     {0x51C, 0, 0xC0000040, 0x11000, 0x10400, 0x600},
    {0, 0x1679, 0xC0000000, 0x12000, 0x10A00, 0},        {0xBCC, 0, 0xC0000040, 0x14000, 0x10A00, 0xC00},
    {0, 8, 0xC0000000, 0x15000, 0x11600, 0},             {0x18, 0, 0x50000040, 0x16000, 0x11600, 0x200},
    {0xBC4, 0, 0x50000040, 0x17000, 0x11800, 0xC00},     {0x14168C, 0, 0x50000040, 0x18000, 0x12400, 0x141800},
};

// A module whose fields are set directly, as a parse would leave them. Each section's header
// holds `place`'s address and offset, so that only sections the test moves count as moved.
std::unique_ptr<TPEModule> ExampleModule() {
  auto module = std::make_unique<TPEResourceModule>();
  std::vector<uint8_t> stub(192, 0x90);
  module->MsDosStub->WriteBytes(stub.data(), 192);
  module->MsDosHeader.e_magic = 0x5A4D;
  module->FileHeader.Machine = 0x14C;
  // Has to equal the length of OptionalHeader, or the layout refuses the module.
  module->FileHeader.SizeOfOptionalHeader = 224;
  module->OptionalHeader.assign(224, 0);
  module->SetOptionalU32(OptionalField::Magic, 0x10B);
  module->SetOptionalU32(OptionalField::SectionAlignment, 0x1000);
  module->SetOptionalU32(OptionalField::FileAlignment, 0x200);
  module->SetOptionalU32(OptionalField::CheckSum, 0x12345678);
  module->SetOptionalU32(kPE32Form.NumberOfRvaAndSizes, 16);
  // The headers take 64 + 192 + 4 + 20 + 224 + 8 * 40 = 824 bytes; the gap of 200 brings them to
  // 1024, the 0x400 at which the first section starts.
  module->TableGap.assign(200, 0);
  for (const SectionRow& row : kExample) {
    ImageSectionHeader header{};
    std::memcpy(header.Name, ".sect", 5);
    header.Characteristics = row.characteristics;
    header.VirtualAddress = row.virtualAddress;
    header.PointerToRawData = row.pointerToRawData;
    std::vector<uint8_t> content(row.contentLength, 0xAB);
    header.VirtualSize = row.contentLength + row.virtualTail;
    header.SizeOfRawData = row.contentLength;
    auto section = std::make_unique<TImageSection>(module.get(), content.data(), header);
    section->VirtualTail = row.virtualTail;
    module->Sections.push_back(std::move(section));
  }
  return module;
}

TEST(ImageLayout, WorkedExampleGivesItsTable) {
  auto module = ExampleModule();
  // Fields the layout rewrites start wrong.
  module->FileHeader.NumberOfSections = 3;
  for (auto& s : module->Sections) s->Header.SizeOfRawData = 0x7777;
  module->RecomputeLayout();

  // The 64-byte DOS header plus the 192-byte stub.
  EXPECT_EQ(module->MsDosHeader.e_lfanew, 0x100u);
  EXPECT_EQ(module->FileHeader.NumberOfSections, 8);
  for (size_t i = 0; i < std::size(kExample); ++i) {
    SCOPED_TRACE(i);
    const ImageSectionHeader& h = module->Sections[i]->Header;
    EXPECT_EQ(h.VirtualAddress, kExample[i].virtualAddress);
    EXPECT_EQ(h.PointerToRawData, kExample[i].pointerToRawData);
    EXPECT_EQ(h.SizeOfRawData, kExample[i].sizeOfRawData);
    EXPECT_EQ(h.VirtualSize, kExample[i].contentLength + kExample[i].virtualTail);
  }
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfHeaders), 0x400u);
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfCode), 0x10000u);
  // The raw sizes of the sections that are not code: 0x600 + 0xC00 + 0x200 + 0xC00 + 0x141800.
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfInitializedData), 0x143800u);
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfUninitializedData), 0u);
  EXPECT_EQ(module->OptionalU32(OptionalField::BaseOfCode), 0x1000u);
  // Not the second section's address, 0x11000: the expected value is BaseOfCode 0x1000 plus
  // SizeOfCode 0x10000 plus a further 0x1000.
  EXPECT_EQ(module->OptionalU32(kPE32Form.BaseOfData), 0x12000u);
  // The last section's 0x14168C bytes round up to 0x142000, which is added to its address 0x18000.
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfImage), 0x15A000u);
  EXPECT_EQ(module->OptionalU32(OptionalField::CheckSum), 0u);
}

TEST(ImageLayout, WorkedExampleWritesItsLength) {
  auto module = ExampleModule();
  MemoryStream image;
  module->WriteToStream(image);
  // The last section's offset 0x12400 plus its raw size 0x141800; there is no overlay to add.
  EXPECT_EQ(image.GetSize(), 0x153C00u);
  EXPECT_EQ(image.GetPosition(), 0x153C00u);
  // Zero padding fills the slack behind each section's bytes and the gap before the next one.
  const uint8_t* bytes = image.MemoryBlock();
  EXPECT_EQ(bytes[0x400 + 0xFFD7], 0xAB);
  EXPECT_EQ(bytes[0x400 + 0xFFD8], 0);
  EXPECT_EQ(bytes[0x103FF], 0);
  EXPECT_EQ(bytes[0x10400], 0xAB);
  uint32_t stored;
  // The PE signature is at 0x100, and its 4 bytes and the 20-byte file header put the optional
  // header 24 bytes further on.
  std::memcpy(&stored, bytes + 0x100 + 24 + OptionalField::CheckSum, 4);
  EXPECT_NE(stored, 0u);
  EXPECT_EQ(module->OptionalU32(OptionalField::CheckSum), 0u);  // the module keeps 0
}

TEST(ImageLayout, ALastSectionWithAVirtualTailIsPaddedToItsRawSize) {
  auto module = ExampleModule();
  // A virtual tail has no bytes in the file. The overlay must still start at 0x153C00, not right
  // behind the content at 0x12400 + 0x14168C = 0x153A8C, so the writer has to pad the last section
  // as well.
  module->Sections.back()->VirtualTail = 8;
  module->Overlay = {1, 2, 3, 4};
  MemoryStream image;
  module->WriteToStream(image);
  ASSERT_EQ(image.GetSize(), 0x153C04u);
  EXPECT_EQ(image.MemoryBlock()[0x153C00], 1);
  EXPECT_EQ(module->Sections.back()->Header.VirtualSize, 0x141694u);
}

TEST(ImageLayout, NoCodeSectionGivesBaseOfCodeAllOnes) {
  auto module = ExampleModule();
  // The first section keeps its code flag, so the zero SizeOfCode below shows that Execute is what
  // decides.
  for (auto& s : module->Sections) s->Header.Characteristics &= ~SectionFlag::Execute;
  module->RecomputeLayout();
  EXPECT_EQ(module->OptionalU32(OptionalField::BaseOfCode), 0xFFFFFFFFu);
  // The unsigned sum wraps around to 0xFFF.
  EXPECT_EQ(module->OptionalU32(kPE32Form.BaseOfData), 0xFFFFFFFFu + 0x1000u);
  EXPECT_EQ(module->OptionalU32(OptionalField::SizeOfCode), 0u);
}

TEST(ImageLayout, NoTableGapPutsFirstSectionAtSizeOfHeaders) {
  auto module = ExampleModule();
  module->TableGap.clear();
  // With one section and no gap the headers are 64 + 192 + 4 + 20 + 224 + 40 = 544 bytes, which
  // round up to 0x400.
  module->Sections.resize(1);
  module->Sections[0]->Header.PointerToRawData = 0x400;
  module->RecomputeLayout();
  EXPECT_EQ(module->Sections[0]->Header.PointerToRawData, module->OptionalU32(OptionalField::SizeOfHeaders));
}

TEST(ImageLayout, GrowingPastAlignmentMovesLaterSectionsOrRefuses) {
  // The second section of the example is plain data: a grown first section would move it with
  // nothing to follow the references into it.
  auto module = ExampleModule();
  // One byte more than the 0x10000 between the first two sections, so the second would have to go
  // from 0x11000 to 0x12000.
  module->Sections[0]->Content->SetSize(0x10001);
  try {
    module->RecomputeLayout();
    FAIL() << "moved a section that may not move";
  } catch (const EPEException& e) {
    EXPECT_NE(std::string(e.what()).find("\".sect\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(module->Sections[1]->Header.VirtualAddress, 0x11000u);  // nothing changed
}

// The same sections in both forms give the same layout; PE32+ keeps all of its 64-bit ImageBase
// where PE32 has BaseOfData, and the written image is PE32+ again.
TEST(ImageLayout, BothFormsLayOutAlikeAndPE32PlusKeepsItsImageBase) {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  std::vector<std::unique_ptr<TPEResourceModule>> written;
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    pe_test::PeBuilder builder;
    if (plus) builder.Pe32Plus();
    pe_test::Bytes image =
        builder.Section(".text", pe_test::PatternBytes(0x300), SectionFlag::Code | SectionFlag::Execute)
            .Section(".data", pe_test::PatternBytes(0x80))
            .Resource("10", "A", 1046, pe_test::PatternBytes(0x40))
            .ResourceSectionAt(1)
            .Build();
    TPEResourceModule module(options);
    module.ParseImage(image.data(), static_cast<int32_t>(image.size()));
    // The resources sit at index 1, so index 2 is .data at 0x3000. With 0x1800 bytes it ends at
    // 0x4800, which gives the image size of 0x5000 checked below.
    module.Sections[2]->Content->SetSize(0x1800);  // the last section grows past both alignments
    MemoryStream stream;
    module.WriteToStream(stream);
    auto reread = std::make_unique<TPEResourceModule>(options);
    reread->ParseImage(stream.MemoryBlock(), static_cast<int32_t>(stream.GetSize()));
    EXPECT_EQ(&reread->OptionalForm(), plus ? &kPE32PlusForm : &kPE32Form);
    // The PE32+ base needs more than 32 bits, so a write that cut it short would fail here.
    EXPECT_EQ(reread->OptionalWord(reread->OptionalForm().ImageBase), plus ? 0x180000000u : 0x10000000u);
    EXPECT_EQ(reread->Sections[2]->Header.SizeOfRawData, 0x1800u);
    EXPECT_EQ(reread->OptionalU32(OptionalField::SizeOfImage), 0x5000u);
    EXPECT_EQ(reread->EntryCount(), 1);
    written.push_back(std::move(reread));
  }
  const TPEModule &pe32 = *written[0], &plus = *written[1];
  for (uint32_t field : {OptionalField::SizeOfCode, OptionalField::SizeOfInitializedData, OptionalField::BaseOfCode,
                         OptionalField::SizeOfImage, OptionalField::SizeOfHeaders})
    EXPECT_EQ(pe32.OptionalU32(field), plus.OptionalU32(field)) << field;
  EXPECT_EQ(pe32.OptionalU32(kPE32Form.BaseOfData), 0x2000u);
}

TEST(ImageLayout, RefusesWhatItCannotLayOut) {
  struct Case {
    const char* what;
    void (*spoil)(TPEModule&);
    const char* message;
  };
  // Two cases use real powers of two. A file alignment of 1 << 31 is over the permitted maximum,
  // while a section alignment of 0x80000000 passes as an alignment but pushes the second section
  // to 4 GiB, past what 32 bits can address.
  const Case cases[] = {
      {"file alignment 0", [](TPEModule& m) { m.SetOptionalU32(OptionalField::FileAlignment, 0); }, "FileAlignment"},
      {"section alignment 0", [](TPEModule& m) { m.SetOptionalU32(OptionalField::SectionAlignment, 0); },
       "SectionAlignment"},
      {"no image", [](TPEModule& m) { m.OptionalHeader.clear(); }, "no image"},
      {"header size mismatch", [](TPEModule& m) { m.FileHeader.SizeOfOptionalHeader = 200; }, "SizeOfOptionalHeader"},
      {"file alignment not a power of two", [](TPEModule& m) { m.SetOptionalU32(OptionalField::FileAlignment, 0x300); },
       "power of two"},
      {"file alignment beyond 64 KiB", [](TPEModule& m) { m.SetOptionalU32(OptionalField::FileAlignment, 1u << 31); },
       "power of two"},
      {"beyond 4 GiB", [](TPEModule& m) { m.SetOptionalU32(OptionalField::SectionAlignment, 0x80000000); }, "4 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh module for each case, so that one spoiled field does not carry over into the next.
    auto module = ExampleModule();
    c.spoil(*module);
    MemoryStream target;
    try {
      module->WriteToStream(target);
      ADD_FAILURE() << "wrote";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The refusal has to come before the first byte is written.
    EXPECT_EQ(target.GetSize(), 0u);
  }
}

TEST(ImageLayout, RefusesATargetThatIsNotEmpty) {
  auto module = ExampleModule();
  MemoryStream target;
  target.WriteBytes("x", 1);
  EXPECT_THROW(module->WriteToStream(target), EPEException);
  EXPECT_EQ(target.GetSize(), 1u);
}

TEST(ImageLayout, AFileThatCannotBeOpenedIsAnError) {
  auto module = ExampleModule();
  // The parent directory does not exist, so opening the file for writing fails.
  EXPECT_THROW(module->WriteToFile("no-such-directory/x/image.dll"), EPEException);
}

TEST(ImageLayout, EmptyModuleHoldsNoImage) {
  TPEResourceModule module;
  MemoryStream target;
  EXPECT_THROW(module.WriteToStream(target), EPEException);
}

}  // namespace
