#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"

// Reads an image file with everything peres accepts (PE32 and PE32+, names as UTF-8); raises
// the reader's exceptions, their messages naming the file. An image read `forEdit` keeps the
// file's bytes, which the edit writer copies.
std::unique_ptr<TPEResourceModule> ReadImage(const std::string& path, bool forEdit = false);

// As ReadImage for an edit, keeping resource data that no section maps whole as entries without
// bytes (TPEModuleOptions::KeepUnreachableData), as `check` reports them.
std::unique_ptr<TPEResourceModule> ReadImageToCheck(const std::string& path);
// An image held in memory (one made, or one written), read as ReadImage reads a file for an edit;
// `name` names it in a message.
std::unique_ptr<TPEResourceModule> ReadImageBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                  const std::string& name);
