#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"

// An RT_GROUP_ICON record: GRPICONDIR, then one GRPICONDIRENTRY per picture naming its RT_ICON.

// Raises EPEException naming `what` when the record is not exactly a group of icons. An
// RT_GROUP_CURSOR record (`type` kCursorType) has the same layout, naming RT_CURSOR pictures.
std::vector<IconGroupEntry> ReadIconGroup(const uint8_t* bytes, uint64_t size, const std::string& what,
                                          uint16_t type = kIconType);

std::vector<uint8_t> WriteIconGroup(const std::vector<IconGroupEntry>& entries);
