// An edit of an image that carries a large overlay, as installers do, keeps the overlay's bytes and
// holds little of it in memory: it is viewed in the mapped file and sent from there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../WriterSupport.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceUpdate.h"
#include "platform/FileReplace.h"

namespace {

using namespace writer_test;
using pe_test::PatternBytes;

constexpr uint64_t kOverlay = 96ull << 20, kMark = 8 << 20;
constexpr long kBoundKiB = 32 << 10;

// The resident set now, in KiB.
long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `edit` in a child process and gives how far its peak resident set rose above where it
// started, in KiB; -1 when the child failed.
long PeakGrowthOf(const std::function<void()>& edit) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    long growth = -1;
    const long start = ResidentKiB();
    try {
      edit();
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      growth = usage.ru_maxrss - start;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    if (write(channel[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  long growth = -1;
  if (read(channel[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

bool SameTail(const std::string& a, const std::string& b, uint64_t count) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  first.seekg(-static_cast<std::streamoff>(count), std::ios::end);
  second.seekg(-static_cast<std::streamoff>(count), std::ios::end);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (uint64_t done = 0; done < count;) {
    const auto n = static_cast<std::streamsize>(std::min<uint64_t>(x.size(), count - done));
    if (!first.read(x.data(), n) || !second.read(y.data(), n) || !std::equal(x.begin(), x.begin() + n, y.begin()))
      return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

TPEModuleOptions AsPeresEdits() {
  TPEModuleOptions options = BothForms();
  options.MapFile = true;
  options.KeepFileBytes = true;
  options.ReadAsLoader = true;
  return options;
}

// A small image followed by an overlay of kOverlay bytes: mostly a hole, with a mark every kMark
// bytes and at its end, so that a moved or lost range shows.
std::string LargeOverlayImage(const std::string& folder) {
  pe_test::PeBuilder b;
  b.Section(".text", PatternBytes(0x400, 2), SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read)
      .Resource("10", "A", 1033, PatternBytes(0x100))
      .Overlay(PatternBytes(0x1000, 9));
  const Bytes image = b.Build();
  const std::string path = folder + "/large.exe";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  const uint64_t overlayStart = image.size() - 0x1000;
  EXPECT_EQ(pwrite(fd, image.data(), image.size(), 0), static_cast<ssize_t>(image.size()));
  const Bytes mark = PatternBytes(64, 5);
  for (uint64_t at = kMark; at <= kOverlay; at += kMark)
    EXPECT_EQ(pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(overlayStart + at - mark.size())), 64);
  close(fd);
  return path;
}

TEST(LargeOverlay, AnEditKeepsItsBytesAndHoldsLittleOfThem) {
  char folder[] = "/tmp/peimage-overlay-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string source = LargeOverlayImage(folder);
  struct Case {
    const char* writer;
    bool relaid;
  };
  for (const Case& c : {Case{"resource update", false}, Case{"relaid image", true}}) {
    SCOPED_TRACE(c.writer);
    const std::string target = std::string(folder) + "/edited.exe";
    const long growth = PeakGrowthOf([&] {
      TPEResourceModule module(AsPeresEdits());
      module.ReadFromFile(source);
      const Bytes added = PatternBytes(1000, 5);
      SetResource(module, "10", "TEST", 1033, added.data(), static_cast<uint32_t>(added.size()));
      ReplacementFile file(target);
      if (c.relaid)
        module.WriteToStream(file.Stream());
      else
        WriteResourceUpdate(module, file.Stream(), {});
      file.Commit();
    });
    ASSERT_GE(growth, 0) << "the edit failed";
    EXPECT_LT(growth, kBoundKiB) << "peak resident set rose by " << growth << " KiB";

    TPEResourceModule edited(AsPeresEdits());
    edited.ReadFromFile(target);
    EXPECT_EQ(edited.Overlay.size(), kOverlay);
    EXPECT_EQ(edited.OverlayOffset() + kOverlay, std::filesystem::file_size(target));
    EXPECT_TRUE(SameTail(source, target, kOverlay));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
