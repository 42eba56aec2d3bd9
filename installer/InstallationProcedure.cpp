/*
 * Installs the module by reading the host's directories from the registry, deriving its own paths
 * from them, registering itself, creating its directories and handing over to the payload
 * extraction. The lookups come before the first write, so a missing host key ends the run with the
 * registry and disk unchanged. Failures travel as exceptions carrying the message, while OpenKey
 * closes whatever key is open on the way out.
 */
#include "installer/InstallationProcedure.h"

#include <string>

#include "installer/DirectoryChain.h"
#include "installer/HostKeys.h"
#include "installer/InstallDirectories.h"
#include "installer/InstallerForm.h"
#include "installer/Messages.h"
#include "installer/PathText.h"
#include "installer/PayloadExtraction.h"
#include "installer/TextToNumber.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace {

constexpr char kInstallDirValue[] = "DiretorioInstalacao";
constexpr uint32_t kOwnPathBufferSize = 261;

// An open key, closed on every way out.
class OpenKey {
public:
  OpenKey(Registry& registry, RegistryKey key) : registry_(registry), key_(key) {}
  ~OpenKey() {
    if (key_ != RegistryKey::None) registry_.Close(key_);
  }
  // A copy would close the same key a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  explicit operator bool() const { return key_ != RegistryKey::None; }
  std::string ReadText(const std::string& valueName) { return registry_.ReadText(key_, valueName); }
  void WriteText(const std::string& valueName, const std::string& text) {
    if (!registry_.WriteText(key_, valueName, text)) throw Exception(kCannotConfigureModule);
  }

private:
  Registry& registry_;
  RegistryKey key_;
};

std::string ReadInstallDir(Registry& registry, const char* keyPath, const char* missingMessage) {
  OpenKey key(registry, registry.OpenForReading(keyPath));
  if (!key) throw Exception(missingMessage);
  return key.ReadText(kInstallDirValue);
}

double ReadCommClientVersion(Registry& registry) {
  OpenKey key(registry, registry.OpenForReading(kCommComponentKey));
  // A missing component is no failure: it counts as version 0.
  if (!key) return 0.0;
  // The leading zero leaves a number's value alone and turns an empty text into "0".
  std::string version = "0";
  version += key.ReadText("Versao");
  return TextToNumber(version);
}

// Gives a failed creation the caller's message; the exception CreateDirectoryChain raises for an
// empty name passes through as it is.
void CreateOrFail(FileSystem& files, const std::string& path, const char* message) {
  if (!CreateDirectoryChain(files, path)) throw Exception(message);
}

}  // namespace

void RunInstallation(InstallerForm& form) {
  Registry& registry = *form.HostRegistry;
  FileSystem& files = *form.Files;

  std::string platformDir = ReadInstallDir(registry, kPlatformKey, kNoVareloPlatform);
  std::string curriculumDir = ReadInstallDir(registry, kCurriculumKey, kNoCurriculumSystem);
  double commClientVersion = ReadCommClientVersion(registry);
  // The suffix comes from the program's own path and goes into the key, database and directory
  // names, so installers with different suffixes keep separate modules.
  std::string installSuffix = InstallSuffixOf(files.OwnModulePath(kOwnPathBufferSize));
  InstallDirectories dirs = BuildInstallDirectories(platformDir, curriculumDir, installSuffix);

  // Only the key's presence matters here; the temporary closes it again at the end of the
  // condition.
  if (!OpenKey(registry, registry.OpenForReading(kModulesKey))) throw Exception(kIncompatibleCurriculum);
  {
    OpenKey moduleKey(registry, registry.CreateOrOpen(kModulesKey + ("Tramevo" + installSuffix + ".dll")));
    if (!moduleKey) throw Exception(kCannotConfigureModule);
    moduleKey.WriteText("BaseDados", "Tramevo" + installSuffix + ".mdb");
    moduleKey.WriteText(kInstallDirValue, dirs.ModuleDir);
    moduleKey.WriteText("Versao", "1.0");
  }

  // The module directory goes first because the other two lie inside it: the chain for either
  // would create it as well, and a failure there would be reported with the wrong message.
  CreateOrFail(files, dirs.ModuleDir, kCannotCreateModuleDir);
  CreateOrFail(files, dirs.ModuleConfigDir, kCannotCreateConfigDir);
  CreateOrFail(files, dirs.ModuleImageDir, kCannotCreateImageDir);

  InstallPayloads(form, dirs, installSuffix, commClientVersion);
  // Reached only when every step before it succeeded, as an exception skips it.
  form.Window->PostCloseRequest();
}
