// Number text: the Windows stream format of doubles and the decimal-only atof.
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// One table row: a double and the exact text both FormatDouble overloads must produce for it.
struct FormatCase {
  double value;
  const char* text;
};

// Parameterised over the FormatCase rows given to INSTANTIATE_TEST_SUITE_P below, so each row runs
// as its own test.
class FormatDoubleTable : public ::testing::TestWithParam<FormatCase> {};

// Both overloads are checked on the same row. The buffer form returns the number of characters
// written, which must equal the expected text's length, and EXPECT_STREQ reads the buffer up to
// its terminator, so a zero must follow them.
TEST_P(FormatDoubleTable, WritesTheStreamForm) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::FormatDouble(c.value), c.text);
  char buf[platform::kDoubleTextCapacity];
  const std::size_t n = platform::FormatDouble(c.value, buf);
  EXPECT_EQ(n, std::strlen(c.text));
  EXPECT_STREQ(buf, c.text);
}

// kInf is a table row and, in the sweeps below, the upward direction for std::nextafter.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every exponent has at least three digits, so 2.1e11 is "2.1e+011" where C's "%g" writes
// "2.1e+11". Six significant digits are kept, so 220594000 is "2.20594e+008". 999999.5 rounds at
// the sixth digit to 1000000, whose exponent 6 is not below the precision, so it switches to
// "1e+006", while 999999.4 stays fixed. Negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDoubleTable,
    ::testing::Values(
        // Library rows.
        FormatCase{7800, "7800"}, FormatCase{0.28, "0.28"}, FormatCase{2.1e11, "2.1e+011"},
        FormatCase{220594000, "2.20594e+008"}, FormatCase{1e-7, "1e-007"}, FormatCase{0, "0"},
        FormatCase{-620422000, "-6.20422e+008"}, FormatCase{2.05e11, "2.05e+011"}, FormatCase{3.5e8, "3.5e+008"},
        // Where general notation switches form, and rounding that carries into a new digit.
        FormatCase{123456, "123456"}, FormatCase{1234567, "1.23457e+006"}, FormatCase{999999.5, "1e+006"},
        FormatCase{999999.4, "999999"}, FormatCase{0.0001, "0.0001"}, FormatCase{9.999995e-5, "0.0001"},
        FormatCase{9.99999e-5, "9.99999e-005"}, FormatCase{1e-5, "1e-005"}, FormatCase{0.5, "0.5"},
        FormatCase{100000, "100000"}, FormatCase{1e6, "1e+006"}, FormatCase{-0.0, "-0"},
        // Exponents that already have three digits are left alone.
        FormatCase{1e100, "1e+100"}, FormatCase{1.5e300, "1.5e+300"},
        FormatCase{1.7976931348623157e308, "1.79769e+308"}, FormatCase{4.9406564584124654e-324, "4.94066e-324"},
        FormatCase{2.2250738585072014e-308, "2.22507e-308"}, FormatCase{-1.2345678e-300, "-1.23457e-300"},
        FormatCase{kInf, "inf"}, FormatCase{-kInf, "-inf"}, FormatCase{kNaN, "nan"}));

// The reference: the C library's "%g" (the test runs in the C locale) with the exponent widened.
std::string ReferenceFormat(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  std::string s = buf;
  const auto e = s.find('e');
  // Counts the exponent digits after the sign and pads them to three with zeros. For "2.1e+11", e
  // is 3 and two digits follow position 5, so one '0' goes in at 5, giving "2.1e+011". Text
  // without an 'e', such as "inf", and three-digit exponents pass unchanged.
  if (e != std::string::npos && s.size() - (e + 2) < 3) s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
  return s;
}

