// Strict UTF-8 and UTF-16 helpers shared by the string classes and the code-page stand-in.
#pragma once

#include <cstddef>

namespace platform {

// Decodes one well-formed UTF-8 sequence at s (n bytes available). Returns its length (1 to 4)
// and the code point, or 0 when the bytes there do not start a well-formed sequence (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, or cut short).
inline std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp) {
  if (n == 0) return 0;
  const unsigned char b = s[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes cp as UTF-16 into out (room for two units); returns the number of units.
inline std::size_t EncodeUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

}  // namespace platform
