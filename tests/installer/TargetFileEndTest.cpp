#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/FileStream.h"

namespace {

namespace fs = std::filesystem;

// A payload target must end where the last write ended, whatever was there before; the file
// stream skips the end-of-file call when the length is already right, so these cases pin it down.
struct EndCase {
  const char* name;
  std::size_t existingBytes;  // written before the stream opens
  std::function<void(ByteStream&)> writes;
  uintmax_t sizeAfter;
};

const EndCase kEndCases[] = {
    {"one write over a longer file", 10, [](ByteStream& s) { s.WriteBytes("abc", 3); }, 3},
    {"two writes over a longer file", 10, [](ByteStream& s) {
       s.WriteBytes("abc", 3);
       s.WriteBytes("def", 3);
     }, 6},
    {"growing past the old end", 3, [](ByteStream& s) { s.WriteBytes("abcde", 5); }, 5},
    {"growing, then writing again nearer the start", 0,
     [](ByteStream& s) {
       s.WriteBytes("abcde", 5);
       s.SetPosition(1);
       s.WriteBytes("x", 1);
     }, 2},
    {"nothing written beyond the end", 0, [](ByteStream& s) {
       s.SetPosition(8);
       s.WriteBytes("", 0);
     }, 8},
    {"nothing written over a longer file", 10, [](ByteStream& s) { s.WriteBytes("", 0); }, 0},
    {"resized, then written", 0, [](ByteStream& s) {
       s.SetSize(20);
       s.SetPosition(0);
       s.WriteBytes("ab", 2);
     }, 2},
    {"no writes", 10, [](ByteStream&) {}, 10},
};

TEST(TargetFileEnd, FollowsTheLastWrite) {
  for (const auto& c : kEndCases) {
    fs::path path = fs::path(::testing::TempDir()) / "tramevo-target-end.bin";
    fs::remove(path);
    if (c.existingBytes) std::ofstream(path, std::ios::binary) << std::string(c.existingBytes, 'o');
    {
      auto stream = OpenFileForWriting(path.string());
      c.writes(*stream);
    }
    EXPECT_EQ(fs::file_size(path), c.sizeAfter) << c.name;
    fs::remove(path);
  }
}

}  // namespace
