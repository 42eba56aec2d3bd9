#include "platform/PECheckSum.h"

#include <windows.h>

#include <imagehlp.h>

#include <vector>

bool ComputeImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum) {
  // Wine's CheckSumMappedFile reads an odd image's last byte as a whole word, taking in the byte
  // after the image; a mapped file has a zero there, a heap block need not have one, nor a byte at all.
  std::vector<uint8_t> padded;
  if (length % 2 != 0) {
    padded.assign(image, image + length);
    padded.push_back(0);
    image = padded.data();
  }
  DWORD headerSum = 0, sum = 0;
  if (CheckSumMappedFile(const_cast<uint8_t*>(image), length, &headerSum, &sum) == nullptr) return false;
  checksum = sum;
  return true;
}
