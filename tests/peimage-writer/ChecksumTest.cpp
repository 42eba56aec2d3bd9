#include <gtest/gtest.h>

#include <random>

#include "platform/ChecksumWords.h"
#include "platform/PECheckSum.h"
#include "tests/support/PeBuilder.h"

namespace {

using pe_test::Bytes;

// The rule as written: 16-bit words added with the carry folded back at every step, the CheckSum
// field left out, an odd last byte taken as a word of its own, then the length added.
uint32_t ReferenceChecksum(const Bytes& image, uint32_t fieldOffset) {
  uint32_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == fieldOffset || i == fieldOffset + 2) continue;
    uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(image.size());
}

TEST(ImageChecksum, PortableRoutineFollowsTheRule) {
  for (size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE(extra);
    Bytes image = pe_test::PeBuilder().Section(".text", pe_test::PatternBytes(0x321 + extra), SectionFlag::Execute).Build();
    image.resize(image.size() - 0x200 + 0x321 + extra);  // an odd tail too
    uint32_t field = pe_test::GetU32(image, 60) + 24 + 64;
    pe_test::PutU32(image, field, 0xDEADBEEF);  // the stored value takes no part
    uint32_t checksum = 0;
    ASSERT_TRUE(PortableImageChecksum(image.data(), static_cast<uint32_t>(image.size()), checksum));
    EXPECT_EQ(checksum, ReferenceChecksum(image, field));
  }
}

TEST(ImageChecksum, AllOnesWordsFoldAsTheRuleFolds) {
  Bytes image = pe_test::PeBuilder().Section(".data", Bytes(0x400, 0xFF)).Build();
  uint32_t field = pe_test::GetU32(image, 60) + 24 + 64;
  uint32_t checksum = 0;
  ASSERT_TRUE(PortableImageChecksum(image.data(), static_cast<uint32_t>(image.size()), checksum));
  EXPECT_EQ(checksum, ReferenceChecksum(image, field));
}

TEST(ImageChecksum, BytesWithoutAnImageGiveNoChecksum) {
  Bytes image = pe_test::PeBuilder().Section(".data", Bytes(0x10, 1)).Build();
  uint32_t checksum = 7;
  Bytes notMz = image;
  notMz[0] = 'X';
  EXPECT_FALSE(PortableImageChecksum(notMz.data(), static_cast<uint32_t>(notMz.size()), checksum));
  Bytes farHeader = image;
  pe_test::PutU32(farHeader, 60, 0xFFFFFFF0);
  EXPECT_FALSE(PortableImageChecksum(farHeader.data(), static_cast<uint32_t>(farHeader.size()), checksum));
  EXPECT_FALSE(PortableImageChecksum(image.data(), 63, checksum));
  EXPECT_EQ(checksum, 7u);
}

// Every length up to 4096 at every offset from a 64-byte boundary: the vector loops, their
// remainders and the tails all meet every case of where a word and a load start.
TEST(ImageChecksum, EverySummerGivesThePortableSum) {
  std::mt19937 random(28);
  alignas(64) static uint8_t buffer[64 + 4096];
  for (auto& byte : buffer) byte = static_cast<uint8_t>(random());
  for (WordSummer summer : {WordSummer::Sse2, WordSummer::Avx2}) {
    if (!CanSumWith(summer)) continue;
    for (uint64_t length = 0; length <= 4096; ++length)
      for (uint64_t offset = 0; offset < 64; ++offset)
        ASSERT_EQ(SumWordsWith(summer, buffer + offset, length),
                  SumWordsWith(WordSummer::Portable, buffer + offset, length))
            << "summer " << static_cast<int>(summer) << ", length " << length << ", offset " << offset;
  }
}

// A sum whose words carry past 32 bits, as every large image's do.
TEST(ImageChecksum, SummersKeepTheCarry) {
  std::vector<uint8_t> ones(1 << 20, 0xFF);
  for (WordSummer summer : {WordSummer::Portable, WordSummer::Sse2, WordSummer::Avx2})
    if (CanSumWith(summer)) {
      EXPECT_EQ(SumWordsWith(summer, ones.data(), ones.size()), 0xFFFFFFFFull * (1 << 18));
    }
}

}  // namespace
