/*
 * Answers the FileSystem interface with direct Win32 calls for directories and the module path,
 * and hands file opening to the free functions of FileStream.h. The object holds no state of its
 * own.
 */
#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/FileStream.h"

namespace {

class Win32FileSystem final : public FileSystem {
public:
  bool DirectoryExists(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing path would
    // pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool MakeDirectory(const std::string& path) override { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

  std::string OwnModulePath(uint32_t bufferSize) override {
    // With a size of zero, bufferSize - 1 below would wrap around.
    if (bufferSize == 0) return {};
    std::string path(bufferSize, '\0');
    DWORD length = GetModuleFileNameA(nullptr, path.data(), bufferSize);
    // A cut path fills the whole buffer on older systems; keep room for the NUL as newer ones do.
    path.resize(length < bufferSize ? length : bufferSize - 1);
    return path;
  }

  std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) override {
    // The leading :: picks the free function; without it the method would call itself.
    return ::OpenFileForReading(path);
  }

  std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) override {
    return ::OpenFileForWriting(path);
  }
};

}  // namespace

std::unique_ptr<FileSystem> CreateSystemFileSystem() { return std::make_unique<Win32FileSystem>(); }
