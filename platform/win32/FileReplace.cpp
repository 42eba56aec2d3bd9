#include "platform/FileReplace.h"

#include <windows.h>

#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/HandleStream.h"

namespace {

// Enough names for the leftovers of killed writers and for the writers of other images that
// share this output; beyond that something is wrong with the folder.
constexpr int kNames = 100;

// A reader (a virus scanner, another program listing the file, a writer checking which file is
// there) that holds the target open makes MoveFileExW refuse for a moment.
constexpr int kReplaceAttempts = 200;
constexpr DWORD kReplacePauseMs = 10;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only a file that could be replaced at all is worth waiting for.
bool MayBeHeldOpen(const std::wstring& target) {
  DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  TerminationSignalsHeld held;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int n = 1; handle == INVALID_HANDLE_VALUE; ++n) {
    path_ = target + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
    // CREATE_NEW refuses any existing name, a link too. Shared for deletion only, so that the
    // console's control handler can remove it while it is being written.
    handle = CreateFileW(WidePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || n == kNames))
      throw Exception("Cannot create a new file beside \"" + target + "\"" + SystemReason(error));
  }
  stream_ = StreamOverHandle(handle);
  slot_ = RegisterTemporaryFile(path_);
  if (slot_ < 0) {
    Abandon();
    throw Exception("Cannot keep track of a new file beside \"" + target + "\"");
  }
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Commit() {
  stream_.reset();
  const std::wstring from = WidePath(path_), to = WidePath(target_);
  for (int attempt = 1;; ++attempt) {
    DWORD error;
    {
      TerminationSignalsHeld held;
      if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ForgetTemporaryFile(slot_);
        slot_ = -1;
        done_ = true;
        return;
      }
      error = GetLastError();
    }
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && attempt < kReplaceAttempts &&
        MayBeHeldOpen(to)) {
      Sleep(kReplacePauseMs);
      continue;
    }
    Abandon();
    throw Exception("Cannot replace \"" + target_ + "\"" + SystemReason(error));
  }
}

void ReplacementFile::Abandon() noexcept {
  stream_.reset();
  TerminationSignalsHeld held;
  DeleteFileW(WidePath(path_).c_str());
  ForgetTemporaryFile(slot_);
  slot_ = -1;
  done_ = true;
}

std::string ResolveLinks(const std::string& path) {
  HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (n == 0 || n >= final.size()) return path;
  final.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\..." are the system's forms of "C:\..." and "\\server\...".
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
    final = L"\\\\" + final.substr(8);
  else if (final.rfind(L"\\\\?\\", 0) == 0 && final.size() > 6 && final[5] == L':')
    final = final.substr(4);
  std::string resolved = NarrowPath(final);
  return resolved.empty() ? path : resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity x, y;
  return IdentityOf(a, x) && IdentityOf(b, y) && x == y;
}

bool IsReadOnlyFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
