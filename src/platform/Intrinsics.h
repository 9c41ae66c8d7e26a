// The two processor operations the key set wants that ISO C++ cannot spell: the full 128-bit
// product of two 64-bit numbers and a prefetch hint. Each compiler's own form where it has one,
// plain C++ otherwise (VELTRANA_ISO_CXX_ONLY asks for plain C++ everywhere: the test script builds
// so with -pedantic-errors to keep that path compiling).
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(VELTRANA_ISO_CXX_ONLY)
#include <intrin.h>
#endif

namespace platform {

struct Product128 {
  std::uint64_t low;
  std::uint64_t high;
};

// a * b from 32-bit halves: what every other form must give.
constexpr Product128 MultiplyWidePortable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highHigh = aHigh * bHigh;
  // The middle column with the carry out of the low one; cannot overflow 64 bits.
  const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + lowHigh;
  return {(middle << 32) | (lowLow & 0xFFFFFFFFu), highHigh + (highLow >> 32) + (middle >> 32)};
}

inline Product128 MultiplyWide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(VELTRANA_ISO_CXX_ONLY)
  __extension__ typedef unsigned __int128 Uint128;
  const Uint128 product = static_cast<Uint128>(a) * b;
  return {static_cast<std::uint64_t>(product), static_cast<std::uint64_t>(product >> 64)};
#elif defined(_MSC_VER) && defined(_M_X64) && !defined(VELTRANA_ISO_CXX_ONLY)
  Product128 p;
  p.low = _umul128(a, b, &p.high);
  return p;
#elif defined(_MSC_VER) && defined(_M_ARM64) && !defined(VELTRANA_ISO_CXX_ONLY)
  return {a * b, __umulh(a, b)};
#else
  return MultiplyWidePortable(a, b);
#endif
}

// Asks for the memory at p to be brought near the processor; only a hint, so a no-op is correct.
inline void Prefetch(const void* p) {
#if (defined(__GNUC__) || defined(__clang__)) && !defined(VELTRANA_ISO_CXX_ONLY)
  __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86)) && !defined(VELTRANA_ISO_CXX_ONLY)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

}  // namespace platform
