/*
 * Carries one edit of an image from lock to replacement and declares the options that editing
 * commands share. Both constructors run Load, which takes the locks, settles the target, reads the
 * module and notes what it held; the caller then changes Module() and calls Commit once. Two
 * members set by Load steer Commit: before_ is set only for a dry run, and an empty target_ means
 * standard output. Commit releases the module, so Module() must not be used after it.
 */
#include "tools/peres/ImageEdit.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "peimage/ResourceUpdate.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageDifference.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

// CLI11 fills `target` while parsing, so it must outlive the parse, and an ImageEdit can be made
// from it only afterwards.
CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what) {
  command.add_flag("--strip-signature", target.StripSignature,
                   "removes the certificate table, whose signature the edit invalidates");
  command.add_flag("--keep-layout", target.KeepLayout,
                   "refuses an edit that would move a section, the overlay or the certificate table");
  command.add_flag("--dry-run", target.DryRun,
                   "prints what the edit would change (+, - and ~ lines as list prints resources, then header "
                   "fields and what moves) and writes nothing");
  return AddOutputOption(command, target.Output, what)->type_name("OUT");
}

CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target) {
  return AddEditTarget(command, target, "writes the edited image to OUT instead of editing IMAGE in place");
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target)
    : image_(image), stripSignature_(target.StripSignature), keepLayout_(target.KeepLayout) {
  Load(image, target, nullptr);
}

ImageEdit::ImageEdit(const std::string& image, const EditTarget& target, std::shared_ptr<const std::vector<uint8_t>> made)
    : image_(image), stripSignature_(target.StripSignature), keepLayout_(target.KeepLayout) {
  Load(image, target, std::move(made));
}

