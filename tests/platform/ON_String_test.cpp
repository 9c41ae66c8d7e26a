// Narrow form of wide text: UTF-8, with U+FFFD for unpaired surrogates.
#include "platform/ON_String.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ON_wString.h"

namespace {

struct WideToNarrowCase {
  const char* label;
  std::u16string wide;
  std::string narrow;
};

class WideToNarrow : public ::testing::TestWithParam<WideToNarrowCase> {};

TEST_P(WideToNarrow, EveryAssignmentGivesTheSameBytes) {
  const auto& c = GetParam();
  ON_wString w;
  w.str() = c.wide;

  EXPECT_EQ(ON_String(w).str(), c.narrow);
  ON_String assigned("old text");
  assigned = w;
  EXPECT_EQ(assigned.str(), c.narrow);

  // The C-string form stops at the first zero unit; none of these cases holds one.
  ON_String fromPointer;
  fromPointer = c.wide.c_str();
  EXPECT_EQ(fromPointer.str(), c.narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToNarrow,
    ::testing::Values(WideToNarrowCase{"empty", u"", ""},
                      WideToNarrowCase{"ascii", u"C:/Users/a b/materials.txt\r\n", "C:/Users/a b/materials.txt\r\n"},
                      WideToNarrowCase{"two_byte", u"Stahl \u00E4\u00DF", "Stahl \xC3\xA4\xC3\x9F"},
                      WideToNarrowCase{"three_byte", u"\u20AC\u4E2D", "\xE2\x82\xAC\xE4\xB8\xAD"},
                      WideToNarrowCase{"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      WideToNarrowCase{"lone_high", std::u16string(u"a") + char16_t(0xD83D) + u"b",
                                       "a\xEF\xBF\xBD"
                                       "b"},
                      WideToNarrowCase{"lone_low", std::u16string(1, char16_t(0xDE00)) + u"x", "\xEF\xBF\xBDx"},
                      WideToNarrowCase{"high_at_end", std::u16string(u"x") + char16_t(0xD800), "x\xEF\xBF\xBD"},
                      WideToNarrowCase{"two_highs", std::u16string{0xD800, 0xD800, 0xDC00},
                                       "\xEF\xBF\xBD\xF0\x90\x80\x80"},
                      WideToNarrowCase{"reversed_pair", std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      WideToNarrowCase{"last_bmp", std::u16string{0xFFFF}, "\xEF\xBF\xBF"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(ON_String, AssignWideKeepsZeroUnitsOfACountedRun) {
  const char16_t units[] = {u'a', 0, u'b'};
  ON_String s("previous");
  s.AssignWide(units, 3);
  EXPECT_EQ(s.str(), std::string("a\0b", 3));
}

TEST(ON_String, NullWidePointerGivesEmptyString) {
  ON_String s("x");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(ON_String, AsciiSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  ON_wString w;
  w = all.c_str();
  ASSERT_EQ(w.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(w.str()[i], static_cast<char16_t>(all[i]));
  EXPECT_EQ(ON_String(w).str(), all);
}

TEST(ON_String, ValidUtf8SurvivesTheRoundTrip) {
  const std::string text =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD";
  ON_wString w;
  w = text.c_str();
  EXPECT_EQ(ON_String(w).str(), text);
}

}  // namespace
