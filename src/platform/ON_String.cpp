// Narrow string: the UTF-8 form of wide text.
#include "ON_String.h"

#include "ON_wString.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Narrows a run of ASCII units 8 at a time; stops in front of the first block of 8 that holds a
// unit of U+0080 or above (or when fewer than 8 are left) and returns how many units it narrowed.
std::size_t NarrowAsciiBlocks(const char16_t* w, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), zero)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#else
  for (; i + 8 <= n; i += 8) {
    char16_t any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= w[i + k];
    if (any >= 0x80) break;
    for (std::size_t k = 0; k < 8; ++k) out[i + k] = static_cast<char>(w[i + k]);
  }
#endif
  return i;
}

// Writes the UTF-8 form of n units at out (room for 3 bytes per unit) and returns the byte count;
// an unpaired surrogate becomes U+FFFD so the result is always well-formed UTF-8 (a path that opens
// the same file, a line the scanner can cut up).
std::size_t EncodeUtf8(const char16_t* w, std::size_t n, char* out) {
  char* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = w[i];
    if (cp < 0x80) {
      // Lines and paths are mostly ASCII: take the rest of such a run a block at a time.
      const std::size_t run = NarrowAsciiBlocks(w + i, n - i, o);
      if (run > 0) {
        o += run;
        i += run - 1;
        continue;
      }
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // A pair: two units, four bytes.
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

ON_String::ON_String(const ON_wString& w) { AssignWide(w.Array(), w.size()); }

ON_String& ON_String::operator=(const ON_wString& w) {
  AssignWide(w.Array(), w.size());
  return *this;
}

ON_String& ON_String::operator=(const char16_t* w) {
  std::size_t n = 0;
  if (w)
    while (w[n]) ++n;
  AssignWide(w, n);
  return *this;
}

void ON_String::AssignWide(const char16_t* w, std::size_t n) {
  if (!w || n == 0) {
    bytes_.clear();
    return;
  }
  // Sized for the worst case, then cut: no reallocation once the capacity suffices.
  bytes_.resize(n * 3);
  bytes_.resize(EncodeUtf8(w, n, bytes_.data()));
}
