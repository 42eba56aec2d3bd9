#pragma once

#include <optional>
#include <string>

#include "peimage/IconGroupEdit.h"

// The icon group a command means: the group named (--group; a name matched as the loader matches
// it), else the first group in the loader's order; in the language the loader picks unless one is
// given.

// For set-icon and set-cursor: a group that does not exist yet is 1 when the image has none, language 1033.
IconGroupKey IconGroupToSet(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                            std::optional<int32_t> language, const PictureGroupKind& kind = kIconGroups);

// For reading: raises Exception naming the image when there is no such group.
IconGroupKey IconGroupToRead(const TPEResourceModule& module, const std::optional<ResourceKey>& name,
                             std::optional<int32_t> language, const std::string& imagePath,
                             const PictureGroupKind& kind = kIconGroups);
