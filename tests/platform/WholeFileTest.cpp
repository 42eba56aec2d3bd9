#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ScratchFiles.h"
#include "platform/WholeFile.h"

namespace {

using platform_test::Scratch;

TEST(WholeFile, ReadsToTheEndAndRefusesMoreThanTheLimit) {
  Scratch scratch;
  std::string small = scratch.Add("whole-small.bin"), empty = scratch.Add("whole-empty.bin");
  std::string directory = scratch.Add("whole-directory");
  platform_test::WriteText(small, "0123456789");
  platform_test::WriteText(empty, "");
  std::filesystem::create_directory(directory);

  struct Case {
    std::string path;
    uint64_t limit;
    WholeReadResult result;
    std::string bytes;
  };
  const Case kCases[] = {
      {small, 10, WholeReadResult::Done, "0123456789"},
      {small, 9, WholeReadResult::TooLarge, ""},
      {empty, 0, WholeReadResult::Done, ""},
      {scratch.Add("whole-missing.bin"), 10, WholeReadResult::CannotOpen, ""},
      {directory, 10, WholeReadResult::CannotOpen, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    EXPECT_EQ(ReadWholeFile(c.path, c.limit, bytes, size), c.result);
    if (c.result == WholeReadResult::Done) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
  }
}

// A size that does not fit 32 bits must not wrap to a small one: 4 GiB + 100 bytes is no 100-byte
// file. The file is sparse; nothing of it is read.
TEST(WholeFile, AFileBeyond4GiBIsRefusedBeforeAByteIsRead) {
  Scratch scratch;
  std::string huge = scratch.Add("whole-huge.bin");
  {
    // One byte written past a hole: std::filesystem::resize_file of MinGW refuses sizes beyond
    // the free space it sees, which a sparse file does not need.
    std::ofstream out(huge, std::ios::binary);
    out.seekp(static_cast<std::streamoff>((uint64_t(1) << 32) + 99));
    out.put('x');
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(huge), (uint64_t(1) << 32) + 100);
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  EXPECT_EQ(ReadWholeFile(huge, 0x7FFFFFFF, bytes, size), WholeReadResult::TooLarge);
  EXPECT_EQ(size, (uint64_t(1) << 32) + 100);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
