// The packed installer run end to end under the real registry, files and window of the prefix.

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "E2EPaths.h"
#include "InstallerProcess.h"
#include "InstallerRun.h"
#include "peimage/unitPEFile.h"

namespace {

// Each literal is split after its hex escape because an escape swallows every hex digit that
// follows: in "\xF3dulo" the d would become part of the character code.
constexpr char kTitle[] = "Instalando m\xF3" "dulo de envio do curr\xED" "culo";

// Row numbers count from 1 as in Layout::Rows(), so row 6 is all[5]. The checks are non-fatal, and
// one leftover file does not hide the others.
void ExpectRowsAbsent(const Layout& layout, std::initializer_list<int> rows) {
  auto all = layout.Rows();
  for (int row : rows) EXPECT_FALSE(Exists(all[row - 1].first)) << "row " << row << ": " << all[row - 1].first;
}

// The box's first line names the class and the installer's file; the second is the message.
void ExpectFailure(const RunOutcome& outcome, const std::string& installer, const std::string& message) {
  // A failed ASSERT in this helper returns from the helper only; the calling test carries on with
  // its own checks.
  ASSERT_FALSE(outcome.TimedOut);
  ASSERT_TRUE(outcome.Box.Shown);
  EXPECT_EQ(outcome.Box.Title, "Error");
  std::string prefix = "Exception Exception in module " + installer + " at ";
  const std::string& text = outcome.Box.Text;
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  // After the prefix come 8 hex digits, a full stop and a line break, 10 characters in all. The
  // length is settled here because substr throws when its start lies past the end.
  ASSERT_GE(text.size(), prefix.size() + 10);
  std::string offset = text.substr(prefix.size(), 8);
  // The offset may have any value, but it must be eight uppercase hex digits.
  EXPECT_EQ(offset.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
  EXPECT_EQ(text.substr(prefix.size() + 8), ".\n" + message);
  EXPECT_EQ(outcome.ExitCode, 1u);
}

TEST_F(InstallerRun, FullRunInstallsEverythingAndRaisesTheComponentVersion) {
  InstallHostPlatform();
  RunOutcome outcome = Run(kInstallerPath);
  ASSERT_FALSE(outcome.TimedOut);
  ExpectCompleteInstallation(outcome);
  Layout layout;

  // Version 2.5 is installed now: a second run leaves the communication client alone.
  DeleteFileA(layout.Rows()[5].first.c_str());
  // Row 6 (Rows()[5]) was just deleted, so this run would bring the file back if it extracted the
  // client again. Its absence below is the proof that the row was skipped.
  outcome = Run(kInstallerPath);
  EXPECT_FALSE(outcome.Box.Shown) << outcome.Box.Text;
  EXPECT_EQ(outcome.ExitCode, 0u);
  ExpectRowsInstalled(layout, {1, 2, 3, 4, 5, 7, 8});
  ExpectRowsAbsent(layout, {6});
  EXPECT_EQ(BalcorVersion(), "2.5");
}

TEST_F(InstallerRun, CopyWithASuffixInstallsItsOwnEdition) {
  InstallHostPlatform();
  // What follows "InstalaTramevo" in the file name, here EscolaNorte, is expected again in the
  // module key, the folder and the names of rows 1 to 3.
  std::string installer = CopyOfInstaller("InstalaTramevoEscolaNorte.exe");
  RunOutcome outcome = Run(installer);
  EXPECT_FALSE(outcome.Box.Shown) << outcome.Box.Text;
  EXPECT_EQ(outcome.ExitCode, 0u);
  Layout layout{"EscolaNorte"};
  EXPECT_EQ(layout.ModuleKey(), std::string(kModules) + "\\TramevoEscolaNorte.dll");
  ExpectModuleKey(layout);
  ExpectRowsInstalled(layout, {1, 2, 3, 4, 5, 6, 7, 8});
  // Spelled out in full, so that the row 3 path is also checked independently of how Layout
  // composes it.
  EXPECT_TRUE(Exists("C:\\Varelo\\Curriculo\\TramevoEscolaNorte\\Configuracoes\\pelvaro-EscolaNorte.cfg"));
  // A Layout without a suffix names the plain edition, whose key must not appear beside this one.
  EXPECT_FALSE(KeyExists(Layout{}.ModuleKey()));
}

// Suspends the installer while it writes the module library, so that its window can be read and
// a close request can arrive in the middle of the large payload.
class SuspendedInLargePayload {
public:
  // Returns with the installer still suspended if Reached() is true. The test must then call
  // Resume() before Finish(), or the installer cannot end and Finish() runs into its timeout. If
  // an assertion ends the test first, the destructor of InstallerProcess terminates the suspended
  // process.
  explicit SuspendedInLargePayload(InstallerProcess& process) : process_(process) {
    std::string target = "Extracting " + Layout{}.Rows()[0].first + "...";
    reached_ = process.WaitFor(
        [&] {
          // The handle is kept between polls, so the search stops once the window has been found.
          if (!window_) window_ = process.FindWindowWithCaption(kInstallerCaption);
          if (!window_) return false;
          for (HWND child : ChildWindows(window_))
            if (WindowText(child) == target) {
              // The label was read while the installer was running and may be out of date by now.
              // Only a second read, with the thread stopped, shows that it really stands at this
              // file.
              process.Suspend();
              if (WindowText(child) == target) return true;
              process.Resume();  // it moved on between the two reads
            }
          return false;
        },
        kRunTimeout);
  }
  bool Reached() const { return reached_; }
  HWND Window() const { return window_; }

private:
  // Held by reference, so the process object must be declared before this one and outlive it.
  InstallerProcess& process_;
  HWND window_ = nullptr;
  bool reached_ = false;
};

TEST_F(InstallerRun, WindowShowsItsCaptionLabelsAndBarWhileExtracting) {
  InstallHostPlatform();
  InstallerProcess process(kInstallerPath);
  SuspendedInLargePayload suspended(process);
  ASSERT_TRUE(suspended.Reached());
  HWND window = suspended.Window();
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 134);
  EXPECT_EQ(frame.top, 110);
  EXPECT_EQ(frame.right - frame.left, 459);
  EXPECT_EQ(frame.bottom - frame.top, 102);
  EXPECT_TRUE(IsWindowVisible(window));
  // WS_OVERLAPPEDWINDOW combines several style bits; comparing the masked value with the whole
  // constant demands all of them, where a plain non-zero test would accept one.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

  struct Seen {
    std::string className, text;
    LONG left, top, width, height;
  };
  std::vector<Seen> children;
  for (HWND child : ChildWindows(window)) {
    RECT bounds = ChildBounds(child);
    children.push_back({ClassOf(child), WindowText(child), bounds.left, bounds.top, bounds.right - bounds.left,
                        bounds.bottom - bounds.top});
  }
  std::string fileText = "Extracting " + Layout{}.Rows()[0].first + "...";
  // Fatal, because the loop below uses the index of each child for expected[], which has three
  // entries. Children are compared by position, so their enumeration order is part of the
  // expectation.
  ASSERT_EQ(children.size(), 3u);
  const Seen expected[] = {{"Static", kTitle, 5, 8, 337, 15},
                           {"Static", fileText, 5, 48, 441, 22},
                           {"msctls_progress32", "", 5, 24, 441, 20}};
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i].className, expected[i].className) << i;
    EXPECT_EQ(children[i].text, expected[i].text) << i;
    EXPECT_EQ(children[i].left, expected[i].left) << i;
    EXPECT_EQ(children[i].top, expected[i].top) << i;
    EXPECT_EQ(children[i].width, expected[i].width) << i;
    EXPECT_EQ(children[i].height, expected[i].height) << i;
  }
  for (HWND child : ChildWindows(window)) {
    if (ClassOf(child) != "Static") continue;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    EXPECT_EQ(style & SS_NOPREFIX, SS_NOPREFIX);
    // The low bits of a static control's style hold one type number, not separate flags, so they
    // are cut out with SS_TYPEMASK and compared as a whole. SS_NOPREFIX above is a real flag and
    // is tested as one.
    EXPECT_EQ(style & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  }
  process.Resume();
  RunOutcome outcome = process.Finish(kRunTimeout);
  EXPECT_EQ(outcome.ExitCode, 0u);
}

