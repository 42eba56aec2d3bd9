#pragma once

#include <string>

// Files that must not outlive an interrupted process: new files still being written. While one is
// registered, SIGINT, SIGTERM and SIGHUP (Win32: the console's control events) remove every
// registered file and then end the process as the signal would have.

// Registers a file just created; gives its slot, or -1 when the table (8 files) is full or the path
// is too long to keep. The first registration installs the handlers.
int RegisterTemporaryFile(const std::string& path);

// The owner renamed or removed the file of this slot; -1 is ignored.
void ForgetTemporaryFile(int slot);

// Removes every registered file. Async-signal-safe (unlink, or DeleteFileW), so that other handlers
// (SIGBUS on a mapped file) can call it before they end the process.
void RemoveTemporaryFiles() noexcept;

// Holds the termination signals off while it lives, so that creating a file and registering it,
// or renaming it and forgetting it, happen as one step for the handlers.
class TerminationSignalsHeld {
public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
  unsigned char saved_[256];  // the backend's saved state (a POSIX signal mask)
};
