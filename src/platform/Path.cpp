// File names between bytes and wide text, with stray bytes kept as lone low surrogates.
#include "Path.h"

#include <cstring>

#include "Utf8.h"

namespace platform {
namespace {

// A byte that is not part of well-formed UTF-8 is carried as U+DC00 + byte; UTF-8 proper never
// holds a surrogate, so such a unit can only stand for a byte.
constexpr char16_t kByteEscape = 0xDC00;

bool IsEscapedByte(char16_t unit) { return unit >= kByteEscape + 0x80 && unit <= kByteEscape + 0xFF; }

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A surrogate as UTF-8 would write it, were it a code point: ED A0 80 to ED BF BF. Strict UTF-8
// refuses these three bytes; WTF-8 uses them for a lone surrogate.
std::size_t DecodeEncodedSurrogate(const unsigned char* p, std::size_t n, char16_t& unit) {
  if (n < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || (p[2] & 0xC0) != 0x80) return 0;
  unit = static_cast<char16_t>(0xD000 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
  return 3;
}

ON_wString Widen(const char* bytes, std::size_t n, bool encodedSurrogates) {
  ON_wString wide;
  if (!bytes) return wide;
  wide.Reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < n) {
    char32_t cp;
    char16_t unit;
    if (const std::size_t len = DecodeUtf8(p + i, n - i, cp)) {
      char16_t pair[2];
      wide.Append(pair, EncodeUtf16(cp, pair));
      i += len;
    } else if (const std::size_t encoded = encodedSurrogates ? DecodeEncodedSurrogate(p + i, n - i, unit) : 0) {
      wide += unit;
      i += encoded;
    } else {
      // One byte at a time: the next byte may start a well-formed sequence of its own. (From WTF-8:
      // no wide name gives such a byte; carried as the byte scheme carries it.)
      wide += static_cast<char16_t>(kByteEscape + p[i]);
      ++i;
    }
  }
  return wide;
}

}  // namespace

ON_wString WideFromBytes(const char* bytes, std::size_t n) { return Widen(bytes, n, false); }

ON_wString WideFromWtf8(const char* bytes, std::size_t n) { return Widen(bytes, n, true); }

ON_wString WidePath(const char* bytes) { return WidePath(bytes, bytes ? std::strlen(bytes) : 0); }

ON_wString WidePath(const ON_String& bytes) { return WidePath(bytes.str().data(), bytes.size()); }

ON_String BytesFromWide(const char16_t* units, std::size_t n) {
  ON_String narrow;
  if (!units) return narrow;
  std::string& out = narrow.str();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = units[i];
    if (IsEscapedByte(units[i])) {
      out += static_cast<char>(cp - kByteEscape);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    }
    AppendUtf8(cp, out);
  }
  return narrow;
}

ON_String Wtf8FromWide(const char16_t* units, std::size_t n) {
  ON_String narrow;
  if (!units) return narrow;
  std::string& out = narrow.str();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    // A lone surrogate takes the three-byte form of any other unit below U+10000.
    AppendUtf8(cp, out);
  }
  return narrow;
}

ON_wString WidePath(const char* bytes, std::size_t n) {
#ifdef _WIN32
  return WideFromWtf8(bytes, n);
#else
  return WideFromBytes(bytes, n);
#endif
}

ON_String NarrowPath(const char16_t* units, std::size_t n) {
#ifdef _WIN32
  return Wtf8FromWide(units, n);
#else
  return BytesFromWide(units, n);
#endif
}

ON_String NarrowPath(const ON_wString& path) { return NarrowPath(path.Array(), path.size()); }

}  // namespace platform
