#pragma once

#include <memory>
#include <string>

#include "peimage/unitPEFile.h"

// One edit of an image: loaded when made, written once by Commit to OUT (or back to IMAGE),
// through a new file beside the target that replaces it only once it is complete. A failed or
// interrupted edit leaves the target as it was.
class ImageEdit {
public:
  // `output` empty (or IMAGE itself) edits IMAGE in place.
  ImageEdit(const std::string& image, const std::string& output);
  ~ImageEdit();

  TPEResourceModule& Module() { return *module_; }
  const std::string& ImagePath() const { return image_; }

  // Writes the module; warns first when the image is signed. Gives exit code 0.
  int Commit();

private:
  std::string image_;
  std::string target_;
  std::unique_ptr<TPEResourceModule> module_;
};

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const std::string& key);
