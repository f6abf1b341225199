#include "checksum_fold.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define CHECKSUM_FOLD_X86 1
#include <immintrin.h>
#endif

#ifdef CHECKSUM_FOLD_X86

namespace {

const uint32_t kPolynomial = 0x04C11DB7u;  // x^32 implied

// x^n mod P, the distance factors of the folds.
uint32_t PowerOfXModP(unsigned n)
{
  uint32_t v = 1;
  for (unsigned i = 0; i < n; ++i)
    v = (v & 0x80000000u) ? (v << 1) ^ kPolynomial : (v << 1);
  return v;
}

// The checksum is most-significant bit first: a 16-byte block is the 128-bit polynomial
// whose top coefficient is the first byte's top bit, i.e. the block read big-endian, so
// that integer bit n is the coefficient of x^n and the carry-less product needs no
// reflection. Plain integers here: vector types exist only inside the functions built
// for the instructions (32-bit builds have no SSE by default).
struct FoldConstants
{
  uint32_t x128, x192;  // one block ahead
  uint32_t x512, x576;  // four blocks ahead
};

const FoldConstants& Constants()
{
  static const FoldConstants constants = {PowerOfXModP(128), PowerOfXModP(192), PowerOfXModP(512),
                                          PowerOfXModP(576)};
  return constants;
}

// X (bits 127..0 = H:L) moved `k`'s distance ahead: H * k.high + L * k.low, at most 95 bits.
__attribute__((target("pclmul,ssse3"))) inline __m128i Advance(__m128i x, __m128i k)
{
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const unsigned char* p, __m128i reverse)
{
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

}  // namespace

bool ChecksumFoldAvailable()
{
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }();
  return available;
}

__attribute__((target("pclmul,ssse3"))) void ChecksumFold(uint32_t reg, const unsigned char* data, size_t size,
                                                           unsigned char residue[16])
{
  const FoldConstants& c = Constants();
  const __m128i by128 = _mm_set_epi32(0, static_cast<int>(c.x192), 0, static_cast<int>(c.x128));
  const __m128i by512 = _mm_set_epi32(0, static_cast<int>(c.x576), 0, static_cast<int>(c.x512));
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // The register enters as the first four bytes' worth of polynomial.
  __m128i x0 = _mm_xor_si128(LoadBlock(data, reverse), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
  __m128i x1 = LoadBlock(data + 16, reverse);
  __m128i x2 = LoadBlock(data + 32, reverse);
  __m128i x3 = LoadBlock(data + 48, reverse);
  size_t at = 64;
  // Four independent lanes hide the multiplier's latency.
  for (; size - at >= 64; at += 64)
  {
    x0 = _mm_xor_si128(Advance(x0, by512), LoadBlock(data + at, reverse));
    x1 = _mm_xor_si128(Advance(x1, by512), LoadBlock(data + at + 16, reverse));
    x2 = _mm_xor_si128(Advance(x2, by512), LoadBlock(data + at + 32, reverse));
    x3 = _mm_xor_si128(Advance(x3, by512), LoadBlock(data + at + 48, reverse));
  }
  __m128i x = _mm_xor_si128(Advance(x0, by128), x1);
  x = _mm_xor_si128(Advance(x, by128), x2);
  x = _mm_xor_si128(Advance(x, by128), x3);
  for (; at < size; at += 16)
    x = _mm_xor_si128(Advance(x, by128), LoadBlock(data + at, reverse));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(residue), _mm_shuffle_epi8(x, reverse));
}

#else

bool ChecksumFoldAvailable() { return false; }
void ChecksumFold(uint32_t, const unsigned char*, size_t, unsigned char*) {}

#endif
