/*
 * Prepares and inspects the registry and file tree that the installer works on, and compares them
 * with what a Layout says should be there. The low-level helpers report a missing key or file as
 * an empty result, so the Expect functions check existence where that difference matters. Paths
 * and keys come from Layout and contents from the sample files.
 */
#include "InstallerRun.h"

#include <fstream>
#include <iterator>

#include "E2EPaths.h"

void SetText(const std::string& key, const std::string& name, const std::string& value) {
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // The stored size counts the terminating NUL: "2.4" takes 4 bytes.
  RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
}

void CreateKey(const std::string& key) {
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

bool KeyExists(const std::string& key) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// All REG_SZ values of a key, by name; empty when the key is missing.
std::map<std::string, std::string> ValuesOf(const std::string& key) {
  std::map<std::string, std::string> values;
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[1024];
    // Both lengths are input and output: each call overwrites them with the actual sizes, so they
    // are set to the full buffers again every round.
    DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
    if (RegEnumValueA(handle, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    // A value of another type is kept as a marker, such as "<type 4>" for a REG_DWORD, so that a
    // comparison fails visibly.
    values[name] = type == REG_SZ ? std::string(reinterpret_cast<char*>(data)) : "<type " + std::to_string(type) + ">";
  }
  RegCloseKey(handle);
  return values;
}

// Takes the path without a trailing backslash. RemoveDirectory accepts only an empty folder, so
// the contents go first, depth first. A missing folder is simply passed over.
void RemoveTree(const std::string& directory) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Following ".." would climb out of the tree and "." would recurse without end. The continue
      // still runs FindNextFileA in the loop condition.
      if (name == "." || name == "..") continue;
      std::string path = directory + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(directory.c_str());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file reads as an empty string, just like an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Sample(const std::string& name) { return ReadFile(std::string(kSamplesDir) + name); }

void ExpectRowsInstalled(const Layout& layout, std::initializer_list<int> rows) {
  auto all = layout.Rows();
  for (int row : rows) {
    const auto& [target, sample] = all[row - 1];
    ASSERT_TRUE(Exists(target)) << "row " << row << ": " << target;
    EXPECT_EQ(ReadFile(target), Sample(sample)) << "row " << row << ": " << target;
  }
}

void ExpectModuleKey(const Layout& layout) {
  std::map<std::string, std::string> expected{{"BaseDados", "Tramevo" + layout.Suffix + ".mdb"},
                                              {"DiretorioInstalacao", layout.ModuleDir()},
                                              {"Versao", "1.0"}};
  // Compares the whole map, so an extra value fails as much as a missing one.
  EXPECT_EQ(ValuesOf(layout.ModuleKey()), expected);
}

std::string BalcorVersion() { return ValuesOf(kBalcor)["Versao"]; }

// A run that ended by itself with every row installed and the communication client's version raised.
void ExpectCompleteInstallation(const RunOutcome& outcome) {
  EXPECT_FALSE(outcome.Box.Shown) << outcome.Box.Text;
  // Also catches a timeout, since the exit code then stays STILL_ACTIVE.
  EXPECT_EQ(outcome.ExitCode, 0u);
  Layout layout;
  ExpectRowsInstalled(layout, {1, 2, 3, 4, 5, 6, 7, 8});
  ExpectModuleKey(layout);
  EXPECT_EQ(BalcorVersion(), "2.5");
}
