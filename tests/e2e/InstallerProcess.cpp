/*
 * Starts an installer and follows it from outside through window enumeration, window texts and its
 * process handle. The free functions read any window; the two searches narrow the top-level
 * windows to those of the started process and tell a message box from the installer's own window
 * by its class. Finish() combines both: it polls for the end and answers the first error box on
 * the way. The destructor ends a process that is still running, so no test leaves one behind.
 */
#include "InstallerProcess.h"

std::string WindowText(HWND window) {
  char text[2048] = {};
  int length = GetWindowTextA(window, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

namespace {

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

}  // namespace

std::vector<HWND> ChildWindows(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

RECT ChildBounds(HWND child) {
  RECT bounds{};
  GetWindowRect(child, &bounds);
  // A RECT is laid out as two POINTs, hence the count of 2. The null source window stands for
  // screen coordinates.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

namespace {

struct WindowSearch {
  DWORD ProcessId;
  std::function<bool(HWND)> Matches;
  HWND Found = nullptr;
};

// Returning FALSE stops EnumWindows, so the first match wins.
BOOL CALLBACK TestTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->ProcessId || !search->Matches(window)) return TRUE;
  search->Found = window;
  return FALSE;
}

HWND FindTopLevel(DWORD processId, std::function<bool(HWND)> matches) {
  WindowSearch search{processId, std::move(matches)};
  EnumWindows(TestTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace

InstallerProcess::InstallerProcess(const std::string& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces together as one argument.
  std::string commandLine = "\"" + path + "\"";
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info_))
    info_ = PROCESS_INFORMATION{};
}

InstallerProcess::~InstallerProcess() {
  if (!info_.hProcess) return;
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 255);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

HWND InstallerProcess::FindWindowWithCaption(const std::string& caption) const {
  // "#32770" is the system's dialog class, which message boxes use.
  return FindTopLevel(info_.dwProcessId,
                      [&](HWND window) { return ClassOf(window) != "#32770" && WindowText(window) == caption; });
}

HWND InstallerProcess::FindErrorBox() const {
  return FindTopLevel(info_.dwProcessId,
                      [](HWND window) { return ClassOf(window) == "#32770" && IsWindowVisible(window); });
}

bool InstallerProcess::WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32.
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (condition()) return true;
    // The condition is asked once more after the process has ended, so a state reached just before
    // the exit still counts.
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_TIMEOUT) return condition();
    Sleep(0);
  }
  return false;
}

RunOutcome InstallerProcess::Finish(DWORD timeoutMs) {
  RunOutcome outcome;
  // An installer that never started yields the defaults: no timeout, no box, and STILL_ACTIVE as
  // exit code, which passes for neither 0 nor 1.
  if (!info_.hProcess) return outcome;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(info_.hProcess, 10) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > timeoutMs) {
      outcome.TimedOut = true;
      return outcome;
    }
    // Only the first box is recorded and answered; a second one would stay open until the timeout.
    if (outcome.Box.Shown) continue;
    HWND box = FindErrorBox();
    if (!box) continue;
    // The box fills in its texts before it shows itself; wait for both.
    HWND text = GetDlgItem(box, 0xFFFF);
    HWND ok = GetDlgItem(box, IDOK);
    if (!text || !ok || WindowText(text).empty()) continue;
    outcome.Box = {true, WindowText(box), WindowText(text)};
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  }
  GetExitCodeProcess(info_.hProcess, &outcome.ExitCode);
  return outcome;
}
