// The least `peres set` of an entry can do: read the image and the entry's bytes, copy them once
// into the new image's buffer and write that file. The floor for the writing benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  bytes.resize(static_cast<size_t>(size));
  bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_floor IMAGE ENTRY OUT\n");
    return 2;
  }
  std::vector<unsigned char> image, entry;
  if (!ReadWhole(argv[1], image) || !ReadWhole(argv[2], entry)) return 1;
  auto* out = static_cast<unsigned char*>(std::malloc(image.size() + entry.size()));
  std::memcpy(out, image.data(), image.size());
  std::memcpy(out + image.size(), entry.data(), entry.size());
  std::FILE* file = std::fopen(argv[3], "wb");
  if (!file) return 1;
  bool ok = std::fwrite(out, 1, image.size() + entry.size(), file) == image.size() + entry.size();
  ok = std::fclose(file) == 0 && ok;
  std::free(out);
  return ok ? 0 : 1;
}
