#include "tools/peres/ImageEdit.h"

#include <CLI/CLI.hpp>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileReplace.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what) {
  command.add_flag("--strip-signature", target.StripSignature,
                   "removes the certificate table, whose signature the edit invalidates");
  return command.add_option("-o", target.Output, what)->type_name("OUT");
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target)
    : image_(image),
      target_(target.Output.empty() ? image : target.Output),
      stripSignature_(target.StripSignature),
      module_(ReadImage(image)) {}

ImageEdit::~ImageEdit() = default;

int ImageEdit::Commit() {
  if (stripSignature_)
    RemoveCertificateTable(*module_);
  else if (IsSigned(*module_))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again "
         "(--strip-signature removes it)");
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
