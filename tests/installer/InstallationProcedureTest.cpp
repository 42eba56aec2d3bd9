/*
 * Runs the whole installation against a rig with a fake registry, a temporary file system and a
 * form whose label and close calls are logged as events. A test first sets up the host and the
 * installer image, then changes what it needs, and only then takes the disk snapshot and calls
 * RunInstallation. The checks compare registry values, added paths and events with tables that
 * share the installation's own order. That order is registry checks, module key, directories, then
 * the payloads one by one, so a failure at one step fixes what must already exist and what must
 * not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InstallerRig.h"
#include "installer/InstallationProcedure.h"
#include "installer/Messages.h"

namespace {

using namespace installer_test;
using Paths = std::vector<std::string>;

const std::string kModuleKey = kModulesKey + "TramevoX.dll";
const std::string kConfigDir = kModuleDir + "Configuracoes\\";
const std::string kImageDir = kModuleDir + "Imagens\\";
// In creation order, which the failure rows index and DirsAnd cuts short. The final backslash is
// removed because the file system lists directories without it.
const Paths kModuleDirs = {kModuleDir.substr(0, kModuleDir.size() - 1), kConfigDir.substr(0, kConfigDir.size() - 1),
                           kImageDir.substr(0, kImageDir.size() - 1)};
// In extraction order. The index is shared with kResourceNames and with AllPayloads(): 0 and 1 go
// to the module directory, 2 to the configuration, 3 and 4 to the images, 5 to 7 to the shared
// libraries. Entry 5 is the component that depends on the installed version. Reordering one list
// breaks the others.
const Paths kTargets = {kModuleDir + "TramevoX.dll",     kModuleDir + "TramevoX.mdb",   kConfigDir + "pelvaro-X.cfg",
                        kImageDir + "Quibrasel.bmp",     kImageDir + "Dornalis.jpg",    kSharedDir + "Sorventix.dll",
                        kSharedDir + "Murzela.DLL",      kSharedDir + "Tevrano.DLL"};
const char* const kResourceNames[] = {"TRAMEVO.DLL",  "TRAMEVO.MDB",   "PELVARO.CFG", "QUIBRASEL.BMP",
                                      "DORNALIS.JPG", "SORVENTIX.DLL", "MURZELA.DLL", "TEVRANO.DLL"};

// Gives nothing for a missing value, so an expectation can tell that apart from an empty text. The
// stored data must hold at least its NUL, because back() needs a character.
std::optional<std::string> TextValue(const MemoryRegistry& registry, const std::string& key, const std::string& name) {
  auto value = registry.ValueOf(key, name);
  if (!value) return std::nullopt;
  EXPECT_EQ(value->Type, MemoryRegistry::kRegSz) << name;
  EXPECT_EQ(value->Data.back(), '\0') << name << " is stored with its NUL";
  return value->Data.substr(0, value->Data.size() - 1);
}

// Runs the installation; gives the failure's message, or nothing when it completed.
std::optional<std::string> Install(InstallerRig& rig) {
  try {
    RunInstallation(rig.form);
    return std::nullopt;
  } catch (const Exception& e) {
    // Checked here for each failure that passes through, so the failure rows need to state only
    // the message.
    EXPECT_EQ(e.Code, 34);
    return e.Message;
  }
}

// What the run added on the C: drive.
struct DiskWatch {
  // The snapshot is taken on construction, so build this after all arranging and before the run;
  // files put later would count as added.
  explicit DiskWatch(const TempFileSystem& files) : files_(files), before_(files.Contents()) {}
  // Compares paths only: a file that existed before and was overwritten does not show up. The
  // result keeps the order of Contents().
  Paths Added() const {
    Paths added;
    for (const auto& path : files_.Contents())
      if (std::find(before_.begin(), before_.end(), path) == before_.end()) added.push_back(path);
    return added;
  }
  // Held by reference to see the state after the run, so the file system must outlive the watch.
  const TempFileSystem& files_;
  Paths before_;
};

Paths Sorted(Paths paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Expected disk state after the first `dirs` directories and the first `files` payloads:
// DirsAnd(3, 2) is the three directories plus TramevoX.dll and TramevoX.mdb. Sorted, since it is
// compared element by element with DiskWatch::Added(). At most 3 and 8.
Paths DirsAnd(std::size_t dirs, std::size_t files) {
  Paths paths(kModuleDirs.begin(), kModuleDirs.begin() + dirs);
  paths.insert(paths.end(), kTargets.begin(), kTargets.begin() + files);
  return Sorted(paths);
}

TEST(RunInstallation, InstallsEverythingAndAsksTheWindowToClose) {
  InstallerRig rig;
  rig.InstallHost("2.4");
  rig.PutInstaller(AllPayloads());
  DiskWatch disk(rig.files);

  EXPECT_EQ(Install(rig), std::nullopt);

  EXPECT_EQ(TextValue(rig.registry, kModuleKey, "BaseDados"), "TramevoX.mdb");
  EXPECT_EQ(TextValue(rig.registry, kModuleKey, "DiretorioInstalacao"), kModuleDir);
  EXPECT_EQ(TextValue(rig.registry, kModuleKey, "Versao"), "1.0");
  EXPECT_EQ(TextValue(rig.registry, kCommKey, "Versao"), "2.5");
  EXPECT_EQ(disk.Added(), DirsAnd(3, 8));
  for (std::size_t i = 0; i < kTargets.size(); ++i)
    EXPECT_EQ(rig.files.FileBytes(kTargets[i]), PayloadText(kResourceNames[i])) << kTargets[i];
  EXPECT_EQ(rig.events.back(), "close");
  // A key left open by the run would show here, even though its values are right.
  EXPECT_EQ(rig.registry.OpenKeyCount(), 0u);
  EXPECT_EQ(rig.files.ModulePathBuffers(), (std::vector<uint32_t>{261, 1025}));
}

TEST(RunInstallation, UsesTheRegistryInItsOrder) {
  InstallerRig rig;
  rig.InstallHost("2.4");
  rig.PutInstaller(AllPayloads());
  ASSERT_EQ(Install(rig), std::nullopt);
  // The component's version is read before anything is written, but its new value is set last,
  // after the module key is closed. The modules key is opened without reading a value: only its
  // presence matters.
  EXPECT_EQ(rig.registry.Log(), (std::vector<std::string>{
                                    "read " + kPlatformKey, "get DiretorioInstalacao", "close",
                                    "read " + kCurriculumKey, "get DiretorioInstalacao", "close",
                                    "read " + kCommKey, "get Versao", "close",
                                    "read " + kModulesKey, "close",
                                    "create " + kModuleKey, "set BaseDados=TramevoX.mdb",
                                    "set DiretorioInstalacao=" + kModuleDir, "set Versao=1.0", "close",
                                    "write " + kCommKey, "set Versao=2.5", "close"}));
}

TEST(RunInstallation, NamesEachFileInTheLabelBeforeWritingIt) {
  InstallerRig rig;
  rig.InstallHost("2.4");
  rig.PutInstaller(AllPayloads());
  ASSERT_EQ(Install(rig), std::nullopt);
  Paths labels;
  // rfind with position 0 tests for the prefix alone; substr(6) then drops "label " and keeps the
  // text shown.
  for (const auto& event : rig.events)
    if (event.rfind("label ", 0) == 0) labels.push_back(event.substr(6));
  Paths expected;
  for (const auto& target : kTargets) expected.push_back("Extracting " + target + "...");
  EXPECT_EQ(labels, expected);
}

struct FailureCase {
  const char* name;
  std::function<void(InstallerRig&)> arrange;  // after the host and the installer are in place
  std::string message;
  // The values are written in this order, so a count is enough: 1 means that BaseDados is there
  // and the other two are not.
  std::size_t moduleValues;  // "BaseDados", "DiretorioInstalacao", "Versao": how many were written
  // Sorted, and without the path in mayStay.
  Paths added;               // on disk
  // Empty when no partly written file is possible. Otherwise the path is accepted whether or not
  // it is still there.
  std::string mayStay = {};  // the failing payload's target
  // True only when the failure comes after the component's new version has been stored.
  bool versionRaised = false;
};

// Rows mostly follow the order of the installation, so the expected remains grow from nothing to
// three values, three directories and then files. The last two rows pin where the version is
// written: after Sorventix.dll, the sixth file, and before Murzela.DLL, the seventh. Damage to the
// seventh leaves 2.5, while a refused version leaves six files and 2.4.
std::vector<FailureCase> FailureCases() {
  std::string notWritten = std::string(kCannotWriteFile);
  std::string damaged = std::string(kInstallerDamaged);
  return {
      {"no platform", [](InstallerRig& r) { r.registry.RefuseOpen(kPlatformKey); }, kNoVareloPlatform, 0, {}},
      {"no curriculum system", [](InstallerRig& r) { r.registry.RefuseOpen(kCurriculumKey); }, kNoCurriculumSystem, 0,
       {}},
      {"no modules key", [](InstallerRig& r) { r.registry.RefuseOpen(kModulesKey); }, kIncompatibleCurriculum, 0, {}},
      {"module key refused", [](InstallerRig& r) { r.registry.RefuseCreate(kModuleKey); }, kCannotConfigureModule, 0,
       {}},
      {"BaseDados refused", [](InstallerRig& r) { r.registry.RefuseWrite(kModuleKey, "BaseDados"); },
       kCannotConfigureModule, 0, {}},
      {"DiretorioInstalacao refused",
       [](InstallerRig& r) { r.registry.RefuseWrite(kModuleKey, "DiretorioInstalacao"); }, kCannotConfigureModule, 1,
       {}},
      {"Versao refused", [](InstallerRig& r) { r.registry.RefuseWrite(kModuleKey, "Versao"); }, kCannotConfigureModule,
       2, {}},
      {"module directory on a missing drive",
       [](InstallerRig& r) { r.registry.SetText(kCurriculumKey, "DiretorioInstalacao", "Q:\\Curriculo"); },
       kCannotCreateModuleDir, 3, {}},
      {"module directory refused", [](InstallerRig& r) { r.files.RefuseDirectory(kModuleDirs[0]); },
       kCannotCreateModuleDir, 3, {}},
      {"configuration directory refused", [](InstallerRig& r) { r.files.RefuseDirectory(kModuleDirs[1]); },
       kCannotCreateConfigDir, 3, DirsAnd(1, 0)},
      {"image directory refused", [](InstallerRig& r) { r.files.RefuseDirectory(kModuleDirs[2]); },
       kCannotCreateImageDir, 3, DirsAnd(2, 0)},
      {"relative curriculum directory",
       [](InstallerRig& r) { r.registry.SetText(kCurriculumKey, "DiretorioInstalacao", "Curriculo"); },
       kInvalidDirectoryName, 3, {}},
      {"configuration file not taken", [](InstallerRig& r) { r.files.LimitWrites(kTargets[2], 0); },
       notWritten + kTargets[2], 3, DirsAnd(3, 2), kTargets[2]},
      {"damaged bitmap",
       [](InstallerRig& r) {
         auto payloads = AllPayloads();
         // Index 3 is QUIBRASEL.BMP. One changed byte at the end must be enough to report damage,
         // with the three files before it already in place.
         payloads[3].bytes.back() ^= 0xFF;
         r.PutInstaller(payloads);
       },
       damaged + "QUIBRASEL.BMP", 3, DirsAnd(3, 3), kTargets[3]},
      {"shared library directory missing",
       [](InstallerRig& r) { r.registry.SetText(kPlatformKey, "DiretorioInstalacao", "C:\\Outro"); },
       notWritten + "C:\\Outro\\Arquivos Comuns\\Bibliotecas\\Sorventix.dll", 3, DirsAnd(3, 5)},
      {"damaged library after the component's",
       [](InstallerRig& r) {
         auto payloads = AllPayloads();
         // Index 6 is MURZELA.DLL, cut to ten bytes. Its predecessor was installed, so the version
         // has already been raised.
         payloads[6].bytes.resize(10);
         r.PutInstaller(payloads);
       },
       damaged + "MURZELA.DLL", 3, DirsAnd(3, 6), kTargets[6], true},
      {"component version refused", [](InstallerRig& r) { r.registry.RefuseWrite(kCommKey, "Versao"); },
       kCannotConfigureModule, 3, DirsAnd(3, 6), {}, false},
  };
}

TEST(RunInstallation, EachFailureLeavesWhatWasDoneBeforeIt) {
  const char* const kValueNames[] = {"BaseDados", "DiretorioInstalacao", "Versao"};
  for (const auto& c : FailureCases()) {
    InstallerRig rig;
    rig.InstallHost("2.4");
    rig.PutInstaller(AllPayloads());
    // Runs before the snapshot, so an installer replaced by the row is not counted as added.
    c.arrange(rig);
    DiskWatch disk(rig.files);

    EXPECT_EQ(Install(rig), c.message) << c.name;

    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(rig.registry.ValueOf(kModuleKey, kValueNames[i]).has_value(), i < c.moduleValues)
          << c.name << ": " << kValueNames[i];
    EXPECT_EQ(TextValue(rig.registry, kCommKey, "Versao"), c.versionRaised ? "2.5" : "2.4") << c.name;
    Paths added = disk.Added();
    // The failing payload's target may stay, with part of its content.
    if (!c.mayStay.empty()) added.erase(std::remove(added.begin(), added.end(), c.mayStay), added.end());
    EXPECT_EQ(added, c.added) << c.name;
    // The guard keeps back() away from an empty event list, which is what a failure before the
    // first label may leave.
    EXPECT_NE(rig.events.empty() ? "" : rig.events.back(), "close") << c.name;
    EXPECT_EQ(rig.registry.OpenKeyCount(), 0u) << c.name;
  }
}

TEST(RunInstallation, WithoutThePlatformNothingIsTouched) {
  InstallerRig rig;
  DiskWatch disk(rig.files);
  EXPECT_EQ(Install(rig), kNoVareloPlatform);
  // Not even an empty key may be left behind, so the platform check has to precede any creation.
  EXPECT_EQ(rig.registry.KeyCount(), 0u);
  EXPECT_TRUE(disk.Added().empty());
  // The installer's own path is not asked for either before the platform is found.
  EXPECT_TRUE(rig.files.ModulePathBuffers().empty());
}

TEST(RunInstallation, OwnFileThatIsNoImageFailsBeforeAnyPayload) {
  // The list type is spelled out because string literals and nullptr have no common type to
  // deduce. The null entry stands for having no file at all.
  for (const char* content : std::initializer_list<const char*>{"MZ but nothing more", "", nullptr}) {
    InstallerRig rig;
    rig.InstallHost("2.4");
    if (content) rig.files.PutFile(kOwnPath, content);
    DiskWatch disk(rig.files);
    // Called directly, not through Install(), because the exception's type is checked here and
    // Install() passes on only the message.
    EXPECT_THROW(RunInstallation(rig.form), EPEException) << (content ? content : "no file");
    // The directories and the module's registry values come before the installer opens its own
    // file, so they stay.
    EXPECT_EQ(disk.Added(), DirsAnd(3, 0));
    EXPECT_EQ(TextValue(rig.registry, kModuleKey, "Versao"), "1.0");
  }
}

// The installer reads PE32 only: its own file in the PE32+ form, payloads and all, is refused as
// any other image that is not PE32, by the module the installation creates.
TEST(RunInstallation, OwnFileInThePE32PlusFormIsRefusedBeforeAnyPayload) {
  InstallerRig rig;
  rig.InstallHost("2.4");
  pe_test::PeBuilder builder;
  builder.Pe32Plus().Section(".text", pe_test::PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute);
  for (const auto& r : AllPayloads()) builder.Resource(r.type, r.name, r.language, r.bytes);
  Bytes image = builder.Build();
  rig.files.PutFile(kOwnPath, std::string(image.begin(), image.end()));
  // Emptied so that the module examined at the end can only be one that the run itself created.
  rig.form.ResourceModule.reset();
  DiskWatch disk(rig.files);
  EXPECT_EQ(Install(rig), "Invalid Windows Image");
  EXPECT_EQ(disk.Added(), DirsAnd(3, 0));
  // The refused image leaves a module attached to the form, but with no resources in it.
  EXPECT_EQ(rig.form.ResourceModule->EntryCount(), 0);
}

struct VersionCase {
  const char* name;
  std::function<void(MemoryRegistry&)> arrange;
  bool componentInstalled;
  // Empty when neither the value nor its key may exist after the run.
  std::optional<std::string> versionAfter;
};

// The component is installed when the version reads as less than 2.5; 2.5 itself is skipped.
// Reading is loose: a comma and a minus sign are dropped, so 2,5 gives 25 and -1 gives 1, while an
// exponent counts. A missing, empty or REG_EXPAND_SZ value counts as older, and text ends at the
// first NUL, giving 2 and not 29. With the key missing, the component goes in but no key is
// created to record it.
const VersionCase kVersionCases[] = {
    {"2.5", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "2.5"); }, false, "2.5"},
    {"2.50", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "2.50"); }, false, "2.50"},
    {"3", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "3"); }, false, "3"},
    {"2,5 reads as 25", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "2,5"); }, false, "2,5"},
    {"1e1 reads as 10", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "1e1"); }, false, "1e1"},
    {"2.4", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "2.4"); }, true, "2.5"},
    {"-1 reads as 1", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "-1"); }, true, "2.5"},
    {"empty", [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", ""); }, true, "2.5"},
    {"missing value", [](MemoryRegistry& r) { r.AddKey(kCommKey); }, true, "2.5"},
    {"REG_EXPAND_SZ",
     [](MemoryRegistry& r) { r.SetText(kCommKey, "Versao", "3", MemoryRegistry::kRegExpandSz); }, true, "2.5"},
    {"text after a NUL",
     [](MemoryRegistry& r) { r.SetRaw(kCommKey, "Versao", MemoryRegistry::kRegSz, std::string("2\0" "9", 3)); }, true,
     "2.5"},
    {"missing key", [](MemoryRegistry&) {}, true, std::nullopt},
};

TEST(RunInstallation, CommunicationClientGoesOnlyOverAnOlderComponent) {
  for (const auto& c : kVersionCases) {
    InstallerRig rig;
    // With nullptr the host has no component key, which the "missing key" row relies on; the other
    // rows add their own.
    rig.InstallHost(nullptr);
    c.arrange(rig.registry);
    rig.PutInstaller(AllPayloads());
    ASSERT_EQ(Install(rig), std::nullopt) << c.name;
    EXPECT_EQ(rig.files.Exists(kTargets[5]), c.componentInstalled) << c.name;
    // Skipped, the row is not even looked up.
    bool named = std::find(rig.events.begin(), rig.events.end(), "label Extracting " + kTargets[5] + "...") !=
                 rig.events.end();
    EXPECT_EQ(named, c.componentInstalled) << c.name;
    auto value = rig.registry.ValueOf(kCommKey, "Versao");
    std::optional<std::string> version;
    // Cut at the first NUL without TextValue's checks on type and ending, since rows store values
    // in several forms.
    if (value) version = value->Data.substr(0, value->Data.find('\0'));
    EXPECT_EQ(version, c.versionAfter) << c.name;
    EXPECT_EQ(rig.registry.HasKey(kCommKey), c.versionAfter.has_value()) << c.name;
  }
}

TEST(RunInstallation, VersionIsWrittenOnlyAfterTheComponentWasInstalled) {
  InstallerRig rig;
  rig.InstallHost("2.4");
  auto payloads = AllPayloads();
  // Version 2.4 would call for the component, but a payload that is absent is passed over without
  // an error, and then the version must not be raised.
  payloads.erase(payloads.begin() + 5);  // no SORVENTIX.DLL in this installer
  rig.PutInstaller(payloads);
  ASSERT_EQ(Install(rig), std::nullopt);
  EXPECT_FALSE(rig.files.Exists(kTargets[5]));
  EXPECT_EQ(TextValue(rig.registry, kCommKey, "Versao"), "2.4");
  // The last payload proves that the run went on after the gap.
  EXPECT_TRUE(rig.files.Exists(kTargets[7]));
}

TEST(RunInstallation, MissingPayloadsAreSkipped) {
  InstallerRig rig;
  // Version 3 also keeps the component out, so this run skips two payloads for different reasons
  // and still closes.
  rig.InstallHost("3");
  auto payloads = AllPayloads();
  payloads.erase(payloads.begin() + 1);  // no TRAMEVO.MDB
  rig.PutInstaller(payloads);
  ASSERT_EQ(Install(rig), std::nullopt);
  EXPECT_FALSE(rig.files.Exists(kTargets[1]));
  EXPECT_TRUE(rig.files.Exists(kTargets[2]));
  EXPECT_EQ(rig.events.back(), "close");
}

struct SuffixRun {
  const char* ownPath;
  // The part of the file name after InstalaTramevo, without the last extension and cut to 40
  // characters: the third row loses ABCDEF, and .v2.exe keeps .v2.
  const char* suffix;
};

const SuffixRun kSuffixRuns[] = {
    {"C:\\Instalador\\InstalaTramevo.exe", ""},
    {"C:\\Instalador\\InstalaTramevoX.exe", "X"},
    {"C:\\Instalador\\InstalaTramevo0123456789012345678901234567890123456789ABCDEF.exe",
     "0123456789012345678901234567890123456789"},
    {"C:\\Instalador\\InstalaTramevo.v2.exe", ".v2"},
};

TEST(RunInstallation, SuffixNamesTheModuleKeyDirectoryAndFiles) {
  for (const auto& c : kSuffixRuns) {
    InstallerRig rig;
    rig.files.SetOwnModulePath(c.ownPath);
    rig.InstallHost("3");
    // The image goes to the row's own path, because the run reads its payloads from the file the
    // system reports as its own.
    rig.files.PutFile(c.ownPath, ImageWith(AllPayloads()));
    ASSERT_EQ(Install(rig), std::nullopt) << c.ownPath;
    std::string suffix = c.suffix;
    std::string key = kModulesKey + "Tramevo" + suffix + ".dll";
    std::string moduleDir = "C:\\Varelo\\Curriculo\\Tramevo" + suffix + "\\";
    EXPECT_EQ(TextValue(rig.registry, key, "BaseDados"), "Tramevo" + suffix + ".mdb");
    EXPECT_EQ(TextValue(rig.registry, key, "DiretorioInstalacao"), moduleDir);
    EXPECT_TRUE(rig.files.Exists(moduleDir + "Tramevo" + suffix + ".dll")) << c.ownPath;
    // The hyphen stays when the suffix is empty, giving pelvaro-.cfg.
    EXPECT_TRUE(rig.files.Exists(moduleDir + "Configuracoes\\pelvaro-" + suffix + ".cfg")) << c.ownPath;
  }
}

TEST(RunInstallation, MissingPlatformDirectoryPutsSharedLibrariesAtTheRoot) {
  InstallerRig rig;
  rig.InstallHost("3");
  // The type, not the text, makes this directory count as missing. The five bytes are C:\V and its
  // NUL.
  rig.registry.SetRaw(kPlatformKey, "DiretorioInstalacao", MemoryRegistry::kRegExpandSz, std::string("C:\\V\0", 5));
  // Has to exist beforehand: the run makes the module's directories but not the shared one.
  rig.files.PutDirectory("\\Arquivos Comuns\\Bibliotecas");
  rig.PutInstaller(AllPayloads());
  ASSERT_EQ(Install(rig), std::nullopt);
  // With an empty platform directory the target starts with a backslash, which this file system
  // resolves on C:. Murzela.DLL is checked because version 3 leaves Sorventix.dll out.
  EXPECT_TRUE(rig.files.Exists("C:\\Arquivos Comuns\\Bibliotecas\\Murzela.DLL"));
}

}  // namespace
