// File names through wide text and back: on POSIX hosts every byte kept, on Windows every UTF-16 unit.
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Builds the text from raw units, so that lone surrogates can appear in expected values.
std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

struct PathCase {
  const char* label;
  std::string bytes;
  std::u16string wide;
};

class PathRoundTrip : public ::testing::TestWithParam<PathCase> {};

// WideFromBytes keeps well-formed UTF-8 as characters. Every byte outside a well-formed sequence
// becomes U+DC00 plus that byte, so 0xE9 becomes U+DCE9. BytesFromWide must turn both kinds back
// into the exact bytes.
TEST_P(PathRoundTrip, WideFormAndBackGiveTheSameBytes) {
  const auto& c = GetParam();
  const ON_wString wide = platform::WideFromBytes(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(wide.str(), c.wide);
  EXPECT_EQ(platform::BytesFromWide(wide.Array(), wide.size()).str(), c.bytes);
}

// Trace for pair_then_stray: F0 90 82 80 decodes to U+10080, stored as D800 DC80. That DC80
// follows a high surrogate, so it must come back as part of the character and not as an escaped
// 0x80. The lone E9 that follows becomes DCE9.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRoundTrip,
    ::testing::Values(PathCase{"empty", "", u""},
                      PathCase{"ascii", "/tmp/a b/materials.txt", u"/tmp/a b/materials.txt"},
                      PathCase{"utf8", "/tmp/caf\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80",
                               u"/tmp/caf\u00E9/\u20AC\U0001F600"},
                      PathCase{"latin1_byte", "caf\xE9.sldmat", u"caf" + Units({0xDCE9}) + u".sldmat"},
                      PathCase{"mixed", "\xC3\xA9\xE9\xC3\xA9\xFF/",
                               u"\u00E9" + Units({0xDCE9}) + u"\u00E9" + Units({0xDCFF}) + u"/"},
                      PathCase{"lead_byte_at_end", "a\xC3", u"a" + Units({0xDCC3})},
                      PathCase{"lead_byte_before_ascii",
                               "\xC3"
                               "A",
                               Units({0xDCC3}) + u"A"},
                      PathCase{"cut_three_byte_sequence", "\xE2\x82", Units({0xDCE2, 0xDC82})},
                      PathCase{"stray_continuation", "\x80\xBF", Units({0xDC80, 0xDCBF})},
                      PathCase{"overlong_nul", "\xC0\x80", Units({0xDCC0, 0xDC80})},
                      PathCase{"overlong_slash", "\xE0\x80\xAF", Units({0xDCE0, 0xDC80, 0xDCAF})},
                      PathCase{"encoded_surrogate", "\xED\xA0\x80", Units({0xDCED, 0xDCA0, 0xDC80})},
                      PathCase{"beyond_last_code_point", "\xF4\x90\x80\x80", Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
                      // A real pair whose low half lies in the escape range, then an escaped byte.
                      PathCase{"pair_then_stray", "\xF0\x90\x82\x80\xE9", Units({0xD800, 0xDC80, 0xDCE9})}),
    [](const auto& p) { return std::string(p.param.label); });

// The fixed seed makes the 20000 inputs the same on every run, so a reported case number can be
// reproduced.
TEST(PathRoundTrip, AnyBytesComeBackUnchanged) {
  std::mt19937 rng(10);
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 11 bytes.
    std::string bytes(rng() % 12, '\0');
    // Mostly high bytes, so that cut and overlong sequences turn up often.
    for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? 'a' + rng() % 26 : 0x80 + rng() % 0x80);
    const ON_wString wide = platform::WideFromBytes(bytes.data(), bytes.size());
    // ASSERT stops at the first mismatch rather than flooding the log.
    ASSERT_EQ(platform::BytesFromWide(wide.Array(), wide.size()).str(), bytes) << "case " << i;
  }
}

struct NarrowCase {
  const char* label;
  std::u16string wide;
  std::string bytes;
};

class NarrowPathTable : public ::testing::TestWithParam<NarrowCase> {};

// Passes the units with an explicit size, so lone surrogates and zero units reach BytesFromWide as
// they are.
TEST_P(NarrowPathTable, WideTextOfAnyOrigin) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::BytesFromWide(c.wide.data(), c.wide.size()).str(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowPathTable,
                         ::testing::Values(
                             // Only U+DC80 to U+DCFF stand for bytes; other lone surrogates have no byte to go back to.
                             NarrowCase{"escape_range_ends", Units({0xDC80, 0xDCFF}), "\x80\xFF"},
                             NarrowCase{"below_escape_range", Units({0xDC7F}), "\xEF\xBF\xBD"},
                             NarrowCase{"above_escape_range", Units({0xDD00}), "\xEF\xBF\xBD"},
                             NarrowCase{"lone_high", Units({0xD83D}) + u"x", "\xEF\xBF\xBDx"},
                             NarrowCase{"pair", u"\U0001F600", "\xF0\x9F\x98\x80"}),
                         [](const auto& p) { return std::string(p.param.label); });

