/*
 * Sends messages to standard error, and results to standard output or a file. The message
 * functions flush standard output first, so that the two streams keep their order when they share
 * a terminal. WriteOutput takes a file's path through OutputTarget, which follows links and
 * refuses folders and read-only files, then locks the result, fills a replacement and commits it.
 * FinishStandardOutput belongs after the last write, since bytes may wait in stdio's buffer until
 * then.
 */
#include "tools/peres/Output.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/ByteStream.h"
#include "platform/Exception.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/ErrorMessage.h"

namespace {

// Streams move at most 4 GiB - 1 bytes per call.
constexpr std::size_t kPiece = std::size_t(1) << 30;

}  // namespace

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s\n", message.c_str());
  return 1;
}

int Fail(const std::exception& error) { return Fail(ErrorText(error)); }

void Warn(const std::string& file, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s: warning: %s\n", file.c_str(), message.c_str());
}

void Note(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s\n", message.c_str());
}

void RefuseReadOnly(const std::string& path, const std::string& file) {
  if (IsReadOnlyFile(file)) throw AboutFile(path, Exception("cannot write: it is read-only"));
}

std::string OutputTarget(const std::string& path) {
  if (KindOfPath(path) == PathKind::Device) return path;
  // A link stays a link; what it points to is replaced.
  std::string target = ResolveLinks(path);
  RefuseFolder(target);
  RefuseReadOnly(path, target);
  return target;
}

void RefuseImageAsOutput(const std::string& image, const std::string& output) {
  // "-" and an empty path stand for the standard streams, so there is no file to compare.
  if (image != "-" && output != "-" && !output.empty() && SameFile(image, output))
    throw AboutFile(output, Exception("cannot write: it is the image \"" + image + "\" itself"));
}

void WriteOutput(const std::string& path, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  if (path.empty() || path == "-") {
    if (count > 0 && std::fwrite(at, 1, count, stdout) != count) throw Exception("cannot write to standard output");
    return;
  }
  std::string target = OutputTarget(path);
  // Another writer of the file finishes first; its file is the one replaced.
  std::unique_ptr<FileLock> lock;
  // Only a plain file is locked. When Acquire gives no lock, the target stays as resolved.
  if (KindOfPath(target) == PathKind::File && (lock = FileLock::Acquire(target))) target = lock->Path();
  ReplacementFile file(target);
  // 2.5 GiB goes out as 1, 1 and 0.5 GiB. A count of 0 skips the loop, yet Commit still runs.
  for (std::size_t done = 0; done < count;) {
    uint32_t piece = static_cast<uint32_t>(std::min(count - done, kPiece));
    file.Stream().WriteBytes(at + done, piece);
    done += piece;
  }
  file.Commit();
}

void FinishStandardOutput() {
  // The flush reports bytes still buffered; ferror reports a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw Exception("cannot write to standard output");
}

std::string EscapedText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too, or a stored backslash and "t" would read the same as a tab.
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}
