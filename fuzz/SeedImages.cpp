// Writes small valid images into the folder given, as seeds for the image fuzzers: the shapes the
// loader and writer must handle, each a few hundred bytes, in both forms (PE32+ as NAME64.dll).

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/PeBuilder.h"

using namespace pe_test;

namespace {

// compress2 takes length as the room in out and leaves the number of bytes used in it, so the
// resize cuts the buffer from compressBound's worst case down to the actual zlib stream.
Bytes Compressed(const Bytes& plain) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(length);
  compress2(out.data(), &length, plain.data(), static_cast<uLong>(plain.size()), 9);
  out.resize(length);
  return out;
}

// A short write counts as failure. fclose comes first in the return, so the file is closed even
// after a short write, and buffered bytes that fail to reach the disk at closing make the result
// false too.
bool Save(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The seeds of one form.
std::vector<std::pair<std::string, Bytes>> SeedsOfForm(bool plus) {
  // Each call starts a fresh builder, so no section or resource of one seed carries over into the
  // next.
  auto Builder = [](bool pe32Plus) {
    PeBuilder builder;
    if (pe32Plus) builder.Pe32Plus();
    return builder;
  };
  // Keeps the two forms apart in the one folder main writes to: payload.dll and payload64.dll.
  // With equal names the second form would overwrite the first.
  const char* suffix = plus ? "64" : "";
  const uint32_t code = SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read;
  const uint32_t relocFlags = SectionFlag::InitializedData | SectionFlag::Read | SectionFlag::Discardable;

  std::vector<std::pair<std::string, Bytes>> images;
  // A resource whose bytes are themselves a zlib stream, behind a code section.
  images.emplace_back(std::string("payload") + suffix,
                      Builder(plus)
                          .Section(".text", PatternBytes(0x40), code)
                          .Resource("10", "PELVARO.CFG", 1046, Compressed(TextBytes("BaseDados=pelvaro\r\n")))
                          .Build());
  // Keys that are easily confused: types ABC and abc differ only in case, 007 is a name made of
  // digits with leading zeros, and TRAMEVO.DLL comes twice under one type, told apart by languages
  // 1046 and 0. Lengths 47, 9 and 3 are not multiples of four, and one entry is empty.
  images.emplace_back(std::string("keys") + suffix, Builder(plus)
                                                        .Resource("ABC", "007", 0, PatternBytes(47), 1252)
                                                        .Resource("10", "TRAMEVO.DLL", 1046, PatternBytes(9))
                                                        .Resource("10", "TRAMEVO.DLL", 0, PatternBytes(3))
                                                        .Resource("3", "1", 1033, PatternBytes(16))
                                                        .Resource("abc", "Lower", 2070, PatternBytes(0))
                                                        .Resource("14", "MAINICON", 1046, PatternBytes(20))
                                                        .Build());
  // The resource section before a relocation section, a table gap and an overlay: the writer
  // must move what follows it.
  images.emplace_back(std::string("layout") + suffix,
                      Builder(plus)
                          .Section(".text", PatternBytes(0x80), code)
                          .Resource("24", "1", 1033, TextBytes("<assembly/>"))
                          .ResourceSectionAt(1)
                          .Section(".reloc", Bytes{0x00, 0x10, 0, 0, 8, 0, 0, 0}, relocFlags)
                          .DataDirectory(5, 0x3000, 8)
                          .TableGap(PatternBytes(24, 9))
                          .Overlay(PatternBytes(40, 3))
                          .Build());
  // Three data directories are the fewest that still include the resource directory, which has
  // index 2.
  images.emplace_back(
      std::string("stub") + suffix,
      Builder(plus).Stub(PatternBytes(64, 5)).DataDirectoryCount(3).Resource("6", "1", 1046, PatternBytes(30)).Build());
  // No resource is added here, so loader and writer also meet an image that has only code.
  images.emplace_back(std::string("noresources") + suffix,
                      Builder(plus).Section(".text", PatternBytes(0x30), code).Build());

  return images;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 at the first file that cannot be written, leaving the
// earlier ones in place. The folder must exist beforehand, since fopen does not create
// directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: SeedImages FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::pair<std::string, Bytes>> images = SeedsOfForm(false), plus = SeedsOfForm(true);
  images.insert(images.end(), plus.begin(), plus.end());
  for (const auto& [name, bytes] : images)
    if (!Save(folder + "/" + name + ".dll", bytes)) {
      std::fprintf(stderr, "SeedImages: cannot write %s/%s.dll\n", folder.c_str(), name.c_str());
      return 1;
    }
  return 0;
}