// A null pointer with a nonzero length gives empty text from each converter. WidePath decodes
// UTF-8 from both a plain pointer and an ON_String.
TEST(WidePath, NullAndZeroTerminatedForms) {
  EXPECT_TRUE(platform::WidePath(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_EQ(platform::WidePath("caf\xC3\xA9").str(), u"caf\u00E9");
  EXPECT_EQ(platform::WidePath(ON_String("caf\xC3\xA9")).str(), u"caf\u00E9");
  EXPECT_TRUE(platform::NarrowPath(nullptr, 3).IsEmpty());
  EXPECT_TRUE(platform::WideFromWtf8(nullptr, 3).IsEmpty());
  EXPECT_TRUE(platform::Wtf8FromWide(nullptr, 3).IsEmpty());
}

// Where the two forms part: a name only one host can have.
TEST(HostPathForm, WindowsKeepsUnitsAndPosixKeepsBytes) {
  // Two units from the byte escape range. On POSIX they stand for the bytes C3 A9; on Windows they
  // are a name of their own.
  const std::u16string loneSurrogates = Units({0xDCC3, 0xDCA9}) + u".sldmat";
  const ON_wString wide(loneSurrogates.c_str());
  const std::string latin1 = "caf\xE9";
#ifdef _WIN32
  // On Windows, NarrowPath writes the units as Wtf8FromWide does, so WidePath returns the very
  // same lone surrogates.
  EXPECT_EQ(platform::WidePath(platform::NarrowPath(wide)).str(), loneSurrogates);
  EXPECT_EQ(platform::NarrowPath(wide).str(), platform::Wtf8FromWide(wide.Array(), wide.size()).str());
#else
  // On POSIX, the Latin-1 byte 0xE9 survives the trip through wide text. The escape units become
  // the raw bytes C3 A9, which read as UTF-8 spell é.
  EXPECT_EQ(platform::NarrowPath(platform::WidePath(latin1.c_str())).str(), latin1);
  EXPECT_EQ(platform::NarrowPath(wide).str(), "\xC3\xA9.sldmat");
#endif
}

struct Wtf8Case {
  const char* label;
  std::u16string wide;
  std::string bytes;
};

class Wtf8Table : public ::testing::TestWithParam<Wtf8Case> {};

// Each lone surrogate is written as its own three-byte sequence, and a real pair as one four-byte
// character. WideFromWtf8 must restore the exact units.
TEST_P(Wtf8Table, EveryUnitSequenceAndBack) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::Wtf8FromWide(c.wide.data(), c.wide.size()).str(), c.bytes);
  EXPECT_EQ(platform::WideFromWtf8(c.bytes.data(), c.bytes.size()).str(), c.wide);
}

// Trace for U+DCC3: 1101 gives ED, the next six bits 110011 give B3, and the last six bits 000011
// give 83.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wtf8Table,
    ::testing::Values(Wtf8Case{"ascii", u"C:\\lib\\materials.txt", "C:\\lib\\materials.txt"},
                      Wtf8Case{"well_formed", u"caf\u00E9\u20AC\U0001F600", "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      // The name that used to open \u00E9.sldmat: two lone low surrogates.
                      Wtf8Case{"lone_lows_in_byte_escape_range", Units({0xDCC3, 0xDCA9}) + u".sldmat",
                               "\xED\xB3\x83\xED\xB2\xA9.sldmat"},
                      Wtf8Case{"lone_high_then_letter", Units({0xD83D}) + u"x", "\xED\xA0\xBDx"},
                      Wtf8Case{"lone_high_at_end", u"a" + Units({0xDBFF}), "a\xED\xAF\xBF"},
                      // A low before a high is no pair: each stays alone.
                      Wtf8Case{"low_then_high", Units({0xDC00, 0xD800}), "\xED\xB0\x80\xED\xA0\x80"},
                      Wtf8Case{"range_ends", Units({0xD800, 0x0041, 0xDFFF}),
                               "\xED\xA0\x80"
                               "A\xED\xBF\xBF"}),
    [](const auto& p) { return std::string(p.param.label); });

// Seed 19 with lengths 0 to 9. Three units in four are surrogates, so lone ones, pairs and
// reversed pairs often stand side by side.
TEST(Wtf8RoundTrip, AnyUnitsComeBackUnchanged) {
  std::mt19937 rng(19);
  for (int i = 0; i < 20000; ++i) {
    std::u16string units(rng() % 10, u'\0');
    // Mostly surrogates, so that lone ones, pairs and reversed pairs turn up often.
    for (char16_t& u : units)
      u = static_cast<char16_t>(rng() % 4 == 0 ? 0x20 + rng() % 0xFFE0 : 0xD800 + rng() % 0x800);
    // The round trip passes the size along, so zero units in the random input survive.
    const ON_String narrow = platform::Wtf8FromWide(units.data(), units.size());
    ASSERT_EQ(platform::WideFromWtf8(narrow.str().data(), narrow.size()).str(), units) << "case " << i;
  }
}

// WideFromWtf8 receives bytes that Wtf8FromWide never writes: a lone 0xE9 and the overlong C0 80.
// It escapes each into U+DC80 to U+DCFF, as WideFromBytes does, instead of losing them.
TEST(Wtf8, BytesNoWideNameGivesAreEscapedNotDropped) {
  const std::string stray = "a\xE9\xC0\x80";
  EXPECT_EQ(platform::WideFromWtf8(stray.data(), stray.size()).str(), u"a" + Units({0xDCE9, 0xDCC0, 0xDC80}));
}

}  // namespace
