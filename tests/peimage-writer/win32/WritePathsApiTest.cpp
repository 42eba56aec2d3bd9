// peres.exe's writes as the Windows API sees them: a file another process holds open without
// sharing, devices, attributes kept by the replacement.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/support/win32/PeresProcess.h"

namespace {

using peres_test::CopyToTemp;
using peres_test::ReadFile;
using peres_test::RunPeres;

// The system's own text for an error, as FormatMessage gives it in the user's language.
std::string SystemText(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

// Holds the image open from the test process, lets peres.exe try one reading and one writing
// command on it, and expects both to fail with the file's name and the system's own reason.
TEST(WritePaths, AFileHeldWithoutSharingIsNamedWithTheSystemsReason) {
  const std::string image = CopyToTemp(IMAGE, "held.exe");
  const peres_test::Bytes before = ReadFile(image);
  // A share mode of 0 makes a second open, for reading or writing, fail with
  // ERROR_SHARING_VIOLATION until this handle is closed.
  HANDLE held = CreateFileA(image.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string reason = SystemText(ERROR_SHARING_VIOLATION);
  // An empty reason would be found in whatever output comes back, and the check in the loop would
  // prove nothing.
  ASSERT_FALSE(reason.empty());
  for (const auto& args : {std::vector<std::string>{"list", image},
                           std::vector<std::string>{"set", image, "10", "X", "0", IMAGE}}) {
    peres_test::Finished run = RunPeres(args);
    EXPECT_EQ(run.ExitCode, 1u) << args[0] << ": " << run.Output;
    EXPECT_NE(run.Output.find("held.exe"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(reason), std::string::npos) << args[0] << ": " << run.Output << " lacks " << reason;
  }
  // The handle goes before the file is read back, since its share mode would refuse this process's
  // second open as well.
  CloseHandle(held);
  EXPECT_EQ(ReadFile(image), before);
}

TEST(WritePaths, NulTakesTheBytesAndTheReplacementKeepsTheAttributes) {
  const std::string image = CopyToTemp(IMAGE, "kept.exe");
  peres_test::Finished run = RunPeres({"extract", image, "24", "1", "1033", "-o", "NUL"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  // A file that took the name would be in the folder peres.exe ran in.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
    EXPECT_NE(CharUpperA(entry.path().filename().string().data()), std::string("NUL"));

  // Set before the edit, so that the flag has to survive the replacement of the file.
  ASSERT_TRUE(SetFileAttributesA(image.c_str(), FILE_ATTRIBUTE_HIDDEN));
  run = RunPeres({"set", image, "10", "KEPT", "0", IMAGE});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(GetFileAttributesA(image.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // As a data file the image is mapped for resource lookup without running its entry point.
  HMODULE loaded = LoadLibraryExA(image.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(peres_test::FoundResource(loaded, MAKEINTRESOURCEA(10), "KEPT", 0).empty());
  // Unloaded before the next edit, so that the refusal below comes from the attribute and not from
  // a mapping of the file.
  FreeLibrary(loaded);

  // SetFileAttributes replaces the whole set, so the file is no longer hidden from here on.
  ASSERT_TRUE(SetFileAttributesA(image.c_str(), FILE_ATTRIBUTE_READONLY));
  const peres_test::Bytes before = ReadFile(image);
  run = RunPeres({"set", image, "10", "REFUSED", "0", IMAGE});
  EXPECT_EQ(run.ExitCode, 1u) << run.Output;
  EXPECT_NE(run.Output.find("read-only"), std::string::npos) << run.Output;
  EXPECT_EQ(ReadFile(image), before);
  EXPECT_NE(GetFileAttributesA(image.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // Windows refuses to delete or overwrite a read-only file, so the attribute is cleared for
  // whatever uses the path next.
  SetFileAttributesA(image.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
