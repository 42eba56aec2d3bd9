/*
 * Puts ByteStream on top of a Win32 file handle. The open functions for reading, writing and
 * updating differ in access, sharing and creation mode, and go through the local Open;
 * StreamOverHandle wraps a handle that already exists. The stream owns its handle until Close.
 * Open wraps whatever handle it gets without testing it, so a failed open does not come back as a
 * null pointer.
 */
#include "platform/FileStream.h"

#include <windows.h>

#include "platform/win32/FileNames.h"
#include "platform/win32/HandleStream.h"

namespace {

class Win32FileStream final : public ByteStream {
public:
  Win32FileStream(HANDLE handle, bool endAfterWrite) : handle_(handle), endAfterWrite_(endAfterWrite) {}
  ~Win32FileStream() override { Close(); }

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override {
    DWORD method = origin == FromCurrent ? FILE_CURRENT : origin == FromEnd ? FILE_END : FILE_BEGIN;
    return SetFilePointer(handle_, offset, nullptr, method);
  }

  uint32_t GetSize() override { return GetFileSize(handle_, nullptr); }

  void SetSize(uint32_t size) override {
    // SetEndOfFile cuts or extends at the current position, so the pointer has to move first, and
    // it stays at the new end afterwards.
    if (SetFilePointer(handle_, static_cast<LONG>(size), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
      SetEndOfFile(handle_);
  }

  uint32_t ReadBytes(void* buffer, uint32_t count) override {
    DWORD read = 0;
    // A failed read gives 0, the same result as reading at the end of the file.
    if (!ReadFile(handle_, buffer, count, &read, nullptr)) return 0;
    return read;
  }

  uint32_t WriteBytes(const void* buffer, uint32_t count) override {
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, count, &written, nullptr)) written = 0;
    // OPEN_ALWAYS keeps the old contents, so the file is ended where the write stopped: 10 bytes
    // written at the start of a 100-byte file leave 10 bytes.
    if (endAfterWrite_) SetEndOfFile(handle_);
    return written;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Marks the handle as gone, so the destructor does not close it again after an explicit Close.
    handle_ = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE handle_;
  bool endAfterWrite_;
};

std::unique_ptr<ByteStream> Open(const std::string& path, DWORD access, DWORD share, DWORD creation,
                                 bool endAfterWrite) {
  HANDLE handle = CreateFileFor(path, access, share, creation, FILE_ATTRIBUTE_NORMAL);
  return std::make_unique<Win32FileStream>(handle, endAfterWrite);
}

}  // namespace

std::unique_ptr<ByteStream> StreamOverHandle(HANDLE handle) { return std::make_unique<Win32FileStream>(handle, false); }

std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false);
}

std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) {
  return Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS, true);
}

std::unique_ptr<ByteStream> OpenFileForUpdate(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, false);
}
