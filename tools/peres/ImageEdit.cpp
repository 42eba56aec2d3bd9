#include "tools/peres/ImageEdit.h"

#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

ImageEdit::ImageEdit(const std::string& image, const std::string& output) : image_(image) {
  lock_ = FileLock::Acquire(image);
  if (!lock_) throw EPEException("Cannot open the image file \"" + image + "\"");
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
  if (IsSigned(*module_))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again");
  if (target_.empty()) {
    MemoryStream image;
    module_->WriteToStream(image);
    WriteOutput("-", image.MemoryBlock(), image.GetSize());
  } else {
    ReplacementFile file(target_);
    module_->WriteToStream(file.Stream());
    // Nothing may hold the old image open when it is replaced (Win32 refuses to replace an open
    // file); the module may still refer to it.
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
