#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A started installer as another process sees it: its windows, its message box, its exit code.
// Texts are read with GetWindowText, which needs no answer from the installer (it may be busy or
// suspended).

// The installer window's caption, "Instalação do Módulo de Envio do Currículo".
constexpr char kInstallerCaption[] = "Instala\xE7\xE3o do M\xF3" "dulo de Envio do Curr\xED" "culo";

struct ErrorBox {
  bool Shown = false;
  std::string Title;
  std::string Text;
};

struct RunOutcome {
  DWORD ExitCode = STILL_ACTIVE;
  bool TimedOut = false;
  ErrorBox Box;
};

std::string WindowText(HWND window);
std::string ClassOf(HWND window);
std::vector<HWND> ChildWindows(HWND window);
// A child's outer rectangle in its parent's client coordinates.
RECT ChildBounds(HWND child);

class InstallerProcess {
public:
  explicit InstallerProcess(const std::string& path);
  ~InstallerProcess();
  InstallerProcess(const InstallerProcess&) = delete;
  InstallerProcess& operator=(const InstallerProcess&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  // The top-level window with this caption, or null.
  HWND FindWindowWithCaption(const std::string& caption) const;
  HWND FindErrorBox() const;
  void Suspend() { SuspendThread(info_.hThread); }
  void Resume() { ResumeThread(info_.hThread); }

  // Polls until `condition` holds (true) or the process ends or the time runs out (false).
  bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);
  // Waits for the end, answering an error box with OK; the box's texts are kept.
  RunOutcome Finish(DWORD timeoutMs);

private:
  PROCESS_INFORMATION info_{};
};
