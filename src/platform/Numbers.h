// Locale-independent number text: the one formatter for library rows and the tagged text format,
// and the atof-style parser of the scanner. Neither looks at the process locale.
#pragma once

#include <cstddef>
#include <ios>
#include <string>

namespace platform {

// Enough room for any value FormatDouble writes, with its terminating zero.
constexpr std::size_t kDoubleTextCapacity = 32;

// Writes v as a standard output stream with default settings does on Windows: general notation,
// six significant digits, trailing zeros and a trailing point dropped, exponent with its sign and at
// least three digits ("2.1e+011", "1e-007", "7800", "0.28", "-6.20422e+008"). Infinities and
// not-a-number values as "inf", "-inf", "nan" (and "-nan"). Writes a terminating zero; returns
// the number of characters before it.
std::size_t FormatDouble(double v, char* out);
std::string FormatDouble(double v);

// How a double is written, as a stream's float field and precision ask for it.
struct DoubleFormat {
  enum class Notation { General, Fixed, Scientific, Hex };
  Notation notation = Notation::General;
  // Significant digits (General; 0 counts as 1) or digits after the point (Fixed, Scientific);
  // Hex writes every digit and ignores it. Negative means 6, as an omitted printf precision.
  int precision = 6;
};

// Longest precision written exactly. A larger one counts as this: a stream's precision must not
// make one number take unbounded memory. (General text is the same for any larger precision, since
// a double has fewer significant digits; Fixed and Scientific text have fewer trailing zeros.)
constexpr int kMaxPrecision = 4096;
// Enough room for any value FormatDouble writes in any format, with its terminating zero.
constexpr std::size_t kFormattedDoubleCapacity = kMaxPrecision + 320;

// The format of out's current settings: fixed, scientific, both together (hexadecimal) or neither
// (general), and its precision. Locale, width and every other flag play no part.
DoubleFormat StreamDoubleFormat(const std::ios_base& out);

// Writes v as printf's "%.*g", "%.*f", "%.*e" or "%a" does in the C locale, with the exponent of the
// decimal forms widened to at least three digits (General with precision 6 is exactly the form
// above). out holds kFormattedDoubleCapacity characters; writes a terminating zero and returns the
// number of characters before it.
std::size_t FormatDouble(double v, const DoubleFormat& format, char* out);
std::string FormatDouble(double v, const DoubleFormat& format);

// atof in the classic locale: skips leading white space, converts the longest prefix that forms a
// decimal floating-point number (sign, digits, point, exponent); 0.0 when there is none. Only the
// decimal form counts: "inf", "nan" and "0x1p3" give 0.0. Out-of-range values behave as strtod's
// (overflow to an infinity, underflow towards zero).
double ParseDouble(const char* s);

}  // namespace platform
