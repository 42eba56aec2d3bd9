/*
 * Sums a buffer's 32-bit words into 64 bits with the widest vector code the processor offers.
 * SumWords picks a summer on its first call and keeps it, while CanSumWith and SumWordsWith let a
 * caller choose one. Each vector summer takes whole blocks and passes the rest to the next
 * narrower one, down to SumPortable, which pads the tail.
 */
#include "platform/ChecksumWords.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Guards all code that needs x86 intrinsics or CPUID; elsewhere only SumPortable is built.
#define TRAMEVO_X86_SUMMERS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

uint64_t SumPortable(const uint8_t* bytes, uint64_t count) {
  uint64_t sum = 0;
  for (; count >= 8; bytes += 8, count -= 8) {
    uint64_t pair;
    // memcpy allows a buffer of any alignment.
    std::memcpy(&pair, bytes, 8);
    sum += (pair & 0xFFFFFFFFu) + (pair >> 32);
  }
  // Zero to seven bytes remain. The bytes 01 00 00 00 02 give low = 1 and high = 2, so they add 3.
  uint8_t tail[8] = {};
  std::memcpy(tail, bytes, count);
  uint32_t low, high;
  std::memcpy(&low, tail, 4);
  std::memcpy(&high, tail + 4, 4);
  return sum + low + high;
}

#ifdef TRAMEVO_X86_SUMMERS

// Each 32-bit word widened to a 64-bit lane by interleaving with zeros; four accumulators keep the
// adds independent.
__attribute__((target("sse2"))) uint64_t SumSse2(const uint8_t* bytes, uint64_t count) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, b = zero, c = zero, d = zero;
  for (; count >= 32; bytes += 32, count -= 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    a = _mm_add_epi64(a, _mm_unpacklo_epi32(x, zero));
    b = _mm_add_epi64(b, _mm_unpackhi_epi32(x, zero));
    c = _mm_add_epi64(c, _mm_unpacklo_epi32(y, zero));
    d = _mm_add_epi64(d, _mm_unpackhi_epi32(y, zero));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d)));
  // Blocks of 32 bytes end on a word boundary, so the remainder, under 32 bytes, still splits into
  // the same words.
  return lanes[0] + lanes[1] + SumPortable(bytes, count);
}

__attribute__((target("avx2"))) uint64_t SumAvx2(const uint8_t* bytes, uint64_t count) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i a = zero, b = zero, c = zero, d = zero;
  for (; count >= 64; bytes += 64, count -= 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    // The unpacks work within each 128-bit half: this one widens words 0, 1, 4 and 5, the next 2,
    // 3, 6 and 7. The order does not matter to a sum.
    a = _mm256_add_epi64(a, _mm256_unpacklo_epi32(x, zero));
    b = _mm256_add_epi64(b, _mm256_unpackhi_epi32(x, zero));
    c = _mm256_add_epi64(c, _mm256_unpacklo_epi32(y, zero));
    d = _mm256_add_epi64(d, _mm256_unpackhi_epi32(y, zero));
  }
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes),
                      _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
  // Of 100 bytes, 64 are summed here, 32 in SumSse2 and 4 in SumPortable.
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumSse2(bytes, count);
}

#endif

using Summer = uint64_t (*)(const uint8_t*, uint64_t);

#ifdef TRAMEVO_X86_SUMMERS
// What the processor and the system offer, asked of CPUID once, on first use: __builtin_cpu_supports
// would link libgcc's full feature probe, which runs at every start of the program.
struct Processor {
  // Both start false, so a CPUID leaf that cannot be read counts as no support.
  bool sse2 = false, avx2 = false;
};

const Processor& ThisProcessor() {
  static const Processor processor = [] {
    Processor p;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return p;
    p.sse2 = edx & bit_SSE2;
    // AVX2 needs the system to save the YMM registers too (XCR0 bits 1 and 2).
    const bool ymmSaved = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && [] {
      unsigned low, high;
      // xgetbv is an invalid instruction unless OSXSAVE is set, so the test of that bit must stay
      // ahead of this call.
      __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      return (low & 6) == 6;
    }();
    // This query overwrites ecx, so ymmSaved has to be worked out from leaf 1 before it.
    p.avx2 = ymmSaved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2);
    return p;
  }();
  return processor;
}
#endif

Summer Fastest() {
#ifdef TRAMEVO_X86_SUMMERS
  if (ThisProcessor().avx2) return SumAvx2;
  if (ThisProcessor().sse2) return SumSse2;
#endif
  return SumPortable;
}

}  // namespace

uint64_t SumWords(const uint8_t* bytes, uint64_t count) {
  static const Summer summer = Fastest();
  return summer(bytes, count);
}

bool CanSumWith(WordSummer summer) {
#ifdef TRAMEVO_X86_SUMMERS
  if (summer == WordSummer::Sse2) return ThisProcessor().sse2;
  if (summer == WordSummer::Avx2) return ThisProcessor().avx2;
#endif
  return summer == WordSummer::Portable;
}

uint64_t SumWordsWith(WordSummer summer, const uint8_t* bytes, uint64_t count) {
#ifdef TRAMEVO_X86_SUMMERS
  // No check is made here: a summer the processor lacks would stop on an illegal instruction.
  if (summer == WordSummer::Sse2) return SumSse2(bytes, count);
  if (summer == WordSummer::Avx2) return SumAvx2(bytes, count);
#endif
  return SumPortable(bytes, count);
}
