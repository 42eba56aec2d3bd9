#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"
#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

// Icon groups of an image: each RT_GROUP_ICON names its pictures, which are RT_ICON entries.

constexpr const char* kIconTypeKey = "3";
constexpr const char* kIconGroupTypeKey = "14";

struct IconGroupKey {
  ResourceKey Name;
  int32_t Language = 0;
};

// Languages of the groups named `name`, lowest first.
std::vector<int32_t> IconGroupLanguages(const TPEResourceModule& module, const ResourceKey& name);

// The language of the group named `name` that the loader picks (LoaderChoice); none when the image
// has no such group.
std::optional<int32_t> IconGroupLanguage(const TPEResourceModule& module, const ResourceKey& name);

// The group Windows shows for the image: the first name in the loader's directory order, in the
// language the loader picks. None when the image has no icon group.
std::optional<IconGroupKey> FirstIconGroup(const TPEResourceModule& module);

// The group's pictures with the group's fields and each RT_ICON's bytes, as a .ico file holds
// them. Raises EPEException when there is no such group, the group is malformed or it names an
// icon the image lacks.
std::vector<IconPicture> IconGroupPictures(const TPEResourceModule& module, const IconGroupKey& group);

struct IconGroupReplacement {
  uint32_t RemovedIcons = 0;
  // Why the old group could not be read, when it could not; its icons then stay.
  std::string UnreadableOldGroup;
};

// Makes the group hold these pictures: each becomes an RT_ICON entry in the group's language
// with an identifier no icon or group of the image uses, and the group record names them. The
// old group's icons that no other group names are removed. The module needs a resource section.
IconGroupReplacement ReplaceIconGroup(TPEResourceModule& module, const IconGroupKey& group,
                                      const std::vector<IconPicture>& pictures);

// Removes the group and those of its icons that no other group names; gives how many icons went.
// Raises EPEException when the image has no such group.
uint32_t RemoveIconGroup(TPEResourceModule& module, const IconGroupKey& group);

// The first group (in the module's order) whose pictures include this RT_ICON entry, as the loader
// finds a group's icons; none when no group names it.
std::optional<IconGroupKey> GroupNamingIcon(const TPEResourceModule& module, const TResourceDetails& icon);
