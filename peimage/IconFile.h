#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/IconRecords.h"

// An icon as a file holds it: a .ico file (ICONDIR, ICONDIRENTRY records, every picture, BMP or
// PNG encoded) or a PNG file, which is one picture.

// The pictures in the file's order. Width and height come from each picture's own header, the
// other fields from the .ico's entry (a PNG file: no colour table, one plane, 32 bits). Raises
// EPEException naming `fileName` and what is wrong.
std::vector<IconPicture> ReadIconFile(const uint8_t* bytes, uint64_t size, const std::string& fileName);

// The pictures of a .ico or .cur file (a cursor's Planes and BitCount fields hold its hotspot).
std::vector<IconPicture> ReadIconOrCursorFile(const uint8_t* bytes, uint64_t size, const std::string& fileName);

// The pictures of a .cur file, each with its hotspot in Planes (x) and BitCount (y). Refuses an
// .ico or PNG file and a hotspot outside its picture, naming `fileName` and the fault.
std::vector<IconPicture> ReadCursorFile(const uint8_t* bytes, uint64_t size, const std::string& fileName);

// A .ico file (or with kCursorType a .cur file) with these pictures, in this order, each right
// after the directory or the one before.
std::vector<uint8_t> WriteIconFile(const std::vector<IconPicture>& pictures, uint16_t recordType = kIconType);
