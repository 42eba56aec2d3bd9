#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"

// An RT_GROUP_ICON record: GRPICONDIR, then one GRPICONDIRENTRY per picture naming its RT_ICON. An
// RT_GROUP_CURSOR record is laid out alike, with kCursorType in its header; its entries' first
// eight bytes are a cursor's width, height, planes and bit count, and the last two name its RT_CURSOR.

// Raises EPEException naming `what` when the record is not exactly a group of `recordType`
// (kIconType or kCursorType).
std::vector<IconGroupEntry> ReadIconGroup(const uint8_t* bytes, uint64_t size, const std::string& what,
                                          uint16_t recordType = kIconType);

std::vector<uint8_t> WriteIconGroup(const std::vector<IconGroupEntry>& entries, uint16_t recordType = kIconType);