void ImageEdit::Load(const std::string& image, const EditTarget& target, std::shared_ptr<const std::vector<uint8_t>> made) {
  // An image made here has no file to read: without -o its own path becomes the output, and it
  // counts as streamed, so that IMAGE is not locked as a source.
  const std::string output = made && target.Output.empty() ? image : target.Output;
  const bool streamed = made || image == "-" || KindOfPath(image) == PathKind::Device;
  // Nothing to replace and nothing to lock: a pipe or device is only read.
  if (streamed && output.empty())
    throw UsageError("an image read from " + (image == "-" ? std::string("standard input") : "\"" + image + "\"") +
                     " is written with -o OUT");
  // Each turn starts from IMAGE's lock and settles the target anew, because files may have been
  // replaced while no lock was held.
  for (;;) {
    if (!streamed) {
      lock_ = FileLock::Acquire(image);
      if (!lock_) throw AboutFile(image, EPEException("cannot open the image file" + WhyNotReadable(image)));
    }
    if (output == "-") break;  // standard output: nothing is replaced
    // Tested before OUT is locked, so that one file under two names is not locked twice.
    if (lock_ && (output.empty() || output == image || SameFile(output, lock_->Path()))) {
      target_ = lock_->Path();
      inPlace_ = true;
      // A dry run leaves the target alone, so a read-only one is no obstacle to it.
      if (!target.DryRun) RefuseReadOnly(image, target_);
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
    // The lock gained here is dropped at once: the call only waits for the other writer, and the
    // next turn takes both locks in their order.
    FileLock::Acquire(target_);
  }
  // Read only now, with the locks held, so that the edit starts from what the previous writer
  // left.
  module_ = made ? ReadImageBytes(std::move(made), image) : ReadImage(image, true);
  if (target.DryRun) before_ = std::make_unique<ImageSnapshot>(SnapshotOf(*module_));
  if (!stripSignature_ && IsSigned(*module_))
    throw AboutFile(image, EPEException("the image is signed, and an edit would leave a signature that no "
                                        "longer matches; --strip-signature removes the certificate table and "
                                        "allows the edit"));
  const uint8_t* file = module_->FileBytes();
  viewsFile_ = file != nullptr;
  for (const auto& e : module_->Entries) {
    const uint8_t* bytes = e->DataStream->Data();
    const uint32_t size = e->DataStream->GetSize();
    // One entry with bytes outside the file's is enough to give up the comparison for the whole
    // image; empty entries have no bytes to place.
    if (size > 0 && (bytes < file || bytes + size > file + module_->FileSize())) viewsFile_ = false;
    // The pointer leads into the bytes the module holds, so this record is usable only while
    // module_ lives.
    asRead_.push_back({e->TypeText, e->NameText, e->Language, e->CodePage, bytes, size});
  }
  if (!viewsFile_) asRead_.clear();
}

bool ImageEdit::ChangesNothing() const {
  // When the entries did not view the file there is nothing to compare with, and the image counts
  // as changed.
  if (repairHeaders_ || !viewsFile_ || asRead_.size() != module_->Entries.size()) return false;
  for (size_t i = 0; i < asRead_.size(); ++i) {
    const EntryAsRead& was = asRead_[i];
    const TResourceDetails& is = *module_->Entries[i];
    const uint32_t size = is.DataStream->GetSize();
    if (is.TypeText != was.Type || is.NameText != was.Name || is.Language != was.Language ||
        is.CodePage != was.CodePage || size != was.Size)
      return false;
    // An untouched entry still points to the same place and needs no comparison; one set again to
    // identical bytes is compared and counts as unchanged.
    if (size > 0 && is.DataStream->Data() != was.Bytes && std::memcmp(is.DataStream->Data(), was.Bytes, size) != 0)
      return false;
  }
  return true;
}

// Defined here because deleting through unique_ptr needs the complete FileLock and ImageSnapshot,
// which the header only declares.
ImageEdit::~ImageEdit() = default;

namespace {

void NoteMovedOverlay(const ResourceUpdateResult& result) {
  if (result.OverlayShift == 0 || result.UnreferencedOverlay == 0) return;
  // Flushed first, so that the note follows output already printed when both streams go to one
  // place.
  std::fflush(stdout);
  std::fprintf(stderr,
               "peres: note: the %llu bytes appended after the image's sections moved by %lld bytes; installers "
               "that find such data by its file offset may break (--keep-layout refuses such edits)\n",
               static_cast<unsigned long long>(result.UnreferencedOverlay), static_cast<long long>(result.OverlayShift));
}

}  // namespace

void ImageEdit::RepairHeaders(bool clearCertificateEntry) {
  repairHeaders_ = true;
  if (!clearCertificateEntry) return;
  clearCertificateEntry_ = true;
  // The module's own entry goes too, so that nothing reads the table it named.
  DataDirectoryEntry entry = module_->DataDirectoryAt(kCertificateDirectory);
  entry.SetVirtualAddress(0);
  entry.SetSize(0);
}

int ImageEdit::Commit(Layout layout) {
  ResourceUpdateOptions options;
  options.KeepLayout = keepLayout_;
  options.ClearCertificateEntry = clearCertificateEntry_;
  // Done before the test for an unchanged image: a table taken out means the file must be written
  // even though its entries are as read.
  if (stripSignature_) options.RemoveCertificate = RemoveCertificateTable(*module_);
  // Only an edit in place may end here; with another OUT the file has to be produced even if it
  // equals IMAGE. A dry run in place ends here too, with this message instead of difference lines.
  if (inPlace_ && !options.RemoveCertificate && ChangesNothing()) {
    std::fflush(stdout);
    std::fprintf(stderr, "peres: %s: nothing to change\n", image_.c_str());
    // The module goes before the lock, so that the file is no longer viewed when the next writer
    // gets it.
    module_.reset();
    lock_.reset();
    return 0;
  }
  // --keep-layout asks for the one writer that moves nothing it need not.
  const bool relaid = layout == Layout::Relaid && !keepLayout_;
  std::unique_ptr<ResourceUpdate> update;
  if (!relaid) update = std::make_unique<ResourceUpdate>(*module_, options);
  ResourceUpdateResult result;
  auto write = [&](ByteStream& stream) {
    if (update)
      result = update->WriteTo(stream);
    else
      module_->WriteToStream(stream);
  };
  if (before_) {
    // The result is written to memory and read back, so the lines show the offsets and sizes the
    // real write would give, not the edited module's state.
    MemoryStream image;
    write(image);
    std::unique_ptr<TPEResourceModule> written = ReadImageBytes(
        std::make_shared<const std::vector<uint8_t>>(image.Data(), image.Data() + image.GetSize()), image_);
    const std::string lines = DifferenceLines(*before_, SnapshotOf(*written));
    WriteOutput("-", lines.data(), lines.size());
  } else if (target_.empty()) {
    // Built whole before any of it is sent, so a write that throws puts no partial image on
    // standard output.
    MemoryStream image;
    write(image);
    WriteOutput("-", image.MemoryBlock(), image.GetSize());
  } else {
    ReplacementFile file(target_);
    write(file.Stream());
    // The module may view the target's mapped bytes, and Windows replaces no file that is mapped
    // or open.
    update.reset();
    module_.reset();
    file.Commit();
  }
  // A dry run has told of the move in its "moves" line.
  if (!before_) NoteMovedOverlay(result);
  module_.reset();
  // Let go only after the replacement, so that a waiting writer reads the new image.
  lock_.reset();
  return 0;
}

void WarnAboutName(const std::string& image, const ResourceKey& key) {
  // Numeric keys have no letters; a named one is only warned about and stays as given.
  if (!key.IsId && HasLowerCase(key.Text, true))
    Warn(image, "the name \"" + key.Text +
                    "\" has lower-case letters: the Windows API upper-cases the names it is asked for and so "
                    "cannot find it by name");
}
