// Locale-independent number text: Windows-style "%g" output and a decimal-only atof.
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace platform {

std::size_t FormatDouble(double v, char* out) {
  // to_chars with a precision is "%.*g" in the C locale, whatever the process locale is.
  char* end = std::to_chars(out, out + kDoubleTextCapacity - 2, v, std::chars_format::general, 6).ptr;
  std::size_t n = static_cast<std::size_t>(end - out);
  // The Windows runtime writes the exponent with at least three digits; to_chars uses two.
  const void* e = std::memchr(out, 'e', n);
  if (e) {
    char* digits = static_cast<char*>(const_cast<void*>(e)) + 2;  // past 'e' and the sign
    const std::size_t have = static_cast<std::size_t>(end - digits);
    if (have < 3) {
      const std::size_t pad = 3 - have;
      std::memmove(digits + pad, digits, have);
      std::memset(digits, '0', pad);
      n += pad;
    }
  }
  out[n] = '\0';
  return n;
}

std::string FormatDouble(double v) {
  char buf[kDoubleTextCapacity];
  const std::size_t n = FormatDouble(v, buf);
  return std::string(buf, n);
}

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// isspace in the C locale, spelled out so no locale is consulted.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

double ParseDouble(const char* s) {
  if (!s) return 0.0;
  while (IsSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  // Find the longest decimal prefix ourselves: from_chars would also take "inf", "nan" and
  // hexadecimal forms in ways atof's decimal-only reading must not.
  const char* const start = s;
  const char* p = s;
  // Decimal magnitude of the first non-zero digit, to tell overflow from underflow later.
  long long magnitude = 0;
  bool nonZero = false;
  long long intDigits = 0;
  while (IsDigit(*p)) {
    if (*p != '0') nonZero = true;
    if (nonZero) ++intDigits;
    ++p;
  }
  if (nonZero) magnitude = intDigits - 1;
  bool anyDigit = p != start;
  if (*p == '.') {
    const char* q = p + 1;
    long long pos = 0;
    while (IsDigit(*q)) {
      ++pos;
      if (!nonZero && *q != '0') {
        nonZero = true;
        magnitude = -pos;
      }
      ++q;
    }
    if (q != p + 1) anyDigit = true;
    if (anyDigit) p = q;
  }
  if (!anyDigit) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') {
      expNegative = *q == '-';
      ++q;
    }
    if (IsDigit(*q)) {
      long long exponent = 0;
      while (IsDigit(*q)) {
        if (exponent < 1000000000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      magnitude += expNegative ? -exponent : exponent;
      p = q;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(start, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // strtod's answer: an infinity on overflow, zero on underflow (from_chars already returns
    // denormals it can represent).
    value = nonZero && magnitude > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

}  // namespace platform
