#pragma once

#include <memory>
#include <string>

// Serialises the writers of one file: each holds the file's lock from reading it to replacing it
// (platform/FileReplace.h), so that no update is lost. Leaves nothing in the file system.
// POSIX: flock on the file itself. Win32: a named mutex for the file's identity (volume and file
// index), since a handle held open on the file, which LockFileEx needs, makes MoveFileExW refuse
// to replace it.
class FileLock {
public:
  // Waits for the lock of the regular file that `path` names (through links). When another writer
  // replaced the file meanwhile, the wait goes on for the file that is there now, so the holder
  // always reads the current file. Null when no regular file can be opened there. Given `busy`,
  // does not wait: null, and *busy true, when another holds the lock.
  static std::unique_ptr<FileLock> Acquire(const std::string& path, bool* busy = nullptr);
  virtual ~FileLock() = default;

  // The locked file's path, links resolved: what its replacement is moved over.
  const std::string& Path() const { return path_; }

protected:
  explicit FileLock(std::string path) : path_(std::move(path)) {}

private:
  std::string path_;
};
