/*
 * Checks how the certificate table of a signed image is read, refused when malformed, removed, and
 * carried along when the image is rewritten. SignedImage assembles the bytes of a small image with
 * the table in its overlay, and each test changes only the fields it needs before calling Build.
 * The result is parsed into a module, the table functions act on that, and the written bytes are
 * often parsed again to compare both ends. The fixture's fixed overlay start is what the expected
 * offsets are worked out from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "WriterSupport.h"
#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceUpdate.h"
#include "platform/FileMapping.h"
#include "platform/PECheckSum.h"

namespace {

using namespace writer_test;
using pe_test::GetU32;
using pe_test::PatternBytes;
using pe_test::PeBuilder;
using pe_test::PutU16;
using pe_test::PutU32;
using pe_test::SectionRecipe;

// WIN_CERTIFICATE records of the given lengths (header included), each padded to 8 bytes.
Bytes CertificateRecords(std::initializer_list<uint32_t> lengths, uint16_t type = CertificateType::PkcsSignedData) {
  // Each record has its length at 0, revision at 4, type at 6 and body from 8. The body is
  // appended at the end, so it lands at 8 only because the puts before it have already extended
  // the table by the header.
  Bytes table;
  for (uint32_t length : lengths) {
    size_t at = table.size();
    // Lengths must be at least 8, since the unsigned subtraction would wrap below that.
    Bytes body = PatternBytes(length - 8, static_cast<uint8_t>(length));
    PutU32(table, at, length);
    PutU16(table, at + 4, 0x0200);
    PutU16(table, at + 6, type);
    table.insert(table.end(), body.begin(), body.end());
    // Only the table is padded, the length field keeps the real value: a record of 0x15 bytes
    // takes (0x15 + 7) / 8 * 8 = 0x18. Rounding the whole table works because each record starts
    // on a multiple of 8.
    table.resize((table.size() + 7) / 8 * 8, 0);
  }
  return table;
}

// .text and .rsrc, then `before` and the table in the overlay, then `after`; data directory 4 names
// the table unless `directory` says otherwise. The overlay starts at 0x600.
struct SignedImage {
  // The default table takes 0x18 + 0x20 = 0x38 bytes.
  Bytes before, table = CertificateRecords({0x15, 0x20}), after;
  // Replaces the default directory entry. It receives the true offset and size, so a case can
  // falsify one and keep the other.
  std::function<void(PeBuilder&, uint32_t tableOffset, uint32_t tableSize)> directory;
  bool bssLast = false;

  // Build needs this offset before the image exists, so it is a constant that depends on the
  // section sizes below. Tests compare it with the parsed OverlayOffset, which shows when a
  // changed section has moved the overlay.
  static constexpr uint32_t kOverlayStart = 0x600;

  Bytes Build() const {
    Bytes overlay = before;
    overlay.insert(overlay.end(), table.begin(), table.end());
    overlay.insert(overlay.end(), after.begin(), after.end());
    PeBuilder builder;
    builder.Section(".text", PatternBytes(0x200, 3), SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read)
        .Resource("10", "PELVARO.CFG", 1046, PatternBytes(0x47, 5))
        .Overlay(overlay);
    // The extra section has a virtual size but no raw data. The resource section is put at index 1
    // so that .bss is the last one.
    if (bssLast) {
      SectionRecipe bss;
      bss.name = ".bss";
      bss.characteristics = SectionFlag::UninitializedData | SectionFlag::Read | SectionFlag::Write;
      bss.virtualSize = 0x100;
      builder.Section(bss);
      builder.ResourceSectionAt(1);
    }
    uint32_t offset = kOverlayStart + static_cast<uint32_t>(before.size());
    uint32_t size = static_cast<uint32_t>(table.size());
    if (directory) directory(builder, offset, size);
    else builder.DataDirectory(kCertificateDirectory, offset, size);
    return builder.Build();
  }
};

// Offset 60 holds the position of the PE signature. The optional header follows the 4-byte
// signature and the 20-byte file header, hence 24.
uint32_t StoredChecksum(const Bytes& image) { return GetU32(image, GetU32(image, 60) + 24 + OptionalField::CheckSum); }

TEST(CertificateTable, ReadsTheTableAndItsRecords) {
  SignedImage fixture;
  fixture.before = PatternBytes(0x10, 9);
  Bytes image = fixture.Build();
  auto module = Parse(image);
  ASSERT_EQ(module->OverlayOffset(), SignedImage::kOverlayStart);
  ASSERT_TRUE(IsSigned(*module));
  CertificateTable table = ReadCertificateTable(*module);
  // 0x600 plus the 0x10 bytes placed before the table. Record offsets count from the start of the
  // file too, so the second is 0x610 + 0x18 = 0x628.
  EXPECT_EQ(table.Offset, 0x610u);
  EXPECT_EQ(table.Size, 0x38u);
  ASSERT_EQ(table.Entries.size(), 2u);
  EXPECT_EQ(table.Entries[0].Offset, 0x610u);
  EXPECT_EQ(table.Entries[0].Length, 0x15u);
  EXPECT_EQ(table.Entries[1].Offset, 0x628u);  // the first record padded to 0x18
  EXPECT_EQ(table.Entries[1].Length, 0x20u);
  EXPECT_EQ(table.Entries[1].Revision, 0x0200);
  EXPECT_EQ(table.Entries[1].Type, CertificateType::PkcsSignedData);
  EXPECT_STREQ(CertificateTypeName(table.Entries[1].Type), "PKCS#7 signed data");
}

// Each damaged image must still parse: the fault shows only when the table is read. Removal has to
// throw as well, and before it changes the overlay or the directory entry.
TEST(CertificateTable, MalformedTablesAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(SignedImage&)> damage;
    const char* message;
  };
  // Messages are fragments looked up in the exception text. In the fourth case the second record
  // starts at 0x18 within the table and claims 0x21 bytes, so it would end at 0x39, one past the
  // table's 0x38.
  const Case cases[] = {
      {"table starting inside the last section",
       [](SignedImage& f) {
         // Eight bytes before the overlay start at 0x600.
         f.directory = [](PeBuilder& b, uint32_t, uint32_t size) { b.DataDirectory(4, 0x5F8, size); };
       },
       "does not lie after the sections"},
      {"table running past the end of the file",
       [](SignedImage& f) {
         // The table is the last thing in the file, so one byte more already passes the end.
         f.directory = [](PeBuilder& b, uint32_t offset, uint32_t size) { b.DataDirectory(4, offset, size + 1); };
       },
       "does not lie after the sections"},
      {"record shorter than its header",
       [](SignedImage& f) { PutU32(f.table, 0, 7); },
       "less than its 8-byte header"},
      {"record longer than the table",
       [](SignedImage& f) { PutU32(f.table, 0x18, 0x21); },
       "certificate record at offset 0x18 (0x21 bytes) lies beyond the end of the certificate table (0x38 bytes)"},
      {"table too small for a record",
       [](SignedImage& f) {
         f.directory = [](PeBuilder& b, uint32_t offset, uint32_t) { b.DataDirectory(4, offset, 7); };
       },
       "too small for a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedImage fixture;
    c.damage(fixture);
    auto module = Parse(fixture.Build());
    try {
      ReadCertificateTable(*module);
      ADD_FAILURE() << "no exception";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Taken before the removal attempt, to compare with afterwards.
    size_t overlay = module->Overlay.size();
    uint32_t offset = module->DataDirectoryAt(4).VirtualAddress(), size = module->DataDirectoryAt(4).Size();
    EXPECT_THROW(RemoveCertificateTable(*module), EPEException);
    EXPECT_EQ(module->Overlay.size(), overlay);
    EXPECT_EQ(module->DataDirectoryAt(4).VirtualAddress(), offset);
    EXPECT_EQ(module->DataDirectoryAt(4).Size(), size);
  }
}

TEST(CertificateTable, RemovingItShortensTheFileAndRecomputesTheChecksum) {
  SignedImage fixture;
  fixture.before = PatternBytes(0x10, 9);  // other overlay bytes before the table stay
  Bytes image = fixture.Build();
  auto module = Parse(image);
  ASSERT_TRUE(RemoveCertificateTable(*module));
  EXPECT_FALSE(IsSigned(*module));
  Bytes written = Write(*module);

  // The 0x38 bytes of the table are gone, and the 0x10 bytes that stood before it now end the
  // file.
  ASSERT_EQ(written.size(), SignedImage::kOverlayStart + 0x10u);
  EXPECT_EQ(Bytes(written.end() - 0x10, written.end()), fixture.before);
  uint32_t computed = 0;
  // The stored field takes no part in the sum, so the finished file can be summed as it is and
  // compared with the value it holds.
  ASSERT_TRUE(PortableImageChecksum(written.data(), static_cast<uint32_t>(written.size()), computed));
  EXPECT_EQ(StoredChecksum(written), computed);
  auto reread = Parse(written);
  EXPECT_EQ(reread->DataDirectoryAt(4).VirtualAddress(), 0u);
  EXPECT_EQ(reread->DataDirectoryAt(4).Size(), 0u);
  EXPECT_EQ(Keys(*reread), Keys(*Parse(image)));

  // Nothing left to remove.
  EXPECT_FALSE(RemoveCertificateTable(*reread));
  EXPECT_EQ(Write(*reread), written);
}

// A mapped image's overlay is a view of the file: removing the table shortens the view, and both
// writers leave the table out while the file itself stays as it was.
TEST(CertificateTable, RemovingItFromAMappedImageShortensTheView) {
  SignedImage fixture;
  fixture.before = PatternBytes(0x10, 9);
  const Bytes image = fixture.Build();
  // What each writer gives for the same image read from memory.
  TPEModuleOptions kept = BothForms();
  kept.KeepFileBytes = true;
  ResourceUpdateOptions strip;
  strip.RemoveCertificate = true;
  // The copy in memory goes through the same removal and the same two writers, so its output is
  // the expected result for the mapped image.
  auto copied = Parse(image, kept);
  ASSERT_TRUE(RemoveCertificateTable(*copied));
  MemoryStream expectedUpdate;
  WriteResourceUpdate(*copied, expectedUpdate, strip);
  const Bytes expectedRelaid = Write(*copied);

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("peimage-signed-" + std::to_string(std::random_device()()) + ".exe");
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is mapped.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  {
    // The inner scope ends the module's life, and with it the mapping, before the file is read
    // back and deleted. Windows does not delete a file that is still mapped.
    TPEModuleOptions options = BothForms();
    options.MapFile = true;
    options.KeepFileBytes = true;
    TPEResourceModule module(options);
    module.ReadFromFile(path.string());
    // Makes sure the overlay really points into a mapped file. Otherwise the checks below would
    // pass without testing a view.
    ASSERT_NE(MappedFileHolding(module.Overlay.data(), module.Overlay.size()), nullptr);
    const uint8_t* start = module.Overlay.data();
    ASSERT_TRUE(RemoveCertificateTable(module));
    // An unchanged start address shows that the view was shortened in place and not replaced by a
    // copy.
    EXPECT_EQ(module.Overlay.data(), start);
    EXPECT_EQ(module.Overlay, fixture.before);

    MemoryStream updated;
    WriteResourceUpdate(module, updated, strip);
    ASSERT_EQ(updated.GetSize(), SignedImage::kOverlayStart + 0x10u);
    // Must hold before std::equal, which reads as many bytes from the second block as the first
    // one has.
    ASSERT_EQ(expectedUpdate.GetSize(), updated.GetSize());
    EXPECT_TRUE(std::equal(updated.MemoryBlock(), updated.MemoryBlock() + updated.GetSize(), expectedUpdate.MemoryBlock()));
    EXPECT_EQ(Write(module), expectedRelaid);
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), image);
  // Closed before the removal, because Windows refuses to delete a file this stream still holds
  // open.
  in.close();
  std::filesystem::remove(path);
}

// Such a table can be read, but removing it is refused and the image stays signed.
TEST(CertificateTable, BytesAfterTheTableKeepItInPlace) {
  SignedImage fixture;
  fixture.after = PatternBytes(8, 4);
  auto module = Parse(fixture.Build());
  EXPECT_EQ(ReadCertificateTable(*module).Entries.size(), 2u);
  try {
    RemoveCertificateTable(*module);
    ADD_FAILURE() << "no exception";
  } catch (const EPEException& e) {
    EXPECT_STREQ(e.what(),
                 "8 bytes follow the certificate table at file offset 0x600: removing the table would move them");
  }
  EXPECT_TRUE(IsSigned(*module));
}

// A last section without raw data (uninitialised data) says nothing about where the overlay
// starts: a rewritten image still finds its table after the last raw data.
TEST(CertificateTable, FollowsTheOverlayBehindASectionWithoutRawData) {
  SignedImage fixture;
  fixture.bssLast = true;
  auto module = Parse(fixture.Build());
  ASSERT_EQ(module->SectionCount(), 3);
  ASSERT_EQ(module->OverlayOffset(), SignedImage::kOverlayStart);
  // The resource grows from 0x47 to 0x345 bytes, which can move the overlay. The checks below
  // therefore use the offset found on rereading, not kOverlayStart.
  Bytes grown = PatternBytes(0x345, 7);
  SetResource(*module, "10", "PELVARO.CFG", 1046, grown.data(), static_cast<uint32_t>(grown.size()));
  Bytes written = Write(*module);

  auto reread = Parse(written);
  CertificateTable table = ReadCertificateTable(*reread);
  EXPECT_EQ(table.Offset, reread->OverlayOffset());
  // Comparing up to the end of the file also shows that nothing was added behind the table.
  EXPECT_EQ(Bytes(written.begin() + table.Offset, written.end()), fixture.table);

  // Unchanged sections: the table stays where it was.
  auto again = Parse(written);
  EXPECT_EQ(Write(*again), written);
}

}  // namespace
