// The Win32 registry and file system services against the real API (under Wine in the test run).

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace {

// The process ID in the name keeps test processes running at the same time from sharing, or
// deleting, each other's key.
const std::string kTestKey = "SOFTWARE\\TramevoTeste" + std::to_string(GetCurrentProcessId());

// Each test starts without the key: TearDown removes it with all its subkeys, and GoogleTest runs
// TearDown even after a failed ASSERT.
struct Win32RegistryTest : ::testing::Test {
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestKey.c_str()); }

  // Stores exactly `size` bytes under the given type, bypassing WriteText, so a test can set up
  // values that WriteText would not produce, such as text without its NUL. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }

  std::unique_ptr<Registry> registry = CreateSystemRegistry();
};

TEST_F(Win32RegistryTest, CreatesWithParentsAndStoresTextWithItsNul) {
  RegistryKey key = registry->CreateOrOpen(kTestKey + "\\Modulos\\Tramevo.dll");
  ASSERT_NE(key, RegistryKey::None);
  EXPECT_TRUE(registry->WriteText(key, "Versao", "1.0"));
  registry->Close(key);

  // Read back through the raw API, because ReadText would not show the type or the stored
  // terminator. The size is 4: three characters of "1.0" and the NUL.
  HKEY raw;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kTestKey + "\\Modulos\\Tramevo.dll").c_str(), 0, KEY_READ, &raw),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  RegQueryValueExA(raw, "Versao", nullptr, &type, nullptr, &size);
  RegCloseKey(raw);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4u);

  // The parent named with a trailing backslash, as the procedure names the key of modules.
  key = registry->OpenForReading(kTestKey + "\\Modulos\\");
  EXPECT_NE(key, RegistryKey::None);
  registry->Close(key);
}

TEST_F(Win32RegistryTest, ReadsOnlyRegSzUpToTheFirstNul) {
  SetRaw("texto", REG_SZ, "2.5", 4);
  // Three bytes leave the terminator out, so ReadText has to take the end of the text from the
  // stored size.
  SetRaw("semNul", REG_SZ, "2.5", 3);
  // The four bytes are '2', NUL, '9', NUL; reading stops at the first NUL and gives "2".
  SetRaw("doisTextos", REG_SZ, "2\0" "9", 4);
  SetRaw("expandido", REG_EXPAND_SZ, "3", 2);
  DWORD number = 3;
  SetRaw("numero", REG_DWORD, &number, sizeof number);
  SetRaw("vazio", REG_SZ, "", 0);

  RegistryKey key = registry->OpenForReading(kTestKey);
  ASSERT_NE(key, RegistryKey::None);
  EXPECT_EQ(registry->ReadText(key, "texto"), "2.5");
  EXPECT_EQ(registry->ReadText(key, "semNul"), "2.5");
  EXPECT_EQ(registry->ReadText(key, "doisTextos"), "2");
  EXPECT_EQ(registry->ReadText(key, "expandido"), "");
  EXPECT_EQ(registry->ReadText(key, "numero"), "");
  EXPECT_EQ(registry->ReadText(key, "vazio"), "");
  EXPECT_EQ(registry->ReadText(key, "ausente"), "");
  // A key opened for reading takes no writes.
  EXPECT_FALSE(registry->WriteText(key, "texto", "3"));
  registry->Close(key);
  EXPECT_EQ(registry->ReadText(RegistryKey::None, "texto"), "");
}

TEST_F(Win32RegistryTest, OpenForWritingNeverCreates) {
  EXPECT_EQ(registry->OpenForWriting(kTestKey + "\\Balcor"), RegistryKey::None);
  // Still missing after the attempt to open it for writing, which shows that the attempt created
  // nothing.
  EXPECT_EQ(registry->OpenForReading(kTestKey + "\\Balcor"), RegistryKey::None);
  RegistryKey created = registry->CreateOrOpen(kTestKey + "\\Balcor");
  registry->Close(created);
  RegistryKey key = registry->OpenForWriting(kTestKey + "\\Balcor");
  ASSERT_NE(key, RegistryKey::None);
  EXPECT_TRUE(registry->WriteText(key, "Versao", "2.5"));
  EXPECT_EQ(registry->ReadText(key, "Versao"), "2.5");
  registry->Close(key);
}

TEST(Win32FileSystem, TestsAndCreatesDirectories) {
  auto files = CreateSystemFileSystem();
  std::filesystem::path base = std::filesystem::path(::testing::TempDir()) / "tramevo-win32-fs";
  // The directory name is fixed, so leftovers of an interrupted run have to go before the first
  // check expects it to be missing.
  std::filesystem::remove_all(base);
  std::string dir = base.string();
  EXPECT_FALSE(files->DirectoryExists(dir));
  EXPECT_TRUE(files->MakeDirectory(dir));
  EXPECT_FALSE(files->MakeDirectory(dir));
  EXPECT_TRUE(files->DirectoryExists(dir));
  // The parent "a" does not exist, and MakeDirectory creates one level only.
  EXPECT_FALSE(files->MakeDirectory(dir + "\\a\\b"));
  std::ofstream(dir + "\\arquivo.txt") << "x";
  EXPECT_FALSE(files->DirectoryExists(dir + "\\arquivo.txt"));
  std::filesystem::remove_all(base);
}

TEST(Win32FileSystem, OwnModulePathFitsTheBuffer) {
  auto files = CreateSystemFileSystem();
  char expected[1025] = {};
  GetModuleFileNameA(nullptr, expected, sizeof expected);
  EXPECT_EQ(files->OwnModulePath(1025), expected);
  EXPECT_EQ(files->OwnModulePath(261), std::string(expected).substr(0, 260));
  // The buffer size counts the terminating NUL, so 10 leaves room for 9 characters. A path shorter
  // than the limit is expected whole, since substr stops at its end.
  EXPECT_EQ(files->OwnModulePath(10), std::string(expected).substr(0, 9));
}

}  // namespace
