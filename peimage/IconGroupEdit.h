#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"
#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"

// Icon groups of an image: each RT_GROUP_ICON names its pictures, which are RT_ICON entries.

constexpr const char* kIconTypeKey = "3";
constexpr const char* kIconGroupTypeKey = "14";

// Cursors are kept as icons are: a group type whose records name pictures of a picture type.
struct PictureGroupKind {
  const char* PictureType;  // RT_ICON, RT_CURSOR
  const char* GroupType;    // RT_GROUP_ICON, RT_GROUP_CURSOR
  uint16_t RecordType;      // the group record's header type
  const char* Noun;
  const char* PictureTypeName;
};
inline constexpr PictureGroupKind kIconGroups{kIconTypeKey, kIconGroupTypeKey, kIconType, "icon", "RT_ICON"};
inline constexpr PictureGroupKind kCursorGroups{"1", "12", kCursorType, "cursor", "RT_CURSOR"};
inline constexpr const PictureGroupKind* kPictureGroupKinds[] = {&kIconGroups, &kCursorGroups};

// The kind whose group type, or picture type, the entry has; null for any other type.
const PictureGroupKind* KindOfGroup(const TResourceDetails& entry);
const PictureGroupKind* KindOfPicture(const TResourceDetails& entry);

struct IconGroupKey {
  ResourceKey Name;
  int32_t Language = 0;
};

// Languages of the groups named `name`, lowest first.
std::vector<int32_t> IconGroupLanguages(const TPEResourceModule& module, const ResourceKey& name,
                                        const PictureGroupKind& kind = kIconGroups);

// The language of the group named `name` that the loader picks (LoaderChoice); none when the image
// has no such group.
std::optional<int32_t> IconGroupLanguage(const TPEResourceModule& module, const ResourceKey& name,
                                         const PictureGroupKind& kind = kIconGroups);

// The group Windows shows for the image: the first name in the loader's directory order, in the
// language the loader picks. None when the image has no icon group.
std::optional<IconGroupKey> FirstIconGroup(const TPEResourceModule& module, const PictureGroupKind& kind = kIconGroups);

// The group's pictures with the group's fields and each RT_ICON's bytes, as a .ico file holds
// them (a cursor group's: as the group and its RT_CURSOR entries hold them). Raises EPEException
// when there is no such group, the group is malformed or it names a picture the image lacks.
std::vector<IconPicture> IconGroupPictures(const TPEResourceModule& module, const IconGroupKey& group,
                                           const PictureGroupKind& kind = kIconGroups);

struct IconGroupReplacement {
  uint32_t RemovedIcons = 0;
  // Why the old group could not be read, when it could not; its icons then stay.
  std::string UnreadableOldGroup;
};

// Makes the group hold these pictures (their fields as the group's entries give them, their bytes
// as the picture entries): each becomes an RT_ICON (RT_CURSOR) entry in the group's language with
// an identifier no picture or group of the kind uses, and the group record names them. The old
// group's pictures that no other group names are removed. The module needs a resource section.
IconGroupReplacement ReplaceIconGroup(TPEResourceModule& module, const IconGroupKey& group,
                                      const std::vector<IconPicture>& pictures,
                                      const PictureGroupKind& kind = kIconGroups);

// Removes the group and those of its pictures that no other group names; gives how many pictures
// went. Raises EPEException when the image has no such group.
uint32_t RemoveIconGroup(TPEResourceModule& module, const IconGroupKey& group,
                         const PictureGroupKind& kind = kIconGroups);

// The first group (in the module's order) whose pictures include this picture entry, as the
// loader finds a group's pictures; none when no group names it.
std::optional<IconGroupKey> GroupNamingIcon(const TPEResourceModule& module, const TResourceDetails& picture,
                                            const PictureGroupKind& kind = kIconGroups);

struct PicturesOfGroups {
  // The pictures the groups find that no other group of the kind finds.
  std::set<const TResourceDetails*> Unshared;
  // The identifiers that the other groups name.
  std::set<uint32_t> IdsOfOthers;
};

// What leaves with these group entries: the pictures they alone show. A malformed group shows none.
PicturesOfGroups PicturesOnlyShownBy(const TPEResourceModule& module, const PictureGroupKind& kind,
                                     const std::set<const TResourceDetails*>& groups);

// `count` identifiers for new pictures: the lowest from 1 up that `taken` lacks. Raises
// EPEException when they run past 65535.
std::vector<uint16_t> FreePictureIds(const std::set<uint32_t>& taken, size_t count, const PictureGroupKind& kind);
