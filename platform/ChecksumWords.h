#pragma once

#include <cstdint>

// The sum, into 64 bits, of the little-endian 32-bit words of `count` bytes, a last incomplete word
// padded with zeros: the bulk of the PE checksum. No carry is lost below 2^32 words, so every summer
// gives the same sum.
enum class WordSummer { Portable, Sse2, Avx2 };

// The fastest summer this processor runs, chosen once.
uint64_t SumWords(const uint8_t* bytes, uint64_t count);

// Each summer by name, so that they can be compared: SumWordsWith only with one CanSumWith allows.
bool CanSumWith(WordSummer summer);
uint64_t SumWordsWith(WordSummer summer, const uint8_t* bytes, uint64_t count);
