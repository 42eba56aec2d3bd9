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

// The same checksum summed over an image as it is written, in pieces of any length, with its
// CheckSum field written as zero: Finish gives what PortableImageChecksum gives for the whole.
class ImageChecksumSum {
public:
  void Add(const uint8_t* bytes, uint64_t count);
  void AddZeros(uint64_t count);
  uint64_t Length() const { return length_; }
  // The 32-bit words added so far, an incomplete last word padded with zeros; not yet folded.
  uint64_t Sum() const { return sum_ + partial_; }
  uint32_t Finish() const;

private:
  uint64_t sum_ = 0;     // of the 32-bit little-endian words at offsets that are multiples of 4
  uint64_t length_ = 0;
  uint32_t partial_ = 0;  // the bytes of the word not yet complete, in place
};
