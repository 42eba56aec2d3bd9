// peres extract IMAGE TYPE NAME LANGUAGE [-o FILE] [--inflate]
#include <memory>
#include <string>

#include "inflate/InflateStream.h"
#include "tools/peres/Commands.h"
#include "tools/peres/ImageFile.h"

namespace {

// Rewinds the entry's own stream, then collects the output in pieces of up to 64 KiB until a read
// gives nothing. `what` only names the resource in the error texts.
std::string Inflated(MemoryStream& data, const std::string& what) {
  data.SetPosition(0);
  auto inflate = CreateInflateStream(data);
  if (!inflate) throw Exception("zlib cannot start inflating " + what);
  std::string out;
  char piece[1 << 16];
  for (;;) {
    uint32_t got = inflate->ReadBytes(piece, sizeof piece);
    if (got == kStreamError) throw Exception("damaged zlib data in " + what);
    if (got == 0) break;
    out.append(piece, got);
  }
  // A read of 0 bytes also ends the loop when the input was cut short, so the end of the zlib
  // stream is asked for separately.
  if (!inflate->ReachedStreamEnd()) throw Exception("truncated zlib data in " + what);
  return out;
}

}  // namespace

int RunExtract(const Args& args) {
  std::vector<std::string> keys;
  std::string output;
  bool inflate = false;
  for (std::size_t i = 0; i < args.Words.size(); ++i) {
    const std::string& word = args.Words[i];
    if (word == "-o") {
      // The index steps onto the option's value, so the loop does not see it as a word of its own.
      if (++i == args.Words.size() || args.Words[i].empty()) throw UsageError("-o needs a file name");
      output = args.Words[i];
    } else if (word == "--inflate") {
      inflate = true;
    } else if (word.size() > 1 && word[0] == '-' && keys.size() != 3) {
      throw UsageError("unknown option " + word);  // a language may be negative
    } else {
      // A lone "-" lands here, and so does "-1" in fourth place, after IMAGE, TYPE and NAME;
      // ParseLanguage then judges it.
      keys.push_back(word);
    }
  }
  if (keys.size() != 4) throw UsageError("extract takes IMAGE TYPE NAME LANGUAGE");
  int32_t language = ParseLanguage(keys[3]);

  auto module = ReadImage(keys[0]);
  TResourceDetails* entry = module->LookupEntry(keys[1], keys[2], language);
  std::string what = keys[1] + "/" + keys[2] + "/" + keys[3];
  if (entry == nullptr) return Fail("no resource " + what + " in " + keys[0]);
  if (inflate) {
    std::string bytes = Inflated(*entry->DataStream, "resource " + what);
    // Inflating has finished reading the mapped file, so one check covers the copy about to be
    // written.
    module->CheckImageFile();
    WriteOutput(output, bytes.data(), bytes.size());
  } else {
    // The bytes are read from the mapped file by the write itself: checked before and after.
    module->CheckImageFile();
    WriteOutput(output, entry->DataStream->Data(), entry->DataStream->GetSize());
    module->CheckImageFile();
  }
  return 0;
}
