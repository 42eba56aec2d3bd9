#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ByteStream.h"

namespace {

std::string TempPath(const char* name) {
  return ::testing::TempDir() + "tramevo-" + name;
}

std::string ReadAll(ByteStream& stream) {
  std::string bytes(stream.GetSize(), '\0');
  stream.SetPosition(0);
  bytes.resize(stream.ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

TEST(FileStream, UnopenableFileMovesNoBytes) {
  auto stream = OpenFileForReading(TempPath("does-not-exist/none.bin"));
  char buffer[8] = {};
  EXPECT_EQ(stream->GetSize(), kInvalidFileSize);
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream->WriteBytes("abc", 3), 0u);
}

TEST(FileStream, WritingOverALongerFileEndsItWhereTheLastWriteEnded) {
  std::string path = TempPath("write-then-end.bin");
  OpenFileForUpdate(path)->WriteBytes("0123456789", 10);
  {
    auto stream = OpenFileForWriting(path);
    EXPECT_EQ(stream->GetPosition(), 0u);
    EXPECT_EQ(stream->WriteBytes("abc", 3), 3u);
  }
  auto check = OpenFileForReading(path);
  EXPECT_EQ(ReadAll(*check), "abc");
  check.reset();
  std::remove(path.c_str());
}

TEST(FileStream, UpdateEmptiesReadsBackAndKeepsLengthOnOverwrite) {
  std::string path = TempPath("update.bin");
  OpenFileForUpdate(path)->WriteBytes("0123456789", 10);
  auto stream = OpenFileForUpdate(path);
  EXPECT_EQ(stream->GetSize(), 0u);
  stream->WriteBytes("abcdef", 6);
  stream->SetPosition(2);
  stream->WriteBytes("XY", 2);
  EXPECT_EQ(stream->GetSize(), 6u);
  EXPECT_EQ(ReadAll(*stream), "abXYef");
  stream.reset();
  std::remove(path.c_str());
}

TEST(MemoryStream, GrowsOnWriteAndSeekAndNeverShrinksItsBlock) {
  auto stream = CreateMemoryStream();
  EXPECT_EQ(stream->MemoryBlock(), nullptr);
  EXPECT_EQ(stream->WriteBytes("abcd", 4), 4u);
  EXPECT_EQ(stream->SeekTo(10, FromStart), 10u);
  EXPECT_EQ(stream->GetSize(), 10u);
  const uint8_t* block = stream->MemoryBlock();
  stream->SetSize(2);
  EXPECT_EQ(stream->GetSize(), 2u);
  EXPECT_EQ(stream->GetPosition(), 2u);
  EXPECT_EQ(stream->MemoryBlock(), block);
  EXPECT_EQ(ReadAll(*stream), "ab");
}

}  // namespace
