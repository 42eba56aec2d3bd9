// peres list [--crc32] IMAGE...: one line per entry, in the module's order.
#include <zlib.h>

#include <cstdio>

#include "tools/peres/Commands.h"
#include "tools/peres/ImageFile.h"

namespace {

void AppendEntries(TPEResourceModule& module, bool crc, std::string& out) {
  char number[48];
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    TResourceDetails& entry = *module.EntryAt(i);
    uint32_t size = entry.DataStream->GetSize();
    out += entry.TypeText;
    out += '\t';
    out += entry.NameText;
    std::snprintf(number, sizeof number, "\t%d\t%u\t%u", entry.Language, size, entry.CodePage);
    out += number;
    if (crc) {
      const Bytef* bytes = entry.DataStream->MemoryBlock();
      uLong sum = size > 0 ? crc32(0, bytes, size) : 0;
      std::snprintf(number, sizeof number, "\t%08lx", sum);
      out += number;
    }
    out += '\n';
  }
}

}  // namespace

int RunList(const Args& args) {
  bool crc = false;
  std::vector<std::string> images;
  for (const auto& word : args.Words) {
    if (word == "--crc32") {
      crc = true;
    } else if (!word.empty() && word[0] == '-') {
      throw UsageError("unknown option " + word);
    } else {
      images.push_back(word);
    }
  }
  if (images.empty()) throw UsageError("no image given");

  int result = 0;
  std::string out;
  for (const auto& path : images) {
    out.clear();
    try {
      auto module = ReadImage(path);
      if (images.size() > 1) out += "# " + path + "\n";
      AppendEntries(*module, crc, out);
    } catch (const std::exception& e) {
      result = Fail(path + ": " + e.what());
      continue;
    }
    WriteOutput("", out.data(), out.size());
  }
  return result;
}
