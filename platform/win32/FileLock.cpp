#include "platform/FileLock.h"

#include <windows.h>

#include "platform/Exception.h"
#include "platform/FileReplace.h"
#include "platform/win32/FileNames.h"

namespace {

class Win32FileLock final : public FileLock {
public:
  Win32FileLock(std::string path, HANDLE mutex) : FileLock(std::move(path)), mutex_(mutex) {}
  ~Win32FileLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

private:
  HANDLE mutex_;
};

std::wstring Hex(DWORD value) {
  wchar_t digits[9];
  for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = L"0123456789abcdef"[value & 15];
  digits[8] = L'\0';
  return digits;
}

// Global, so that writers in other sessions wait too; Local where the system refuses that.
HANDLE MutexFor(const FileIdentity& id) {
  std::wstring name = L"tramevo-file-lock-" + Hex(id.Volume) + L"-" + Hex(id.High) + Hex(id.Low);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
  if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  return mutex;
}

// Wine's ReplaceFileW takes the target away before the new file ("<target>.new-...") has its name:
// a writer that finds no file while such a file is there waits for the rename to end.
constexpr int kMissingAttempts = 500;
constexpr DWORD kMissingPauseMs = 2;

bool BeingReplaced(const std::string& file) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(file + ".new-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::Acquire(const std::string& path, bool* busy) {
  if (busy != nullptr) *busy = false;
  for (int missing = 0;;) {
    std::string file = ResolveLinks(path);
    FileIdentity locked;
    if (!IdentityOf(file, locked)) {
      if (++missing == kMissingAttempts) return nullptr;
      if (BeingReplaced(file))
        Sleep(kMissingPauseMs);
      else if (!IdentityOf(file, locked))  // the rename may have ended since
        return nullptr;
      continue;
    }
    HANDLE mutex = MutexFor(locked);
    if (mutex == nullptr) throw AboutFile(file, Exception(std::string("Cannot lock") + SystemReason(GetLastError())));
    // A writer that died holding the lock abandons it: the file it left is whole either way.
    DWORD waited = WaitForSingleObject(mutex, busy != nullptr ? 0 : INFINITE);
    if (waited == WAIT_TIMEOUT && busy != nullptr) {
      CloseHandle(mutex);
      *busy = true;
      return nullptr;
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      DWORD error = GetLastError();
      CloseHandle(mutex);
      throw AboutFile(file, Exception(std::string("Cannot lock") + SystemReason(error)));
    }
    // The writer that held the lock may have replaced the file: then the lock to wait for is the
    // new file's.
    FileIdentity now;
    if (IdentityOf(file, now) && now == locked) return std::make_unique<Win32FileLock>(file, mutex);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}
