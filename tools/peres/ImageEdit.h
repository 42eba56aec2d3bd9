#pragma once

#include <memory>
#include <string>

#include "peimage/unitPEFile.h"

namespace CLI {
class App;
class Option;
}

// Where an edit is written and what becomes of a signature the edit invalidates; every writing
// command declares both with AddEditTarget.
struct EditTarget {
  std::string Output;  // empty (or IMAGE itself): IMAGE in place
  bool StripSignature = false;
};

// Adds -o OUT (described by `what`) and --strip-signature; gives -o, for a command that requires it.
CLI::Option* AddEditTarget(CLI::App& command, EditTarget& target, const char* what);

// One edit of an image: loaded when made, written once by Commit to OUT (or back to IMAGE),
// through a new file beside the target that replaces it only once it is complete. A failed or
// interrupted edit leaves the target as it was.
class ImageEdit {
public:
  ImageEdit(const std::string& image, const EditTarget& target);
  ~ImageEdit();

  TPEResourceModule& Module() { return *module_; }
  const std::string& ImagePath() const { return image_; }

  // Writes the module; a signed image loses its certificate table with --strip-signature and
  // gets a warning without. Gives exit code 0.
  int Commit();

private:
  std::string image_;
  std::string target_;
  bool stripSignature_;
  std::unique_ptr<TPEResourceModule> module_;
};

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const std::string& key);