TEST(FormatDouble, AgreesWithPrintfOverManyValues) {
  // A fixed seed draws the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(20240601);
  int mismatches = 0;
  auto check = [&](double v) {
    // NaNs are skipped, since random bit patterns give NaNs of either sign and any payload. The
    // quiet NaN is covered by the table.
    if (std::isnan(v)) return;
    const std::string got = platform::FormatDouble(v);
    const std::string want = ReferenceFormat(v);
    // Every mismatch is counted but only the first ten are reported, so a systematic error does
    // not flood the log. The final EXPECT_EQ fails on any count above zero.
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << "value " << want << " written as " << got;
  };
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double v;
    // Copying 64 random bits into a double reaches every exponent, denormals and infinities
    // included.
    std::memcpy(&v, &bits, sizeof v);
    check(v);
  }
  // Halfway and near-halfway points at each decade, where six-digit rounding is decided.
  for (int exp = -310; exp <= 308; ++exp) {
    // Exponents from -310 to 308 take base from the denormal range up to the largest decade a
    // double holds.
    const double base = std::pow(10.0, exp);
    // At six significant digits, 9.999995 is a half in the seventh digit, deciding between 9.99999
    // and a carry into the next exponent. 9.9999949 and 9.9999951 lie just either side of it.
    // 1.000005 is the same half without the carry.
    for (double m : {1.0, 9.999995, 9.9999949, 9.9999951, 1.000005, 1.0000050000001, 5.5555555, 2.5}) {
      const double v = m * base;
      check(v);
      // m * base is itself rounded to a double, so its neighbours one step towards zero and
      // towards infinity test both sides of where the true half falls.
      check(std::nextafter(v, 0.0));
      check(std::nextafter(v, kInf));
      check(-v);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Values of the magnitudes rows hold, which random bit patterns seldom are, and values that are a
// half in the seventh digit as a file writes them (rounded either way by their binary neighbours).
TEST(FormatDouble, AgreesWithPrintfOverRowMagnitudes) {
  std::mt19937_64 rng(20261217);
  // Mantissas in [1, 10), scaled by 10^-18 to 10^22, give the ordinary magnitudes that table rows
  // hold.
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-18, 22);
  int mismatches = 0;
  auto check = [&](double v) {
    const std::string got = platform::FormatDouble(v);
    const std::string want = ReferenceFormat(v);
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << "value " << want << " written as " << got;
  };
  for (int i = 0; i < 200000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    check(v);
    check(-v);
  }
  for (int i = 0; i < 100000; ++i) {
    char text[40];
    // The format writes one leading digit, five zero-padded digits and then a 5, so the seventh
    // significant digit is exactly a decimal half. For example, digits 4 and 123 with exponent -2
    // give "4.001235e-2".
    std::snprintf(text, sizeof text, "%d.%05d5e%d", 1 + static_cast<int>(rng() % 9), static_cast<int>(rng() % 100000),
                  exponent(rng));
    // strtod picks the nearest double, which lies a little above or below that half, so the
    // six-digit rounding depends on the binary value. The two neighbours add one double on each
    // side.
    const double v = std::strtod(text, nullptr);
    check(v);
    check(std::nextafter(v, 0.0));
    check(std::nextafter(v, kInf));
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FormatDouble, IgnoresAGermanLocale) {
  // The locale name is copied into a string because the pointer setlocale returns may be
  // overwritten by the next call.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // Machines without this locale skip the test instead of failing.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  const std::string written = platform::FormatDouble(0.28);
  const std::string exponent = platform::FormatDouble(-6.20422e8);
  const double read = platform::ParseDouble("2.05e11");
  // A comma is not read as a decimal point even under a locale that uses one, so only the "0"
  // before it is read.
  const double fraction = platform::ParseDouble("0,5");
  // All results are taken before the locale is restored and checked only afterwards, so later
  // tests run in the locale this one started with.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(written, "0.28");
  EXPECT_EQ(exponent, "-6.20422e+008");
  EXPECT_EQ(read, 2.05e11);
  EXPECT_EQ(fraction, 0.0);
}

// Every float field at a range of precisions, against the C library's printf (the test runs in the
// C locale) with the decimal exponent widened to three digits.
struct NotationCase {
  platform::DoubleFormat::Notation notation;
  const char* conversion;  // printf's, taking the precision as an argument
};

// The hex row's "%a" takes no precision, so Printf passes none and the expected hex text is the
// same at every precision. kNotations[1] is the fixed row used by the limit test below.
const NotationCase kNotations[] = {{platform::DoubleFormat::Notation::General, "%.*g"},
                                   {platform::DoubleFormat::Notation::Fixed, "%.*f"},
                                   {platform::DoubleFormat::Notation::Scientific, "%.*e"},
                                   {platform::DoubleFormat::Notation::Hex, "%a"}};

// Builds the expected text by running snprintf with the row's conversion, cutting the result to
// the count it returns, then widening the decimal exponent as ReferenceFormat does. Hex text keeps
// printf's binary exponent as written, e.g. "0x1.8p+1".
std::string Printf(const NotationCase& n, int precision, double v) {
  std::string buf(platform::kFormattedDoubleCapacity, '\0');
  const int written = n.notation == platform::DoubleFormat::Notation::Hex
                          ? std::snprintf(buf.data(), buf.size(), n.conversion, v)
                          : std::snprintf(buf.data(), buf.size(), n.conversion, precision, v);
  buf.resize(static_cast<std::size_t>(written));
  if (n.notation == platform::DoubleFormat::Notation::Hex) return buf;
  const auto e = buf.find('e');
  if (e != std::string::npos && buf.size() - (e + 2) < 3) buf.insert(e + 2, 3 - (buf.size() - (e + 2)), '0');
  return buf;
}

// Each of the 4 notations is crossed with 15 precisions and 22 values, 1320 comparisons, stopping
// at the first mismatch. By printf's rule, a negative precision argument such as -3 is taken as if
// none were given, meaning 6.
TEST(FormatDoubleWithFormat, AgreesWithPrintfForEveryNotationAndPrecision) {
  const double values[] = {0.0,
                           -0.0,
                           7800,
                           0.28,
                           2.1e11,
                           -620422000,
                           1e-7,
                           0.5,
                           2.5,
                           0.125,
                           1.0 / 3,
                           999999.5,
                           9.5e-5,
                           1e15,
                           123456789,
                           1e100,
                           1e-300,
                           1.7976931348623157e308,
                           4.9406564584124654e-324,
                           2.2250738585072014e-308,
                           kInf,
                           -kInf};
  const int precisions[] = {-3, 0, 1, 2, 3, 5, 6, 7, 10, 15, 16, 17, 20, 40, 400};
  for (const NotationCase& n : kNotations) {
    for (int precision : precisions) {
      for (double v : values) {
        const std::string want = Printf(n, precision, v);
        platform::DoubleFormat format;
        format.notation = n.notation;
        format.precision = precision;
        char buf[platform::kFormattedDoubleCapacity];
        const std::size_t len = platform::FormatDouble(v, format, buf);
        // The buffer overload's returned length and the string overload must both give printf's
        // text.
        ASSERT_EQ(std::string(buf, len), want) << n.conversion << " precision " << precision << " value " << want;
        ASSERT_EQ(platform::FormatDouble(v, format), want);
      }
    }
  }
}

// Fixed with precision 0 writes 2.5 as "2" because the tie rounds to the even digit. General with
// precision 2 writes 7800 as "7.8e+003" because its exponent 3 is not below the precision. Hex
// ignores the precision and leaves its exponent unwidened.
TEST(FormatDoubleWithFormat, ExamplesOfTheThreeDigitExponent) {
  using N = platform::DoubleFormat::Notation;
  const struct {
    N notation;
    int precision;
    double value;
    const char* text;
  } cases[] = {{N::Scientific, 3, 2.1e11, "2.100e+011"},
               {N::Scientific, 0, 2.1e11, "2e+011"},
               {N::Scientific, 6, 0.28, "2.800000e-001"},
               {N::Fixed, 2, 0.28, "0.28"},
               {N::Fixed, 0, 2.5, "2"},
               {N::Fixed, 3, 2.1e11, "210000000000.000"},
               {N::General, 17, 0.1, "0.10000000000000001"},
               {N::General, 2, 7800, "7.8e+003"},
               {N::Hex, 6, 3.0, "0x1.8p+1"},
               {N::Hex, 6, -0.0, "-0x0p+0"},
               {N::Hex, 6, -kInf, "-inf"}};
  for (const auto& c : cases) {
    platform::DoubleFormat format;
    format.notation = c.notation;
    format.precision = c.precision;
    EXPECT_EQ(platform::FormatDouble(c.value, format), c.text);
  }
}

// The largest negative double in fixed form has a sign and 309 integer digits, so at kMaxPrecision
// it is the longest text. A precision of 2^30 must give exactly that text, i.e. the precision is
// clamped to the limit.
TEST(FormatDoubleWithFormat, PrecisionBeyondTheLimitIsTakenAsTheLimit) {
  platform::DoubleFormat format;
  format.notation = platform::DoubleFormat::Notation::Fixed;
  format.precision = platform::kMaxPrecision;
  const std::string atLimit = platform::FormatDouble(-1.7976931348623157e308, format);
  EXPECT_EQ(atLimit, Printf(kNotations[1], platform::kMaxPrecision, -1.7976931348623157e308));
  format.precision = 1 << 30;
  EXPECT_EQ(platform::FormatDouble(-1.7976931348623157e308, format), atLimit);
}

TEST(StreamDoubleFormat, FloatFieldAndPrecisionOfTheStream) {
  using N = platform::DoubleFormat::Notation;
  const struct {
    std::ios_base::fmtflags floatfield;
    std::streamsize precision;
    N notation;
    int expected;
  } cases[] = {{std::ios_base::fmtflags{}, 6, N::General, 6},
               {std::ios_base::fixed, 2, N::Fixed, 2},
               {std::ios_base::scientific, 0, N::Scientific, 0},
               {std::ios_base::fixed | std::ios_base::scientific, 6, N::Hex, 6},
               {std::ios_base::fmtflags{}, -1, N::General, 6},
               {std::ios_base::fixed, std::streamsize{1} << 40, N::Fixed, platform::kMaxPrecision}};
  for (const auto& c : cases) {
    std::ostringstream out;
    // setf with the floatfield mask clears fixed and scientific before setting the row's bits, so
    // each row sees exactly its own combination. Fixed and scientific together form the stream's
    // hexfloat, which maps to Hex.
    out.setf(c.floatfield, std::ios_base::floatfield);
    // A negative precision maps to 6, and one beyond kMaxPrecision maps to kMaxPrecision, as the
    // last two rows expect.
    out.precision(c.precision);
    const platform::DoubleFormat format = platform::StreamDoubleFormat(out);
    EXPECT_EQ(format.notation, c.notation) << c.precision;
    EXPECT_EQ(format.precision, c.expected) << c.precision;
  }
  // A fresh stream asks for exactly the default form.
  std::ostringstream fresh;
  // A fresh stream has no floatfield bits and precision 6, giving General at 6: the same text as
  // the default table row for 220594000.
  EXPECT_EQ(platform::FormatDouble(2.20594e8, platform::StreamDoubleFormat(fresh)), "2.20594e+008");
}

struct ParseCase {
  const char* text;
  double value;
};

class ParseDoubleTable : public ::testing::TestWithParam<ParseCase> {};

// Zero rows compare the sign separately, since EXPECT_EQ treats 0.0 and -0.0 as equal.
TEST_P(ParseDoubleTable, ReadsTheLongestDecimalPrefix) {
  const auto& c = GetParam();
  const double got = platform::ParseDouble(c.text);
  if (c.value == 0.0) {
    EXPECT_EQ(got, 0.0) << c.text;
    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
  } else {
    EXPECT_EQ(got, c.value) << c.text;
  }
}

// Leading C-locale whitespace is skipped, but a non-breaking space is not. inf, nan and "0x1p3"
// read only any decimal prefix, where strtod would accept them. 9007199254740993 is 2^53 + 1,
// halfway between 2^53 and 2^53 + 2, and ties to the even 2^53. Exponents too long for any integer
// type must still give infinity or zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDoubleTable,
    ::testing::Values(ParseCase{"7.85", 7.85}, ParseCase{"2.05e11", 2.05e11}, ParseCase{"0.29\"/>", 0.29},
                      ParseCase{" \t\n\v\f\r42", 42}, ParseCase{"+3.25", 3.25}, ParseCase{"-.5e-1", -0.05},
                      ParseCase{"5.", 5}, ParseCase{".5", 0.5}, ParseCase{"1E3", 1000}, ParseCase{"1e+3x", 1000},
                      // An 'e' without digits after it is not part of the number.
                      ParseCase{"1e", 1}, ParseCase{"1e+", 1}, ParseCase{"2.5E-", 2.5}, ParseCase{"3ex", 3},
                      // No decimal prefix at all.
                      ParseCase{"", 0}, ParseCase{"abc", 0}, ParseCase{".", 0}, ParseCase{"-", 0}, ParseCase{".e5", 0},
                      ParseCase{"e5", 0}, ParseCase{"inf", 0}, ParseCase{"-infinity", 0}, ParseCase{"nan", 0},
                      ParseCase{"0x1p3", 0}, ParseCase{"1,5", 1}, ParseCase{"- 1", 0},
                      ParseCase{"\xC2\xA0"
                                "1",
                                0},
                      ParseCase{"-0", -0.0}, ParseCase{"1 2", 1},
                      // Correct rounding where a naive digit loop goes wrong.
                      ParseCase{"0.1", 0.1}, ParseCase{"2.2250738585072011e-308", 2.2250738585072011e-308},
                      ParseCase{"9007199254740993", 9007199254740992.0},
                      // Exactly halfway between 1 and the next double: ties go to even.
                      ParseCase{"1.00000000000000011102230246251565404236316680908203125", 1.0},
                      ParseCase{"1.000000000000000111022302462515654042363166809082031251", 1.0000000000000002},
                      ParseCase{"0.000000000000000000000000000000000000000000001e45", 1},
                      // Out of range: overflow to an infinity, underflow to zero or a denormal, as strtod.
                      ParseCase{"1e400", HUGE_VAL}, ParseCase{"-1e400", -HUGE_VAL},
                      ParseCase{"1e99999999999999999999", HUGE_VAL}, ParseCase{"1e-400", 0}, ParseCase{"-1e-400", -0.0},
                      ParseCase{"4e-320", 4e-320}, ParseCase{"0e999999", 0}, ParseCase{"0.0001e-99999999999", 0},
                      ParseCase{"1.8e308", HUGE_VAL}, ParseCase{"1.7976931348623157e308", 1.7976931348623157e308}));

// Well-formed numbers of every digit count a file writes, with the point anywhere and exponents
// around the powers of ten a double holds exactly: where a short exact way and the general one meet.
TEST(ParseDouble, AgreesWithStrtodOnNumbersAsFilesWriteThem) {
  std::mt19937_64 rng(11);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    // A quarter of the texts get a minus sign.
    std::string text = rng() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 20);
    // point runs from 0 to digits, and the '.' is written only before a digit with k < digits, so
    // point == digits gives an integer. With 3 digits, point 0 writes ".123" and point 3 writes
    // "123".
    const int point = static_cast<int>(rng() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2 == 0) {
      text += 'e';
      // Half the texts get an exponent from -30 to 30.
      text += std::to_string(static_cast<int>(rng() % 61) - 30);
    }
    const double got = platform::ParseDouble(text.c_str());
    const double want = std::strtod(text.c_str(), nullptr);
    // Signs are compared too, so "-0" read as +0 counts as a mismatch.
    if ((got != want || std::signbit(got) != std::signbit(want)) && ++mismatches <= 10)
      ADD_FAILURE() << '"' << text << "\" read as " << got << ", strtod " << want;
  }
  // Integers at the edge of 53 bits, exactly and one past.
  for (const char* text : {"9007199254740992", "9007199254740993", "9007199254740993e22", "9007199254740992e-22",
                           "90071992547409930e-1", "1e22", "1e23", "1e-22", "1e-23"}) {
    // 9007199254740992 is 2^53, past which doubles skip odd integers. 1e22 is the largest power of
    // ten a double holds exactly, and 1e23 the first it does not.
    EXPECT_EQ(platform::ParseDouble(text), std::strtod(text, nullptr)) << text;
  }
  EXPECT_EQ(mismatches, 0);
}

