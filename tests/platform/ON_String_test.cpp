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

// Three paths must give the same bytes: construction from an ON_wString, assignment over existing
// text (which must replace "old text" rather than keep any of it), and assignment from a char16_t
// pointer.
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

// Each unpaired surrogate becomes EF BF BD, U+FFFD. In two_highs, the first high surrogate has no
// low after it and is replaced, while the second pairs with DC00 into four bytes. In
// reversed_pair, the low comes first, so neither pairs. The lambda names each instance by its
// label.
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

// ASCII runs are narrowed 8 units at a time: one unit that is not ASCII, at any position of a
// block and in texts that end anywhere around it, must still come out as its own bytes.
TEST(ON_String, OneNonAsciiUnitAtEveryPositionOfTheAsciiBlocks) {
  // Units taking two, three and four UTF-8 bytes, plus a lone surrogate, so each enters a
  // different encoding path.
  const struct {
    const char* label;
    std::u16string unit;
    std::string bytes;
  } units[] = {
      {"U+0080", u"\u0080", "\xC2\x80"},
      {"U+00FF", u"\u00FF", "\xC3\xBF"},
      {"U+0100", u"\u0100", "\xC4\x80"},
      {"U+017F", u"\u017F", "\xC5\xBF"},
      {"U+FF7F", u"\uFF7F", "\xEF\xBD\xBF"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
  };
  for (const auto& u : units) {
    // Prefixes of 0 to 17 ASCII units put the tested unit at every position of the first two
    // 8-unit blocks and the start of the third. The suffix lengths fall around one block.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 6, 7, 8, 9, 16}) {
        std::u16string wide;
        std::string narrow;
        for (std::size_t k = 0; k < before; ++k) {
          wide += static_cast<char16_t>(u'A' + k);
          narrow += static_cast<char>('A' + k);
        }
        wide += u.unit;
        narrow += u.bytes;
        for (std::size_t k = 0; k < after; ++k) {
          // The suffix counts down from 0x7F, the highest ASCII unit, so the unit right after the
          // tested one is the largest that must still pass as a single byte.
          wide += static_cast<char16_t>(u'\x7F' - k);
          narrow += static_cast<char>(0x7F - k);
        }
        // Starting from other text checks that AssignWide replaces rather than appends.
        ON_String s("previous text");
        s.AssignWide(wide.data(), wide.size());
        ASSERT_EQ(s.str(), narrow) << u.label << " after " << before << " units, " << after << " after it";
      }
    }
  }
}

TEST(ON_String, AssignWideKeepsZeroUnitsOfACountedRun) {
  const char16_t units[] = {u'a', 0, u'b'};
  ON_String s("previous");
  s.AssignWide(units, 3);
  EXPECT_EQ(s.str(), std::string("a\0b", 3));
  // Here the zero unit sits at index 8, the first unit of the second 8-unit block.
  const std::u16string block = std::u16string(u"abcdefgh\0jklmnopq", 17);
  s.AssignWide(block.data(), block.size());
  EXPECT_EQ(s.str(), std::string("abcdefgh\0jklmnopq", 17));
}

TEST(ON_String, NullWidePointerGivesEmptyString) {
  ON_String s("x");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(ON_String, AsciiSurvivesTheRoundTrip) {
  std::string all;
  // Starts at 1 because a zero byte would end the C string given to the wide assignment.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  ON_wString w;
  w = all.c_str();
  ASSERT_EQ(w.size(), all.size());
  // Each ASCII byte must widen to the unit of the same value.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(w.str()[i], static_cast<char16_t>(all[i]));
  EXPECT_EQ(ON_String(w).str(), all);
}

TEST(ON_String, ValidUtf8SurvivesTheRoundTrip) {
  // The text holds two-, three- and four-byte sequences and an encoded U+FFFD, which must come
  // back as itself.
  const std::string text =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD";
  ON_wString w;
  w = text.c_str();
  EXPECT_EQ(ON_String(w).str(), text);
}

}  // namespace
