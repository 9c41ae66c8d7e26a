// Decoding of XML character references, in place: every reference is longer than what it stands for.
#include "XmlReferences.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;
constexpr char32_t kTooLarge = 0x110000;

// The code point a numeric reference's digits name (hexadecimal or decimal), kNone when there are
// no digits or a character that is not one. Leading zeros are allowed, so the value is capped
// instead of the digit count.
char32_t NumericValue(std::string_view digits, bool hex) {
  if (digits.empty()) return kNone;
  char32_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return kNone;
    value = value * (hex ? 16 : 10) + digit;
    if (value >= kTooLarge) value = kTooLarge;
  }
  return value;
}

// A character XML allows in a document and that may stand in a row.
bool Decodable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;  // control characters
  if (cp == 0x2028 || cp == 0x2029) return false;             // line and paragraph separators
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;             // surrogates are no characters
  if (cp == 0xFFFE || cp == 0xFFFF) return false;
  return cp < kTooLarge;
}

// The character a reference's body (between '&' and ';') stands for, or kNone.
char32_t Referenced(std::string_view body) {
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x';  // XML spells it in lower case only
    const char32_t cp = NumericValue(body.substr(hex ? 2 : 1), hex);
    return cp != kNone && Decodable(cp) ? cp : kNone;
  }
  if (body == "amp") return '&';
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  return kNone;
}

// Characters of a reference's body; anything else ends the look for its ';' early, so a text
// full of '&' is still read in one pass.
bool InBody(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#'; }

char* PutUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

void DecodeXmlReferences(std::string& text) {
  char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* in = static_cast<const char*>(std::memchr(begin, '&', text.size()));
  if (!in) return;
  // Writing never overtakes reading: the shortest reference, &lt;, is four bytes for one, and a
  // numeric one takes at least as many bytes as its UTF-8 form (&#128; six for two, &#x800; seven
  // for three, &#x10000; nine for four).
  char* out = begin + (in - begin);
  while (in < end) {
    if (*in != '&') {
      *out++ = *in++;
      continue;
    }
    const char* stop = in + 1;
    while (stop < end && InBody(*stop)) ++stop;
    const char32_t cp = stop < end && *stop == ';' ? Referenced(std::string_view(in + 1, stop - in - 1)) : kNone;
    if (cp == kNone) {
      *out++ = *in++;  // kept as written; what follows the '&' is looked at again
      continue;
    }
    out = PutUtf8(cp, out);
    in = stop + 1;
  }
  text.resize(static_cast<std::size_t>(out - begin));
}
