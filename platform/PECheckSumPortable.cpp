/*
 * Answers ComputeImageChecksum with the portable routine, passing its result on unchanged.
 */
#include "platform/PECheckSum.h"

bool ComputeImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum) {
  return PortableImageChecksum(image, length, checksum);
}
