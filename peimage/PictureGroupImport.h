#pragma once

#include <vector>

#include "peimage/ImportedEntry.h"
#include "peimage/unitPEFile.h"

// Icon and cursor groups of a .res file imported whole: each keeps its own pictures beside the
// image's groups.

// Renumbers the pictures that the entries' groups name where the module already has a picture
// (in any language) or a remaining group names one with that identifier: they take the lowest
// free identifiers, and the groups naming them are rewritten to match. A picture that no group
// of the entries names keeps its keys. Gives the module's pictures that leave with the groups
// the entries replace: those no other group shows and no imported group names. The module is not
// changed; raises EPEException naming the entry when a group of the entries is malformed.
std::vector<const TResourceDetails*> KeepPictureGroupsWhole(const TPEResourceModule& module,
                                                            std::vector<ImportedEntry>& entries);
