/*
 * Gives raw access to an input that is to be read whole, either a file or standard input. The
 * handle travels as an intptr_t, with -1 for one that could not be had. A caller may ask for the
 * size first, then reads until ReadWholeInput returns 0 for the end or -1 for an error.
 */
#include "platform/detail/WholeInput.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/FileNames.h"

namespace {

HANDLE AsHandle(intptr_t input) { return reinterpret_cast<HANDLE>(input); }

}  // namespace

intptr_t OpenWholeInput(const std::string& path) {
  HANDLE handle = CreateFileFor(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

intptr_t StandardWholeInput() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? -1 : reinterpret_cast<intptr_t>(handle);
}

void CloseWholeInput(intptr_t input) { CloseHandle(AsHandle(input)); }

WholeReadResult SizeOfWholeInput(intptr_t input, bool& known, uint64_t& size) {
  // Pipes and consoles have no size to ask for; that is no error, and size is left untouched.
  known = GetFileType(AsHandle(input)) == FILE_TYPE_DISK;
  if (!known) return WholeReadResult::Done;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(input), &length)) return WholeReadResult::CannotRead;
  size = static_cast<uint64_t>(length.QuadPart);
  return WholeReadResult::Done;
}

int64_t ReadWholeInput(intptr_t input, uint8_t* into, size_t room) {
  // ReadFile takes a 32-bit count: room for 4 GiB would turn into 0 and look like the end. One
  // call reads at most 1 GiB.
  const DWORD want = static_cast<DWORD>(std::min<uint64_t>(room, 1u << 30));
  DWORD got = 0;
  if (ReadFile(AsHandle(input), into, want, &got, nullptr)) return got;
  // The writer of a pipe closing its end is the pipe's end.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}
