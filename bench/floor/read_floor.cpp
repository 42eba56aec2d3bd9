// The least a reader that keeps its own copy can do: read each file into one fresh buffer and copy
// it once. The benchmark floor for `peres list`.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  unsigned long checksum = 0;
  for (int i = 1; i < argc; ++i) {
    FILE* file = std::fopen(argv[i], "rb");
    if (!file) return 1;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    auto* copy = static_cast<unsigned char*>(std::malloc(size));
    if (std::fread(block, 1, size, file) != static_cast<size_t>(size)) return 1;
    std::fclose(file);
    std::memcpy(copy, block, size);
    checksum += copy[size / 2] + copy[size - 1];
    std::free(block);
    std::free(copy);
  }
  std::printf("%lu\n", checksum);
  return 0;
}
