#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

class FileLock;
struct ImageSnapshot;

namespace CLI {
class App;
class Option;
}

// Where an edit is written and what becomes of a signature the edit invalidates; every writing
// command declares both with AddEditTarget.
struct EditTarget {
  std::string Output;  // empty (or IMAGE's file under any name): IMAGE in place; "-": standard output
  bool StripSignature = false;
  bool KeepLayout = false;  // refuse an edit that would move a section, the overlay or the signature
  bool DryRun = false;      // print what the edit would change and write nothing
};

// Adds -o OUT (described by `what`), --strip-signature, --keep-layout and --dry-run; gives -o, for a command that
// requires it.
CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what);
// The same for a command that edits IMAGE in place unless -o names another file.
CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target);

// One edit of an image: locked and loaded when made, written once by Commit to OUT (or back to
// IMAGE). IMAGE's lock, and then OUT's, are held from the read to the replacement, so that
// concurrent edits of one image follow one another and none is lost. OUT that is IMAGE under
// another name is an edit in place; an existing device is written directly; IMAGE "-" is read
// from standard input and needs -o. The image is written into a new file beside the
// target that replaces it only once complete (platform/FileReplace.h); a failed or interrupted
// edit leaves the target as it was and no file behind. A signed image is refused unless its
// signature is to be stripped: the edit would leave a signature that no longer verifies. A link, as IMAGE or OUT, stays a link: the
// file it points to is edited. A read-only target is refused before anything is read.
class ImageEdit {
public:
  ImageEdit(const std::string& image, const EditTarget& target);
  // An edit of an image made here (`made`, e.g. a new DLL), not read: written to OUT, or to `image`
  // without -o.
  ImageEdit(const std::string& image, const EditTarget& target, std::shared_ptr<const std::vector<uint8_t>> made);
  ~ImageEdit();

  TPEResourceModule& Module() { return *module_; }
  const std::string& ImagePath() const { return image_; }

  // How the image is laid out when written: changing only what the edit owns, or every section
  // laid out anew by the image library's own writer (for images in its own layout: the installer).
  enum class Layout { KeepOthers, Relaid };

  // Writes the module, its certificate table removed with --strip-signature; an in-place edit
  // whose result is the image as it is writes nothing; with --dry-run, prints what the write would
  // change (ImageDifference.h) instead. Gives exit code 0. Ends the edit: the
  // module and the lock are released.
  int Commit(Layout layout = Layout::KeepOthers);

  // The edit also brings header fields up to date, so Commit writes even when the entries are as
  // read: the checksum, and with `clearCertificateEntry` a certificate directory entry that names
  // no table inside the file, cleared.
  void RepairHeaders(bool clearCertificateEntry);

private:
  // What the image held when read, to tell an edit that changes nothing. Bytes are compared
  // where they lie in the file, so a copy of them is never taken.
  struct EntryAsRead {
    std::string Type, Name;
    int32_t Language;
    uint32_t CodePage;
    const uint8_t* Bytes;
    uint32_t Size;
  };
  bool ChangesNothing() const;
  void Load(const std::string& image, const EditTarget& target, std::shared_ptr<const std::vector<uint8_t>> made);

  std::string image_;
  std::string target_;  // the file replaced, links resolved; empty for standard output
  bool stripSignature_;
  bool keepLayout_;
  bool inPlace_ = false;
  bool repairHeaders_ = false;
  bool clearCertificateEntry_ = false;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<FileLock> outputLock_;  // OUT's, when -o names another existing file
  std::unique_ptr<TPEResourceModule> module_;
  std::vector<EntryAsRead> asRead_;  // empty when the entries do not view the file (a copied read)
  bool viewsFile_ = false;
  std::unique_ptr<ImageSnapshot> before_;  // with --dry-run
};

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const std::string& image, const ResourceKey& key);
