// Locale-independent number text: Windows-style "%g" (and "%f", "%e", "%a") output and a
// decimal-only atof.
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

namespace {

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a (finite, above 0) scaled so that its decimal exponent k becomes 5: one multiplication or
// division by an exact power of ten, so one rounding.
double ScaleToSixDigits(double a, int k) {
  return k <= 5 ? a * kExactPowersOfTen[5 - k] : a / kExactPowersOfTen[k - 5];
}

// The six-digit general form of the values a row usually holds, without to_chars' arbitrary-precision
// path: the value scaled to six integer digits in one rounding, whose error (below 1e-10) can decide
// the rounding only next to a half, which is left to the exact path. False for that, and for
// values outside the range the exact powers of ten cover.
bool FormatSixDigitsQuickly(double v, char* out, std::size_t& length) {
  char* o = out;
  if (v == 0.0) {
    if (std::signbit(v)) *o++ = '-';
    *o++ = '0';
    length = static_cast<std::size_t>(o - out);
    return true;
  }
  const double a = std::fabs(v);
  if (!(a >= 1e-15 && a < 1e20)) return false;  // also infinities and not-a-number
  // floor(log10(a)), give or take one, from the binary exponent (a is a normal number here), in
  // integers: 1233 / 4096 is log10(2) to within 1e-5; corrected below.
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  int k = (binaryExponent * 1233) >> 12;
  double t = ScaleToSixDigits(a, k);
  if (t < 1e5) t = ScaleToSixDigits(a, --k);
  if (t >= 1e6) t = ScaleToSixDigits(a, ++k);
  if (!(t >= 1e5 && t < 1e6)) return false;
  const double whole = static_cast<double>(static_cast<std::uint32_t>(t));  // t is positive
  const double fraction = t - whole;                                        // exact: both lie below 2^20
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  std::uint32_t digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {
    digits = 100000;
    ++k;
  }
  char d[6];
  for (int i = 5; i >= 0; --i, digits /= 10) d[i] = static_cast<char>('0' + digits % 10);
  int significant = 6;
  while (significant > 1 && d[significant - 1] == '0') --significant;
  if (v < 0) *o++ = '-';
  if (k < -4 || k >= 6) {
    *o++ = d[0];
    if (significant > 1) {
      *o++ = '.';
      for (int i = 1; i < significant; ++i) *o++ = d[i];
    }
    *o++ = 'e';
    *o++ = k < 0 ? '-' : '+';
    const int e = k < 0 ? -k : k;  // below 100 here
    *o++ = '0';
    *o++ = static_cast<char>('0' + e / 10);
    *o++ = static_cast<char>('0' + e % 10);
  } else if (k >= 0) {
    for (int i = 0; i <= k; ++i) *o++ = d[i];
    if (significant > k + 1) {
      *o++ = '.';
      for (int i = k + 1; i < significant; ++i) *o++ = d[i];
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > k; --i) *o++ = '0';
    for (int i = 0; i < significant; ++i) *o++ = d[i];
  }
  length = static_cast<std::size_t>(o - out);
  return true;
}

}  // namespace

std::size_t FormatDouble(double v, char* out) {
  std::size_t quick;
  if (FormatSixDigitsQuickly(v, out, quick)) {
    out[quick] = '\0';
    return quick;
  }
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
  // The digits as one integer while it holds them, for the exact short way below.
  std::uint64_t mantissa = 0;
  int digits = 0;
  while (IsDigit(*p)) {
    if (*p != '0') nonZero = true;
    if (nonZero) ++intDigits;
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    ++digits;
    ++p;
  }
  if (nonZero) magnitude = intDigits - 1;
  bool anyDigit = p != start;
  long long fractionDigits = 0;
  long long exponent = 0;
  if (*p == '.') {
    const char* q = p + 1;
    long long pos = 0;
    while (IsDigit(*q)) {
      ++pos;
      if (!nonZero && *q != '0') {
        nonZero = true;
        magnitude = -pos;
      }
      mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
      ++digits;
      ++q;
    }
    if (q != p + 1) anyDigit = true;
    if (anyDigit) {
      p = q;
      fractionDigits = pos;
    }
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
      while (IsDigit(*q)) {
        if (exponent < 1000000000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (expNegative) exponent = -exponent;
      magnitude += exponent;
      p = q;
    }
  }
  // An integer of at most 53 bits times or over an exact power of ten is one correctly rounded
  // operation: the value from_chars gives, at a fraction of its cost.
  const long long scale = exponent - fractionDigits;
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    const double exact = scale >= 0 ? m * kExactPowersOfTen[scale] : m / kExactPowersOfTen[-scale];
    return negative ? -exact : exact;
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
