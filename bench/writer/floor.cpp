// The least a rewrite of an image file can do: read it into one buffer, copy it once in memory and
// write the copy out. The benchmark floor for `peres set`.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::fseek(in, 0, SEEK_END);
  long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  auto* copy = static_cast<unsigned char*>(std::malloc(size));
  if (std::fread(block, 1, size, in) != static_cast<size_t>(size)) return 1;
  std::fclose(in);
  std::memcpy(copy, block, size);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(copy, 1, size, out) != static_cast<size_t>(size) || std::fclose(out) != 0) return 1;
  std::free(block);
  std::free(copy);
  return 0;
}
