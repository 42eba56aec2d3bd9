#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteStream.h"

// The file system as the installation procedure reaches it. Paths are ANSI Windows paths.
class FileSystem {
public:
  virtual ~FileSystem() = default;

  // True when the path's attributes can be read and include the directory attribute.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates one directory with default security.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // The running executable's full path as GetModuleFileNameA gives it into a buffer of
  // `bufferSize` characters: at most bufferSize - 1 come back.
  virtual std::string OwnModulePath(uint32_t bufferSize) = 0;
  // The file streams of ByteStream.h, opened through this file system.
  virtual std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) = 0;
  virtual std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) = 0;
};

// The operating system's file system (Win32 backend only).
std::unique_ptr<FileSystem> CreateSystemFileSystem();
