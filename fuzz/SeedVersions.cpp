// Writes the version resources of the images given into the folder given, one file each, as
// seeds for VersionInfoFuzzer.

#include <cstdio>
#include <string>

#include "peimage/VersionInfo.h"
#include "peimage/unitPEFile.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: SeedVersions FOLDER IMAGE...\n");
    return 2;
  }
  int written = 0;
  // Images start at argv[2], after the folder; with a folder alone the loop does nothing and the
  // count printed is 0.
  for (int i = 2; i < argc; ++i) {
    TPEModuleOptions options;
    options.AcceptPE32Plus = true;
    TPEResourceModule module(options);
    try {
      module.ReadFromFile(argv[i]);
    } catch (const Exception&) {
      // An image that does not load is passed over, so the remaining ones still give their seeds.
      continue;
    }
    for (const auto& entry : module.Entries) {
      if (entry->TypeText != kVersionType) continue;
      // The number runs on across all images, so an image with several version resources, or a
      // second image, overwrites nothing from this run.
      std::string path = std::string(argv[1]) + "/version" + std::to_string(written++);
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) return 1;
      std::fwrite(entry->DataStream->MemoryBlock(), 1, entry->DataStream->GetSize(), file);
      if (std::fclose(file) != 0) return 1;
    }
  }
  std::printf("%d version resources\n", written);
  return 0;
}
