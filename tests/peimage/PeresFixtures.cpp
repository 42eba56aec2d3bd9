// Writes the small images that peres_cli_test.py runs peres on, into the directory given.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "tests/support/PeBuilder.h"

using namespace pe_test;

namespace {

void Save(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
  std::fclose(file);
}

Bytes Deflate(const std::string& text) {
  // compressBound gives the worst case, so the buffer is large enough; compress then overwrites
  // size with the real length, and the resize drops the unused tail.
  uLongf size = compressBound(text.size());
  Bytes out(size);
  if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK) std::exit(1);
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  std::string config = "[pelvaro]\nservidor=127.0.0.1\nporta=8080\n";
  Bytes zlib = Deflate(config);
  // A zlib stream ends with a four-byte checksum, so dropping six bytes loses that and the last
  // two bytes of compressed data, while the header at the front stays whole.
  Bytes truncated(zlib.begin(), zlib.end() - 6);
  Bytes damaged = zlib;
  // Bytes 0 and 1 are the zlib header. Flipping byte 2 spoils the start of the compressed data and
  // leaves that header valid.
  damaged[2] ^= 0xFF;
  // a64.dll: the same in the PE32+ form.
  for (bool plus : {false, true}) {
    PeBuilder builder;
    if (plus) builder.Pe32Plus();
    Save(dir + (plus ? "/a64.dll" : "/a.dll"),
         builder.Section(".text", PatternBytes(0x300), SectionFlag::Code | SectionFlag::Execute)
             .Resource("10", "PELVARO.CFG", 1046, zlib, 1252)
             .Resource("10", "TRUNC", 1046, truncated)
             .Resource("10", "DAMAGED", 1046, damaged)
             .Resource("10", "NEUTRAL", 0, TextBytes("neutral bytes\n"))
             .Resource("MUI", "1", 0, PatternBytes(300))
             .Overlay(PatternBytes(77))
             .Build());
  }
  // 0x60 is 96 bytes, but a PE32+ optional header takes 112 before its data directories, so the
  // declared size cuts it short.
  Save(dir + "/short64.dll",
       PeBuilder().Pe32Plus().SizeOfOptionalHeader(0x60).Section(".text", PatternBytes(0x40)).Build());
  Save(dir + "/b.dll", PeBuilder().Section(".text", PatternBytes(0x40)).Resource("3", "1", 1033, PatternBytes(5)).Build());
  Save(dir + "/config.txt", TextBytes(config));
  Save(dir + "/notpe.bin", TextBytes("this is not an image\n"));
  return 0;
}
