#include "tools/peres/Output.h"

#include <cstdio>

#include "platform/ByteStream.h"
#include "platform/Exception.h"

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s\n", message.c_str());
  return 1;
}

void Warn(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: warning: %s\n", message.c_str());
}

void WriteOutput(const std::string& path, const void* bytes, std::size_t count) {
  if (path.empty() || path == "-") {
    if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count) throw Exception("Cannot write to standard output");
    return;
  }
  auto file = OpenFileForWriting(path);
  if (file->GetSize() == kInvalidFileSize) throw Exception("Cannot open \"" + path + "\" for writing");
  file->SetSize(0);
  if (file->WriteBytes(bytes, static_cast<uint32_t>(count)) != count) throw Exception("Cannot write \"" + path + "\"");
}

void FinishStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw Exception("Cannot write to standard output");
}
