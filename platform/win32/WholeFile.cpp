#include "platform/WholeFile.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/FileNames.h"

namespace {

WholeReadResult ReadToEnd(HANDLE handle, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size_t room = 1 << 16;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle, &length)) return WholeReadResult::CannotRead;
    size = static_cast<uint64_t>(length.QuadPart);
    if (size > limit) return WholeReadResult::TooLarge;
    room = static_cast<size_t>(size) + 1;  // one more byte shows the end without growing
  }
  bytes.resize(room);
  uint64_t total = 0;
  for (;;) {
    if (total == bytes.size()) bytes.resize(static_cast<size_t>(std::min<uint64_t>(2 * total, limit + 1)));
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(bytes.size() - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data() + total, want, &got, nullptr)) {
      // The writer of a pipe closing its end is the pipe's end.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return WholeReadResult::CannotRead;
    }
    if (got == 0) break;
    total += got;
    if (total > limit) return WholeReadResult::TooLarge;
  }
  bytes.resize(static_cast<size_t>(total));
  return WholeReadResult::Done;
}

}  // namespace

WholeReadResult ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  HANDLE handle = CreateFileFor(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return WholeReadResult::CannotOpen;
  WholeReadResult result = ReadToEnd(handle, limit, bytes, size);
  CloseHandle(handle);
  return result;
}

WholeReadResult ReadWholeStandardInput(uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return WholeReadResult::CannotOpen;
  return ReadToEnd(handle, limit, bytes, size);
}
