// Locale-independent number text: the one formatter for library rows and the tagged text format,
// and the atof-style parser of the scanner. Neither looks at the process locale.
#pragma once

#include <cstddef>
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

// atof in the classic locale: skips leading white space, converts the longest prefix that forms a
// decimal floating-point number (sign, digits, point, exponent); 0.0 when there is none. Only the
// decimal form counts: "inf", "nan" and "0x1p3" give 0.0. Out-of-range values behave as strtod's
// (overflow to an infinity, underflow towards zero).
double ParseDouble(const char* s);

}  // namespace platform
