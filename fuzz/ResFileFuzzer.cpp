// ReadResFile on arbitrary bytes. A refusal (EPEException) is a fine outcome; anything else
// escaping, a crash or a read outside the input is a fault. What it accepts must write back and
// read again as the same entries.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peimage/ResFile.h"
#include "peimage/ResFileModule.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "ResFileFuzzer: %s\n", what);
  std::abort();
}

bool Same(const ResFileEntry& a, const ResFileEntry& b) {
  return a.Type == b.Type && a.Name == b.Name && a.DataVersion == b.DataVersion && a.MemoryFlags == b.MemoryFlags &&
         a.Language == b.Language && a.Version == b.Version && a.Characteristics == b.Characteristics &&
         a.Size == b.Size && (a.Size == 0 || std::memcmp(a.Data, b.Data, a.Size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that ASan sees any read past its end.
  std::vector<uint8_t> file(data, data + size);
  std::vector<ResFileEntry> entries;
  try {
    entries = ReadResFile(file.data(), file.size());
  } catch (const EPEException&) {
    return 0;
  }
  for (const ResFileEntry& entry : entries) {
    Check(entry.Offset % 4 == 0 && entry.Offset < size, "an entry off its DWORD boundary");
    Check(entry.Size == 0 || (entry.Data >= file.data() && entry.Data + entry.Size <= file.data() + size),
          "data outside the file");
    TPEModuleOptions options;
    options.NamesAsUtf8 = true;
    try {
      ModuleKeysOf(options, entry);
    } catch (const EPEException&) {
    }
  }

  std::vector<uint8_t> written = WriteResFile(entries);
  std::vector<ResFileEntry> again = ReadResFile(written.data(), written.size());
  Check(again.size() == entries.size(), "the written file holds another number of entries");
  for (size_t i = 0; i < entries.size(); ++i) Check(Same(again[i], entries[i]), "an entry changed on the way back");
  return 0;
}
