#pragma once

#include <cstdint>

// The PE/COFF image checksum over a complete image in memory, the CheckSum field counted as zero.
// Gives false, leaving `checksum` alone, when the bytes hold no PE image.
//
// ComputeImageChecksum is supplied by whichever checksum library an executable links:
// platform_checksum (the portable routine) or, in the Win32 build, platform_checksum_imagehlp
// (imagehlp's CheckSumMappedFile). The image library itself links neither, so that an executable
// that never writes images need not import imagehlp.dll.
bool ComputeImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum);

// The portable routine, always available beside either library.
bool PortableImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum);
