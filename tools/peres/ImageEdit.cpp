#include "tools/peres/ImageEdit.h"

#include <CLI/CLI.hpp>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what) {
  command.add_flag("--strip-signature", target.StripSignature,
                   "removes the certificate table, whose signature the edit invalidates");
  return AddOutputOption(command, target.Output, what)->type_name("OUT");
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target)
    : image_(image), stripSignature_(target.StripSignature) {
  const std::string& output = target.Output;
  const bool streamed = image == "-" || KindOfPath(image) == PathKind::Device;
  // Nothing to replace and nothing to lock: a pipe or device is only read.
  if (streamed && output.empty())
    throw UsageError("an image read from " + (image == "-" ? std::string("standard input") : "\"" + image + "\"") +
                     " is written with -o OUT");
  for (;;) {
    if (!streamed) {
      lock_ = FileLock::Acquire(image);
      if (!lock_) throw EPEException("Cannot open the image file \"" + image + "\"" + WhyNotReadable(image));
    }
    if (output == "-") break;  // standard output: nothing is replaced
    if (lock_ && (output.empty() || output == image || SameFile(output, lock_->Path()))) {
      target_ = lock_->Path();
      RefuseReadOnly(image, target_);
      break;
    }
    target_ = OutputTarget(output);
    if (KindOfPath(target_) != PathKind::File) break;
    // IMAGE's lock first, then OUT's. A writer that holds OUT's lock may be waiting for IMAGE's
    // (its own OUT): IMAGE's is let go until OUT's comes free, so the two never wait for each other.
    bool busy = false;
    if ((outputLock_ = FileLock::Acquire(target_, &busy))) {
      target_ = outputLock_->Path();
      break;
    }
    if (!busy) {
      // Gone for the moment of another writer's replacement (Wine's ReplaceFileW): try again.
      if (KindOfPath(target_) != PathKind::File) break;
      lock_.reset();
      continue;
    }
    lock_.reset();
    FileLock::Acquire(target_);
  }
  module_ = ReadImage(image);
}

ImageEdit::~ImageEdit() = default;

int ImageEdit::Commit() {
  if (stripSignature_)
    RemoveCertificateTable(*module_);
  else if (IsSigned(*module_))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again "
         "(--strip-signature removes it)");
  if (target_.empty()) {
    MemoryStream image;
    module_->WriteToStream(image);
    WriteOutput("-", image.MemoryBlock(), image.GetSize());
  } else {
    ReplacementFile file(target_);
    module_->WriteToStream(file.Stream());
    // The module may view the target's mapped bytes, and Windows replaces no file that is mapped
    // or open.
    module_.reset();
    file.Commit();
  }
  module_.reset();
  lock_.reset();
  return 0;
}

void WarnAboutName(const std::string& key) {
  if (!IsCanonicalNumber(key) && HasLowerCase(key, true))
    Warn("the name \"" + key + "\" has lower-case letters: the Windows API upper-cases the names it is asked " +
         "for and so cannot find it by name");
}
