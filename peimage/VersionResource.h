#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peimage/VersionInfo.h"
#include "peimage/unitPEFile.h"

// A module's version resource, edited through VersionInfo.

// The RT_VERSION entry GetFileVersionInfo reads (name 1, else the first name; LoaderChoice), or
// that name's entry of the language given; null when there is none.
TResourceDetails* FindVersionResource(const TPEResourceModule& module, std::optional<int32_t> language);

struct VersionChanges {
  std::optional<VersionNumber> FileVersion, ProductVersion;
  std::vector<std::pair<std::u16string, std::u16string>> Strings;  // key, value; a later one wins
  std::vector<std::u16string> RemovedStrings;  // keys taken out of the same table, after Strings
  std::optional<int32_t> Language;
};

// Applies the changes to the version resource FindVersionResource gives (of the language given,
// else the one the loader reads), or to a new one when the image has none (name 1, the language
// given or 1033, code page 1200), keeping every string, translation and block not named. A file or
// product version sets the fixed information and the FileVersion or ProductVersion string of
// every table; named strings go to the table of the language given (added, with its Translation
// pair, when the resource has none), else the first table. Raises EPEException, changing nothing, when the existing resource is malformed.
void EditVersionResource(TPEResourceModule& module, const VersionChanges& changes);
