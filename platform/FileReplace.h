#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/MemoryStream.h"

// A file written whole or not at all: a new file beside the target, created exclusively (never
// through an existing file or link) and registered for removal on SIGINT/SIGTERM
// (platform/TemporaryFiles.h), written, flushed to the disk and closed (errors checked), then moved
// over the target in one step, and the folder flushed, so that readers of the target see the old
// file or the whole new one, after a power loss too. An abandoned new file is removed. A target
// that is a device, FIFO or socket (Win32: NUL, CON and other devices) is written directly, as a
// shell's redirection would: no new file, nothing moved.
class ReplacementFile {
public:
  // `target` need not exist; give it with its links resolved (ResolveLinks), so that a link stays
  // a link. Raises Exception naming the target and the system's reason when the target is a
  // folder, when no new file can be made beside it (naming the folder), or when a device cannot be
  // opened for writing.
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The new file, empty, at position 0. A write that the system refuses raises Exception naming the
  // target and the system's reason ("No space left on device"), rather than giving a short count.
  ByteStream& Stream() { return *stream_; }
  const std::string& Path() const { return path_; }

  // Flushes and closes the new file and moves it over the target, which it replaces entirely: an
  // existing target's permissions, owner (where the system allows; else without S_ISUID/S_ISGID)
  // and extended attributes carry over (Win32: ReplaceFileW keeps attributes, ACL and streams);
  // what cannot carry over, and the other names (hard links) of the old file, which keep its
  // content, are said through platform/Warnings.h. Raises Exception naming the target
  // and the system's reason when the system refuses; the new file is then removed and the target
  // left as it was.
  void Commit();

private:
  void Abandon() noexcept;

  std::string target_;
  std::string path_;  // empty while a device is written directly
  std::unique_ptr<ByteStream> stream_;
  MemoryStream* buffer_ = nullptr;  // a device's bytes, written to it on Commit
  intptr_t file_ = -1;              // the descriptor (Win32: handle) of the new file or device
  uint32_t otherNames_ = 0;         // the old target's hard links besides the target
  int slot_ = -1;
  bool done_ = false;
};

// What a path names, through its links. Device: anything else that opens (a character device, a
// FIFO, a socket; Win32: NUL, CON and other devices).
enum class PathKind { Nothing, File, Directory, Device };
// `size`, when given, gets a regular file's size (0 for the others).
PathKind KindOfPath(const std::string& path, uint64_t* size = nullptr);

// Raises the Exception that ReplacementFile raises for a target that is a folder, so that a
// writer can refuse it before any work.
void RefuseFolder(const std::string& target);

// ": <the system's reason>" why `path` cannot be opened for reading as OpenFileForReading opens it
// ("No such file or directory", "Is a directory", a sharing violation); empty when it can.
std::string WhyNotReadable(const std::string& path);

// The file that `path` names through the symbolic links of its last part (on Win32 its final path
// as the system gives it); the path itself when it names no link and when nothing is there.
std::string ResolveLinks(const std::string& path);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// True when the file exists and this process may not replace its content: no write permission
// (POSIX: for the caller, or for anyone, since root ignores permissions), or the read-only
// attribute (Win32).
bool IsReadOnlyFile(const std::string& path);
