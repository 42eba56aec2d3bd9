#pragma once

#include <cstdint>
#include <string>

#include "peimage/unitPEFile.h"

// Editing a module's resources so that what is written stays findable by the Windows resource
// loader, which binary-searches each directory: named keys first in ordinal UTF-16 order, then
// identifiers ascending; languages ascending.

// Negative when key a sorts before key b in a directory as the loader searches it; named keys are
// UTF-8 texts when `namesAsUtf8` (TPEModuleOptions::NamesAsUtf8), else ANSI.
int CompareDirectoryKeys(const std::string& a, const std::string& b, bool namesAsUtf8 = false);

// The position in Entries at which a new entry with these keys keeps every directory in the
// loader's order (when it was in that order before).
int32_t LoaderOrderPosition(const TPEResourceModule& module, const std::string& type, const std::string& name,
                            int32_t language);

// Replaces the bytes of the entry with exactly these keys, or inserts a new entry at its loader
// order position. Gives true when an entry was added.
bool SetResource(TPEResourceModule& module, const std::string& type, const std::string& name, int32_t language,
                 const uint8_t* bytes, uint32_t size);

// Removes and frees the entry with exactly these keys; false when there is none.
bool RemoveResource(TPEResourceModule& module, const std::string& type, const std::string& name, int32_t language);

// Gives the image a resource section when it has none: ".rsrc", initialised read-only data, as a
// new last section, with data directory 2 pointing at it. Raises EPEException when the image has
// fewer than three data directories or when the section table has no room for another record
// before the first section's raw data.
TImageSection& EnsureResourceSection(TPEResourceModule& module);

// True when the text holds a lower-case letter, which FindResource can never ask for; a UTF-8 text
// when `namesAsUtf8`, else ANSI.
bool HasLowerCase(const std::string& text, bool namesAsUtf8 = false);
