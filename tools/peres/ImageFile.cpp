#include "tools/peres/ImageFile.h"

#include <memory>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/WholeFile.h"

namespace {

std::string TooLarge(const std::string& name, const std::string& size) {
  return name + " is " + size + " bytes; peres reads images of at most " + std::to_string(kMaxImageFileSize) +
         " bytes";
}

// A pipe or device tells no size: it is read to its end, refused as soon as it passes the limit.
void ReadStream(TPEResourceModule& module, const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  switch (standardInput ? ReadWholeStandardInput(kMaxImageFileSize, bytes, size)
                        : ReadWholeFile(path, kMaxImageFileSize, bytes, size)) {
    case WholeReadResult::Done:
      break;
    case WholeReadResult::CannotOpen:
      throw EPEException("Cannot open the image file \"" + path + "\"" + WhyNotReadable(path));
    case WholeReadResult::CannotRead:
      throw EPEException("Cannot read " + name);
    case WholeReadResult::TooLarge:
      throw EPEException(TooLarge(name, size > 0 ? std::to_string(size) : "more than " + std::to_string(kMaxImageFileSize)));
  }
  auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  MemoryStream stream;
  stream.View(kept->data(), static_cast<uint32_t>(kept->size()), kept);
  stream.SetPosition(0);
  module.ReadFromStream(stream);
}

TPEModuleOptions PeresOptions(bool forEdit, bool keepUnreachable = false) {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  options.NamesAsUtf8 = true;
  options.MapFile = true;
  options.KeepFileBytes = forEdit;
  options.ReadAsLoader = true;
  options.KeepUnreachableData = keepUnreachable;
  return options;
}

std::unique_ptr<TPEResourceModule> ReadWith(const std::string& path, bool forEdit, bool keepUnreachable) {
  auto module = std::make_unique<TPEResourceModule>(PeresOptions(forEdit, keepUnreachable));
  try {
    uint64_t size = 0;
    switch (path == "-" ? PathKind::Device : KindOfPath(path, &size)) {
      case PathKind::Nothing:
      case PathKind::Directory:
        throw EPEException("Cannot open the image file \"" + path + "\"" + WhyNotReadable(path));
      case PathKind::File:
        // Refused by its size, before a byte of it is mapped or read.
        if (size > kMaxImageFileSize) throw EPEException(TooLarge(path, std::to_string(size)));
        if (std::string why = WhyNotReadable(path); !why.empty())
          throw EPEException("Cannot open the image file \"" + path + "\"" + why);
        module->ReadFromFile(path);
        break;
      case PathKind::Device:
        ReadStream(*module, path);
        break;
    }
  } catch (const Exception& e) {
    // The messages above, and the reader's "Cannot open", name the file already.
    const std::string name = path == "-" ? "standard input" : path;
    std::string message = e.what();
    if (message.find(name) == std::string::npos && message.find("\"" + path + "\"") == std::string::npos)
      throw EPEException(name + ": " + message);
    throw;
  }
  return module;
}

}  // namespace

std::unique_ptr<TPEResourceModule> ReadImage(const std::string& path, bool forEdit) {
  return ReadWith(path, forEdit, false);
}

std::unique_ptr<TPEResourceModule> ReadImageToCheck(const std::string& path) { return ReadWith(path, true, true); }

std::unique_ptr<TPEResourceModule> ReadImageBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                  const std::string& name) {
  auto module = std::make_unique<TPEResourceModule>(PeresOptions(true));
  MemoryStream stream;
  stream.View(bytes->data(), static_cast<uint32_t>(bytes->size()), bytes);
  stream.SetPosition(0);
  try {
    module->ReadFromStream(stream);
  } catch (const Exception& e) {
    throw EPEException(name + ": " + e.what());
  }
  return module;
}
