/*
 * Tests reading files through memory mappings and MemoryStream views over memory they do not own.
 * A ScratchFile puts known bytes on disk, MapFileForReading maps them, and the tests then look the
 * mapping up by address or alter the file under it. The view tests hand a stream foreign bytes
 * together with a shared owner, and watch the owner's use count to see when the stream lets go of
 * them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileMapping.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"

namespace {

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "tramevo-mapping-" + name; }

// Declare it before the mapping in a test: locals end in reverse order, so the mapping is released
// before the file is removed, which Windows requires.
struct ScratchFile {
  explicit ScratchFile(const std::string& name, const std::string& content) : path(TempPath(name)) {
    auto stream = OpenFileForUpdate(path);
    stream->WriteBytes(content.data(), static_cast<uint32_t>(content.size()));
  }
  ~ScratchFile() {
    // With an error_code, remove reports failure instead of throwing, which would end the process
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string path;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Values run from 1 to 251 and never 0, so a zero read later can only be a lost byte. Index 250
  // gives 251 and index 251 gives 1 again; that period divides no page size, so a shifted page
  // would show too.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + i % 251);
  return bytes;
}

TEST(FileMapping, GivesTheFileBytesAndIsFoundByThem) {
  ScratchFile file("whole", Pattern(10000));
  std::shared_ptr<const MappedFile> mapped = MapFileForReading(file.path);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->Size(), 10000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->Bytes()), 10000), Pattern(10000));
  EXPECT_TRUE(mapped->Intact());
  EXPECT_EQ(mapped->Path(), file.path);

  // 100 + 9900 is exactly the size of 10000, so a range may end at the end of the mapping.
  EXPECT_EQ(MappedFileHolding(mapped->Bytes() + 100, 9900), mapped);
  EXPECT_EQ(MappedFileHolding(mapped->Bytes() + 100, 9901), nullptr);  // one byte past the end
  std::string other = Pattern(16);
  EXPECT_EQ(MappedFileHolding(other.data(), other.size()), nullptr);

  // Keeps only the address, so that the reset drops the last reference. The lookup must not keep a
  // mapping alive by itself.
  const uint8_t* bytes = mapped->Bytes();
  mapped.reset();
  EXPECT_EQ(MappedFileHolding(bytes, 1), nullptr);
}

TEST(FileMapping, WhatCannotBeMappedGivesNone) {
  ScratchFile empty("empty", "");
  // An empty file has no bytes to map, so callers must expect null for it as for a path that does
  // not open.
  EXPECT_EQ(MapFileForReading(empty.path), nullptr);
  EXPECT_EQ(MapFileForReading(TempPath("missing")), nullptr);
  EXPECT_EQ(MapFileForReading(::testing::TempDir()), nullptr);  // a directory
}

// Someone cuts the file short while it is mapped: reading the lost pages gives zeros, not a
// crash, and the mapping tells that it is no longer intact.
TEST(FileMapping, AFileCutShortWhileMappedReadsAsZerosAndIsNoLongerIntact) {
  // 327680 bytes span several pages even where a page is 64 KiB, so cutting to 4096 leaves whole
  // pages without a file behind them.
  const size_t size = 5 * 65536;
  ScratchFile file("cut", Pattern(size));
  std::shared_ptr<const MappedFile> mapped = MapFileForReading(file.path);
  ASSERT_NE(mapped, nullptr);
  std::error_code error;
  std::filesystem::resize_file(file.path, 4096, error);
  if (error) GTEST_SKIP() << "this system does not cut short a mapped file: " << error.message();

  // volatile makes the compiler perform each read, so the lost pages are really touched.
  const volatile uint8_t* bytes = mapped->Bytes();
  EXPECT_EQ(bytes[10], 11);
  uint32_t sum = 0;
  // A step of 997 is shorter than a 4096-byte page, so no page is skipped. The 325 reads of at
  // most 255 cannot overflow the sum, so 0 means that each byte read was 0.
  for (size_t at = 4096; at < size; at += 997) sum += bytes[at];
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(bytes[size - 1], 0);
  EXPECT_FALSE(mapped->Intact());
  // A view of such bytes copies what it reads, zeros and all, without a fault.
  MemoryStream view;
  view.View(mapped->Bytes(), mapped->Size(), mapped);
  EXPECT_EQ(view.MemoryBlock()[size - 2], 0);
}

TEST(FileMapping, AFileChangedWhileMappedIsNoLongerIntact) {
  ScratchFile file("changed", Pattern(5000));
  std::shared_ptr<const MappedFile> mapped = MapFileForReading(file.path);
  ASSERT_NE(mapped, nullptr);
  std::error_code error;
  auto time = std::filesystem::last_write_time(file.path, error);
  // Only the time moves, while size and bytes stay, so Intact has to notice the time by itself. A
  // whole hour exceeds the resolution of coarse file clocks.
  std::filesystem::last_write_time(file.path, time - std::chrono::hours(1), error);
  if (error) GTEST_SKIP() << "this system does not change a mapped file: " << error.message();
  EXPECT_FALSE(mapped->Intact());
}

// A view behaves as a stream holding a copy, and takes its copy at the first write, growth or
// request for a writable block; the viewed bytes never change.
struct ViewCase {
  const char* what;
  // A lambda without captures converts to this plain function pointer.
  void (*change)(MemoryStream&);
  std::string expected;  // the stream's bytes afterwards
};

// Each case starts at position 6, where View leaves the stream, so "g" is appended without a seek.
// Expected texts with zeros give their length, since a literal alone would stop at the first NUL.
// After shrinking to 2 and growing to 4, the old "cd" must not reappear.
const ViewCase kViewCases[] = {
    {"write inside", [](MemoryStream& s) { s.SetPosition(1); s.WriteBytes("XY", 2); }, "aXYdef"},
    {"write at the end", [](MemoryStream& s) { s.WriteBytes("g", 1); }, "abcdefg"},
    {"seek past the end", [](MemoryStream& s) { s.SeekTo(8, FromStart); }, std::string("abcdef\0\0", 8)},
    {"grow", [](MemoryStream& s) { s.SetSize(7); }, std::string("abcdef\0", 7)},
    {"shrink, then grow", [](MemoryStream& s) { s.SetSize(2); s.SetSize(4); }, std::string("ab\0\0", 4)},
    {"writable block", [](MemoryStream& s) { s.MemoryBlock()[0] = 'Z'; }, "Zbcdef"},
    {"write from the view itself", [](MemoryStream& s) { s.SetPosition(0); s.WriteBytes(s.Data() + 3, 3); }, "defdef"},
    {"reserve", [](MemoryStream& s) { s.Reserve(100); s.MemoryBlock()[5] = 'F'; }, "abcdeF"},
};

TEST(MemoryStreamView, BehavesAsACopyAndCopiesOnFirstChange) {
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.what);
    auto keeper = std::make_shared<std::string>("abcdef");
    const auto* bytes = reinterpret_cast<const uint8_t*>(keeper->data());
    MemoryStream stream;
    stream.View(bytes, 6, keeper);
    EXPECT_TRUE(stream.IsView());
    EXPECT_EQ(stream.GetSize(), 6u);
    EXPECT_EQ(stream.GetPosition(), 6u);
    EXPECT_EQ(stream.Data(), bytes);
    c.change(stream);
    EXPECT_FALSE(stream.IsView());
    // The count was 2 while the stream shared the owner; 1 shows that taking the copy released it.
    EXPECT_EQ(keeper.use_count(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Data()), stream.GetSize()), c.expected);
    EXPECT_EQ(*keeper, "abcdef");
  }
}

TEST(MemoryStreamView, ReadingKeepsTheView) {
  auto keeper = std::make_shared<std::string>("abcdef");
  MemoryStream stream;
  stream.View(reinterpret_cast<const uint8_t*>(keeper->data()), 6, keeper);
  stream.SetPosition(2);
  char piece[8] = {};
  // Position 2 of 6 leaves 4 bytes, so a request for 8 is cut to 4. The zeroed rest of piece ends
  // the string.
  EXPECT_EQ(stream.ReadBytes(piece, 8), 4u);
  EXPECT_STREQ(piece, "cdef");
  stream.SetSize(3);  // shrinking moves no byte
  // The read had moved the position to 6; shrinking pulls it back to the new end.
  EXPECT_EQ(stream.GetPosition(), 3u);
  MemoryStream copy;
  stream.SetPosition(0);
  EXPECT_EQ(CopyFromStream(copy, stream, 3), 3u);
  EXPECT_TRUE(stream.IsView());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), 3), "abc");
  stream.Close();
  EXPECT_EQ(keeper.use_count(), 1);
  EXPECT_EQ(stream.Data(), nullptr);
}

}  // namespace
