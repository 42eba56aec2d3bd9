/*
 * Pins down what memory and file streams have in common and what sets each way of opening a file
 * apart. Update empties the file and overwrites in place; writing keeps the old content until a
 * write, then ends the file where the last write ended. Failures show in return values
 * (kInvalidFileSize, kStreamError or a count of 0), not as a null stream. The tests make files
 * with MakeFile and compare content through ReadAll, closing a stream that wrote before its file
 * is opened again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "tests/support/RefusingStream.h"

namespace {

using platform_test::Scratch;
using platform_test::TempPath;

// Leaves the position at the end, so position checks belong before it. The size is tested before
// it serves as a length because an unopened file gives kInvalidFileSize; the final resize makes a
// short read visible.
std::string ReadAll(ByteStream& stream) {
  uint32_t size = stream.GetSize();
  if (size == kInvalidFileSize) return "<invalid>";
  std::string bytes(size, '\0');
  stream.SetPosition(0);
  bytes.resize(stream.ReadBytes(bytes.data(), size));
  return bytes;
}

// OpenFileForUpdate empties an existing file, so no earlier content remains. The stream closes on
// return, which leaves the path free for the test to open. A failed ASSERT leaves this function
// but not the calling test.
void MakeFile(const std::string& path, const std::string& content) {
  auto stream = OpenFileForUpdate(path);
  ASSERT_EQ(stream->WriteBytes(content.data(), static_cast<uint32_t>(content.size())), content.size());
}

std::string FileContent(const std::string& path) { return ReadAll(*OpenFileForReading(path)); }

std::string Random(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    // Unsigned arithmetic wraps at 2^32, so a seed gives the same bytes on each run. The top byte
    // is used because the low bits of such a generator repeat in short cycles. Seed 1 first
    // becomes 1103527590, whose top byte is 65, 'A'.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

using Opener = std::unique_ptr<ByteStream> (*)(const std::string&);

TEST(FileStream, AFileThatCannotBeOpenedGivesAStreamThatMovesNoBytes) {
  Scratch scratch;
  std::string directory = scratch.Add("a-directory");
  std::filesystem::create_directory(directory);
  std::string missingDirectory = scratch.Add("missing-directory");

  struct Case {
    const char* name;
    Opener open;
    std::string path;
  };
  const Case kCases[] = {
      {"reading a missing file", OpenFileForReading, TempPath("missing-file.bin")},
      {"reading a directory", OpenFileForReading, directory},
      {"writing into a missing directory", OpenFileForWriting, missingDirectory + "/file.bin"},
      {"writing a directory", OpenFileForWriting, directory},
      {"updating into a missing directory", OpenFileForUpdate, missingDirectory + "/file.bin"},
      {"updating a directory", OpenFileForUpdate, directory},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto stream = c.open(c.path);
    ASSERT_NE(stream, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(stream->GetSize(), kInvalidFileSize);
    EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream->WriteBytes("abc", 3), 0u);
    EXPECT_EQ(stream->GetPosition(), kStreamError);
    stream->SetSize(10);
    EXPECT_EQ(stream->GetSize(), kInvalidFileSize);

    auto memory = CreateMemoryStream();
    memory->WriteBytes("abc", 3);
    memory->SetPosition(0);
    // The destination comes first: this call copies memory into the unopened stream, the next one
    // goes the other way.
    EXPECT_EQ(CopyFromStream(*stream, *memory, 3), 0u);
    EXPECT_EQ(CopyFromStream(*memory, *stream, 3), 0u);
    EXPECT_EQ(memory->GetSize(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(missingDirectory));
  EXPECT_TRUE(std::filesystem::is_directory(directory));
}

TEST(FileStream, WritingEndsTheFileWhereTheLastWriteEnded) {
  struct Write {
    int32_t position;  // -1: where the previous write ended
    std::string bytes;
  };
  struct Case {
    const char* name;
    const char* existing;  // null: no file
    std::vector<Write> writes;
    std::string expected;
  };
  // In "grow, then write inside", abcdefgh replaces 0123, then XY at 5 ends the file at 7, giving
  // abcdeXY. An empty write counts too: at 4 it leaves 0123. A write at 6 into four bytes fills
  // bytes 4 and 5 with zeros; that expected string states its length of 7 because the literal
  // would otherwise stop at its first zero.
  const Case kCases[] = {
      {"shorter write over a longer file", "0123456789", {{0, "abc"}}, "abc"},
      {"two writes", "0123456789", {{0, "abc"}, {-1, "de"}}, "abcde"},
      {"write in the middle", "0123456789", {{5, "XY"}}, "01234XY"},
      {"write back at the start", "0123456789", {{0, "abcdef"}, {1, "Z"}}, "aZ"},
      {"grow, then write inside", "0123", {{0, "abcdefgh"}, {5, "XY"}}, "abcdeXY"},
      {"grow twice, then write inside", "", {{0, "abc"}, {-1, "def"}, {4, "X"}}, "abcdX"},
      {"empty write cuts the file there", "0123456789", {{4, ""}}, "0123"},
      {"write past the end", "0123", {{6, "X"}}, std::string("0123\0\0X", 7)},
      {"no write leaves the file alone", "0123456789", {}, "0123456789"},
      {"missing file is created", nullptr, {{0, "abc"}}, "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    std::string path = scratch.Add("write-then-end.bin");
    if (c.existing != nullptr) MakeFile(path, c.existing);
    {
      auto stream = OpenFileForWriting(path);
      EXPECT_EQ(stream->GetPosition(), 0u);
      // Opening for writing does not cut the file: its old length is still there, and the row with
      // no write depends on that.
      EXPECT_EQ(stream->GetSize(), c.existing != nullptr ? std::strlen(c.existing) : 0u);
      for (const Write& w : c.writes) {
        if (w.position >= 0) {
          EXPECT_EQ(stream->SetPosition(w.position), uint32_t(w.position));
        }
        EXPECT_EQ(stream->WriteBytes(w.bytes.data(), static_cast<uint32_t>(w.bytes.size())), w.bytes.size());
      }
      // Write access only.
      char buffer[4];
      EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
    }
    EXPECT_EQ(FileContent(path), c.expected);
  }
}

TEST(FileStream, UpdateEmptiesTheFileReadsBackAndOverwritesInPlace) {
  Scratch scratch;
  std::string path = scratch.Add("update.bin");
  MakeFile(path, "0123456789");
  auto stream = OpenFileForUpdate(path);
  EXPECT_EQ(stream->GetSize(), 0u);
  EXPECT_EQ(stream->WriteBytes("abcdef", 6), 6u);
  char buffer[8];
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream->SetPosition(2), 2u);
  EXPECT_EQ(stream->WriteBytes("XY", 2), 2u);
  // Overwriting bytes 2 and 3 leaves the size at 6, where a stream from OpenFileForWriting would
  // have ended the file at 4.
  EXPECT_EQ(stream->GetSize(), 6u);
  EXPECT_EQ(stream->GetPosition(), 4u);
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(ReadAll(*stream), "abXYef");

  stream->SetSize(3);
  EXPECT_EQ(ReadAll(*stream), "abX");
  // Counts from the new size of 3, so 2 past the end is 5. The write there makes the file six
  // bytes long, with zeros in bytes 3 and 4.
  EXPECT_EQ(stream->SeekTo(2, FromEnd), 5u);
  EXPECT_EQ(stream->WriteBytes("!", 1), 1u);
  EXPECT_EQ(ReadAll(*stream), std::string("abX\0\0!", 6));
  stream.reset();
  EXPECT_EQ(FileContent(path), std::string("abX\0\0!", 6));
}

TEST(FileStream, ReadingGivesTheBytesAndRefusesWrites) {
  Scratch scratch;
  std::string path = scratch.Add("read.bin");
  std::string content = Random(100000, 1);
  MakeFile(path, content);
  auto stream = OpenFileForReading(path);
  auto second = OpenFileForReading(path);  // other readers are allowed
  EXPECT_EQ(stream->GetSize(), content.size());
  EXPECT_EQ(stream->WriteBytes("abc", 3), 0u);
  std::string bytes(200000, '\0');
  // Asks for twice the content, so the read has to stop at the end of the file and report what it
  // got; a further read gives 0.
  EXPECT_EQ(stream->ReadBytes(bytes.data(), 200000), 100000u);
  EXPECT_EQ(stream->ReadBytes(bytes.data(), 10), 0u);
  bytes.resize(100000);
  EXPECT_TRUE(bytes == content);
  EXPECT_TRUE(ReadAll(*second) == content);
}

// Positions agree between the kinds of stream while they stay within the content.
TEST(ByteStream, SeeksWithinTheContent) {
  struct Case {
    int32_t start;
    int32_t offset;
    SeekOrigin origin;
    uint32_t expected;
  };
  // The size is 10, so {2, -10, FromEnd} lands on 0 whatever the start. Position 10, just after
  // the last byte, is a valid target. Anything beyond it would fail the size check below, as a
  // memory stream grows to reach it.
  const Case kCases[] = {
      {0, 4, FromStart, 4},    {7, 0, FromStart, 0},     {7, 10, FromStart, 10},
      {3, 4, FromCurrent, 7},  {7, -4, FromCurrent, 3},  {5, 0, FromCurrent, 5},
      {0, 0, FromEnd, 10},     {0, -3, FromEnd, 7},      {2, -10, FromEnd, 0},
      {4, -4, FromCurrent, 0},
  };
  Scratch scratch;
  std::string path = scratch.Add("seek.bin");
  MakeFile(path, "0123456789");
  std::vector<std::pair<const char*, std::function<std::unique_ptr<ByteStream>()>>> kinds = {
      {"memory",
       [] {
         std::unique_ptr<ByteStream> m = CreateMemoryStream();
         m->WriteBytes("0123456789", 10);
         return m;
       }},
      {"file for reading", [&] { return OpenFileForReading(path); }},
      {"file for writing", [&] { return OpenFileForWriting(path); }},
  };
  for (auto& [kind, make] : kinds) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << kind << ": at " << c.start << ", " << c.offset << " from " << c.origin);
      // A new stream for each case keeps it independent of earlier seeks. One file serves them all
      // because opening it for writing without a write leaves its ten bytes alone.
      auto stream = make();
      EXPECT_EQ(stream->SetPosition(c.start), uint32_t(c.start));
      EXPECT_EQ(stream->SeekTo(c.offset, c.origin), c.expected);
      EXPECT_EQ(stream->GetPosition(), c.expected);
      EXPECT_EQ(stream->GetSize(), 10u);
    }
  }
}

TEST(ByteStream, SeekBeforeTheStartIsRefused) {
  struct Case {
    int32_t offset;
    SeekOrigin origin;
  };
  // From position 4 in ten bytes the first three targets all come to -1. INT32_MIN has no positive
  // counterpart in 32 bits, so it also catches a seek that negates the offset.
  const Case kCases[] = {{-1, FromStart}, {-5, FromCurrent}, {-11, FromEnd}, {INT32_MIN, FromCurrent}};
  Scratch scratch;
  std::string path = scratch.Add("seek-before.bin");
  MakeFile(path, "0123456789");
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    auto memory = CreateMemoryStream();
    memory->WriteBytes("0123456789", 10);
    memory->SetPosition(4);
    auto file = OpenFileForReading(path);
    file->SetPosition(4);
    for (ByteStream* stream : {static_cast<ByteStream*>(memory.get()), file.get()}) {
      EXPECT_EQ(stream->SeekTo(c.offset, c.origin), kStreamError);
      EXPECT_EQ(stream->GetPosition(), 4u);
      EXPECT_EQ(stream->GetSize(), 10u);
    }
  }
}

TEST(MemoryStream, StartsEmptyWithNoBlock) {
  auto stream = CreateMemoryStream();
  EXPECT_EQ(stream->MemoryBlock(), nullptr);
  EXPECT_EQ(stream->GetSize(), 0u);
  EXPECT_EQ(stream->GetPosition(), 0u);
  char buffer[4];
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream->WriteBytes(buffer, 0), 0u);
  stream->SetSize(0);
  EXPECT_EQ(stream->SeekTo(0, FromEnd), 0u);
  // An empty write, a size of 0 and a seek to the end allocate nothing, so code using MemoryBlock
  // must expect null from a stream that has had no content.
  EXPECT_EQ(stream->MemoryBlock(), nullptr);
}

TEST(MemoryStream, GrowsOnWriteAndOnSeekPastTheEndWithZeros) {
  struct Step {
    enum { Write, Seek, Size } kind;
    int32_t value;  // position for Seek, size for Size
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string content;
    uint32_t position;
  };
  // In "write across the end", XYZ at 2 in abcd replaces two bytes and adds one, giving abXYZ with
  // the position at 5. A seek past the end grows the stream at once, before any write. Cutting
  // abcdef to 2 pulls the position from 6 down to 2.
  const Case kCases[] = {
      {"write", {{Step::Write, 0, "abcd"}}, "abcd", 4},
      {"overwrite keeps the size", {{Step::Write, 0, "abcd"}, {Step::Seek, 1, ""}, {Step::Write, 0, "XY"}}, "aXYd", 3},
      {"write across the end", {{Step::Write, 0, "abcd"}, {Step::Seek, 2, ""}, {Step::Write, 0, "XYZ"}}, "abXYZ", 5},
      {"seek past the end", {{Step::Write, 0, "ab"}, {Step::Seek, 5, ""}}, std::string("ab\0\0\0", 5), 5},
      {"write after a seek past the end", {{Step::Seek, 3, ""}, {Step::Write, 0, "x"}}, std::string("\0\0\0x", 4), 4},
      {"cut lowers the position", {{Step::Write, 0, "abcdef"}, {Step::Size, 2, ""}}, "ab", 2},
      {"cut keeps a lower position", {{Step::Write, 0, "abcdef"}, {Step::Seek, 1, ""}, {Step::Size, 4, ""}}, "abcd", 1},
      {"extend with zeros", {{Step::Write, 0, "ab"}, {Step::Size, 4, ""}}, std::string("ab\0\0", 4), 2},
      // Bytes cut off must not come back when the stream grows again.
      {"cut then grow by size", {{Step::Write, 0, "abcdef"}, {Step::Size, 2, ""}, {Step::Size, 5, ""}},
       std::string("ab\0\0\0", 5), 2},
      {"cut then grow by seek", {{Step::Write, 0, "abcdef"}, {Step::Size, 2, ""}, {Step::Seek, 4, ""}},
       std::string("ab\0\0", 4), 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto stream = CreateMemoryStream();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Write:
          EXPECT_EQ(stream->WriteBytes(step.bytes.data(), static_cast<uint32_t>(step.bytes.size())), step.bytes.size());
          break;
        case Step::Seek:
          EXPECT_EQ(stream->SetPosition(step.value), uint32_t(step.value));
          break;
        case Step::Size:
          stream->SetSize(step.value);
          break;
      }
    }
    EXPECT_EQ(stream->GetPosition(), c.position);
    // ASSERT stops on a wrong size because the next line reads that many bytes straight from the
    // block.
    ASSERT_EQ(stream->GetSize(), c.content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->MemoryBlock()), c.content.size()), c.content);
    EXPECT_EQ(ReadAll(*stream), c.content);
  }
}

TEST(MemoryStream, SetSizeNeverShrinksTheBlock) {
  auto stream = CreateMemoryStream();
  stream->SetSize(100000);
  const uint8_t* block = stream->MemoryBlock();
  ASSERT_NE(block, nullptr);
  stream->SetSize(10);
  // The block keeps its capacity when the size drops, even to 0, so growing back to 100000 needs
  // no new one and the pointer taken earlier still holds.
  EXPECT_EQ(stream->MemoryBlock(), block);
  stream->SetSize(0);
  EXPECT_EQ(stream->MemoryBlock(), block);
  stream->SetSize(100000);
  EXPECT_EQ(stream->MemoryBlock(), block);
  EXPECT_EQ(stream->SeekTo(0, FromEnd), 100000u);
}

TEST(MemoryStream, WritesItsOwnBytesWhileGrowing) {
  auto stream = CreateMemoryStream();
  std::string content = Random(1000, 2);
  stream->WriteBytes(content.data(), 1000);
  for (int i = 0; i < 6; ++i) {
    uint32_t size = stream->GetSize();
    // The source lies inside the block that this write may have to enlarge, so the bytes must
    // survive the block being moved. The position is at the end, so each pass doubles the content:
    // 1000 bytes become 64000 after six.
    EXPECT_EQ(stream->WriteBytes(stream->MemoryBlock(), size), size);
    content += content;
  }
  EXPECT_TRUE(ReadAll(*stream) == content);
}

TEST(CopyFromStream, CopiesFromTheSourcePositionToTheDestinationPosition) {
  const std::string content = Random(300000, 3);
  Scratch scratch;
  std::string sourcePath = scratch.Add("copy-source.bin");
  std::string targetPath = scratch.Add("copy-target.bin");
  MakeFile(sourcePath, content);

  enum Kind { Memory, File };
  struct Case {
    Kind source;
    Kind destination;
    uint32_t count;
  };
  std::vector<Case> cases;
  // Two sources, two destinations and five counts make 20 cases. 299000 is exactly what follows
  // position 1000 in 300000 bytes, and 400000 asks for more than there is.
  for (Kind source : {Memory, File})
    for (Kind destination : {Memory, File})
      for (uint32_t count : {0u, 1u, 70000u, 299000u, 400000u}) cases.push_back({source, destination, count});

  constexpr uint32_t kFrom = 1000;
  constexpr uint32_t kAt = 10;
  const std::string prefix = "0123456789ABCDEF";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.source == Memory ? "memory" : "file") << " to "
                                    << (c.destination == Memory ? "memory" : "file") << ", " << c.count);
    std::unique_ptr<ByteStream> source;
    if (c.source == Memory) {
      source = CreateMemoryStream();
      source->WriteBytes(content.data(), static_cast<uint32_t>(content.size()));
    } else {
      source = OpenFileForReading(sourcePath);
    }
    // OpenFileForUpdate empties the target left by the previous case and keeps the bytes behind an
    // overwrite; OpenFileForWriting would cut off the rest of the prefix.
    std::unique_ptr<ByteStream> destination =
        c.destination == Memory ? std::unique_ptr<ByteStream>(CreateMemoryStream()) : OpenFileForUpdate(targetPath);
    destination->WriteBytes(prefix.data(), static_cast<uint32_t>(prefix.size()));
    destination->SetPosition(kAt);
    source->SetPosition(kFrom);

    uint32_t expected = std::min<uint32_t>(c.count, static_cast<uint32_t>(content.size()) - kFrom);
    EXPECT_EQ(CopyFromStream(*destination, *source, c.count), expected);
    EXPECT_EQ(source->GetPosition(), kFrom + expected);
    EXPECT_EQ(destination->GetPosition(), kAt + expected);
    std::string wanted = prefix.substr(0, kAt) + content.substr(kFrom, expected);
    // Short copies leave part of the 16-byte prefix standing. With count 1, ten prefix bytes and
    // one copied byte make 11, the copied one replaces the A, and BCDEF follows.
    if (wanted.size() < prefix.size()) wanted += prefix.substr(wanted.size());
    EXPECT_TRUE(ReadAll(*destination) == wanted);
  }
}

TEST(CopyFromStream, ARefusedWriteCountsAsNothing) {
  auto memory = CreateMemoryStream();
  memory->WriteBytes("abcdef", 6);
  memory->SetPosition(0);
  RefusingStream refusing;
  // The refusing stream is the destination here and the source in the next call. Neither copy may
  // count a byte, and memory must keep its six.
  EXPECT_EQ(CopyFromStream(refusing, *memory, 6), 0u);
  EXPECT_EQ(CopyFromStream(*memory, refusing, 6), 0u);
  EXPECT_EQ(memory->GetSize(), 6u);
}

}  // namespace
