#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// A file system whose drive C: is a fresh temporary directory, removed again with the object.
// "C:\a\b", "\a\b" and the relative "a\b" (taken from C:\) map into it; every other drive is
// missing. It records directory tests and creations, the module path buffer sizes asked for, and
// the writes made to each file; a file can be made to take only so many bytes, and a directory
// creation can be refused.
class TempFileSystem final : public FileSystem {
public:
  explicit TempFileSystem(std::string ownModulePath = "C:\\Instalador\\InstalaTramevo.exe");
  ~TempFileSystem() override;
  TempFileSystem(const TempFileSystem&) = delete;
  TempFileSystem& operator=(const TempFileSystem&) = delete;

  // The native path of a Windows path; none on a missing drive.
  std::optional<std::filesystem::path> NativePath(const std::string& path) const;
  void SetOwnModulePath(std::string path) { ownModulePath_ = std::move(path); }
  void PutFile(const std::string& path, const std::string& bytes);
  void PutDirectory(const std::string& path);
  std::optional<std::string> FileBytes(const std::string& path) const;
  bool Exists(const std::string& path) const;
  // Files and directories under C:, as "C:\..." paths, sorted.
  std::vector<std::string> Contents() const;
  // The file takes at most `bytes` bytes in total from each stream opened for writing on it.
  void LimitWrites(const std::string& path, uint32_t bytes) { writeLimits_[path] = bytes; }
  int WriteCallsTo(const std::string& path) const;
  // MakeDirectory of exactly this path fails.
  void RefuseDirectory(const std::string& path) { refusedDirectories_.push_back(path); }

  const std::vector<std::string>& Tested() const { return tested_; }
  const std::vector<std::string>& Created() const { return created_; }
  const std::vector<uint32_t>& ModulePathBuffers() const { return modulePathBuffers_; }

  bool DirectoryExists(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  std::string OwnModulePath(uint32_t bufferSize) override;
  std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) override;
  std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) override;

private:
  std::filesystem::path root_;
  std::string ownModulePath_;
  std::vector<std::string> tested_, created_, refusedDirectories_;
  std::vector<uint32_t> modulePathBuffers_;
  std::map<std::string, uint32_t> writeLimits_;
  std::map<std::string, int> writeCalls_;
};
