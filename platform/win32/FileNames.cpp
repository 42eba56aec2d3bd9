/*
 * Converts paths between the program's byte strings and the UTF-16 of Windows. One flag decides
 * whether the bytes are ANSI or WTF-8, and WidePath, NarrowPath and CreateFileFor all follow it.
 * UseUtf8FileNames has to run before the first path is handled, since the same bytes name another
 * file afterwards.
 */
#include "platform/win32/FileNames.h"

#include "platform/FileNames.h"
#include "platform/Wtf8.h"

namespace {

bool utf8Names = false;

}  // namespace

void UseUtf8FileNames() { utf8Names = true; }

std::wstring WidePath(const std::string& path) {
  if (utf8Names) {
    std::u16string units;
    if (!Wtf8ToUtf16(path, units)) return {};
    return std::wstring(units.begin(), units.end());
  }
  if (path.empty()) return {};
  // The first call only measures; text that cannot be converted gives an empty result.
  int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  return wide;
}

HANDLE CreateFileFor(const std::string& path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  if (!utf8Names) return CreateFileA(path.c_str(), access, share, nullptr, creation, flags, nullptr);
  std::wstring wide = WidePath(path);
  if (wide.empty()) {
    // No system call has failed here, so the error is set by hand for callers that ask
    // GetLastError.
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, share, nullptr, creation, flags, nullptr);
}

std::string NarrowPath(const std::wstring& wide) {
  if (utf8Names) return Utf16ToWtf8(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string path(static_cast<size_t>(n), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), path.data(), n, nullptr, &lossy);
  // The lossy flag reports only default characters. A character replaced by a similar one shows up
  // when the path is converted back and differs.
  return lossy || WidePath(path) != wide ? std::string() : path;
}

std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Used when the system has no text for the code: 5 would give ": system error 5".
  std::string reason = ": system error " + std::to_string(error);
  if (n > 0 && text != nullptr) {
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.' || text[n - 1] == L' ')) --n;
    // The trimmed text fits inside a sentence: "Access is denied.\r\n" becomes ": Access is
    // denied".
    reason = ": " + Utf16ToWtf8(reinterpret_cast<const char16_t*>(text), n);
  }
  if (text != nullptr) LocalFree(text);
  return reason;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  // Asking for attributes alone and sharing everything lets this succeed while others use the
  // file. Backup semantics are needed to open a directory.
  HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (known) identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  // A directory gives false too, although identity has been filled in by then.
  return known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
