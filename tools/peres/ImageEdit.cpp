#include "tools/peres/ImageEdit.h"

#include <CLI/CLI.hpp>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what) {
  command.add_flag("--strip-signature", target.StripSignature,
                   "removes the certificate table, whose signature the edit invalidates");
  return command.add_option("-o", target.Output, what)->type_name("OUT");
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target)
    : image_(image), stripSignature_(target.StripSignature) {
  lock_ = FileLock::Acquire(image);
  if (!lock_) throw EPEException("Cannot open the image file \"" + image + "\"");
  const std::string& output = target.Output;
  if (output == "-") {
    // Standard output: nothing is replaced.
  } else if (output.empty() || output == image || SameFile(output, lock_->Path())) {
    target_ = lock_->Path();
    RefuseReadOnly(image, target_);
  } else {
    target_ = ResolveLinks(output);
    RefuseReadOnly(output, target_);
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

void WarnAboutName(const ResourceKey& key) {
  if (!key.IsId && HasLowerCase(key.Text, true))
    Warn("the name \"" + key.Text + "\" has lower-case letters: the Windows API upper-cases the names it is asked " +
         "for and so cannot find it by name");
}
