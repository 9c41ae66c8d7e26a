// The code-page stand-in: strict UTF-8 runs, ASCII single bytes.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RunCase {
  const char* label;
  std::string bytes;
  std::u16string units;  // empty: the conversion fails
};

class AnsiRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AnsiRun, ConvertsWholeRunsOrFails) {
  const auto& c = GetParam();
  char16_t out[16] = {};
  const std::size_t n = platform::AnsiToWide(c.bytes.data(), c.bytes.size(), out, c.bytes.size());
  EXPECT_EQ(std::u16string(out, n), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiRun,
    ::testing::Values(RunCase{"ascii_line", "ab\r\n", u"ab\r\n"},
                      RunCase{"utf8", "\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
                      RunCase{"supplementary_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      RunCase{"zero_byte_is_a_zero_unit", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      RunCase{"empty_run", "", u""}, RunCase{"stray_continuation", "a\x80", u""},
                      RunCase{"latin1_byte",
                              "Gr\xF6\xDF"
                              "e",
                              u""},
                      RunCase{"truncated", "ab\xE2\x82", u""},
                      RunCase{"lead_then_ascii",
                              "\xC3"
                              "A",
                              u""},
                      RunCase{"overlong_two", "\xC0\xAF", u""}, RunCase{"overlong_three", "\xE0\x80\xAF", u""},
                      RunCase{"overlong_four", "\xF0\x80\x80\xAF", u""}, RunCase{"surrogate", "\xED\xA0\x80", u""},
                      RunCase{"beyond_unicode", "\xF4\x90\x80\x80", u""},
                      RunCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", u""}, RunCase{"byte_ff", "\xFF", u""}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(AnsiToWide, FailsWhenTheOutputHasNoRoom) {
  char16_t out[2] = {};
  EXPECT_EQ(platform::AnsiToWide("abc", 3, out, 2), 0u);
  // A pair needs two units even though its bytes would fit.
  EXPECT_EQ(platform::AnsiToWide("a\xF0\x9F\x98\x80", 5, out, 2), 0u);
  EXPECT_EQ(platform::AnsiToWide("\xF0\x9F\x98\x80", 4, out, 2), 2u);
}

TEST(AnsiByteToWide, OnlyBytesBelow0x80Convert) {
  for (int b = 0; b < 256; ++b) {
    char16_t unit = 0xFFFF;
    const bool ok = platform::AnsiByteToWide(static_cast<unsigned char>(b), unit);
    EXPECT_EQ(ok, b < 0x80) << b;
    if (ok) {
      EXPECT_EQ(unit, b);
    }
  }
}

}  // namespace
