#pragma once

// What the end-to-end tests share: the demo host platform, the prefix's registry and files, and
// what a complete installation leaves there.

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "E2EPaths.h"
#include "InstallerProcess.h"

constexpr char kVarelo[] = "SOFTWARE\\Varelo";
constexpr char kCurriculum[] = "SOFTWARE\\Varelo\\CurriculoVarelo\\Configuracoes";
constexpr char kBalcor[] = "SOFTWARE\\Varelo\\Comunicacao\\Balcor";
constexpr char kModules[] = "SOFTWARE\\Varelo\\CurriculoVarelo\\InterVarelo\\Modulos";

constexpr char kPlatformDir[] = "C:\\Varelo";
constexpr char kCurriculumDir[] = "C:\\Varelo\\Curriculo";
constexpr char kSharedDir[] = "C:\\Varelo\\Arquivos Comuns\\Bibliotecas\\";
constexpr char kWorkDir[] = "C:\\tramevo-e2e\\";

constexpr DWORD kRunTimeout = 60000;

// --- registry and files of the prefix -------------------------------------------------------

void SetText(const std::string& key, const std::string& name, const std::string& value);
void CreateKey(const std::string& key);
bool KeyExists(const std::string& key);
// All REG_SZ values of a key, by name; empty when the key is missing.
std::map<std::string, std::string> ValuesOf(const std::string& key);
void RemoveTree(const std::string& directory);
bool Exists(const std::string& path);
std::string ReadFile(const std::string& path);

// --- the installer's expectations -------------------------------------------------------------

struct Layout {
  std::string Suffix;
  std::string ModuleKey() const { return std::string(kModules) + "\\Tramevo" + Suffix + ".dll"; }
  std::string ModuleDir() const { return std::string(kCurriculumDir) + "\\Tramevo" + Suffix + "\\"; }
  // Target path and sample file of each payload row, in the order of extraction.
  std::vector<std::pair<std::string, std::string>> Rows() const {
    return {{ModuleDir() + "Tramevo" + Suffix + ".dll", "TRAMEVO.DLL"},
            {ModuleDir() + "Tramevo" + Suffix + ".mdb", "TRAMEVO.MDB"},
            {ModuleDir() + "Configuracoes\\pelvaro-" + Suffix + ".cfg", "PELVARO.CFG"},
            {ModuleDir() + "Imagens\\Quibrasel.bmp", "QUIBRASEL.BMP"},
            {ModuleDir() + "Imagens\\Dornalis.jpg", "DORNALIS.JPG"},
            {std::string(kSharedDir) + "Sorventix.dll", "SORVENTIX.DLL"},
            {std::string(kSharedDir) + "Murzela.DLL", "MURZELA.DLL"},
            {std::string(kSharedDir) + "Tevrano.DLL", "TEVRANO.DLL"}};
  }
};

std::string Sample(const std::string& name);
void ExpectRowsInstalled(const Layout& layout, std::initializer_list<int> rows);
void ExpectModuleKey(const Layout& layout);
std::string BalcorVersion();
// A run that ended by itself with every row installed and the communication client's version raised.
void ExpectCompleteInstallation(const RunOutcome& outcome);

class InstallerRun : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Wine without a window manager waits two seconds for every managed window that goes away.
    HKEY x11;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &x11,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(x11, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
      RegCloseKey(x11);
    }
  }
  static void TearDownTestSuite() {
    HKEY x11;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, KEY_ALL_ACCESS, &x11) == ERROR_SUCCESS) {
      RegDeleteValueA(x11, "Managed");
      RegCloseKey(x11);
    }
  }

  void SetUp() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVarelo);
    RemoveTree(kPlatformDir);
    RemoveTree(std::string(kWorkDir, sizeof kWorkDir - 2));
    CreateDirectoryA(kWorkDir, nullptr);
  }

  void TearDown() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVarelo);
    RemoveTree(kPlatformDir);
    RemoveTree(std::string(kWorkDir, sizeof kWorkDir - 2));
  }

  // The demo host platform: its three keys, the modules key and the shared library folder.
  static void InstallHostPlatform(const std::string& curriculumDir = kCurriculumDir) {
    SetText(kVarelo, "DiretorioInstalacao", kPlatformDir);
    SetText(kCurriculum, "DiretorioInstalacao", curriculumDir);
    SetText(kBalcor, "Versao", "2.4");
    CreateKey(kModules);
    CreateDirectoryA(kPlatformDir, nullptr);
    CreateDirectoryA("C:\\Varelo\\Arquivos Comuns", nullptr);
    CreateDirectoryA(kSharedDir, nullptr);
  }

  static std::string CopyOfInstaller(const std::string& name) {
    std::string path = std::string(kWorkDir) + name;
    CopyFileA(kInstallerPath, path.c_str(), FALSE);
    return path;
  }

  static RunOutcome Run(const std::string& installer) {
    InstallerProcess process(installer);
    EXPECT_TRUE(process.Started()) << installer;
    return process.Finish(kRunTimeout);
  }

  static bool NothingInstalled() {
    return !KeyExists(Layout{}.ModuleKey()) && !Exists(Layout{}.ModuleDir()) && !Exists(Layout{}.Rows()[5].first);
  }
};
