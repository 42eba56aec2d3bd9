/*
 * Tests replacing a file by writing a new one beside it and renaming that over the target on
 * Commit, together with the path queries and the clean-up of temporary files around it. Most tests
 * follow one path: construct a ReplacementFile, write to its Stream, commit or abandon it, then
 * look at the disk after its scope has closed. A Scratch declared first in each test outlives the
 * other objects and removes what they left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ScratchFiles.h"
#include "platform/Exception.h"
#include "platform/FileReplace.h"
#include "platform/TemporaryFiles.h"

namespace {

using platform_test::ReadText;
using platform_test::Scratch;
using platform_test::WriteText;
namespace fs = std::filesystem;

// ASSERT_EQ returns only from this helper, so after a short write the calling test goes on,
// already marked as failed.
void Write(ReplacementFile& file, const std::string& text) {
  ASSERT_EQ(file.Stream().WriteBytes(text.data(), static_cast<uint32_t>(text.size())), text.size());
}

TEST(ReplacementFile, ReplacesTheTargetOnlyWhenCommitted) {
  Scratch scratch;
  std::string target = scratch.Add("replace-target.bin");
  WriteText(target, "old image");
  std::string path;
  {
    // The inner scope matters: the destructor must have run before the test checks that the
    // temporary name is gone.
    ReplacementFile file(target);
    path = file.Path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(target).parent_path());  // beside it: one rename
    Write(file, "new");
    EXPECT_EQ(ReadText(target), "old image");
    file.Commit();
  }
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_FALSE(fs::exists(path));

  {
    // No Commit here, so the destructor has to delete the new file and leave the target with the
    // bytes of the first round.
    ReplacementFile file(target);
    path = file.Path();
    Write(file, "abandoned");
  }
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_FALSE(fs::exists(path));
}

TEST(ReplacementFile, NeverOpensAnExistingName) {
  Scratch scratch;
  std::string target = scratch.Add("planted-target.bin"), victim = scratch.Add("planted-victim.bin");
  WriteText(target, "image");
  WriteText(victim, "victim");
  std::string first;
  { first = ReplacementFile(target).Path(); }  // each new file tries the same names in turn
  // Pushed directly, since Add would put the temporary directory in front of a path that is
  // already complete.
  scratch.paths.push_back(first);
#ifdef _WIN32
  WriteText(first, "planted");
#else
  // Opening this name without insisting on a new file would follow the link and write "new" into
  // the victim.
  fs::create_symlink(victim, first);
#endif
  {
    ReplacementFile file(target);
    // The first name is taken now, so the search has to move on to another one.
    EXPECT_NE(file.Path(), first);
    Write(file, "new");
    file.Commit();
  }
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(ReadText(victim), "victim");
#ifdef _WIN32
  EXPECT_EQ(ReadText(first), "planted");
#else
  // is_symlink looks at the link itself, so this shows that the link was neither replaced nor
  // removed.
  EXPECT_TRUE(fs::is_symlink(first));
#endif
}

TEST(ReplacementFile, AFailedReplacementLeavesNoFile) {
  Scratch scratch;
  // A folder that takes the target's name meanwhile: the rename fails.
  std::string directory = scratch.Add("replace-over-directory");
  std::string path;
  {
    ReplacementFile file(directory);
    path = file.Path();
    Write(file, "bytes");
    // Made only after the constructor has run, because the constructor refuses a directory as its
    // target; this way the failure comes from the rename in Commit.
    fs::create_directory(directory);
    EXPECT_THROW(file.Commit(), Exception);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_directory(directory));
  // A folder as the target, and a missing folder, are refused at once.
  EXPECT_THROW(ReplacementFile{directory}, Exception);
  EXPECT_THROW(ReplacementFile(scratch.Add("missing-directory") + "/file.bin"), Exception);
}

TEST(ReplacementFile, TellsWhatAPathNames) {
  Scratch scratch;
  std::string file = scratch.Add("kind-file.bin"), folder = scratch.Add("kind-folder");
  WriteText(file, "12345");
  fs::create_directory(folder);
  // Starts at a value neither check expects, so the 5 must come from KindOfPath; the folder then
  // has to reset it to 0 rather than leave the 5.
  uint64_t size = 99;
  EXPECT_EQ(KindOfPath(file, &size), PathKind::File);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(KindOfPath(folder, &size), PathKind::Directory);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(KindOfPath(scratch.Add("kind-missing")), PathKind::Nothing);
  // An empty text means readable; otherwise the text holds the reason.
  EXPECT_EQ(WhyNotReadable(file), "");
  EXPECT_NE(WhyNotReadable(folder), "");
  EXPECT_NE(WhyNotReadable(scratch.Add("kind-missing")), "");
  EXPECT_THROW(RefuseFolder(folder), Exception);
  EXPECT_NO_THROW(RefuseFolder(file));
}

#ifndef _WIN32
// A FIFO (as a device) takes the bytes itself: no new file, and the FIFO stays.
TEST(ReplacementFile, WritesADeviceDirectly) {
  Scratch scratch;
  std::string fifo = scratch.Add("direct.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the FIFO has both ends at once on Linux. O_NONBLOCK makes the
  // later read fail rather than hang if nothing arrived.
  int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // keeps the FIFO open, so writing does not wait
  ASSERT_GE(reader, 0);
  EXPECT_EQ(KindOfPath(fifo), PathKind::Device);
  {
    ReplacementFile file(fifo);
    EXPECT_EQ(file.Path(), "");
    Write(file, "through");
    // A FIFO cannot seek, yet going back to 0 must overwrite the "t". So the stream has to hold
    // the bytes back, and the reader gets 7 of them, "Through", not 8.
    file.Stream().SetPosition(0);
    Write(file, "T");
    file.Commit();
  }
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "Through");
  close(reader);
  struct stat info;
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
#endif

// What the handlers of SIGINT and SIGTERM do before the process ends.
TEST(TemporaryFiles, TerminationRemovesTheRegisteredFilesOnly) {
  Scratch scratch;
  std::string registered = scratch.Add("registered.bin"), forgotten = scratch.Add("forgotten.bin");
  WriteText(registered, "partial");
  WriteText(forgotten, "finished");
  int slot = RegisterTemporaryFile(registered);
  ASSERT_GE(slot, 0);
  int done = RegisterTemporaryFile(forgotten);
  ASSERT_GE(done, 0);
  // A finished file must be forgotten before the sweep, or it would be deleted with the partial
  // ones.
  ForgetTemporaryFile(done);
  RemoveTemporaryFiles();
  // The sweep deletes the file, but the test still gives its slot back, so that no later sweep
  // goes by this path.
  ForgetTemporaryFile(slot);
  EXPECT_FALSE(fs::exists(registered));
  EXPECT_EQ(ReadText(forgotten), "finished");
}

#ifndef _WIN32
TEST(ReplacementFile, TheNewFileTakesTheTargetsPermissions) {
  Scratch scratch;
  std::string target = scratch.Add("mode-target.bin");
  WriteText(target, "old");
  // 0751 differs from the modes a new file usually gets, so it can only have come from the target.
  // Nothing is written, so an empty replacement carries the mode over as well.
  fs::permissions(target, fs::perms(0751));
  ReplacementFile file(target);
  file.Commit();
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0751));
}

TEST(ResolveLinks, FollowsTheLinksOfTheLastPart) {
  Scratch scratch;
  std::string directory = scratch.Add("links"), other = scratch.Add("links-other");
  fs::create_directory(directory);
  fs::create_directory(other);
  WriteText(other + "/file.bin", "x");
  fs::create_symlink("../" + fs::path(other).filename().string() + "/file.bin", directory + "/relative");
  fs::create_symlink(directory + "/relative", directory + "/chain");
  fs::create_symlink("nowhere.bin", directory + "/dangling");
  // A relative link counts from the directory that holds it, and the parts are joined as text:
  // chain leads to relative, whose "../" stays in the result instead of being folded away.
  EXPECT_EQ(ResolveLinks(directory + "/chain"), directory + "/../" + fs::path(other).filename().string() + "/file.bin");
  // A link to nothing still resolves, to the name a new file would take.
  EXPECT_EQ(ResolveLinks(directory + "/dangling"), directory + "/nowhere.bin");
  EXPECT_EQ(ResolveLinks(other + "/file.bin"), other + "/file.bin");
  EXPECT_TRUE(SameFile(directory + "/chain", other + "/file.bin"));
}
#endif

TEST(ResolveLinks, GivesAPathToTheSameFile) {
  Scratch scratch;
  std::string file = scratch.Add("resolved.bin");
  WriteText(file, "x");
  EXPECT_TRUE(SameFile(ResolveLinks(file), file));
  std::string missing = scratch.Add("resolved-missing.bin");
  EXPECT_EQ(ResolveLinks(missing), missing);
  // A missing file is the same as no other, and asking does not throw.
  EXPECT_FALSE(SameFile(missing, file));
}

TEST(IsReadOnlyFile, TellsAFileThatMustNotBeReplaced) {
  Scratch scratch;
  std::string writable = scratch.Add("writable.bin"), readOnly = scratch.Add("read-only.bin");
  WriteText(writable, "x");
  WriteText(readOnly, "x");
  // Clears the write bits of owner, group and others; the owner's bit is put back at the end.
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(IsReadOnlyFile(writable));
  EXPECT_TRUE(IsReadOnlyFile(readOnly));
  EXPECT_FALSE(IsReadOnlyFile(scratch.Add("absent.bin")));
  fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);  // so that it can be removed
}

}  // namespace
