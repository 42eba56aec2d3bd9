#pragma once

#include <memory>
#include <string>

#include "peimage/unitPEFile.h"

class FileLock;

// One edit of an image: locked and loaded when made, written once by Commit to OUT (or back to
// IMAGE). IMAGE's lock is held from the read to the replacement, so that concurrent edits of one
// image follow one another and none is lost. The image is written into a new file beside the
// target that replaces it only once complete (platform/FileReplace.h); a failed or interrupted
// edit leaves the target as it was and no file behind. A link, as IMAGE or OUT, stays a link: the
// file it points to is edited. A read-only target is refused before anything is read.
class ImageEdit {
public:
  // `output` empty (or naming IMAGE itself) edits IMAGE in place; "-" writes the image to
  // standard output.
  ImageEdit(const std::string& image, const std::string& output);
  ~ImageEdit();

  TPEResourceModule& Module() { return *module_; }
  const std::string& ImagePath() const { return image_; }

  // Writes the module; warns first when the image is signed. Gives exit code 0. Ends the edit:
  // the module and the lock are released.
  int Commit();

private:
  std::string image_;
  std::string target_;  // the file replaced, links resolved; empty for standard output
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<TPEResourceModule> module_;
};

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const std::string& key);
