/*
 * Checks what happens to the rest of an image when its resource section grows or is added. Tests
 * parse a built image, add a resource with SetResource, write the module and parse the result to
 * compare addresses, file offsets and raw bytes. Relocations and discardable debugging data behind
 * the resources may shift, and the directories, debug record, symbol table pointer and certificate
 * offset must follow them. Where a section may not shift, the write throws and the module keeps
 * its old layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "WriterSupport.h"
#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"

namespace {

using namespace writer_test;
using pe_test::GetU32;
using pe_test::PatternBytes;
using pe_test::PeBuilder;
using pe_test::PutU16;
using pe_test::PutU32;
using pe_test::SectionRecipe;

// The .data case further down has the same flags without Discardable, and there the move is
// refused.
constexpr uint32_t kDiscardable = SectionFlag::Discardable | SectionFlag::InitializedData | SectionFlag::Read;

// A MinGW-like DLL: .text, .rsrc, .reloc, a discardable DWARF section "/4", then the COFF symbol
// table in the overlay. Every section is under 0x1000 bytes: .text 0x1000, .rsrc 0x2000,
// .reloc 0x3000, /4 (or the section given) 0x4000.
struct Fixture {
  std::string lastName = "/4";
  uint32_t lastFlags = kDiscardable;
  uint32_t relocationTarget = 0x1010;  // in .text
  bool signedImage = false;
  bool pe32Plus = false;

  Bytes Build() {
    Bytes text = PatternBytes(0x200, 3);
    // A debug record at .text + 0x100 whose data lies in the DWARF section.
    PutU32(text, 0x100 + 20, 0x4010);
    // Both fields name the same byte, 0x10 into the last section: 0x4010 by address and 0x810 by
    // file offset, as the section's raw data starts at 0x800.
    PutU32(text, 0x100 + 24, 0x810);
    Bytes relocations;
    // A single relocation block: page address, block size 12, then two 16-bit entries. The target
    // 0x1010 gives page 0x1000 and, in PE32, the entry 0x3010. The zero entry after it pads the
    // block to a multiple of 4.
    PutU32(relocations, 0, relocationTarget & ~0xFFFu);
    PutU32(relocations, 4, 12);
    // HIGHLOW in PE32, DIR64 in PE32+.
    uint16_t type = pe32Plus ? 0xA000 : 0x3000;
    PutU16(relocations, 8, static_cast<uint16_t>(type | (relocationTarget & 0xFFF)));
    PutU16(relocations, 10, 0);
    PeBuilder builder;
    if (pe32Plus) builder.Pe32Plus();
    // The resources are placed at index 1, so their growth pushes on the two sections behind them.
    // Directory 5 covers the 12 bytes of .reloc, and directory 6 the 28-byte debug record in
    // .text.
    builder.Section(".text", text, SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read)
        .Resource("10", "A", 1046, PatternBytes(0x80, 1))
        .Section(".reloc", relocations, kDiscardable)
        .Section(lastName, PatternBytes(0x100, 9), lastFlags)
        .ResourceSectionAt(1)
        .DataDirectory(5, 0x3000, 12)
        .DataDirectory(6, 0x1100, 28)
        .Overlay(PatternBytes(0x40, 5));
    // Directory 4 holds a file offset, not an address. 0xA00 is the start of the overlay, behind
    // the 0x200 raw bytes of the last section at 0x800.
    if (signedImage) builder.DataDirectory(4, 0xA00, 0x40);
    return builder.Build();
  }
};

// Each test runs on both forms of the optional header.
const bool kForms[] = {false, true};

TEST(SectionMoves, RelocationsAndDiscardableSectionsFollowAGrownResourceSection) {
  for (bool plus : kForms) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    Fixture fixture;
    fixture.signedImage = true;
    fixture.pe32Plus = plus;
    Bytes original = fixture.Build();
    auto module = Parse(original, BothForms());
    ASSERT_EQ(module->SectionCount(), 4);
    ASSERT_EQ(module->Sections[3]->Header.PointerToRawData, 0x800u);
    ASSERT_EQ(module->OverlayLength(), 0x40);
    // Also the start of the overlay, so the pointer has to move along with it.
    module->FileHeader.PointerToSymbolTable = 0xA00;
    // The resource section now needs three pages instead of one, which moves the sections behind
    // it by 0x2000 in memory.
    Bytes grown = PatternBytes(0x2345, 7);
    SetResource(*module, "10", "B", 1046, grown.data(), static_cast<uint32_t>(grown.size()));

    Bytes written = Write(*module);
    auto reread = Parse(written, BothForms());
    EXPECT_EQ(reread->OptionalHeader.size(), plus ? 240u : 224u);
    const auto& reloc = reread->Sections[2]->Header;
    const auto& dwarf = reread->Sections[3]->Header;
    EXPECT_EQ(reloc.VirtualAddress, 0x5000u);
    EXPECT_EQ(dwarf.VirtualAddress, 0x6000u);
    EXPECT_EQ(reread->DataDirectoryAt(5).VirtualAddress(), 0x5000u);
    EXPECT_EQ(reread->DataDirectoryAt(6).VirtualAddress(), 0x1100u);  // .text did not move
    const uint8_t* text = reread->Sections[0]->Content->MemoryBlock();
    // The address moves by 0x2000, from 0x4010 to 0x6010. The file offset shifts by a different
    // amount, so the next check derives it from the section's new raw start.
    EXPECT_EQ(GetU32(Bytes(text + 0x100, text + 0x100 + 28), 20), 0x6010u);
    EXPECT_EQ(GetU32(Bytes(text + 0x100, text + 0x100 + 28), 24), dwarf.PointerToRawData + 0x10);
    uint32_t overlayStart = dwarf.PointerToRawData + dwarf.SizeOfRawData;
    EXPECT_EQ(reread->FileHeader.PointerToSymbolTable, overlayStart);
    EXPECT_EQ(reread->DataDirectoryAt(4).VirtualAddress(), overlayStart);
    EXPECT_EQ(Bytes(written.begin() + overlayStart, written.end()), PatternBytes(0x40, 5));
    EXPECT_EQ(Bytes(written.begin() + dwarf.PointerToRawData, written.begin() + dwarf.PointerToRawData + 0x100),
              PatternBytes(0x100, 9));
    EXPECT_EQ(reread->Entries.size(), 2u);
    EXPECT_EQ(EntryBytes(*reread->Entries[1]), grown);
    // Directory 4 was carried along with the overlay, so the image still counts as signed.
    EXPECT_TRUE(IsSigned(*reread));
  }
}

// A last record without raw data (uninitialised data: SizeOfRawData 0, PointerToRawData 0) does
// not start the overlay: the overlay moves by the resource section's growth, and a debug record's
// data in a section that stays keeps its offset.
TEST(SectionMoves, ARawlessLastSectionDoesNotStartTheOverlay) {
  for (bool plus : kForms) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    SectionRecipe bss{".bss", {}, SectionFlag::UninitializedData | SectionFlag::Read | SectionFlag::Write, 0x1000u,
                      std::nullopt, 0u, 0u};
    PeBuilder builder;
    if (plus) builder.Pe32Plus();
    Bytes image = builder.Section(".text", PatternBytes(0x200, 3), SectionFlag::Code | SectionFlag::Execute)
                      .Resource("10", "A", 1046, PatternBytes(0x80, 1))
                      .ResourceSectionAt(1)
                      .Section(bss)
                      .DataDirectory(6, 0x1100, 28)
                      .Overlay(PatternBytes(0x40, 5))
                      .Build();
    const uint32_t text = builder.RawPointer(0), overlay = static_cast<uint32_t>(image.size()) - 0x40;
    PutU32(image, text + 0x100 + 20, 0x1180);  // the debug record's data: .text + 0x180
    // Record and data both lie in .text, ahead of the resources, so neither field may change when
    // the overlay moves.
    PutU32(image, text + 0x100 + 24, text + 0x180);
    // Offset 60 holds the position of the PE signature, the optional header starts 24 bytes after
    // that, and 8 * 4 selects directory 4. It is aimed 0x20 into the overlay, so the test also
    // shows that an offset inside the overlay keeps its distance from the start.
    PutU32(image, GetU32(image, 60) + 24 + builder.Form().DataDirectories + 8 * 4, overlay + 0x20);
    PutU32(image, GetU32(image, 60) + 24 + builder.Form().DataDirectories + 8 * 4 + 4, 0x20);
    auto module = Parse(image, BothForms());
    ASSERT_EQ(module->OverlayLength(), 0x40);
    module->FileHeader.PointerToSymbolTable = overlay;
    Bytes grown = PatternBytes(0x900, 7);  // past the file alignment, within the section alignment
    SetResource(*module, "10", "B", 1046, grown.data(), static_cast<uint32_t>(grown.size()));

    Bytes written = Write(*module);
    auto reread = Parse(written, BothForms());
    const auto& rsrc = reread->Sections[1]->Header;
    // .rsrc is the last section with raw data, so the overlay begins where it ends, although .bss
    // follows it in the table.
    const uint32_t moved = rsrc.PointerToRawData + rsrc.SizeOfRawData;
    // Without a real shift the checks below would prove nothing.
    ASSERT_GT(moved, overlay);
    EXPECT_EQ(written.size(), moved + 0x40u);
    EXPECT_EQ(Bytes(written.begin() + moved, written.end()), PatternBytes(0x40, 5));
    EXPECT_EQ(reread->FileHeader.PointerToSymbolTable, moved);
    EXPECT_EQ(reread->DataDirectoryAt(4).VirtualAddress(), moved + 0x20);
    EXPECT_EQ(GetU32(written, text + 0x100 + 24), text + 0x180);
    EXPECT_EQ(GetU32(written, text + 0x100 + 20), 0x1180u);
    // The grown resources still fit in their page at 0x2000, so .bss keeps its address.
    EXPECT_EQ(reread->Sections[2]->Header.VirtualAddress, 0x3000u);
    EXPECT_EQ(EntryBytes(*reread->Entries[1]), grown);
  }
}

TEST(SectionMoves, SectionsTheProgramAddressesMayNotMove) {
  struct Case {
    const char* what;
    std::string name;
    uint32_t flags;
    uint32_t relocationTarget;
  };
  // The second case aims the relocation at 0x4020, 0x20 into "/4" itself. The loader would patch
  // that section, so being discardable is not enough to let it move.
  const Case cases[] = {
      {"plain data after the resources", ".data", SectionFlag::InitializedData | SectionFlag::Read, 0x1010},
      {"a discardable section a relocation patches", "/4", kDiscardable, 0x4020},
  };
  for (const Case& c : cases)
    for (bool plus : kForms) {
      SCOPED_TRACE(std::string(c.what) + (plus ? ", PE32+" : ", PE32"));
      Fixture fixture;
      fixture.lastName = c.name;
      fixture.lastFlags = c.flags;
      fixture.relocationTarget = c.relocationTarget;
      fixture.pe32Plus = plus;
      auto module = Parse(fixture.Build(), BothForms());
      Bytes grown = PatternBytes(0x2000);
      SetResource(*module, "10", "B", 1046, grown.data(), static_cast<uint32_t>(grown.size()));
      try {
        Write(*module);
        ADD_FAILURE() << "wrote an image whose references broke";
      } catch (const EPEException& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + c.name + "\""), std::string::npos) << e.what();
      }
      // The refusal has to come before an address or a directory is changed, so the module still
      // has its parsed layout.
      EXPECT_EQ(module->Sections[3]->Header.VirtualAddress, 0x4000u);
      EXPECT_EQ(module->DataDirectoryAt(5).VirtualAddress(), 0x3000u);
    }
}

TEST(SectionMoves, MalformedRelocationsKeepDiscardableSectionsInPlace) {
  // Without readable relocations nothing proves that the program does not address the section.
  for (uint32_t blockSize : {4u, 0x1000u}) {
    SCOPED_TRACE(blockSize);
    Fixture fixture;
    auto image = fixture.Build();
    auto module = Parse(image);
    uint8_t* relocations = module->Sections[2]->Content->MemoryBlock();
    // Overwrites the size field of the block once the image is parsed. A size of 4 is smaller than
    // the block's own 8-byte header, and 0x1000 runs far past the 12 bytes that directory 5
    // covers.
    std::memcpy(relocations + 4, &blockSize, 4);
    Bytes grown = PatternBytes(0x2000);
    SetResource(*module, "10", "B", 1046, grown.data(), static_cast<uint32_t>(grown.size()));
    try {
      Write(*module);
      ADD_FAILURE() << "wrote";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find("relocation"), std::string::npos) << e.what();
    }
  }
}

TEST(SectionMoves, GrowthWithinTheAlignmentSlackMovesNothing) {
  Fixture fixture;
  fixture.lastName = ".data";
  fixture.lastFlags = SectionFlag::InitializedData | SectionFlag::Read;
  auto module = Parse(fixture.Build());
  // The 0x20 extra bytes stay inside the page of the resource section, so .data, which may not
  // move, does not have to.
  Bytes small = PatternBytes(0x20);
  SetResource(*module, "10", "B", 1046, small.data(), static_cast<uint32_t>(small.size()));
  auto reread = Parse(Write(*module));
  EXPECT_EQ(reread->Sections[3]->Header.VirtualAddress, 0x4000u);
  EXPECT_EQ(reread->Entries.size(), 2u);
}

TEST(SectionMoves, AResourceSectionIsAddedWhereTheTableHasRoom) {
  Bytes original = PeBuilder()
                       .Section(".text", PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute)
                       .Section(".reloc", Bytes(8, 0), kDiscardable)
                       .Overlay(PatternBytes(0x10, 3))
                       .Build();
  auto module = Parse(original);
  // The overlay starts here: .text takes 0x200 to 0x400 and .reloc 0x400 to 0x600.
  module->FileHeader.PointerToSymbolTable = 0x600;
  // Has to come before the write, because entries in a module without a resource section are
  // refused.
  EnsureResourceSection(*module);
  Bytes bytes = PatternBytes(100);
  SetResource(*module, "10", "PELVARO.CFG", 1046, bytes.data(), 100);
  Bytes written = Write(*module);
  auto reread = Parse(written);
  ASSERT_EQ(reread->SectionCount(), 3);
  const auto& rsrc = reread->Sections[2]->Header;
  EXPECT_EQ(std::string(rsrc.Name), ".rsrc");
  EXPECT_EQ(rsrc.Characteristics, SectionFlag::InitializedData | SectionFlag::Read);
  EXPECT_EQ(rsrc.VirtualAddress, 0x3000u);
  // The new section takes the offset where the overlay used to start, so the overlay and the
  // symbol table pointer go behind its raw data.
  EXPECT_EQ(rsrc.PointerToRawData, 0x600u);
  EXPECT_EQ(reread->DataDirectoryAt(2).VirtualAddress(), 0x3000u);
  EXPECT_EQ(reread->DataDirectoryAt(2).Size(), reread->Sections[2]->Content->GetSize());
  // The added table record fits in the existing headers, so .text does not shift in the file.
  EXPECT_EQ(reread->Sections[0]->Header.PointerToRawData, 0x200u);
  EXPECT_EQ(reread->FileHeader.PointerToSymbolTable, rsrc.PointerToRawData + rsrc.SizeOfRawData);
  ASSERT_EQ(reread->Entries.size(), 1u);
  EXPECT_EQ(EntryBytes(*reread->Entries[0]), bytes);
  EXPECT_EQ(Bytes(written.end() - 0x10, written.end()), PatternBytes(0x10, 3));
}

TEST(SectionMoves, AnImageWithoutSectionsGetsNoResourceSection) {
  auto module = Parse(PeBuilder().Build());
  ASSERT_EQ(module->SectionCount(), 0);
  EXPECT_THROW(EnsureResourceSection(*module), EPEException);
}

TEST(SectionMoves, NoRoomForANewSectionRecordIsAnError) {
  auto build = [](Bytes gap) {
    return PeBuilder().Section(".text", PatternBytes(0x200), SectionFlag::Execute).TableGap(std::move(gap)).Build();
  };
  // A section record takes 40 bytes of the gap behind the table. 39 zero bytes are one too few,
  // and 64 bytes of 0x11 are long enough but already in use.
  for (Bytes gap : {Bytes(39, 0), Bytes(64, 0x11)}) {
    auto module = Parse(build(gap));
    EXPECT_THROW(EnsureResourceSection(*module), EPEException);
    // A failed attempt must not leave a half-added section behind.
    EXPECT_EQ(module->SectionCount(), 1);
  }
  // Exactly 40 zero bytes are enough, which pins the limit from the other side.
  auto module = Parse(build(Bytes(40, 0)));
  EXPECT_NO_THROW(EnsureResourceSection(*module));
}

}  // namespace
