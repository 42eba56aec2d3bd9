#include "tools/peres/ImageFile.h"

std::unique_ptr<TPEResourceModule> ReadImage(const std::string& path) {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  options.NamesAsUtf8 = true;
  options.MapFile = true;
  options.ReadAsLoader = true;
  auto module = std::make_unique<TPEResourceModule>(options);
  try {
    module->ReadFromFile(path);
  } catch (const Exception& e) {
    // The reader's own "Cannot open" message names the file already.
    std::string message = e.what();
    if (message.find(path) == std::string::npos) throw EPEException(path + ": " + message);
    throw;
  }
  return module;
}
