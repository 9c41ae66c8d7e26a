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
#include <string>

namespace {

struct FormatCase {
  double value;
  const char* text;
};

class FormatDoubleTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDoubleTable, WritesTheStreamForm) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::FormatDouble(c.value), c.text);
  char buf[platform::kDoubleTextCapacity];
  const std::size_t n = platform::FormatDouble(c.value, buf);
  EXPECT_EQ(n, std::strlen(c.text));
  EXPECT_STREQ(buf, c.text);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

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
  if (e != std::string::npos && s.size() - (e + 2) < 3) s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
  return s;
}

TEST(FormatDouble, AgreesWithPrintfOverManyValues) {
  std::mt19937_64 rng(20240601);
  int mismatches = 0;
  auto check = [&](double v) {
    if (std::isnan(v)) return;
    const std::string got = platform::FormatDouble(v);
    const std::string want = ReferenceFormat(v);
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << "value " << want << " written as " << got;
  };
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    check(v);
  }
  // Halfway and near-halfway points at each decade, where six-digit rounding is decided.
  for (int exp = -310; exp <= 308; ++exp) {
    const double base = std::pow(10.0, exp);
    for (double m : {1.0, 9.999995, 9.9999949, 9.9999951, 1.000005, 1.0000050000001, 5.5555555, 2.5}) {
      const double v = m * base;
      check(v);
      check(std::nextafter(v, 0.0));
      check(std::nextafter(v, kInf));
      check(-v);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FormatDouble, IgnoresAGermanLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  const std::string written = platform::FormatDouble(0.28);
  const std::string exponent = platform::FormatDouble(-6.20422e8);
  const double read = platform::ParseDouble("2.05e11");
  const double fraction = platform::ParseDouble("0,5");
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(written, "0.28");
  EXPECT_EQ(exponent, "-6.20422e+008");
  EXPECT_EQ(read, 2.05e11);
  EXPECT_EQ(fraction, 0.0);
}

struct ParseCase {
  const char* text;
  double value;
};

class ParseDoubleTable : public ::testing::TestWithParam<ParseCase> {};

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

TEST(ParseDouble, NullGivesZero) { EXPECT_EQ(platform::ParseDouble(nullptr), 0.0); }

TEST(ParseDouble, AgreesWithStrtodOnRandomDecimalText) {
  std::mt19937_64 rng(7);
  const char alphabet[] = "0123456789.eE+- z";
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    char text[24];
    const int len = static_cast<int>(rng() % 20);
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
