#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ScratchFiles.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"

namespace {

using namespace std::chrono_literals;
using platform_test::Scratch;
using platform_test::WriteText;

// Another writer: acquires the lock on a thread of its own and holds it until Release (a Win32
// lock belongs to the thread that took it).
struct Writer {
  explicit Writer(const std::string& path)
      : thread([this, path] {
          auto lock = FileLock::Acquire(path);
          got = lock != nullptr;
          if (got) lockedPath = lock->Path();
          locked = true;
          while (!released) std::this_thread::sleep_for(1ms);
        }) {}
  ~Writer() { Release(); }
  void WaitForLock() {
    while (!locked) std::this_thread::sleep_for(1ms);
  }
  void Release() {
    released = true;
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> locked{false}, released{false};
  bool got = false;
  std::string lockedPath;
  std::thread thread;
};

// Long enough for a thread that is not blocked to get the lock.
constexpr auto kSettle = 300ms;

TEST(FileLock, WritersOfOneFileFollowOneAnother) {
  Scratch scratch;
  std::string image = scratch.Add("lock-image.bin");
  WriteText(image, "v1");
  auto first = FileLock::Acquire(image);
  ASSERT_NE(first, nullptr);
  Writer second(image);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(second.locked);
  first.reset();
  second.WaitForLock();
  EXPECT_TRUE(second.got);
  EXPECT_TRUE(SameFile(second.lockedPath, image));
}

// The writer that waited while the file was replaced must hold the lock of the new file: a third
// writer, who finds the new file at the path, has to wait for it.
TEST(FileLock, AWriterThatWaitedLocksTheFileThatIsThereNow) {
  Scratch scratch;
  std::string image = scratch.Add("lock-replaced.bin");
  WriteText(image, "v1");
  auto first = FileLock::Acquire(image);
  ASSERT_NE(first, nullptr);
  Writer second(image);
  std::this_thread::sleep_for(kSettle);
  {
    ReplacementFile replacement(first->Path());
    replacement.Stream().WriteBytes("v2", 2);
    replacement.Commit();
  }
  first.reset();
  second.WaitForLock();
  ASSERT_TRUE(second.got);

  Writer third(image);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(third.locked);
  second.Release();
  third.WaitForLock();
  EXPECT_TRUE(third.got);
}

TEST(FileLock, OnlyARegularFileCanBeLocked) {
  Scratch scratch;
  std::string directory = scratch.Add("lock-directory");
  std::filesystem::create_directory(directory);
  EXPECT_EQ(FileLock::Acquire(directory), nullptr);
  EXPECT_EQ(FileLock::Acquire(scratch.Add("lock-missing.bin")), nullptr);
}

}  // namespace
