/*
 * Turns a path, standard input or a buffer in memory into a parsed TPEResourceModule. ReadWith
 * chooses the route by the kind of path: a regular file is checked for size and handed to the
 * module by its path, while "-" and devices go through ReadStream, which gathers the bytes first
 * and parses them from a MemoryStream. ReadImage and ReadImageToCheck differ in the options they
 * pass to it; ReadImageBytes bypasses it and parses the caller's buffer.
 */
#include "tools/peres/ImageFile.h"

#include <memory>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/WholeFile.h"

namespace {

EPEException TooLarge(const std::string& name, const std::string& size) {
  return AboutFile(name, EPEException("the image is " + size + " bytes; peres reads images of at most " +
                                      std::to_string(kMaxImageFileSize) + " bytes"));
}

// `why` is joined on without a separator, so it must bring its own.
EPEException CannotOpen(const std::string& path, const std::string& why) {
  return AboutFile(path, EPEException("cannot open the image file" + why));
}

std::string NameOf(const std::string& path) { return path == "-" ? "standard input" : path; }

// A pipe or device tells no size: it is read to its end, refused as soon as it passes the limit.
void ReadStream(TPEResourceModule& module, const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = NameOf(path);
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  switch (standardInput ? ReadWholeStandardInput(kMaxImageFileSize, bytes, size)
                        : ReadWholeFile(path, kMaxImageFileSize, bytes, size)) {
    case WholeReadResult::Done:
      break;
    case WholeReadResult::CannotOpen:
      throw CannotOpen(name, WhyNotReadable(path));
    case WholeReadResult::CannotRead:
      throw AboutFile(name, EPEException("cannot read the image"));
    case WholeReadResult::TooLarge:
      // A size of 0 is taken as "total unknown", and the message then names the limit instead.
      throw TooLarge(name, size > 0 ? std::to_string(size) : "more than " + std::to_string(kMaxImageFileSize));
  }
  // View gets the owner along with the pointer, because `kept` goes out of scope on return while
  // the module lives on.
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
    // "-" is not looked up as a path, so a file of that name has to be given as "./-".
    switch (path == "-" ? PathKind::Device : KindOfPath(path, &size)) {
      case PathKind::Nothing:
      case PathKind::Directory:
        throw CannotOpen(path, WhyNotReadable(path));
      case PathKind::File:
        // Refused by its size, before a byte of it is mapped or read.
        if (size > kMaxImageFileSize) throw TooLarge(path, std::to_string(size));
        // An empty reason means readable; asking first puts the reason into the message.
        if (std::string why = WhyNotReadable(path); !why.empty()) throw CannotOpen(path, why);
        module->ReadFromFile(path);
        break;
      case PathKind::Device:
        ReadStream(*module, path);
        break;
    }
  } catch (Exception& e) {
    // Caught by reference and rethrown bare, so a caller still sees the derived type, such as
    // EPEException.
    e.About(NameOf(path));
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
  // `bytes` must not be null; the file bytes are kept, as for an edit.
  auto module = std::make_unique<TPEResourceModule>(PeresOptions(true));
  MemoryStream stream;
  stream.View(bytes->data(), static_cast<uint32_t>(bytes->size()), bytes);
  stream.SetPosition(0);
  try {
    module->ReadFromStream(stream);
  } catch (Exception& e) {
    e.About(name);
    throw;
  }
  return module;
}