TEST_F(InstallerRun, CloseRequestDuringTheLargePayloadLetsTheInstallationFinish) {
  InstallHostPlatform();
  InstallerProcess process(kInstallerPath);
  SuspendedInLargePayload suspended(process);
  ASSERT_TRUE(suspended.Reached());
  // Posted, not sent: SendMessage would wait for an answer from the suspended thread, while a
  // posted message stays in its queue until Resume().
  PostMessageA(suspended.Window(), WM_CLOSE, 0, 0);
  process.Resume();
  RunOutcome outcome = process.Finish(kRunTimeout);
  ExpectCompleteInstallation(outcome);
}

TEST_F(InstallerRun, MissingHostPartsShowTheirMessageAndLeaveNothing) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string message;
  };
  const Case cases[] = {
      {"no platform key", [] {},
       "Nenhum sistema da plataforma Varelo est\xE1 instaldo neste computador"},
      {"no curriculum key",
       [] {
         InstallHostPlatform();
         RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varelo\\CurriculoVarelo\\Configuracoes");
       },
       "O sistema de curr\xED" "culo Varelo n\xE3o est\xE1 instalado neste computador"},
      {"no modules key",
       [] {
         InstallHostPlatform();
         // Removes the whole branch, including the Modulos key that InstallHostPlatform() has just
         // created below it.
         RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varelo\\CurriculoVarelo\\InterVarelo");
       },
       "Esta vers\xE3o do curr\xED" "culo n\xE3o \xE9 compat\xEDvel com este m\xF3" "dulo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture prepares the prefix once per test, not once per case. Calling it again wipes
    // what the previous case left, so that each starts from an empty platform.
    SetUp();
    c.prepare();
    ExpectFailure(Run(kInstallerPath), kInstallerPath, c.message);
    EXPECT_TRUE(NothingInstalled());
    EXPECT_FALSE(KeyExists(std::string(kModules) + "\\Tramevo.dll"));
  }
}

