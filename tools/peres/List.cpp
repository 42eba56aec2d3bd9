// peres list [--crc32] IMAGE...: one line per entry, in the module's order.
#include <charconv>
#include <cstdint>

#include "tools/peres/Commands.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/ImageFile.h"

namespace {

// A tab and the number; formatted by hand, since printf per field costs more than the decoding
// on an image of many small resources.
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char text[16];
  out += '\t';
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendHex8(std::string& out, uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  char text[9] = {'\t'};
  for (int i = 8; i > 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, 9);
}

void AppendEntries(TPEResourceModule& module, bool crc, std::string& out) {
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    TResourceDetails& entry = *module.EntryAt(i);
    uint32_t size = entry.DataStream->GetSize();
    out += entry.TypeText;
    out += '\t';
    out += entry.NameText;
    AppendNumber(out, entry.Language);
    AppendNumber(out, size);
    AppendNumber(out, entry.CodePage);
    if (crc) {
      AppendHex8(out, size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u);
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
      module->CheckImageFile();  // the bytes just read were the file's
    } catch (const std::exception& e) {
      result = Fail(path + ": " + e.what());
      continue;
    }
    WriteOutput("", out.data(), out.size());
  }
  return result;
}
