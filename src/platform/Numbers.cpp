// Locale-independent number text: Windows-style "%g" (and "%f", "%e", "%a") output and a
// decimal-only atof.
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

// The Windows runtime writes a decimal exponent with at least three digits; to_chars uses two.
// text holds n characters and has room for two more.
std::size_t WidenExponent(char* text, std::size_t n) {
  const void* e = std::memchr(text, 'e', n);
  if (!e) return n;
  char* digits = static_cast<char*>(const_cast<void*>(e)) + 2;  // past 'e' and the sign
  const std::size_t have = static_cast<std::size_t>(text + n - digits);
  if (have >= 3) return n;
  const std::size_t pad = 3 - have;
  std::memmove(digits + pad, digits, have);
  std::memset(digits, '0', pad);
  return n + pad;
}

}  // namespace

std::size_t FormatDouble(double v, char* out) {
  // to_chars with a precision is "%.*g" in the C locale, whatever the process locale is.
  char* end = std::to_chars(out, out + kDoubleTextCapacity - 2, v, std::chars_format::general, 6).ptr;
  const std::size_t n = WidenExponent(out, static_cast<std::size_t>(end - out));
  out[n] = '\0';
  return n;
}

std::string FormatDouble(double v) {
  char buf[kDoubleTextCapacity];
  const std::size_t n = FormatDouble(v, buf);
  return std::string(buf, n);
}

DoubleFormat StreamDoubleFormat(const std::ios_base& out) {
  DoubleFormat format;
  switch (out.flags() & std::ios_base::floatfield) {
    case std::ios_base::fixed:
      format.notation = DoubleFormat::Notation::Fixed;
      break;
    case std::ios_base::scientific:
      format.notation = DoubleFormat::Notation::Scientific;
      break;
    case std::ios_base::fixed | std::ios_base::scientific:
      format.notation = DoubleFormat::Notation::Hex;
      break;
    default:
      break;
  }
  const std::streamsize precision = out.precision();
  format.precision = precision < 0 ? 6 : precision > kMaxPrecision ? kMaxPrecision : static_cast<int>(precision);
  return format;
}

std::size_t FormatDouble(double v, const DoubleFormat& format, char* out) {
  using Notation = DoubleFormat::Notation;
  if (format.notation == Notation::General && format.precision == 6) return FormatDouble(v, out);
  int precision = format.precision < 0 ? 6 : format.precision;
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  // Room kept for the widened exponent or the "0x" of the hexadecimal form, and the zero.
  char* const last = out + kFormattedDoubleCapacity - 3;
  char* end = out;
  switch (format.notation) {
    case Notation::General:
      end = std::to_chars(out, last, v, std::chars_format::general, precision).ptr;
      break;
    case Notation::Fixed:
      end = std::to_chars(out, last, v, std::chars_format::fixed, precision).ptr;
      break;
    case Notation::Scientific:
      end = std::to_chars(out, last, v, std::chars_format::scientific, precision).ptr;
      break;
    case Notation::Hex:
      end = std::to_chars(out, last, v, std::chars_format::hex).ptr;
      break;
  }
  std::size_t n = static_cast<std::size_t>(end - out);
  if (format.notation != Notation::Hex) {
    n = WidenExponent(out, n);
  } else if (std::isfinite(v)) {
    // printf's "%a" puts "0x" after the sign; to_chars leaves it out.
    char* digits = out + (out[0] == '-' ? 1 : 0);
    std::memmove(digits + 2, digits, static_cast<std::size_t>(end - digits));
    digits[0] = '0';
    digits[1] = 'x';
    n += 2;
  }
  out[n] = '\0';
  return n;
}

std::string FormatDouble(double v, const DoubleFormat& format) {
  std::string text(kFormattedDoubleCapacity, '\0');
  text.resize(FormatDouble(v, format, text.data()));
  return text;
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
