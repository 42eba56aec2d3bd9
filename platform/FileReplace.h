#pragma once

#include <memory>
#include <string>

#include "platform/ByteStream.h"

// A file written whole or not at all: a new file beside the target, created exclusively (never
// through an existing file or link) and registered for removal on SIGINT/SIGTERM
// (platform/TemporaryFiles.h), then moved over the target in one step, so that readers of the
// target see the old file or the whole new one. An abandoned new file is removed.
class ReplacementFile {
public:
  // `target` need not exist; give it with its links resolved (ResolveLinks), so that a link stays
  // a link. Raises Exception naming the target when no new file can be made beside it.
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The new file, empty, at position 0.
  ByteStream& Stream() { return *stream_; }
  const std::string& Path() const { return path_; }

  // Closes the new file and moves it over the target, which it replaces entirely: an existing
  // target's permissions (and owner, where the system allows) carry over. Raises Exception naming
  // the target when the system refuses; the new file is then removed.
  void Commit();

private:
  void Abandon() noexcept;

  std::string target_;
  std::string path_;
  std::unique_ptr<ByteStream> stream_;
  int slot_ = -1;
  bool done_ = false;
};

// The file that `path` names through the symbolic links of its last part (on Win32 its final path
// as the system gives it); the path itself when it names no link and when nothing is there.
std::string ResolveLinks(const std::string& path);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// True when the file exists and this process may not replace its content: no write permission
// (POSIX: for the caller, or for anyone, since root ignores permissions), or the read-only
// attribute (Win32).
bool IsReadOnlyFile(const std::string& path);
