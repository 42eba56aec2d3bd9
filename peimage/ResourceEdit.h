#pragma once

#include <cstdint>
#include <string>

#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

// Editing a module's resources so that what is written stays findable by the Windows resource
// loader, which binary-searches each directory: named keys first in ordinal UTF-16 order, then
// identifiers ascending; languages ascending.

// Negative when key a sorts before key b in a directory as the loader searches it; named keys are
// UTF-8 texts when `namesAsUtf8` (TPEModuleOptions::NamesAsUtf8), else ANSI.
int CompareDirectoryKeys(const ResourceKey& a, const ResourceKey& b, bool namesAsUtf8 = false);

// The stored keys that answer a type and name as the loader matches them: an identifier as it
// is; a name exactly when an entry has it so, else one stored in another case. Keys that no
// entry answers come back as given.
struct StoredKeys {
  ResourceKey Type, Name;
};
StoredKeys ResolveKeys(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name);

// The entry with the stored keys that answer these (ResolveKeys) in this language, else in
// language 0; null when there is none.
TResourceDetails* FindResourceEntry(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name,
                                    int32_t language);

// The position in Entries at which a new entry with these keys keeps every directory in the
// loader's order (when it was in that order before).
int32_t LoaderOrderPosition(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name,
                            int32_t language);

// How many languages the entry's type and name has in the module.
size_t LanguageCount(const TPEResourceModule& module, const TResourceDetails& entry);

// Raises EPEException when a new resource with these keys would get identifier 0, which the
// Windows API cannot ask for; an existing one may be replaced.
void CheckNewKeys(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language);

// Replaces the bytes of the entry with exactly these keys, or inserts a new entry at its loader
// order position. Gives true when an entry was added.
bool SetResource(TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language,
                 const uint8_t* bytes, uint32_t size);

// Removes and frees the entry with exactly these keys; false when there is none.
bool RemoveResource(TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language);

// Gives the image a resource section when it has none: ".rsrc", initialised read-only data, as a
// new last section, with data directory 2 pointing at it. Raises EPEException when the image has
// fewer than three data directories or when the section table has no room for another record
// before the first section's raw data.
TImageSection& EnsureResourceSection(TPEResourceModule& module);

// True when the text holds a lower-case letter, which FindResource can never ask for; a UTF-8 text
// when `namesAsUtf8`, else ANSI.
bool HasLowerCase(const std::string& text, bool namesAsUtf8 = false);
