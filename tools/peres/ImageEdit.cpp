#include "tools/peres/ImageEdit.h"

#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileReplace.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

ImageEdit::ImageEdit(const std::string& image, const std::string& output)
    : image_(image), target_(output.empty() ? image : output), module_(ReadImage(image)) {}

ImageEdit::~ImageEdit() = default;

int ImageEdit::Commit() {
  if (IsSigned(*module_))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again");
  std::string finished = target_ + ".peres-new";
  try {
    module_->WriteToFile(finished);
  } catch (...) {
    RemoveFileIfPresent(finished);
    throw;
  }
  // The module may view the target's mapped bytes, and Windows replaces no file that is mapped.
  module_.reset();
  if (!ReplaceFileWith(finished, target_)) {
    RemoveFileIfPresent(finished);
    throw Exception("Cannot replace \"" + target_ + "\" with the written image");
  }
  return 0;
}

void WarnAboutName(const std::string& key) {
  if (!IsCanonicalNumber(key) && HasLowerCase(key))
    Warn("the name \"" + key + "\" has lower-case letters: the Windows API upper-cases the names it is asked " +
         "for and so cannot find it by name");
}
