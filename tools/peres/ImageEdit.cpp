#include "tools/peres/ImageEdit.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "peimage/ResourceUpdate.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what) {
  command.add_flag("--strip-signature", target.StripSignature,
                   "removes the certificate table, whose signature the edit invalidates");
  command.add_flag("--keep-layout", target.KeepLayout,
                   "refuses an edit that would move a section, the overlay or the certificate table");
  return command.add_option("-o", target.Output, what)->type_name("OUT");
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target)
    : image_(image), stripSignature_(target.StripSignature), keepLayout_(target.KeepLayout) {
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
  module_ = ReadImage(image, true);
}

ImageEdit::~ImageEdit() = default;

namespace {

void NoteMovedOverlay(const ResourceUpdateResult& result) {
  if (result.OverlayShift == 0 || result.UnreferencedOverlay == 0) return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "peres: note: the %llu bytes appended after the image's sections moved by %lld bytes; installers "
               "that find such data by its file offset may break (--keep-layout refuses such edits)\n",
               static_cast<unsigned long long>(result.UnreferencedOverlay), static_cast<long long>(result.OverlayShift));
}

}  // namespace

int ImageEdit::Commit(Layout layout) {
  ResourceUpdateOptions options;
  options.KeepLayout = keepLayout_;
  if (stripSignature_)
    options.RemoveCertificate = RemoveCertificateTable(*module_);
  else if (IsSigned(*module_))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again "
         "(--strip-signature removes it)");
  // --keep-layout asks for the one writer that moves nothing it need not.
  const bool relaid = layout == Layout::Relaid && !keepLayout_;
  ResourceUpdateResult result;
  auto write = [&](ByteStream& stream) {
    if (relaid)
      module_->WriteToStream(stream);
    else
      result = WriteResourceUpdate(*module_, stream, options);
  };
  if (target_.empty()) {
    MemoryStream image;
    write(image);
    WriteOutput("-", image.MemoryBlock(), image.GetSize());
  } else {
    ReplacementFile file(target_);
    write(file.Stream());
    // The module may view the target's mapped bytes, and Windows replaces no file that is mapped
    // or open.
    module_.reset();
    file.Commit();
  }
  NoteMovedOverlay(result);
  module_.reset();
  lock_.reset();
  return 0;
}

void WarnAboutName(const std::string& key) {
  if (!IsCanonicalNumber(key) && HasLowerCase(key, true))
    Warn("the name \"" + key + "\" has lower-case letters: the Windows API upper-cases the names it is asked " +
         "for and so cannot find it by name");
}
