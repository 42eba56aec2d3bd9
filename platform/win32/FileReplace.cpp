#include "platform/FileReplace.h"

#include <windows.h>

#include "platform/CheckedWriteStream.h"
#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "platform/Warnings.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/HandleStream.h"

namespace {

// Enough names for the leftovers of killed writers and for the writers of other images that
// share this output; beyond that something is wrong with the folder.
constexpr int kNames = 100;

// A reader (a virus scanner, another program listing the file, a writer checking which file is
// there) that holds the target open makes the replacement refuse for a moment.
constexpr int kReplaceAttempts = 200;
constexpr DWORD kReplacePauseMs = 10;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string LastReason() { return SystemReason(GetLastError()); }

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }
const intptr_t kNoFile = FromHandle(INVALID_HANDLE_VALUE);

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

// Only a file that could be replaced at all is worth waiting for.
bool MayBeHeldOpen(const std::wstring& target) {
  DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// ReplaceFileW keeps the target's attributes, ACL and alternate streams; a new target is moved
// into place.
bool MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  // Wine's ReplaceFileW would put the file in place of an empty folder.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                   nullptr, nullptr))
    return true;
  // The target moved aside but the new file not into its place, or a reader holding the target
  // (Wine reports ERROR_DIRECTORY then): the new file goes there by name, as a plain rename.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

uint32_t OtherNamesOf(const std::string& path) {
  HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known && info.nNumberOfLinks > 1 ? info.nNumberOfLinks - 1 : 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  file_ = kNoFile;
  switch (KindOfPath(target)) {
    case PathKind::Directory:
      RefuseFolder(target);
      break;
    case PathKind::Device: {
      // As a shell's redirection: the device takes the bytes; the writer may seek, so they gather
      // in memory first.
      HANDLE device = CreateFileFor(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
      if (device == INVALID_HANDLE_VALUE) throw AboutFile(target, Exception("Cannot open for writing" + LastReason()));
      file_ = FromHandle(device);
      auto buffer = CreateMemoryStream();
      buffer_ = buffer.get();
      stream_ = std::move(buffer);
      return;
    }
    default:
      break;
  }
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
      throw AboutFile(target, Exception("Cannot create a new file beside it in the folder \"" + FolderOf(target) +
                                        "\"" + SystemReason(error)));
  }
  file_ = FromHandle(handle);
  otherNames_ = OtherNamesOf(target);
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      (slot_ = RegisterTemporaryFile(path_)) < 0) {
    if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
    Abandon();
    throw AboutFile(target, Exception("Cannot keep track of a new file beside it"));
  }
  stream_ = std::make_unique<CheckedWriteStream>(StreamOverHandle(own), target, LastReason);
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Commit() {
  HANDLE handle = AsHandle(file_);
  if (buffer_ != nullptr) {
    const uint8_t* at = buffer_->Data();
    for (DWORD done = 0, size = buffer_->GetSize(); done < size;) {
      DWORD written = 0;
      if (!WriteFile(handle, at + done, size - done, &written, nullptr) || written == 0) {
        DWORD error = GetLastError();
        Abandon();
        throw AboutFile(target_, Exception(std::string("Cannot write") + SystemReason(error)));
      }
      done += written;
    }
    stream_.reset();
    file_ = kNoFile;
    done_ = true;
    if (!CloseHandle(handle)) throw AboutFile(target_, Exception(std::string("Cannot write") + LastReason()));
    return;
  }
  // What the writer gave reaches the disk before the name does, so a crash leaves the old file or
  // the whole new one.
  stream_.reset();
  file_ = kNoFile;
  DWORD error = FlushFileBuffers(handle) ? 0 : GetLastError();
  if (!CloseHandle(handle) && error == 0) error = GetLastError();
  if (error != 0) {
    Abandon();
    throw AboutFile(target_, Exception(std::string("Cannot write") + SystemReason(error)));
  }
  const std::wstring from = WidePath(path_), to = WidePath(target_);
  // ReplaceFileW carries the attributes over too, but not every system's (Wine's) does.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) != 0)
    SetFileAttributesW(from.c_str(), attributes & kKept);
  for (int attempt = 1;; ++attempt) {
    {
      TerminationSignalsHeld held;
      if (MoveIntoPlace(from, to)) {
        ForgetTemporaryFile(slot_);
        slot_ = -1;
        done_ = true;
        WarnAboutOtherNames(target_, otherNames_);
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
    throw AboutFile(target_, Exception(std::string("Cannot replace") + SystemReason(error)));
  }
}

void ReplacementFile::Abandon() noexcept {
  stream_.reset();
  if (file_ != kNoFile) CloseHandle(AsHandle(file_));
  file_ = kNoFile;
  buffer_ = nullptr;
  done_ = true;
  if (path_.empty()) return;
  TerminationSignalsHeld held;
  DeleteFileW(WidePath(path_).c_str());
  ForgetTemporaryFile(slot_);
  slot_ = -1;
}

std::string ResolveLinks(const std::string& path) {
  // A device (NUL, CON) is written by its own name.
  if (KindOfPath(path) == PathKind::Device) return path;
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
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void RefuseFolder(const std::string& target) {
  if (KindOfPath(target) == PathKind::Directory)
    throw AboutFile(target, Exception(std::string("Cannot write") + SystemReason(ERROR_DIRECTORY)));
}

PathKind KindOfPath(const std::string& path, uint64_t* size) {
  if (size != nullptr) *size = 0;
  const std::wstring wide = WidePath(path);
  // The system's own device names (NUL, CON, COM1) become "\\.\NAME" as full paths, whether
  // or not they open now.
  wchar_t full[16];
  DWORD n = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 16, full, nullptr);
  if (n >= 4 && n < 16 && std::wstring(full, 4) == L"\\\\.\\") return PathKind::Device;
  HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::Nothing;
  PathKind kind = PathKind::Device;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
    if (kind == PathKind::File && size != nullptr)
      *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  CloseHandle(handle);
  return kind;
}

std::string WhyNotReadable(const std::string& path) {
  HANDLE handle = CreateFileFor(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastReason();
  CloseHandle(handle);
  return {};
}
