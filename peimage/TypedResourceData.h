#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/ResourceKey.h"

// The bytes a resource of a standard type is stored as, so that the Windows API can use it: a
// BITMAP from a .bmp file loses its BITMAPFILEHEADER, and a VERSION, MANIFEST, STRING, ANICURSOR or
// ANIICON entry must parse. Icons and cursors come as groups of pictures, which .ico and .cur files are not.
//
// Gives the bytes to store for `type` (the identifier 2 for BITMAP); raises EPEException
// naming `fileName` and the fault when they cannot serve as that type. Other types pass as given.
std::vector<uint8_t> TypedResourceBytes(const ResourceKey& type, std::vector<uint8_t> bytes,
                                        const std::string& fileName);

// True when TypedResourceBytes would store the bytes as given, having checked them; false when it
// changes them (a BITMAP). Raises as TypedResourceBytes does.
bool TypedResourceKeepsBytes(const ResourceKey& type, const uint8_t* bytes, size_t size, const std::string& fileName);

// The .bmp file of a stored BITMAP: its BITMAPFILEHEADER restored before the DIB, the pixels where
// LoadBitmap finds them. Raises EPEException naming `what` when the DIB is not one Windows reads.
std::vector<uint8_t> BitmapFileBytes(const uint8_t* dib, uint64_t size, const std::string& what);
