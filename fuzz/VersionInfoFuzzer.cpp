// VersionInfo::Read on arbitrary bytes. A refusal (EPEException) is a fine outcome; anything else
// escaping, a crash or a read outside the block is a fault. What is read writes out as something
// that reads again and writes out the same, before and after the edits set-version makes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "peimage/VersionInfo.h"
#include "peimage/unitPEFile.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "VersionInfoFuzzer: %s\n", what);
  std::abort();
}

// Written bytes read back and write out unchanged; false when the writer refused (a block grew
// past what wLength counts).
bool WritesStably(const VersionInfo& info) {
  std::vector<uint8_t> written;
  try {
    written = info.Write();
  } catch (const EPEException&) {
    return false;
  }
  VersionInfo again;
  try {
    again = VersionInfo::Read(written.data(), written.size());
  } catch (const EPEException&) {
    Check(false, "written version information does not read back");
  }
  Check(again.Write() == written, "version information changed on its second round trip");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that ASan sees any read past its end.
  std::vector<uint8_t> block(data, data + size);
  VersionInfo info;
  try {
    info = VersionInfo::Read(block.data(), block.size());
  } catch (const EPEException&) {
    return 0;
  }
  info.Fixed();
  info.Translations();
  for (const VersionBlock* table : info.StringTables()) {
    uint16_t language = 0, codePage = 0;
    StringTableLanguage(*table, language, codePage);
    for (const VersionBlock& string : table->Children) StringValue(string);
  }
  if (!WritesStably(info)) return 0;

  std::vector<VersionBlock*> tables = info.StringTables();
  VersionBlock& table = tables.empty() ? info.AddStringTable(0x409, 1200) : *tables.front();
  SetVersionString(table, u"FileVersion", u"1.2.3.4");
  SetVersionString(table, u"Fuzzed", u"");
  info.AddTranslation(0x409, 1200);
  FixedFileInfo fixed = info.HasFixed() ? info.Fixed() : NewFixedFileInfo(kFileTypeApp);
  fixed.FileVersionMS = 0x00010002;
  info.SetFixed(fixed);
  if (WritesStably(info)) {
    std::vector<uint8_t> edited = info.Write();
    VersionInfo read = VersionInfo::Read(edited.data(), edited.size());
    Check(read.Fixed().FileVersionMS == 0x00010002, "the file version set did not read back");
    std::vector<VersionBlock*> readTables = read.StringTables();
    Check(!readTables.empty(), "the string table set did not read back");
    VersionBlock* set = FindVersionString(*readTables.front(), u"FileVersion");
    Check(set != nullptr && StringValue(*set) == u"1.2.3.4", "the string set did not read back");
  }
  return 0;
}