TEST_F(InstallerRun, CurriculumOnAMissingDriveLeavesOnlyTheModuleKey) {
  InstallHostPlatform("Q:\\Curriculo");
  ExpectFailure(Run(kInstallerPath), kInstallerPath,
                "N\xE3o foi poss\xEDvel criar o diret\xF3rio de instala\xE7\xE3o");
  // Written out because ExpectModuleKey() expects the folder under kCurriculumDir, while this one
  // lies on Q:. The values are there although the run failed: the key is written before the folder
  // is created.
  std::map<std::string, std::string> expected{
      {"BaseDados", "Tramevo.mdb"}, {"DiretorioInstalacao", "Q:\\Curriculo\\Tramevo\\"}, {"Versao", "1.0"}};
  EXPECT_EQ(ValuesOf(Layout{}.ModuleKey()), expected);
  // Rows 1 to 5 would belong under Q:, where this Layout does not point, so only the shared
  // libraries are checked.
  ExpectRowsAbsent(Layout{}, {6, 7, 8});
  EXPECT_EQ(BalcorVersion(), "2.4");
}

TEST_F(InstallerRun, SharedLibraryHeldOpenFailsWithItsPath) {
  InstallHostPlatform();
  Layout layout;
  std::string held = layout.Rows()[6].first;
  // Share mode 0 refuses every other open of the file until the handle is closed, which must
  // therefore wait until the run is over. CREATE_ALWAYS leaves the file empty, and the test later
  // uses that to see that nothing was written.
  HANDLE file = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  RunOutcome outcome = Run(kInstallerPath);
  CloseHandle(file);
  ExpectFailure(outcome, kInstallerPath, "N\xE3o foi poss\xEDvel gravar o arquivo " + held);
  ExpectModuleKey(layout);
  // Nothing is rolled back: the rows before the failing row 7 stay, and so does the raised client
  // version.
  ExpectRowsInstalled(layout, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ReadFile(held), "");  // left as the holder had it
  ExpectRowsAbsent(layout, {8});
  EXPECT_EQ(BalcorVersion(), "2.5");
}

TEST_F(InstallerRun, DamagedPayloadFailsNamingIt) {
  InstallHostPlatform();
  // The name carries no suffix, so the default Layout describes what this copy installs.
  std::string installer = std::string(kWorkDir) + "InstalaTramevo.exe";
  {
    // The inner block destroys the image object before the written copy is started.
    TPEResourceModule image;
    image.ReadFromFile(kInstallerPath);
    TResourceDetails* entry = image.LookupEntry("10", "PELVARO.CFG", 1046);
    ASSERT_NE(entry, nullptr);
    // Pins the payload's length, so that index 46 below is its last byte and falls in the
    // four-byte trailer at 43 to 46.
    ASSERT_EQ(entry->DataStream->GetSize(), 47u);
    entry->DataStream->MemoryBlock()[46] ^= 0x5A;  // the Adler-32 trailer no longer matches
    image.WriteToFile(installer);
  }
  Layout layout;
  ExpectFailure(Run(installer), installer, "O instalador est\xE1 danificado: PELVARO.CFG");
  ExpectModuleKey(layout);
  // Rows are extracted in order: 1 and 2 are complete when row 3 fails, and nothing after it is
  // started. Row 3 itself is not checked either way.
  ExpectRowsInstalled(layout, {1, 2});
  ExpectRowsAbsent(layout, {4, 5, 6, 7, 8});
  EXPECT_EQ(BalcorVersion(), "2.4");
}

}  // namespace
