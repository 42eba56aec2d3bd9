#include "platform/PECheckSum.h"

#include <windows.h>

#include <imagehlp.h>

bool ComputeImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum) {
  DWORD headerSum = 0, sum = 0;
  if (CheckSumMappedFile(const_cast<uint8_t*>(image), length, &headerSum, &sum) == nullptr) return false;
  checksum = sum;
  return true;
}
