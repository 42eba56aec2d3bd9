// Unchanged ranges of an edit go from file to file by copy_file_range; where the system refuses,
// the writer writes them from the mapping. Both give the same file.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../WriterSupport.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceUpdate.h"
#include "platform/FileReplace.h"

namespace {

bool refuseCopies = false;
int copyCalls = 0;

}  // namespace

// Stands in for the C library's call: passes to the system, or refuses as a file system that
// cannot copy between these files does.
extern "C" ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count,
                                   unsigned flags) noexcept {
  ++copyCalls;
  if (refuseCopies) {
    errno = EXDEV;
    return -1;
  }
  return syscall(SYS_copy_file_range, in, inOffset, out, outOffset, count, flags);
}

namespace {

using namespace writer_test;
using pe_test::PatternBytes;

Bytes ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileCopy : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/peimage-copy-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The image edited as peres edits a file: read through its mapping, written into a new file.
  Bytes EditInto(const std::string& image, const std::string& target) {
    TPEModuleOptions options = BothForms();
    options.MapFile = true;
    options.KeepFileBytes = true;
    options.ReadAsLoader = true;
    TPEResourceModule module(options);
    module.ReadFromFile(image);
    const Bytes added = PatternBytes(1000, 5);
    SetResource(module, "10", "TEST", 1033, added.data(), static_cast<uint32_t>(added.size()));
    ResourceUpdate update(module, {});
    MemoryStream memory;
    update.WriteTo(memory);
    ReplacementFile file(target);
    update.WriteTo(file.Stream());
    file.Commit();
    return Bytes(memory.MemoryBlock(), memory.MemoryBlock() + memory.GetSize());
  }

  std::string folder_;
};

// A section of 3 MB before the resources and an overlay of 5 MB after them, both unchanged.
TEST_F(FileCopy, CopiedAndWrittenRangesGiveTheSameFile) {
  pe_test::PeBuilder b;
  b.Section(".data", PatternBytes(3 << 20, 2))
      .Resource("10", "A", 1033, PatternBytes(0x100))
      .Overlay(PatternBytes(5 << 20, 9));
  const Bytes image = b.Build();
  const std::string source = folder_ + "/image.exe";
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

  copyCalls = 0;
  refuseCopies = false;
  const Bytes expected = EditInto(source, folder_ + "/copied.exe");
  EXPECT_GT(copyCalls, 0);
  const Bytes copied = ReadBack(folder_ + "/copied.exe");

  copyCalls = 0;
  refuseCopies = true;
  EditInto(source, folder_ + "/written.exe");
  refuseCopies = false;
  EXPECT_GT(copyCalls, 0);
  const Bytes written = ReadBack(folder_ + "/written.exe");

  ASSERT_EQ(copied.size(), expected.size());
  EXPECT_TRUE(copied == expected);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_TRUE(std::equal(image.end() - (5 << 20), image.end(), written.end() - (5 << 20)));
}

}  // namespace
