/*
 * Checks that a module reading its image through a file mapping behaves like one that copies the
 * file. A small image is written to a temporary file and read both ways; sections, entries,
 * overlay and written output are compared, before and after edits. The other tests cover
 * lifetimes: an entry that outlives its module, a file cut short before or after the read, and an
 * image written onto the file it is mapped from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "peimage/ResourceEdit.h"
#include "peimage/unitPEFile.h"
#include "platform/FileMapping.h"
#include "platform/FileStream.h"
#include "tests/support/PeBuilder.h"

namespace {

using namespace pe_test;

// A temporary image file for one test. It is declared ahead of the modules that map it, so it is
// destroyed after them and the removal does not meet a live mapping.
struct ImageFile {
  ImageFile(const std::string& name, const Bytes& image) : path(::testing::TempDir() + "tramevo-mapped-" + name) {
    // The stream closes when the constructor ends, so the file is complete and free before a test
    // reads it.
    auto stream = OpenFileForUpdate(path);
    stream->WriteBytes(image.data(), static_cast<uint32_t>(image.size()));
  }
  ~ImageFile() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string path;
};

// Sizes are chosen for the edge cases: a section of several pages, an entry of 7 bytes, an empty
// entry and an overlay that is no multiple of the file alignment.
Bytes TestImage() {
  return PeBuilder()
      .Stub(PatternBytes(0x40, 9))
      .Section(".text", PatternBytes(0x3000, 2), SectionFlag::Code | SectionFlag::Execute)
      .Section(".data", PatternBytes(0x200, 3))
      .Resource("10", "PELVARO.CFG", 1046, PatternBytes(0x1800, 4), 1252)
      .Resource("NAMED", "ITEM", 0, PatternBytes(7, 5))
      .Resource("3", "1", 1033, Bytes())
      .Overlay(PatternBytes(0x123, 6))
      .Build();
}

std::unique_ptr<TPEResourceModule> Read(const std::string& path, bool map) {
  TPEModuleOptions options;
  options.MapFile = map;
  auto module = std::make_unique<TPEResourceModule>(options);
  module->ReadFromFile(path);
  return module;
}

// From here on Bytes names this function and hides the type pe_test::Bytes. It reads through
// Data(), which leaves a view a view: the IsView checks below come after such reads. A null
// pointer, as an empty stream may give, becomes an empty string.
std::string Bytes(MemoryStream& stream) {
  return stream.Data() ? std::string(reinterpret_cast<const char*>(stream.Data()), stream.GetSize()) : std::string();
}

std::string Written(TPEModule& module) {
  MemoryStream stream;
  module.WriteToStream(stream);
  return Bytes(stream);
}

// Every part of the module and every operation on it gives what a module that copied gives.
TEST(MappedRead, GivesTheModuleThatCopyingGives) {
  ImageFile file("same", TestImage());
  auto copied = Read(file.path, false), mapped = Read(file.path, true);
  ASSERT_EQ(mapped->SectionCount(), copied->SectionCount());
  for (int32_t i = 0; i < copied->SectionCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bytes(*mapped->SectionAt(i)->Content), Bytes(*copied->SectionAt(i)->Content));
    EXPECT_EQ(mapped->SectionAt(i)->Content->GetPosition(), copied->SectionAt(i)->Content->GetPosition());
    // 40 bytes is the size of one section record in the file.
    EXPECT_EQ(std::memcmp(&mapped->SectionAt(i)->Header, &copied->SectionAt(i)->Header, 40), 0);
  }
  // Without this the comparison would also pass if the option were ignored and the file copied.
  EXPECT_TRUE(mapped->SectionAt(0)->Content->IsView());
  ASSERT_EQ(mapped->EntryCount(), copied->EntryCount());
  for (int32_t i = 0; i < copied->EntryCount(); ++i) {
    SCOPED_TRACE(i);
    TResourceDetails &m = *mapped->EntryAt(i), &c = *copied->EntryAt(i);
    EXPECT_EQ(m.TypeText + "/" + m.NameText, c.TypeText + "/" + c.NameText);
    EXPECT_EQ(m.Language, c.Language);
    EXPECT_EQ(m.CodePage, c.CodePage);
    EXPECT_EQ(Bytes(*m.DataStream), Bytes(*c.DataStream));
    EXPECT_EQ(m.DataStream->GetPosition(), c.DataStream->GetPosition());
  }
  EXPECT_TRUE(mapped->EntryAt(0)->DataStream->IsView());
  EXPECT_EQ(mapped->Overlay, copied->Overlay);
  EXPECT_EQ(Written(*mapped), Written(*copied));

  // An edit changes only what it edits: the entry takes its own copy, the others still view.
  uint8_t patch[3] = {'N', 'E', 'W'};
  // Both modules get the same edits, so their written images must still agree byte for byte.
  for (auto* module : {mapped.get(), copied.get()}) {
    // Writing through MemoryBlock() must land in the entry's own memory, not in the mapped file.
    module->EntryAt(0)->DataStream->MemoryBlock()[0] = 'X';
    SetResource(*module, "NAMED", "ITEM", 0, patch, 3);
  }
  EXPECT_FALSE(mapped->EntryAt(0)->DataStream->IsView());
  EXPECT_TRUE(mapped->SectionAt(0)->Content->IsView());
  EXPECT_EQ(Written(*mapped), Written(*copied));
}

TEST(MappedRead, AnEntryTakenOutOutlivesItsModule) {
  ImageFile file("outlive", TestImage());
  auto module = Read(file.path, true);
  // This index has to be the 0x1800-byte entry, which the size check confirms; with the empty
  // entry the final comparison would prove nothing.
  const int32_t last = module->EntryCount() - 2;
  const std::string expected = Bytes(*module->EntryAt(last)->DataStream);
  ASSERT_EQ(expected.size(), 0x1800u);
  std::unique_ptr<TResourceDetails> entry = module->DeleteEntry(last);
  // With the module gone, the entry alone has to keep alive the memory its stream shows.
  module.reset();
  EXPECT_EQ(Bytes(*entry->DataStream), expected);
}

// Someone cuts the image file short after it was read: the lost bytes read as zeros, and writing
// the image refuses with a message naming the file before the target gets its checksum.
TEST(MappedRead, AFileCutShortWhileMappedIsRefusedByTheWrite) {
  ImageFile file("cut", TestImage());
  auto module = Read(file.path, true);
  std::error_code error;
  std::filesystem::resize_file(file.path, 0x200, error);
  // Windows does not let a file be cut while a mapping of it exists, so the case can only arise
  // elsewhere.
  if (error) GTEST_SKIP() << "this system does not cut short a mapped file: " << error.message();
  // The inner handler checks the message and file name, then rethrows so that EXPECT_THROW still
  // sees the exception.
  EXPECT_THROW(
      try { module->CheckImageFile(); } catch (const EPEException& e) {
        EXPECT_EQ(e.Message, "The image file was changed or cut short while it was read");
        EXPECT_EQ(e.File, file.path);
        throw;
      },
      EPEException);
  MemoryStream target;
  EXPECT_THROW(module->WriteToStream(target), EPEException);
}

// At 0x100 bytes the cut falls inside the optional header: with a 0x40-byte stub that header
// starts at 0x98 and ends at 0x178. Both ways of reading must refuse it.
TEST(MappedRead, AFileCutShortBeforeTheReadIsReadAsItIsNow) {
  ImageFile file("short", TestImage());
  std::filesystem::resize_file(file.path, 0x100);
  EXPECT_THROW(Read(file.path, true), EPEException);
  EXPECT_THROW(Read(file.path, false), EPEException);
}

// An image read as peres reads one for an edit (its file mapped, the file's bytes kept) and written
// onto its own file: the file is replaced by the image whole, and the module still holds it.
TEST(MappedRead, AnImageWrittenOntoItsOwnMappedFileReadsBackEqual) {
  ImageFile file("own", TestImage());
  TPEModuleOptions options;
  options.AcceptPE32Plus = options.NamesAsUtf8 = options.MapFile = options.KeepFileBytes = options.ReadAsLoader = true;
  TPEResourceModule module(options);
  module.ReadFromFile(file.path);
  // Precondition of the test: had the bytes been copied, writing onto the file would put nothing
  // at risk.
  ASSERT_NE(MappedFileHolding(module.FileBytes(), module.FileSize()), nullptr) << "the file is mapped";
  uint8_t patch[3] = {'N', 'E', 'W'};
  SetResource(module, "NAMED", "ITEM", 0, patch, 3);
  // Taken before the file is replaced, as the measure for the three comparisons below.
  const std::string image = Written(module);

  module.WriteToFile(file.path);
  std::ifstream in(file.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), image);
  EXPECT_EQ(Written(*Read(file.path, true)), image);
  // The module is written once more after its source file was replaced, so its bytes must not have
  // changed with the file.
  EXPECT_EQ(Written(module), image) << "the module keeps what it read";
}

}  // namespace
