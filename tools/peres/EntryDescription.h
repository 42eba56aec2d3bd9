#pragma once

#include <string>

class TResourceDetails;

// What `list -l` says an entry is, read from its bytes: an icon's or cursor's size and depth
// ("32x32 8-bit", "256x256 PNG"), a bitmap's, a group's picture count, a version's FileVersion,
// a string block's ID range, a manifest's execution level. Empty for other types; "unreadable: ..."
// when the bytes do not hold what the type says.
std::string EntryDescription(const TResourceDetails& entry);
