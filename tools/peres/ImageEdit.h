#pragma once

#include <memory>
#include <string>

#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

class FileLock;

namespace CLI {
class App;
class Option;
}

// Where an edit is written and what becomes of a signature the edit invalidates; every writing
// command declares both with AddEditTarget.
struct EditTarget {
  std::string Output;  // empty (or IMAGE itself): IMAGE in place; "-": standard output
  bool StripSignature = false;
};

// Adds -o OUT (described by `what`) and --strip-signature; gives -o, for a command that requires it.
CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what);

// One edit of an image: locked and loaded when made, written once by Commit to OUT (or back to
// IMAGE). IMAGE's lock is held from the read to the replacement, so that concurrent edits of one
// image follow one another and none is lost. The image is written into a new file beside the
// target that replaces it only once complete (platform/FileReplace.h); a failed or interrupted
// edit leaves the target as it was and no file behind. A link, as IMAGE or OUT, stays a link: the
// file it points to is edited. A read-only target is refused before anything is read.
class ImageEdit {
public:
  ImageEdit(const std::string& image, const EditTarget& target);
  ~ImageEdit();

  TPEResourceModule& Module() { return *module_; }
  const std::string& ImagePath() const { return image_; }

  // Writes the module; a signed image loses its certificate table with --strip-signature and
  // gets a warning without. Gives exit code 0. Ends the edit: the module and the lock are released.
  int Commit();

private:
  std::string image_;
  std::string target_;  // the file replaced, links resolved; empty for standard output
  bool stripSignature_;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<TPEResourceModule> module_;
};

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const ResourceKey& key);
