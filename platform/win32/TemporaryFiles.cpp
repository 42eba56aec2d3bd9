#include "platform/TemporaryFiles.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/win32/FileNames.h"

namespace {

enum SlotState : int { kFree, kFilling, kActive };

constexpr size_t kPathUnits = 4096;
struct Slot {
  std::atomic<int> state{kFree};
  wchar_t path[kPathUnits];
};

constexpr int kSlots = 8;
Slot slots[kSlots];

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

// Before the first file exists: an event that came between its creation and its registration
// would end the process without the handler, leaving the file behind.
void InstallHandler() {
  static const bool installed = (Step(), SetConsoleCtrlHandler(RemoveOnControlEvent, TRUE), true);
  (void)installed;
}

}  // namespace

int RegisterTemporaryFile(const std::string& path) {
  InstallHandler();
  std::wstring wide = WidePath(path);
  if (wide.empty() || wide.size() >= kPathUnits) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    slots[i].state.store(kActive);
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

void RemoveTemporaryFiles() noexcept {
  for (Slot& slot : slots)
    if (slot.state.load() == kActive) DeleteFileW(slot.path);
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  InstallHandler();
  EnterCriticalSection(&Step());
}

TerminationSignalsHeld::~TerminationSignalsHeld() { LeaveCriticalSection(&Step()); }
