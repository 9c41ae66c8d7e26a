// The text reader's steps over many units at once: a line's leading separators counted, bytes
// checked for ASCII, UTF-16 units narrowed to bytes. SSE2, which every x86-64 processor has, takes
// sixteen bytes a step; each step also has a plain C++ form (the ...Plain functions, always
// compiled, and the only form elsewhere and under VELTRANA_ISO_CXX_ONLY) that gives the same answer.
// All inline: the reader calls them once or more per line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELTRANA_ISO_CXX_ONLY)
#include <emmintrin.h>
#define VELTRANA_TEXT_STEPS_SSE2 1
#endif

// Each step is called once or more per line, and was written into the reader's loops: kept there
// where the compiler lets us ask (its heuristics leave a template shared between files out of line).
#if (defined(__GNUC__) || defined(__clang__)) && !defined(VELTRANA_ISO_CXX_ONLY)
#define VELTRANA_TEXT_STEP [[gnu::always_inline]] inline
#elif defined(_MSC_VER) && !defined(VELTRANA_ISO_CXX_ONLY)
#define VELTRANA_TEXT_STEP __forceinline
#else
#define VELTRANA_TEXT_STEP inline
#endif

namespace platform {

// How a text's units are stored: one byte each, or UTF-16 in either byte order.
enum class TextUnits { Byte, Utf16Le, Utf16Be };

// The unit at place i.
template <TextUnits kUnits>
constexpr unsigned TextUnitAt(const unsigned char* p, std::size_t i) {
  if constexpr (kUnits == TextUnits::Byte)
    return p[i];
  else if constexpr (kUnits == TextUnits::Utf16Le)
    return p[2 * i] | (p[2 * i + 1] << 8);
  else
    return (p[2 * i] << 8) | p[2 * i + 1];
}

// What stands before a line's first word: spaces, tabs, '<' and '>'.
constexpr bool IsLeadingSeparator(unsigned unit) { return unit == ' ' || unit == '\t' || unit == '<' || unit == '>'; }

// Eight stored bytes as the host reads them into one word.
inline std::uint64_t TextWord(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The bytes of four UTF-16 units as stored, each unit's low byte low and high byte high, as the host
// reads those eight bytes into one word.
constexpr std::uint64_t FourUtf16Units(bool bigEndian, unsigned char low, unsigned char high) {
  unsigned char bytes[8] = {};
  for (int i = 0; i < 8; i += 2) {
    bytes[i + (bigEndian ? 1 : 0)] = low;
    bytes[i + (bigEndian ? 0 : 1)] = high;
  }
  return std::bit_cast<std::uint64_t>(bytes);
}

// Four spaces as stored in UTF-16 of either byte order: indentation compared a word at a time.
constexpr std::uint64_t FourUtf16Spaces(bool bigEndian) { return FourUtf16Units(bigEndian, 0x20, 0); }

// How many of the units from unit i on (units of them) are leading separators.
template <TextUnits kUnits>
VELTRANA_TEXT_STEP std::size_t LeadingSeparatorsPlain(const unsigned char* p, std::size_t i, std::size_t units) {
  const std::size_t from = i;
  if constexpr (kUnits != TextUnits::Byte) {
    // Indentation is mostly spaces: four a step.
    constexpr std::uint64_t fourSpaces = FourUtf16Spaces(kUnits == TextUnits::Utf16Be);
    while (i + 4 <= units && TextWord(p + 2 * i) == fourSpaces) i += 4;
  }
  while (i < units && IsLeadingSeparator(TextUnitAt<kUnits>(p, i))) ++i;
  return i - from;
}

template <TextUnits kUnits>
VELTRANA_TEXT_STEP std::size_t LeadingSeparators(const unsigned char* p, std::size_t i, std::size_t units) {
#ifdef VELTRANA_TEXT_STEPS_SSE2
  constexpr bool kBytes = kUnits == TextUnits::Byte;
  constexpr std::size_t kUnitsPerStep = kBytes ? 16 : 8;
  const auto same = [](__m128i x, char c) {
    if constexpr (kBytes)
      return _mm_cmpeq_epi8(x, _mm_set1_epi8(c));
    else
      return _mm_cmpeq_epi16(x, _mm_set1_epi16(c));
  };
  std::size_t counted = 0;
  for (; i + counted + kUnitsPerStep <= units; counted += kUnitsPerStep) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (kBytes ? 1 : 2) * (i + counted)));
    if constexpr (kUnits == TextUnits::Utf16Be) x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    const __m128i separator =
        _mm_or_si128(_mm_or_si128(same(x, ' '), same(x, '\t')), _mm_or_si128(same(x, '<'), same(x, '>')));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(separator)) & 0xFFFFu;
    if (other != 0) return counted + static_cast<std::size_t>(std::countr_zero(other)) / (kBytes ? 1 : 2);
  }
  // Fewer than a step's units are left.
  return counted + LeadingSeparatorsPlain<kUnits>(p, i + counted, units);
