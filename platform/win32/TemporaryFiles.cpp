#include "platform/TemporaryFiles.h"

#include <windows.h>

#include "platform/detail/TemporaryFileHooks.h"
#include "platform/win32/FileNames.h"

namespace {

constexpr size_t kPathUnits = 4096;
static_assert(kPathUnits * sizeof(wchar_t) <= kTemporaryPathBytes);

// The console's control handler runs on a thread of its own: it waits for a step that creates or
// renames a file to finish before it removes anything.
CRITICAL_SECTION& Step() {
  static CRITICAL_SECTION section = [] {
    CRITICAL_SECTION s;
    InitializeCriticalSection(&s);
    return s;
  }();
  return section;
}

// Ends the process as the default handler does on Windows, with STATUS_CONTROL_C_EXIT, whoever
// else handles the event: an interrupted write must not end with a success status.
BOOL WINAPI RemoveOnControlEvent(DWORD) {
  EnterCriticalSection(&Step());
  RemoveTemporaryFiles();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

// Before the first file exists: an event that came between its creation and its registration
// would end the process without the handler, leaving the file behind.
void InstallTerminationHandlers() {
  static const bool installed = (Step(), SetConsoleCtrlHandler(RemoveOnControlEvent, TRUE), true);
  (void)installed;
}

std::string TemporaryPathBytes(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty() || wide.size() >= kPathUnits) return {};
  return std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
}

void RemoveTemporaryPath(const unsigned char* kept) noexcept {
  DeleteFileW(reinterpret_cast<const wchar_t*>(kept));
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  InstallTerminationHandlers();
  EnterCriticalSection(&Step());
}

TerminationSignalsHeld::~TerminationSignalsHeld() { LeaveCriticalSection(&Step()); }