// A null pointer is read as no text and gives zero.
TEST(ParseDouble, NullGivesZero) { EXPECT_EQ(platform::ParseDouble(nullptr), 0.0); }

TEST(ParseDouble, AgreesWithStrtodOnRandomDecimalText) {
  std::mt19937_64 rng(7);
  // The alphabet mixes number characters with a space and a letter, so most texts are malformed:
  // signs in the middle, repeated points, dangling exponents.
  const char alphabet[] = "0123456789.eE+- z";
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    // Lengths run from 0 to 19, so text[24] always has room for the terminator.
    char text[24];
    const int len = static_cast<int>(rng() % 20);
    // sizeof alphabet - 1 leaves the literal's terminating zero out of the choices.
    for (int k = 0; k < len; ++k) text[k] = alphabet[rng() % (sizeof alphabet - 1)];
    text[len] = '\0';
    const double got = platform::ParseDouble(text);
    char* end = nullptr;
    double want = std::strtod(text, &end);
    // Text that holds no number reads as zero; some C runtimes return -0 for a lone minus sign.
    if (end == text) want = 0.0;
    const bool same = (got == want && std::signbit(got) == std::signbit(want)) || (std::isnan(got) && std::isnan(want));
    if (!same && ++mismatches <= 10) ADD_FAILURE() << '"' << text << "\" read as " << got << ", strtod " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