#else
  return LeadingSeparatorsPlain<kUnits>(p, i, units);
#endif
}

// Other than zero unless every one of the n bytes is ASCII other than zero: for a byte b,
// b | (b - 1) has bit 0x80 set exactly for zero and for 0x80 and above.
VELTRANA_TEXT_STEP unsigned NotAsciiBytesPlain(const unsigned char* p, std::size_t n) {
  unsigned other = 0;
  for (std::size_t i = 0; i < n; ++i) other |= (p[i] | (p[i] - 1u)) & 0x80u;
  return other;
}

VELTRANA_TEXT_STEP unsigned NotAsciiBytes(const unsigned char* p, std::size_t n) {
#ifdef VELTRANA_TEXT_STEPS_SSE2
  unsigned other = 0;
  std::size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    other |= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))));
  }
  return other | NotAsciiBytesPlain(p + i, n - i);
#else
  return NotAsciiBytesPlain(p, n);
#endif
}

// The UTF-16 units (units of them, from p) written to out as bytes, each its low byte; the result
// is other than zero unless every unit is ASCII other than zero (only then are the bytes the text).
// Four units a step: a high byte other than zero or a low byte of 0x80 and above shows in the mask;
// a zero low byte, once the high bytes are set, is a zero byte of the word.
template <TextUnits kUnits>
VELTRANA_TEXT_STEP unsigned NarrowUtf16Plain(const unsigned char* p, std::size_t units, char* out) {
  static_assert(kUnits != TextUnits::Byte, "UTF-16 units only");
  constexpr bool kBigEndian = kUnits == TextUnits::Utf16Be;
  constexpr std::uint64_t notAscii = FourUtf16Units(kBigEndian, 0x80, 0xFF);
  constexpr std::uint64_t highSet = FourUtf16Units(kBigEndian, 0x00, 0xFF);
  constexpr std::uint64_t ones = 0x0101010101010101u, highBits = 0x8080808080808080u;
  constexpr std::size_t kLow = kBigEndian ? 1 : 0;
  std::uint64_t found = 0;
  std::size_t i = 0;
  for (; i + 4 <= units; i += 4) {
    const std::uint64_t w = TextWord(p + 2 * i);
    const std::uint64_t v = w | highSet;
    found |= (w & notAscii) | ((v - ones) & ~v & highBits);
    out[i] = static_cast<char>(p[2 * i + kLow]);
    out[i + 1] = static_cast<char>(p[2 * i + 2 + kLow]);
    out[i + 2] = static_cast<char>(p[2 * i + 4 + kLow]);
    out[i + 3] = static_cast<char>(p[2 * i + 6 + kLow]);
  }
  unsigned other = found != 0 ? 1u : 0u;
  for (; i < units; ++i) {
    const unsigned low = p[2 * i + kLow];
    const unsigned high = p[2 * i + (1 - kLow)];
    other |= high | ((low | (low - 1u)) & 0x80u);
    out[i] = static_cast<char>(low);
  }
  return other;
}

template <TextUnits kUnits>
VELTRANA_TEXT_STEP unsigned NarrowUtf16(const unsigned char* p, std::size_t units, char* out) {
  static_assert(kUnits != TextUnits::Byte, "UTF-16 units only");
#ifdef VELTRANA_TEXT_STEPS_SSE2
  std::size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i aboveAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  __m128i other = zero;
  for (; i + 16 <= units; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
    if constexpr (kUnits == TextUnits::Utf16Be) {
      a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
      b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
    }
    other = _mm_or_si128(other, _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
    other = _mm_or_si128(other, _mm_and_si128(_mm_or_si128(a, b), aboveAscii));
    // Exact for units up to 0x7F, which is all that is kept.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  const unsigned found = _mm_movemask_epi8(_mm_cmpeq_epi8(other, zero)) != 0xFFFF ? 1u : 0u;
  return found | NarrowUtf16Plain<kUnits>(p + 2 * i, units - i, out + i);
#else
  return NarrowUtf16Plain<kUnits>(p, units, out);
#endif
}

}  // namespace platform
