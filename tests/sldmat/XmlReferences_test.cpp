// Character references in names: which forms are decoded, which stay as written.
#include "sldmat/XmlReferences.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One table row: the text handed to the decoder and the exact bytes it must hold afterwards.
struct ReferenceCase {
  // Becomes the test's name through the generator below, so each label must be unique and use only
  // letters, digits and underscores.
  const char* label;
  std::string text;
  std::string decoded;
};

// Found by gtest through argument-dependent lookup because it sits in the same namespace as
// ReferenceCase, so output and failures show the label instead of the struct's raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.label; }

class XmlReferences : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(XmlReferences, Decodes) {
  // A copy, because the decoder rewrites its argument in place and the table row must stay as
  // written.
  std::string text = GetParam().text;
  DecodeXmlReferences(text);
  // Worked example for decimal_two_bytes: 174 is 0xAE, and UTF-8's two-byte form gives
  // 0xC0|(0xAE>>6) = 0xC2, then 0x80|(0xAE&0x3F) = 0xAE.
  EXPECT_EQ(text, GetParam().decoded);
}

// The rows below pin down a single left-to-right pass. "&amp;lt;" yields "&lt;" and not "<". Any
// reference with an unknown name, missing digits or a semicolon, or a code point that is a
// surrogate, a non-character, above 0x10FFFF, a C0 or C1 control, DEL or U+2028/U+2029 stays
// exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReferences,
    ::testing::Values(ReferenceCase{"none", "Plain Carbon Steel", "Plain Carbon Steel"}, ReferenceCase{"empty", "", ""},
                      ReferenceCase{"predefined", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
                      ReferenceCase{"at_both_ends", "&lt;x&gt;", "<x>"},
                      // Numeric references into UTF-8, one of each length.
                      ReferenceCase{"decimal_two_bytes", "Zytel&#174; 70G33", "Zytel\xC2\xAE 70G33"},
                      ReferenceCase{"hex_both_letter_cases", "&#xAE;&#xae;&#x3a9;", "\xC2\xAE\xC2\xAE\xCE\xA9"},
                      ReferenceCase{"ascii_by_number", "&#65;&#x42;&#32;", "AB "},
                      ReferenceCase{"three_bytes", "&#x20AC;&#38518;", "\xE2\x82\xAC\xE9\x99\xB6"},
                      ReferenceCase{"above_ffff", "&#x1F529;&#1114111;", "\xF0\x9F\x94\xA9\xF4\x8F\xBF\xBF"},
                      ReferenceCase{"leading_zeros", "&#0065;&#x0000000000000041;", "AA"},
                      ReferenceCase{"last_before_surrogates_and_first_after", "&#xD7FF;&#xE000;&#xFFFD;",
                                    "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"},
                      ReferenceCase{"next_to_utf8_letters",
                                    "Gr\xC3\xB6\xC3\x9F"
                                    "e&amp;\xE9\x99\xB6",
                                    "Gr\xC3\xB6\xC3\x9F"
                                    "e&\xE9\x99\xB6"},
                      // Decoded once, left to right.
                      ReferenceCase{"decoded_once", "&amp;lt; &amp;amp;", "&lt; &amp;"},
                      ReferenceCase{"ampersand_before_reference", "&&amp;", "&&"},
                      // Malformed or unknown: kept byte for byte.
                      ReferenceCase{"unknown_names", "&nbsp;&AMP;&Amp;&copy;&ampx;", "&nbsp;&AMP;&Amp;&copy;&ampx;"},
                      ReferenceCase{"lone_ampersands", "A & B &", "A & B &"},
                      ReferenceCase{"no_semicolon", "&amp &#65 &#x41", "&amp &#65 &#x41"},
                      ReferenceCase{"space_inside", "&am p; &# 65; &#6 5;", "&am p; &# 65; &#6 5;"},
                      ReferenceCase{"no_digits", "&#; &#x; &;", "&#; &#x; &;"},
                      ReferenceCase{"wrong_digits", "&#x4G; &#1a; &#X41; &#-65; &#+65;",
                                    "&#x4G; &#1a; &#X41; &#-65; &#+65;"},
                      ReferenceCase{"beyond_unicode", "&#x110000; &#1114112; &#99999999999999999999;",
                                    "&#x110000; &#1114112; &#99999999999999999999;"},
                      ReferenceCase{"surrogates_and_non_characters", "&#xD800;&#xDFFF;&#55296;&#xFFFE;&#xFFFF;",
                                    "&#xD800;&#xDFFF;&#55296;&#xFFFE;&#xFFFF;"},
                      // Control characters and line breaks never enter a row.
                      ReferenceCase{"below_space", "&#0;&#9;&#09;&#10;&#13;&#x1F;", "&#0;&#9;&#09;&#10;&#13;&#x1F;"},
                      ReferenceCase{"delete_and_c1_controls", "&#127;&#x80;&#x85;&#x9F;", "&#127;&#x80;&#x85;&#x9F;"},
                      ReferenceCase{"line_and_paragraph_separators", "&#x2028;&#x2029;", "&#x2028;&#x2029;"},
                      ReferenceCase{"first_after_the_kept_ranges", "&#x20;&#xA0;&#x202A;", " \xC2\xA0\xE2\x80\xAA"}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
