/*
 * Compares this project's Crc32 with zlib's crc32 on the same pseudo-random bytes, for short sizes
 * and for a 4096-byte run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "tools/peres/Crc32.h"

namespace {

// Every length around the 16- and 64-byte folding steps, at every alignment, against zlib.
TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  // The 16 spare bytes leave room for the largest run: offset 15 plus 4096 ends at 4111 of 4112.
  std::vector<uint8_t> bytes(4096 + 16);
  uint32_t state = 12345;
  for (auto& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t size = 0; size <= 300; ++size) {
      const uint8_t* at = bytes.data() + offset;
      ASSERT_EQ(Crc32(at, size), crc32(0, at, static_cast<uInt>(size))) << "offset " << offset << " size " << size;
    }
    const uint8_t* at = bytes.data() + offset;
    ASSERT_EQ(Crc32(at, 4096), crc32(0, at, 4096));
  }
}

}  // namespace
