/*
 * Checks how PE images are taken apart: signatures, PE32 and PE32+ headers, data directories,
 * section contents, the gap after the section table, the overlay, and the exact refusals of
 * malformed input. Most tests build an image with PeBuilder, parse it from memory and look at the
 * module; malformed cases patch or cut the built bytes. Reusing one module for several images is
 * deliberate, since a parse must leave nothing of the image before it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <zlib.h>

#include "inflate/InflateStream.h"
#include "peimage/unitPEFile.h"
#include "platform/FileStream.h"
#include "tests/support/PeBuilder.h"

namespace {

using namespace pe_test;

void Parse(TPEModule& module, const Bytes& image) {
  module.ParseImage(image.data(), static_cast<int32_t>(image.size()));
}

// The message of the EPEException that parsing raises, or "" when it parses.
std::string ParseError(const Bytes& image) {
  TPEResourceModule module;
  try {
    Parse(module, image);
  } catch (const EPEException& e) {
    EXPECT_EQ(e.Code, 34);
    // A refused image must leave the module empty, not half filled. ERangeError is not caught
    // here, so a case that raises it fails its test instead of passing as a message.
    EXPECT_EQ(module.SectionCount(), 0) << e.Message;
    EXPECT_FALSE(module.HoldsImage()) << e.Message;
    EXPECT_EQ(module.TableGapLength(), 0);
    EXPECT_EQ(module.OverlayLength(), 0);
    return e.Message;
  }
  return "";
}

// The block pointer may be null for a section without content, and a string must not be built from
// null.
std::string Content(const TImageSection& section) {
  auto* block = section.Content->MemoryBlock();
  return block ? std::string(reinterpret_cast<const char*>(block), section.Content->GetSize()) : std::string();
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Simple() {
  return PeBuilder().Section(".text", PatternBytes(0x300), SectionFlag::Code).Section(".data", PatternBytes(0x80, 9)).Build();
}

// Each image breaks a single signature. 0x00014550 has the letters PE right and only its third
// byte wrong, so comparing two bytes would not do; 0x020B is the PE32+ magic, which a module with
// default options refuses.
TEST(PEFileLoad, TheThreeSignatureChecks) {
  EXPECT_EQ(ParseError(PeBuilder().DosMagic(0x5A4E).Section(".a", PatternBytes(16)).Build()), "Invalid DOS signature");
  EXPECT_EQ(ParseError(PeBuilder().PeSignature(0x00014550).Section(".a", PatternBytes(16)).Build()),
            "Invalid COFF signature");
  EXPECT_EQ(ParseError(PeBuilder().OptionalMagic(0x020B).Section(".a", PatternBytes(16)).Build()),
            "Invalid Windows Image");
  EXPECT_EQ(ParseError(Simple()), "");
}

TPEModuleOptions BothForms() {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  return options;
}

// The installer's module keeps to PE32; a module asked to accept PE32+ reads both forms, and
// nothing else.
TEST(PEFileLoad, PE32PlusOnlyWhenAsked) {
  Bytes plus =
      PeBuilder().Pe32Plus().Section(".text", PatternBytes(0x40)).Resource("10", "A", 1046, PatternBytes(9)).Build();
  EXPECT_EQ(ParseError(plus), "Invalid Windows Image");
  TPEModuleOptions installers;
  EXPECT_FALSE(installers.AcceptPE32Plus);

  // One module reads a PE32+ image and then a PE32 one, so the form must be chosen anew for each
  // parse and not remain from the last.
  TPEResourceModule module(BothForms());
  Parse(module, plus);
  EXPECT_EQ(&module.OptionalForm(), &kPE32PlusForm);
  ASSERT_EQ(module.EntryCount(), 1);
  Parse(module, Simple());
  EXPECT_EQ(&module.OptionalForm(), &kPE32Form);
  // 0x0107 marks a ROM image; the others differ in one digit from the accepted 0x010B and 0x020B.
  for (uint16_t magic : {0x0107, 0x010A, 0x020A, 0x030B}) {
    try {
      Parse(module, PeBuilder().OptionalMagic(magic).Section(".a", PatternBytes(16)).Build());
      ADD_FAILURE() << magic;
    } catch (const EPEException& e) {
      EXPECT_EQ(e.Message, "Invalid Windows Image") << magic;
    }
  }
}

// PE32+ has no BaseOfData, a 64-bit ImageBase and 64-bit stack and heap sizes: its directory
// count and table sit 16 bytes further on than PE32's.
TEST(PEFileLoad, PE32PlusHeaderFields) {
  PeBuilder builder;
  Bytes image = builder.Pe32Plus().DataDirectory(15, 0x1234, 0x56).Section(".a", PatternBytes(0x20)).Build();
  // The optional header follows the 4-byte PE signature and the 20-byte file header, hence
  // e_lfanew + 24.
  const uint32_t oh = GetU32(image, 60) + 24;
  PutU32(image, oh + 72, 0x00200000);  // SizeOfStackReserve, low half
  PutU32(image, oh + 76, 0x7);         // and high half
  TPEResourceModule module(BothForms());
  Parse(module, image);
  // 112 fixed bytes and 16 directories of 8 bytes each.
  EXPECT_EQ(module.OptionalHeader.size(), 240u);
  EXPECT_EQ(module.FileHeader.Machine, 0x8664);
  ASSERT_EQ(module.DataDirectoryCount(), 16);
  EXPECT_EQ(module.DataDirectoryAt(15).VirtualAddress(), 0x1234u);
  EXPECT_EQ(module.DataDirectoryAt(15).Size(), 0x56u);
  // The same address read straight from the header bytes, at 112 + 120 = 232.
  EXPECT_EQ(module.OptionalU32(112 + 8 * 15), 0x1234u);
  // A value above 4 GiB: reading only 32 bits would give 0x80000000.
  EXPECT_EQ(module.OptionalWord(kPE32PlusForm.ImageBase), 0x180000000u);
  EXPECT_EQ(module.OptionalWord(kPE32PlusForm.SizeOfStackReserve), 0x700200000u);
  // The image has no resources, so directory 2 points at no section.
  EXPECT_EQ(module.SectionIndexOfDirectory(2), -1);
}

// Sizes that would do for PE32 must fail against the larger PE32+ layout. 0x60 bytes is PE32's
// fixed part but 0x10 short of PE32+'s, and 224 bytes hold PE32's 16 directories where PE32+ needs
// 112 + 128 = 240.
TEST(PEFileLoad, MalformedPE32PlusHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    const char* message;
  };
  const Case cases[] = {
      {"optional header of the PE32 fixed part only",
       [] { return PeBuilder().Pe32Plus().SizeOfOptionalHeader(0x60).Section(".a", PatternBytes(8)).Build(); },
       "Optional header of 0x60 bytes is shorter than its fixed part (0x70 bytes in the PE32+ form)"},
      {"a PE32-sized header for 16 directories",
       [] { return PeBuilder().Pe32Plus().SizeOfOptionalHeader(224).Section(".a", PatternBytes(8)).Build(); },
       "Optional header of 0xE0 bytes is too short for its 16 data directories"},
      {"directory count past the header",
       [] {
         PeBuilder builder;
         Bytes image = builder.Pe32Plus().Section(".a", PatternBytes(8)).Build();
         // Offset 108 holds the directory count. 17 directories need 112 + 136 = 248 bytes, 8 more
         // than the header has.
         PutU32(image, GetU32(image, 60) + 24 + 108, 17);
         return image;
       },
       "Optional header of 0xF0 bytes is too short for its 17 data directories"},
      {"cut in the optional header",
       [] {
         Bytes image = PeBuilder().Pe32Plus().Section(".a", PatternBytes(8)).Build();
         // Ends the image 200 bytes into the 240-byte optional header.
         image.resize(GetU32(image, 60) + 24 + 200);
         return image;
       },
       "optional header at offset 0x58 (0xF0 bytes) lies beyond the end of the image"},
  };
  for (const auto& c : cases) {
    TPEResourceModule module(BothForms());
    try {
      Parse(module, c.image());
      ADD_FAILURE() << c.what << ": parsed";
    } catch (const EPEException& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << c.what << ": " << e.Message;
      EXPECT_FALSE(module.HoldsImage()) << c.what;
    }
  }
  // Exactly the fixed part holds no directories: read, then refused by the resource module only
  // because it needs directory 2.
  TPEResourceModule module(BothForms());
  // The exception comes after the headers were read, so the module still holds them and the two
  // checks below can look at them.
  EXPECT_THROW(Parse(module, PeBuilder().Pe32Plus().DataDirectoryCount(0).Section(".a", PatternBytes(8)).Build()),
               ERangeError);
  EXPECT_EQ(module.DataDirectoryCount(), 0);
  EXPECT_EQ(module.OptionalHeader.size(), 112u);
}

// Content is the part of a section stored in the file, VirtualTail the rest of its size in memory
// that has no bytes there. A case parses one recipe as the second section and compares both
// lengths, the header and the bytes.
TEST(PEFileLoad, SectionContentAndVirtualTail) {
  struct Case {
    const char* what;
    SectionRecipe recipe;
    uint32_t contentSize, virtualTail, headerVirtualSize;
  };
  // 0x10000 raw bytes with a VirtualSize of 0xFFD8: the last 0x28 bytes are padding and must not
  // reach Content.
  SectionRecipe trimmed{".a", PatternBytes(0x10000), SectionFlag::Read, 0xFFD8u};
  // The pointer lies far outside the image. It must not be followed, because the section has no
  // raw bytes; its whole 0x1679 bytes become the virtual tail.
  SectionRecipe uninitialised{".bss", {}, SectionFlag::UninitializedData, 0x1679u, std::nullopt, 0u, 0x12345678u};
  // The header keeps the size that was worked out: the recipe's 0 is read back as 0x200.
  SectionRecipe zeroVirtual{".c", PatternBytes(0x200), SectionFlag::Read, 0u};
  SectionRecipe exact{".d", PatternBytes(0x180), SectionFlag::Read, 0x180u, std::nullopt, 0x180u};
  const Case cases[] = {
      {"raw padding beyond VirtualSize is dropped", trimmed, 0xFFD8, 0, 0xFFD8},
      {"uninitialised data whatever its pointer", uninitialised, 0, 0x1679, 0x1679},
      {"VirtualSize 0 counts as SizeOfRawData", zeroVirtual, 0x200, 0, 0x200},
      {"sizes equal", exact, 0x180, 0, 0x180},
  };
  for (const auto& c : cases) {
    TPEResourceModule module;
    Parse(module, PeBuilder().Section(".text", PatternBytes(0x40)).Section(c.recipe).Build());
    ASSERT_EQ(module.SectionCount(), 2) << c.what;
    TImageSection* section = module.SectionAt(1);
    EXPECT_EQ(section->Content->GetSize(), c.contentSize) << c.what;
    EXPECT_EQ(section->VirtualTail, c.virtualTail) << c.what;
    EXPECT_EQ(section->Header.VirtualSize, c.headerVirtualSize) << c.what;
    // Content must be the leading bytes of what was put in, cut at the expected size.
    EXPECT_EQ(Content(*section), Text(c.recipe.bytes).substr(0, c.contentSize)) << c.what;
    EXPECT_EQ(section->Owner, &module);
  }
}

// The gap is what lies between the end of the section table and the first section's raw data.
TEST(PEFileLoad, TableGap) {
  PeBuilder builder;
  Bytes gap = PatternBytes(200, 3);
  Bytes image = builder.TableGap(gap).Section(".a", PatternBytes(0x20)).Build();
  TPEResourceModule module;
  Parse(module, image);
  EXPECT_EQ(module.TableGap, gap);

  Parse(module, PeBuilder().TableGap({}).Section(".a", PatternBytes(0x20)).Build());
  EXPECT_EQ(module.TableGapLength(), 0);

  // A first record pointing into the headers makes no gap.
  SectionRecipe early{".a", PatternBytes(0x20)};
  // 0x40 lies before the end of the section table, so subtracting would give a negative length; it
  // has to count as no gap.
  early.pointerToRawData = 0x40;
  Parse(module, PeBuilder().Section(early).Build());
  EXPECT_EQ(module.TableGapLength(), 0);
}

TEST(PEFileLoad, Overlay) {
  TPEResourceModule module;
  Parse(module, Simple());
  EXPECT_EQ(module.OverlayLength(), 0);

  Bytes tail = PatternBytes(77, 5);
  Parse(module, PeBuilder().Section(".a", PatternBytes(0x20)).Overlay(tail).Build());
  EXPECT_EQ(module.Overlay, tail);

  // The last record of the table, not the last raw data of the file, starts the overlay.
  SectionRecipe a{".a", PatternBytes(0x200, 1)}, b{".b", PatternBytes(0x200, 2)};
  // .b comes last in the table and its data runs from 0x400 to 0x600. The overlay therefore starts
  // at 0x600 and consists of the 0x200 bytes that belong to .a.
  a.pointerToRawData = 0x600;
  b.pointerToRawData = 0x400;
  Parse(module, PeBuilder().Section(a).Section(b).Build());
  EXPECT_EQ(module.Overlay, a.bytes);
}

// Uninitialised data has no raw bytes and often a PointerToRawData of 0: it bounds neither the
// gap nor the overlay.
TEST(PEFileLoad, SectionsWithoutRawDataBoundNeitherGapNorOverlay) {
  // Raw size and pointer are both 0. Placed first and last in the table, such a section would
  // wreck the gap and the overlay if its pointer were used, so .a between them has to bound both.
  SectionRecipe bss{".bss", {}, SectionFlag::UninitializedData, 0x1000u, std::nullopt, 0u, 0u};
  Bytes gap = PatternBytes(0x40, 2), tail = PatternBytes(33, 6);
  TPEResourceModule module;
  Parse(module, PeBuilder().TableGap(gap).Section(bss).Section(".a", PatternBytes(0x20)).Section(bss).Overlay(tail).Build());
  ASSERT_EQ(module.SectionCount(), 3);
  EXPECT_EQ(module.TableGap, gap);
  EXPECT_EQ(module.Overlay, tail);

  // Without any raw data, as without sections: no gap, no overlay.
  Parse(module, PeBuilder().TableGap(gap).Section(bss).Overlay(tail).Build());
  EXPECT_EQ(module.SectionCount(), 1);
  EXPECT_EQ(module.TableGapLength(), 0);
  EXPECT_EQ(module.OverlayLength(), 0);
}

// The 0x300 bytes after the headers have no raw data to be measured from, so they are reported
// neither as gap nor as overlay.
TEST(PEFileLoad, NoSectionsMeansNoGapAndNoOverlay) {
  TPEResourceModule module;
  Parse(module, PeBuilder().Overlay(PatternBytes(0x300)).Build());
  EXPECT_EQ(module.SectionCount(), 0);
  EXPECT_EQ(module.TableGapLength(), 0);
  EXPECT_EQ(module.OverlayLength(), 0);
  EXPECT_EQ(module.EntryCount(), 0);
}

TEST(PEFileLoad, DataDirectories) {
  TPEResourceModule module;
  Parse(module, PeBuilder().DataDirectory(15, 0x1234, 0x56).Section(".a", PatternBytes(0x20)).Build());
  ASSERT_EQ(module.DataDirectoryCount(), 16);
  EXPECT_EQ(module.DataDirectoryAt(15).VirtualAddress(), 0x1234u);
  EXPECT_EQ(module.DataDirectoryAt(15).Size(), 0x56u);
  module.DataDirectoryAt(15).SetSize(0x99);  // in place, inside the optional header
  // The size is the second half of the 8-byte directory record, hence the extra 4.
  EXPECT_EQ(module.OptionalU32(kPE32Form.DataDirectories + 8 * 15 + 4), 0x99u);
  // One past the end, one before the start, and a value whose product with the record size
  // overflows a signed 32-bit integer.
  for (int32_t index : {16, -1, INT32_MIN}) {
    try {
      module.DataDirectoryAt(index);
      ADD_FAILURE() << index;
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message, "Index exceeds data dictionary count");
      EXPECT_EQ(e.Code, 34);
    }
    EXPECT_THROW(module.SectionIndexOfDirectory(index), ERangeError);
  }
  // Sections differ from directories here: an index out of range gives null instead of an
  // exception.
  EXPECT_EQ(module.SectionAt(-1), nullptr);
  EXPECT_EQ(module.SectionAt(module.SectionCount()), nullptr);
  // 0xFFFFFFFE + 4 wraps round to 2 in 32 bits, so a bounds check made by plain addition would let
  // this read through.
  EXPECT_THROW(module.OptionalU32(0xFFFFFFFE), EPEException);
}

// The second section starts at 0x2000. Directory 1 points exactly there and gives index 1;
// directory 2 points 0x10 bytes into the same section and gives -1.
TEST(PEFileLoad, SectionIndexOfDirectoryNeedsTheExactAddress) {
  TPEResourceModule module;
  Parse(module, PeBuilder().Section(".a", PatternBytes(0x20)).Section(".b", PatternBytes(0x20)).DataDirectory(1, 0x2000, 8)
                    .DataDirectory(2, 0x2010, 8).Build());
  EXPECT_EQ(module.SectionIndexOfDirectory(1), 1);
  EXPECT_EQ(module.SectionIndexOfDirectory(2), -1);
}

TEST(PEFileLoad, FewerThanThreeDataDirectories) {
  TPEResourceModule module;
  Bytes image = PeBuilder().DataDirectoryCount(2).Section(".a", PatternBytes(0x20)).Build();
  EXPECT_THROW(Parse(module, image), ERangeError);  // the resource module looks for directory 2
  // The sections are read before the resource directory is looked up, so unlike a refused image
  // this one leaves them in the module.
  EXPECT_EQ(module.SectionCount(), 1);
  EXPECT_THROW(module.SectionIndexOfDirectory(2), ERangeError);
  // Directory 1 exists but is unset, which gives -1; only an index outside the table throws.
  EXPECT_EQ(module.SectionIndexOfDirectory(1), -1);
}

TEST(PEFileLoad, StubAndHeaders) {
  TPEResourceModule module;
  // With e_lfanew at 64 the PE signature follows the DOS header directly and no room is left for a
  // stub.
  Parse(module, PeBuilder().Lfanew(64).Section(".a", PatternBytes(0x20)).Build());
  EXPECT_EQ(module.MsDosStub->GetSize(), 0u);

  Bytes stub = PatternBytes(0x40, 4);
  PeBuilder builder;
  Bytes image = builder.Stub(stub).Section(".a", PatternBytes(0x20)).Build();
  Parse(module, image);
  ASSERT_EQ(module.MsDosStub->GetSize(), stub.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(module.MsDosStub->MemoryBlock()), stub.size()), Text(stub));
  // The 0x40-byte DOS header and the 0x40-byte stub.
  EXPECT_EQ(module.MsDosHeader.e_lfanew, 0x80u);
  EXPECT_EQ(module.FileHeader.NumberOfSections, 1);
  // 96 fixed bytes and 16 directories of 8 bytes.
  EXPECT_EQ(module.OptionalHeader.size(), 224u);
  EXPECT_EQ(module.OptionalU32(OptionalField::FileAlignment), 0x200u);
}

// The first image fills each part a module can hold and the second has almost none of them, so a
// value that was not reset shows at once.
TEST(PEFileLoad, ASecondImageLeavesNoTraceOfTheFirst) {
  TPEResourceModule module;
  Parse(module, PeBuilder().Stub(PatternBytes(0x40)).TableGap(PatternBytes(0x30)).Section(".a", PatternBytes(0x20))
                    .Section(".b", PatternBytes(0x20)).Resource("10", "A", 0, PatternBytes(5)).Overlay(PatternBytes(9))
                    .Build());
  ASSERT_EQ(module.SectionCount(), 3);
  ASSERT_EQ(module.EntryCount(), 1);

  Parse(module, PeBuilder().Lfanew(64).TableGap({}).Section(".z", PatternBytes(0x10)).Build());
  EXPECT_EQ(module.MsDosStub->GetSize(), 0u);
  EXPECT_EQ(module.TableGapLength(), 0);
  EXPECT_EQ(module.OverlayLength(), 0);
  ASSERT_EQ(module.SectionCount(), 1);
  EXPECT_STREQ(module.SectionAt(0)->Header.Name, ".z");
  EXPECT_EQ(module.EntryCount(), 0);

  // A failed parse leaves no section, gap, overlay or entry of the image before.
  Bytes broken = Simple();
  // Spoils the first byte, so parsing fails at its earliest check; the previous image must be gone
  // even then.
  broken[0] = 'X';
  EXPECT_THROW(Parse(module, broken), EPEException);
  EXPECT_EQ(module.SectionCount(), 0);
  EXPECT_FALSE(module.HoldsImage());
  // A refusal must not make the module unusable for the next image.
  Parse(module, Simple());
  EXPECT_EQ(module.SectionCount(), 2);
}

// Each case breaks one field that the loader would otherwise trust.
TEST(PEFileLoad, MalformedImagesAreRefusedWithWhatAndWhere) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    const char* message;  // a part of the message
  };
  // Cuts the 0x800-byte sound image. The sizes used below end in turn inside the DOS header, file
  // header, optional header and section table.
  auto truncated = [](std::size_t size) {
    return [size] {
      Bytes image = Simple();
      image.resize(size);
      return image;
    };
  };
  // Overwrites one 32-bit field of a sound image. The offset is asked for after Build, when the
  // builder has laid the image out.
  auto patched32 = [](std::function<uint32_t(PeBuilder&)> at, uint32_t value) {
    return [at, value] {
      PeBuilder builder;
      Bytes image = builder.Section(".text", PatternBytes(0x300)).Section(".data", PatternBytes(0x80)).Build();
      PutU32(image, at(builder), value);
      return image;
    };
  };
  // Limits that need care: 0xFFFF section records of 40 bytes make 0x27FFD8 bytes from 0x138 on;
  // 0xFFFFFFFF directories of 8 bytes plus the fixed 96 wrap to 88 in 32 bits, which would seem to
  // fit; a signature at 0x7FE has only 2 of its 4 bytes. In the patches, 60 is the place of
  // e_lfanew, 92 that of the directory count in the optional header and 20 that of
  // PointerToRawData in a section record.
  const Case cases[] = {
      {"empty", [] { return Bytes(); }, "Image is empty"},
      {"one byte", [] { return Bytes{'M'}; }, "DOS signature at offset 0x0 (0x2 bytes) lies beyond the end of the image (0x1 bytes)"},
      {"short DOS header", truncated(63), "DOS header at offset 0x0 (0x40 bytes) lies beyond the end of the image (0x3F bytes)"},
      {"e_lfanew in the DOS header", [] { return PeBuilder().Lfanew(0x20).Section(".a", PatternBytes(8)).Build(); },
       "e_lfanew 0x20 points into the DOS header"},
      {"e_lfanew beyond the block", patched32([](PeBuilder&) { return 60u; }, 0x7FFFFFF0u), "MS-DOS stub"},
      {"e_lfanew at the very end", patched32([](PeBuilder&) { return 60u; }, 0x7FE), "PE signature at offset 0x7FE"},
      {"cut in the file header", truncated(0x50), "file header"},
      {"cut in the optional header", truncated(0x100), "optional header at offset 0x58 (0xE0 bytes)"},
      {"cut in the section table", truncated(0x150), "section table"},
      {"optional header shorter than its fixed part",
       [] { return PeBuilder().SizeOfOptionalHeader(0x50).Section(".a", PatternBytes(8)).Build(); },
       "Optional header of 0x50 bytes is shorter than its fixed part"},
      {"optional header too short for its directories",
       [] { return PeBuilder().SizeOfOptionalHeader(96 + 8 * 15).Section(".a", PatternBytes(8)).Build(); },
       "too short for its 16 data directories"},
      {"huge directory count", patched32([](PeBuilder& b) { return b.SectionTableOffset() - 224 + 92; }, 0xFFFFFFFFu),
       "too short for its 4294967295 data directories"},
      {"more sections than the table holds", [] { return PeBuilder().NumberOfSections(0xFFFF).Section(".a", PatternBytes(8)).Build(); },
       "section table at offset 0x138 (0x27FFD8 bytes) lies beyond the end of the image"},
      {"second section's raw data beyond the block",
       patched32([](PeBuilder& b) { return b.SectionRecordOffset(1) + 20; }, 0x10000),
       "Section 2 raw data at offset 0x10000 (0x80 bytes) lies beyond the end of the image (0x800 bytes)"},
      {"raw size near 4 GiB",
       [] {
         SectionRecipe huge{".big", PatternBytes(0x10)};
         // With VirtualSize 0 the raw size counts alone; a small VirtualSize would limit the
         // content, and the huge value would not be put to the test.
         huge.virtualSize = 0;
         huge.sizeOfRawData = 0xFFFFFFFFu;
         return PeBuilder().Section(".a", PatternBytes(8)).Section(huge).Build();
       },
       "Section 2 raw data at offset 0x400 (0xFFFFFFFF bytes)"},
      {"raw pointer near 4 GiB",
       patched32([](PeBuilder& b) { return b.SectionRecordOffset(1) + 20; }, 0xFFFFFFF0u), "Section 2 raw data"},
      {"first raw pointer beyond the block makes an impossible gap",
       patched32([](PeBuilder& b) { return b.SectionRecordOffset(0) + 20; }, 0x100000), "Table gap before section 1 raw data"},
  };
  // An image that parses gives an empty message, which contains none of the expected texts, so a
  // wrongly accepted case fails too.
  for (const auto& c : cases) {
    std::string message = ParseError(c.image());
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST(PEFileLoad, ReadFromFileAndStream) {
  Bytes image = PeBuilder().Section(".a", PatternBytes(0x20)).Resource("10", "X", 1046, PatternBytes(3)).Build();
  std::string path = ::testing::TempDir() + "peimage_read_test.dll";
  {
    auto file = OpenFileForUpdate(path);
    ASSERT_EQ(file->WriteBytes(image.data(), static_cast<uint32_t>(image.size())), image.size());
  }
  TPEResourceModule module;
  module.ReadFromFile(path);
  EXPECT_EQ(module.SectionCount(), 2);
  EXPECT_EQ(module.EntryCount(), 1);
  // The file is removed so that the next read meets a missing file; the error must then name the
  // path.
  std::remove(path.c_str());

  try {
    module.ReadFromFile(path);
    ADD_FAILURE();
  } catch (const EPEException& e) {
    EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
  }

  MemoryStream stream;
  stream.WriteBytes(image.data(), static_cast<uint32_t>(image.size()));
  // Writing leaves the position behind the last byte, so it is set back to the start of the image.
  stream.SetPosition(0);
  module.ReadFromStream(stream);
  EXPECT_EQ(module.EntryCount(), 1);

  MemoryStream empty;
  EXPECT_THROW(module.ReadFromStream(empty), EPEException);

  // A stream that cannot tell its size (0xFFFFFFFF) is read to its end.
  uLongf packedSize = compressBound(image.size());
  Bytes packed(packedSize);
  // compress() replaces packedSize, until now the upper bound, with the length it really used;
  // only that many bytes are written to the source.
  ASSERT_EQ(compress(packed.data(), &packedSize, image.data(), image.size()), Z_OK);
  MemoryStream source;
  source.WriteBytes(packed.data(), static_cast<uint32_t>(packedSize));
  source.SetPosition(0);
  auto inflated = CreateInflateStream(source);
  ASSERT_NE(inflated, nullptr);
  // The inflated size is not known beforehand, so this takes the path that reads until the stream
  // ends, and the result must match the direct read.
  module.ReadFromStream(*inflated);
  EXPECT_EQ(module.SectionCount(), 2);
  EXPECT_EQ(module.EntryCount(), 1);
}

}  // namespace
