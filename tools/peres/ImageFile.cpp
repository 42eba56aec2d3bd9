#include "tools/peres/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/peres/Commands.h"

std::unique_ptr<TPEResourceModule> ReadImage(const std::string& path) {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  options.NamesAsUtf8 = true;
  options.MapFile = true;
  auto module = std::make_unique<TPEResourceModule>(options);
  module->ReadFromFile(path);
  return module;
}

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s\n", message.c_str());
  return 1;
}

void WriteOutput(const std::string& path, const void* bytes, std::size_t count) {
  if (path.empty()) {
    if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count) throw Exception("Cannot write to standard output");
    return;
  }
  auto file = OpenFileForWriting(path);
  if (file->GetSize() == kInvalidFileSize) throw Exception("Cannot open \"" + path + "\" for writing");
  file->SetSize(0);
  if (file->WriteBytes(bytes, static_cast<uint32_t>(count)) != count) throw Exception("Cannot write \"" + path + "\"");
}

int32_t ParseLanguage(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(start, &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    throw UsageError("bad language \"" + text + "\": a decimal number is expected");
  return static_cast<int32_t>(value);
}
