#include "platform/FileReplace.h"

#include <windows.h>

#include "platform/detail/ReplacementSteps.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/HandleStream.h"

namespace {

// A reader (a virus scanner, another program listing the file, a writer checking which file is
// there) that holds the target open makes the replacement refuse for a moment.
constexpr int kReplaceAttempts = 200;
constexpr DWORD kReplacePauseMs = 10;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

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

static_assert(sizeof(SystemError) == sizeof(DWORD));

SystemError LastSystemError() { return GetLastError(); }

std::string ErrorReason(SystemError error) { return SystemReason(error); }

std::string LastErrorReason() { return SystemReason(GetLastError()); }

SystemError FolderError() { return ERROR_DIRECTORY; }

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

intptr_t OpenDeviceForWriting(const std::string& path) {
  return FromHandle(CreateFileFor(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
}

bool WriteAllBytes(intptr_t file, const uint8_t* bytes, size_t size, SystemError& error) {
  for (DWORD done = 0; done < size;) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), bytes + done, static_cast<DWORD>(size - done), &written, nullptr) || written == 0) {
      error = GetLastError();
      return false;
    }
    done += written;
  }
  return true;
}

bool CloseDevice(intptr_t file) { return CloseHandle(AsHandle(file)) != 0; }

uint32_t ProcessNumber() { return GetCurrentProcessId(); }

intptr_t CreateNewFile(const std::string& path) {
  // CREATE_NEW refuses any existing name, a link too. Shared for deletion only, so that the
  // console's control handler can remove it while it is being written.
  return FromHandle(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool NameTaken(SystemError error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

void PrepareNewFile(intptr_t, const std::string& target, PathKind, uint32_t& otherNames) {
  otherNames = OtherNamesOf(target);
}

intptr_t DuplicateFile(intptr_t file) {
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), AsHandle(file), GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kNoFile;
  return FromHandle(own);
}

std::unique_ptr<ByteStream> StreamOverFile(intptr_t file) { return StreamOverHandle(AsHandle(file)); }

void CloseFile(intptr_t file) noexcept { CloseHandle(AsHandle(file)); }

void RemoveNewFile(const std::string& path) noexcept { DeleteFileW(WidePath(path).c_str()); }

void CarryOverWhileOpen(intptr_t, const std::string&, uint32_t&) {}

SystemError FlushAndClose(intptr_t file) {
  DWORD error = FlushFileBuffers(AsHandle(file)) ? 0 : GetLastError();
  if (!CloseHandle(AsHandle(file)) && error == 0) error = GetLastError();
  return error;
}

void CarryOverBeforeMove(const std::string& path, const std::string& target) {
  // ReplaceFileW carries the attributes over too, but not every system's (Wine's) does.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) != 0)
    SetFileAttributesW(WidePath(path).c_str(), attributes & kKept);
}

bool MoveOverTarget(const std::string& path, const std::string& target) {
  return MoveIntoPlace(WidePath(path), WidePath(target));
}

bool WaitToMoveAgain(SystemError error, const std::string& target, int attempt) {
  if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= kReplaceAttempts ||
      !MayBeHeldOpen(WidePath(target)))
    return false;
  Sleep(kReplacePauseMs);
  return true;
}

void FlushFolderOf(const std::string&) {}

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
  if (handle == INVALID_HANDLE_VALUE) return LastErrorReason();
  CloseHandle(handle);
  return {};
}
