// Narrow text to wide: UTF-8, with Windows-1252 for bytes outside well-formed sequences.
#include "platform/ON_wString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NarrowToWideCase {
  const char* label;
  std::string narrow;
  std::u16string wide;
};

class NarrowToWide : public ::testing::TestWithParam<NarrowToWideCase> {};

// Each case runs the same bytes through two entry points: AssignNarrow with an explicit length,
// and assignment from a zero-terminated pointer. Both start from "old", so each must replace the
// earlier text rather than append to it. Bytes with a zero inside belong in a separate test, since
// c_str() would stop at the first zero.
TEST_P(NarrowToWide, DecodesUtf8AndMapsStrayBytes) {
  const auto& c = GetParam();
  ON_wString counted(u"old");
  counted.AssignNarrow(c.narrow.data(), c.narrow.size());
  EXPECT_EQ(counted.str(), c.wide);

  ON_wString assigned(u"old");
  assigned = c.narrow.c_str();
  EXPECT_EQ(assigned.str(), c.wide);
}

// Worked trace for truncated_sequence: "\xE2\x82" is cut before its third byte, so neither byte
// joins a sequence. Each maps alone through Windows-1252: 0xE2 to U+00E2 and 0x82 to U+201A.
// encoded_surrogate fails the same way, so its 0x80 becomes U+20AC.
INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowToWide,
    ::testing::Values(NarrowToWideCase{"empty", "", u""},
                      NarrowToWideCase{"ascii", "<EX value=\"2e11\"/>\r\n", u"<EX value=\"2e11\"/>\r\n"},
                      NarrowToWideCase{"utf8_all_lengths", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                                       u"\u00E4\u20AC\U0001F600"},
                      NarrowToWideCase{"latin1_byte",
                                       "Gr\xF6\xDF"
                                       "e",
                                       u"Gr\u00F6\u00DF"
                                       "e"},
                      NarrowToWideCase{"cp1252_specials", "\x80\x82\x8A\x99\x9F", u"\u20AC\u201A\u0160\u2122\u0178"},
                      NarrowToWideCase{"five_undefined", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
                      NarrowToWideCase{"truncated_sequence", "\xE2\x82", u"\u00E2\u201A"},
                      NarrowToWideCase{"lead_then_ascii",
                                       "\xC3"
                                       "A",
                                       u"\u00C3"
                                       "A"},
                      NarrowToWideCase{"overlong_slash", "\xC0\xAF", u"\u00C0\u00AF"},
                      NarrowToWideCase{"encoded_surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
                      NarrowToWideCase{"beyond_unicode", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
                      NarrowToWideCase{"stray_then_valid", "\x93\xC3\xA9", u"\u201C\u00E9"},
                      NarrowToWideCase{"bytes_ff_fe", "\xFF\xFE", u"\u00FF\u00FE"}),
    [](const auto& p) { return std::string(p.param.label); });

// The counted form keeps the zero byte as a zero unit, giving length 3, not 1.
TEST(ON_wString, CountedRunKeepsZeroBytesAsZeroUnits) {
  ON_wString w;
  w.AssignNarrow("a\0b", 3);
  EXPECT_EQ(w.str(), std::u16string(u"a\0b", 3));
}

// A null pointer of either character type clears the earlier text rather than leaving it.
TEST(ON_wString, NullPointersGiveEmptyStrings) {
  ON_wString w(u"x");
  w = static_cast<const char*>(nullptr);
  EXPECT_TRUE(w.IsEmpty());
  w = u"y";
  w = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(w.IsEmpty());
}

// The pointer form copies only up to the first zero unit, so 'c' never arrives.
TEST(ON_wString, WideAssignmentStopsAtTheFirstZeroUnit) {
  const char16_t units[] = {u'a', u'b', 0, u'c', 0};
  ON_wString w;
  w = units;
  EXPECT_EQ(w.str(), u"ab");
}

// Growing pads with zero units and shrinking cuts. After length 0, Array() still points at a
// terminating zero.
TEST(ON_wString, SetLengthPadsWithZeroUnitsAndCuts) {
  ON_wString w(u"abc");
  w.SetLength(5);
  EXPECT_EQ(w.str(), std::u16string(u"abc\0\0", 5));
  w.SetLength(1);
  EXPECT_EQ(w.str(), u"a");
  w.SetLength(0);
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_EQ(w.Array()[0], u'\0');
}

}  // namespace
