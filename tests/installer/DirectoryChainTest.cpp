/*
 * Checks how CreateDirectoryChain walks a path against fake file systems that log calls. The walk
 * asks about the innermost level first and climbs until it meets an existing directory or a bare
 * drive, then creates the missing levels from the outermost inwards. Most tests therefore compare
 * two logs, the paths tested and the paths on which creation was tried, besides the result. A
 * relative path that runs out of parents raises an exception instead of returning false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFileSystem.h"
#include "installer/DirectoryChain.h"
#include "installer/Messages.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"

namespace {

using Paths = std::vector<std::string>;

struct ChainCase {
  const char* name;
  const char* path;
  bool result;
  Paths tested;
  // Holds attempts, not successes: C:\arquivo.txt is listed although the result is false.
  Paths created;
};

// C:\existe\ is a directory and C:\arquivo.txt a file in every case.
const ChainCase kChainCases[] = {
    {"drive root", "C:\\", true, {}, {}},
    {"bare drive", "C:", true, {}, {}},
    {"root", "\\", true, {}, {}},
    {"two characters", "ab", true, {}, {}},
    {"existing directory", "C:\\existe\\", true, {"C:\\existe"}, {}},
    {"existing file", "C:\\arquivo.txt", false, {"C:\\arquivo.txt"}, {"C:\\arquivo.txt"}},
    {"two missing levels", "C:\\existe\\a\\b\\", true, {"C:\\existe\\a\\b", "C:\\existe\\a", "C:\\existe"},
     {"C:\\existe\\a", "C:\\existe\\a\\b"}},
    {"missing from the root", "C:\\novo\\x", true, {"C:\\novo\\x", "C:\\novo"}, {"C:\\novo", "C:\\novo\\x"}},
    {"trailing double backslash", "C:\\novo\\\\", true, {"C:\\novo\\"}, {}},
    {"missing drive", "D:\\a\\b", false, {"D:\\a\\b", "D:\\a"}, {"D:\\a"}},
    {"root-relative", "\\novo", true, {"\\novo"}, {"\\novo"}},
};

TEST(CreateDirectoryChain, CreatesTheMissingLevelsOutermostFirst) {
  for (const auto& c : kChainCases) {
    TempFileSystem files;
    files.PutDirectory("C:\\existe");
    files.PutFile("C:\\arquivo.txt", "x");
    EXPECT_EQ(CreateDirectoryChain(files, c.path), c.result) << c.name;
    EXPECT_EQ(files.Tested(), c.tested) << c.name;
    EXPECT_EQ(files.Created(), c.created) << c.name;
  }
}

TEST(CreateDirectoryChain, LeavesTheDirectoriesItMade) {
  TempFileSystem files;
  ASSERT_TRUE(CreateDirectoryChain(files, "C:\\a\\b\\c\\"));
  EXPECT_EQ(files.Contents(), (Paths{"C:\\a", "C:\\a\\b", "C:\\a\\b\\c"}));
  EXPECT_FALSE(files.Exists("D:\\a"));
}

TEST(CreateDirectoryChain, AFailedLevelStopsTheChainAndKeepsWhatWasMade) {
  TempFileSystem files;
  // Putting the file also makes C:\a count as a directory; otherwise C:\a would be the first
  // creation logged.
  files.PutFile("C:\\a\\b", "a file where a directory should go");
  EXPECT_FALSE(CreateDirectoryChain(files, "C:\\a\\b\\c\\d"));
  // The file does not count as a directory, so its own creation is tried, fails, and ends it.
  EXPECT_EQ(files.Created(), (Paths{"C:\\a\\b"}));
}

TEST(CreateDirectoryChain, RelativePathWhoseChainRunsOutRaises) {
  // Length matters: "ab" in the table returns true at once, while "abc" is long enough to be
  // walked and has no parent left.
  for (const char* path : {"", "abc", "abc\\def\\"}) {
    TempFileSystem files;
    try {
      CreateDirectoryChain(files, path);
      ADD_FAILURE() << "no exception for \"" << path << '"';
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, kInvalidDirectoryName);
      EXPECT_EQ(e.Code, 34);
    }
    // Creation starts only after the climb has found its end, so the exception comes before
    // anything is made.
    EXPECT_TRUE(files.Created().empty()) << path;
  }
}

TEST(CreateDirectoryChain, RelativePathUnderAnExistingDirectoryIsCreated) {
  TempFileSystem files;
  files.PutDirectory("abc");
  EXPECT_TRUE(CreateDirectoryChain(files, "abc\\def"));
  EXPECT_EQ(files.Created(), (Paths{"abc\\def"}));
}

// A file system on which nothing exists and nothing can be made; it only counts.
class NothingFileSystem final : public FileSystem {
public:
  // The comma operator counts the call, then yields false.
  bool DirectoryExists(const std::string&) override { return ++tests, false; }
  bool MakeDirectory(const std::string&) override { return ++creations, false; }
  std::string OwnModulePath(uint32_t) override { return {}; }
  std::unique_ptr<ByteStream> OpenFileForReading(const std::string&) override { return nullptr; }
  std::unique_ptr<ByteStream> OpenFileForWriting(const std::string&) override { return nullptr; }
  int tests = 0, creations = 0;
};

// However many separators a path from the registry holds, the walk uses no stack per level.
TEST(CreateDirectoryChain, DeepPathDoesNotExhaustTheStack) {
  constexpr int kLevels = 50000;
  NothingFileSystem files;
  std::string deep = "Q:";
  for (int i = 0; i < kLevels; ++i) deep += "\\a";
  EXPECT_FALSE(CreateDirectoryChain(files, deep));
  // Each "\a" adds one level to test; the remaining "Q:" is a bare drive and ends the climb
  // untested.
  EXPECT_EQ(files.tests, kLevels);
  // The outermost level, Q:\a, is refused, and the other 49999 are not tried.
  EXPECT_EQ(files.creations, 1);
}

}  // namespace
