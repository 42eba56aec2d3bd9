#include "platform/PECheckSum.h"

#include "platform/ChecksumWords.h"
#include "platform/LittleEndian.h"

// The checksum is the one's-complement style sum of the image's 16-bit words, folded to 16 bits, plus
// the image length. Two 16-bit words side by side are one 32-bit word modulo 0xFFFF, so the sum runs
// over 32-bit words into 64 bits and folds once at the end; a zero sum stays zero either way.
bool PortableImageChecksum(const uint8_t* image, uint32_t length, uint32_t& checksum) {
  if (image == nullptr || length < 64 || image[0] != 'M' || image[1] != 'Z') return false;
  uint64_t peOffset = LoadU32(image + 60);
  uint64_t fieldOffset = peOffset + 4 + 20 + 64;
  if (fieldOffset + 4 > length || LoadU32(image + peOffset) != 0x4550) return false;

  ImageChecksumSum words;
  words.Add(image, length);
  uint64_t sum = words.Sum();
  const uint8_t* field = image + fieldOffset;
  sum -= uint32_t(LoadU16(field)) + LoadU16(field + 2);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  checksum = static_cast<uint32_t>(sum) + length;
  return true;
}

void ImageChecksumSum::Add(const uint8_t* bytes, uint64_t count) {
  for (; count > 0 && length_ % 4 != 0; ++bytes, --count, ++length_) {
    partial_ |= uint32_t(*bytes) << (8 * (length_ % 4));
    if (length_ % 4 == 3) {
      sum_ += partial_;
      partial_ = 0;
    }
  }
  const uint64_t whole = count & ~uint64_t(3);
  sum_ += SumWords(bytes, whole);
  bytes += whole;
  count -= whole;
  length_ += whole;
  for (; count > 0; ++bytes, --count, ++length_) {
    partial_ |= uint32_t(*bytes) << (8 * (length_ % 4));
    if (length_ % 4 == 3) {
      sum_ += partial_;
      partial_ = 0;
    }
  }
}

void ImageChecksumSum::AddZeros(uint64_t count) {
  uint64_t end = length_ + count;
  if (length_ % 4 != 0 && count >= 4 - length_ % 4) {
    sum_ += partial_;
    partial_ = 0;
  }
  length_ = end;
}

uint32_t ImageChecksumSum::Finish() const {
  uint64_t sum = Sum();
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum) + static_cast<uint32_t>(length_);
}
