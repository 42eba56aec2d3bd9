// The installer as the build signs it, and the same file with its signature stripped by peres,
// install exactly what the unsigned one installs: the certificate table after the image changes
// nothing the installer reads.

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "E2EPaths.h"
#include "InstallerRun.h"

namespace {

// Every value under the platform's key and every file under its folder, with their contents.
void CollectKey(const std::string& key, std::map<std::string, std::string>& state) {
  for (const auto& [name, value] : ValuesOf(key)) state["HKLM\\" + key + "\\" + name] = value;
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  std::vector<std::string> children;
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(name);
  }
  RegCloseKey(handle);
  for (const auto& child : children) CollectKey(key + "\\" + child, state);
}

void CollectFiles(const std::string& directory, std::map<std::string, std::string>& state) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = directory + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      state[path + "\\"] = "<directory>";
      CollectFiles(path, state);
    } else {
      state[path] = ReadFile(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::map<std::string, std::string> InstalledState() {
  std::map<std::string, std::string> state;
  CollectKey(kVarelo, state);
  CollectFiles(kPlatformDir, state);
  return state;
}

TEST_F(InstallerRun, SignedAndStrippedInstallersInstallWhatTheUnsignedOneDoes) {
  std::map<std::string, std::string> unsignedState;
  for (const char* variant : {"unsigned", "signed", "stripped"}) {
    SCOPED_TRACE(variant);
    SetUp();
    InstallHostPlatform();
    std::string installer = std::string(kSigningDir) + variant + "\\InstalaTramevo.exe";
    ASSERT_TRUE(Exists(installer)) << installer;
    RunOutcome outcome = Run(installer);
    ASSERT_FALSE(outcome.TimedOut);
    ExpectCompleteInstallation(outcome);
    std::map<std::string, std::string> state = InstalledState();
    if (unsignedState.empty()) {
      unsignedState = state;
      EXPECT_GT(unsignedState.size(), 8u);
    } else {
      EXPECT_TRUE(state == unsignedState);
    }
  }
}

}  // namespace
