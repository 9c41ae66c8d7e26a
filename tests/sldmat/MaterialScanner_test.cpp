// The material scanner: which lines it recognises and what it takes from them.
#include "sldmat/MaterialScanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Utf8.h"

namespace {

struct Material {
  std::string name;
  double ex = 0, nuxy = 0, dens = 0, sigyld = 0, sigxt = 0, sigxc = 0;
  friend bool operator==(const Material&, const Material&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Material& m) {
    return os << '"' << m.name << "\" EX " << m.ex << " NUXY " << m.nuxy << " DENS " << m.dens << " SIGYLD " << m.sigyld
              << " SIGXT " << m.sigxt << " SIGXC " << m.sigxc;
  }
};
using Materials = std::vector<Material>;

class RecordingSink : public MaterialSink {
 public:
  void OnMaterial(const ScannedMaterial& m) override {
    seen.push_back({m.name.str(), m.elasticModulus, m.poissonRatio, m.density, m.yieldStrength, m.tensileStrength,
                    m.compressiveStrength});
  }
  Materials seen;
};

// Scans bytes written to a file, as the import does.
Materials Scan(const std::string& bytes) {
  TempFolder folder;
  const std::string path = folder.Write("input.sldmat", bytes);
  TextLineReader reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  EXPECT_TRUE(reader.DetectEncoding());
  RecordingSink sink;
  ScanMaterials(reader, sink);
  return sink.seen;
}

// Joins lines with CR LF, as files exported on Windows have them.
std::string Crlf(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* line : lines) s += std::string(line) + "\r\n";
  return s;
}

const std::string kExample =
    Crlf({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "  <material name=\"Example steel\">",
          "    <EX value=\"2.05e11\"/>", "    <NUXY note=\"ratio\" value=\"0.29\"/>", "    <DENS value=\"7.85\"/>",
          "    <SIGYLD value=\"3.5e8\"/>", "    <REMARK value=\"cast\"/>", "  </material>"});
const Material kExampleSteel{"Example steel", 2.05e11, 0.29, 7850, 3.5e8, 0, 0};

// Every encoding the reader knows gives the same material.
struct EncodingCase {
  const char* label;
  std::string (*encode)(const std::string&);
};

std::string AsIs(const std::string& s) { return s; }
std::string WithUtf8Mark(const std::string& s) { return "\xEF\xBB\xBF" + s; }
// UTF-8 text (well-formed) as UTF-16 with its mark.
std::string AsUtf16(const std::string& s, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t length = platform::DecodeUtf8(p + i, s.size() - i, cp);
    EXPECT_NE(length, 0u) << "fixture text is not UTF-8 at byte " << i;
    i += length ? length : 1;
    char16_t units[2];
    for (std::size_t k = 0, n = platform::EncodeUtf16(cp, units); k < n; ++k) {
      const char high = static_cast<char>(units[k] >> 8), low = static_cast<char>(units[k] & 0xFF);
      out += bigEndian ? high : low;
      out += bigEndian ? low : high;
    }
  }
  return out;
}
std::string AsUtf16Le(const std::string& s) { return AsUtf16(s, false); }
std::string AsUtf16Be(const std::string& s) { return AsUtf16(s, true); }

class ScannerEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ScannerEncoding, WorkedExampleGivesOneMaterial) {
  EXPECT_EQ(Scan(GetParam().encode(kExample)), Materials{kExampleSteel});
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerEncoding,
                         ::testing::Values(EncodingCase{"ansi", AsIs}, EncodingCase{"utf8", WithUtf8Mark},
                                           EncodingCase{"utf16le", AsUtf16Le}, EncodingCase{"utf16be", AsUtf16Be}),
                         [](const auto& p) { return std::string(p.param.label); });

struct ScanCase {
  const char* label;
  std::string bytes;
  Materials materials;
};

// All bytes of a literal, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerCases, YieldsTheseMaterials) { EXPECT_EQ(Scan(GetParam().bytes), GetParam().materials); }

// 61 characters, spaces at 5 and 39: the later one is where the name is cut.
const std::string k61 = "Alloy " + std::string(33, 'x') + " " + std::string(21, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerCases,
    ::testing::Values(
        ScanCase{"no_material", Crlf({"<?xml version=\"1.0\"?>", "<EX value=\"1\"/>", "</material>"}), {}},
        ScanCase{"two_materials_in_order",
                 Crlf({"<material name=\"A\">", "<EX value=\"1\"/>", "</material>", "<material name=\"B\">",
                       "<EX value=\"2\"/>", "</material>"}),
                 {{"A", 1}, {"B", 2}}},
        ScanCase{"all_six_keys",
                 Crlf({"<material name=\"M\">", "<EX value=\"1\"/>", "<NUXY value=\"2\"/>", "<DENS value=\"3\"/>",
                       "<SIGYLD value=\"4\"/>", "<SIGXT value=\"5\"/>", "<SIGXC value=\"6\"/>", "</material>"}),
                 {{"M", 1, 2, 3000, 4, 5, 6}}},
        // The value rule.
        ScanCase{"value_fourth_piece_after_other_attribute",
                 Crlf({"<material name=\"M\">", "<EX a=\"1\" b=\"2\" value=\"3\"/>", "</material>"}),
                 {{"M", 2}}},
        ScanCase{"value_after_exact_value_piece",
                 Crlf({"<material name=\"M\">", "<EX value=\"9\" a=\"1\"/>", "</material>"}),
                 {{"M", 9}}},
        ScanCase{"value_two_spaces_runs_out_of_pieces",
                 Crlf({"<material name=\"M\">", "<EX  value=\"7\"/>", "</material>"}),
                 {{"M", 0}}},
        ScanCase{"value_no_pieces", Crlf({"<material name=\"M\">", "<EX>", "<NUXY", "</material>"}), {{"M"}}},
        ScanCase{"value_exact_piece_last", "<material name=\"M\">\n<EX value=\n</material>\n", {{"M"}}},
        ScanCase{"value_not_a_number", Crlf({"<material name=\"M\">", "<EX value=\"abc\"/>", "</material>"}), {{"M"}}},
        ScanCase{"value_prefix_and_spaces",
                 Crlf({"<material name=\"M\">", "<EX value=\" 2.5e3 Pa\"/>", "<NUXY value=\"-0.3x\"/>", "</material>"}),
                 {{"M", 2500, -0.3}}},
        ScanCase{"later_key_overwrites",
                 Crlf({"<material name=\"M\">", "<EX value=\"1\"/>", "<EX value=\"5\"/>", "</material>"}),
                 {{"M", 5}}},
        ScanCase{"density_times_thousand",
                 Crlf({"<material name=\"M\">", "<DENS value=\"7.85\"/>", "</material>"}),
                 {{"M", 0, 0, 7850}}},
        // Which lines count.
        ScanCase{"tab_indented_lines",
                 "\t<material name=\"T\">\r\n\t\t<EX value=\"1\"/>\r\n\t\t<DENS\tvalue=\"2\"/>\r\n\t</material>\r\n"
                 "\t<material name=\"U\">\r\n",
                 {{"T", 1, 0, 2000}, {"U"}}},
        ScanCase{"eof_inside_element", Crlf({"<material name=\"E\">", "<NUXY value=\"0.3\"/>"}), {{"E", 0, 0.3}}},
        ScanCase{
            "eof_inside_element_without_line_end", "<material name=\"E\">\n<NUXY value=\"0.3\"/>", {{"E", 0, 0.3}}},
        ScanCase{"self_closing_start_runs_to_end_line",
                 Crlf({"<material name=\"S\"/>", "<EX value=\"1\"/>", "</material>", "<EX value=\"2\"/>"}),
                 {{"S", 1}}},
        ScanCase{"letter_case_counts",
                 Crlf({"<Material name=\"X\">", "<material name=\"M\">", "<ex value=\"1\"/>", "<Dens value=\"1\"/>",
                       "</Material>", "<NUXY value=\"0.3\"/>", "</material>"}),
                 {{"M", 0, 0.3}}},
        ScanCase{"start_tag_with_sign_attached", Crlf({"<material>", "<EX value=\"1\"/>", "</material>"}), {}},
        ScanCase{"longer_word_not_material", Crlf({"<materials name=\"A\">", "<material_x name=\"B\">"}), {}},
        ScanCase{"empty_first_quoted_value",
                 Crlf({"<material name=\"\" description=\"x\">", "</material>"}),
                 {{" description="}}},
        ScanCase{
            "property_on_start_line_ignored", Crlf({"<material name=\"P\"><EX value=\"1\"/>", "</material>"}), {{"P"}}},
        ScanCase{
            "end_tag_after_property_does_not_end",
            Crlf({"<material name=\"P\">", "<EX value=\"1\"/></material>", "<NUXY value=\"0.3\"/>", "</material >"}),
            {{"P", 1, 0.3}}},
        ScanCase{"nested_start_ignored",
                 Crlf({"<material name=\"A\">", "<material name=\"B\">", "<EX value=\"1\"/>", "</material>"}),
                 {{"A", 1}}},
        ScanCase{"start_line_without_name", Crlf({"<material x", "</material>", "<material", "</material>"}), {{""}}},
        ScanCase{"empty_and_separator_lines_inside",
                 "<material name=\"A\">\n\n   \n<<>>\n\r\n<EX value=\"1\"/>\n</material>\n",
                 {{"A", 1}}},
        ScanCase{
            "tokens_reset_per_line",
            Crlf({"<material name=\"A\" x=\"1\" y=\"2\" z=\"3\" value=\"4\">", "<EX value=\"5\"/>", "</material>"}),
            {{"A", 5}}},
        // The first token is found on the wide line: a word must match whole, however it ends.
        ScanCase{"words_of_a_key_length_and_first_letter",
                 Crlf({"<material name=\"M\">", "<EY value=\"1\"/>", "<NUXX value=\"1\"/>", "<DENT value=\"1\"/>",
                       "<SIGXX value=\"1\"/>", "<SIGYLX value=\"1\"/>", "<XUXY value=\"1\"/>", "</materiaX>",
                       "<SIGXT value=\"5\"/>", "</material>"}),
                 {{"M", 0, 0, 0, 0, 5}}},
        ScanCase{"words_followed_by_a_letter_that_is_not_ascii",
                 "\xEF\xBB\xBF<material\xC3\xA4 name=\"A\">\n<material name=\"B\">\n<EX\xC3\xA4 value=\"1\"/>\n"
                 "</material\xC3\xA4>\n<EX value=\"2\"/>\n</material>\n",
                 {{"B", 2}}},
        ScanCase{"zero_unit_ends_the_line_text",
                 Bytes("\xEF\xBB\xBF<material name=\"A\0B\">\n<EX value=\"1\0\"/>\n<mat\0erial\n</material>\n"
                       "\0<material name=\"C\">\n<material\0 name=\"D\">\n<NUXY\0 value=\"2\"/>\n"),
                 {{"A", 1}, {"", 0, 0}}},
        // Lines are passed over unread on their raw bytes; any whose decoded start could differ is read.
        ScanCase{"carriage_returns_dropped_inside_words_of_a_utf8_file",
                 "\xEF\xBB\xBF<material name=\"A\">\n\t<DE\rNS value=\"2\"/>\n\r\t<EX value=\"1\"/>\n</material>\n",
                 {{"A", 1, 0, 2000}}},
        ScanCase{"carriage_returns_kept_in_a_file_without_mark",
                 "<material name=\"A\">\n\t<DE\rNS value=\"2\"/>\n\r\t<EX value=\"1\"/>\n</material>\n",
                 {{"A"}}},
        ScanCase{"overlong_utf8_letters_spell_a_key",
                 "\xEF\xBB\xBF<material name=\"A\">\n<\xC1\x84"
                 "ENS value=\"2\"/>\n<N\xC1\x95XY value=\"3\"/>\n"
                 "</material>\n",
                 {{"A", 0, 3, 2000}}},
        ScanCase{"lines_longer_than_the_read_buffer",
                 "<material name=\"A\">\n<!--" + std::string(70000, 'x') + "-->\n<DENS value=\"2\"/>\n<EX pad=\"" +
                     std::string(70000, 'y') + "\" value=\"5\"/>\n" + std::string(140000, ' ') + "</material>\n" +
                     "<material name=\"B\">\n",
                 {{"A", 5, 0, 2000}, {"B"}}},
        // Names longer than 40 characters.
        ScanCase{"name_61_space_at_39",
                 Crlf({("<material name=\"" + k61 + "\">").c_str(), "</material>"}),
                 {{k61.substr(0, 39)}}},
        ScanCase{"name_long_no_space",
                 Crlf({("<material name=\"" + std::string(45, 'N') + "\">").c_str()}),
                 {{std::string(45, 'N')}}},
        ScanCase{"name_space_only_at_0_and_40",
                 Crlf({("<material name=\" " + std::string(39, 'N') + " NN\">").c_str()}),
                 {{" " + std::string(39, 'N') + " NN"}}},
        ScanCase{"name_cut_at_last_space_before_40",
                 Crlf({("<material name=\"" + std::string(10, 'a') + " " + std::string(15, 'b') + " " +
                        std::string(20, 'c') + "\">")
                           .c_str()}),
                 {{std::string(10, 'a') + " " + std::string(15, 'b')}}},
        ScanCase{"name_of_40_untouched",
                 Crlf({("<material name=\"" + std::string(20, 'a') + " " + std::string(19, 'b') + "\">").c_str()}),
                 {{std::string(20, 'a') + " " + std::string(19, 'b')}}},
        // Lengths count bytes of the narrow (UTF-8) name.
        // Without a mark, a Windows-1252 file of German names is read as Windows-1252 on every host.
        ScanCase{"windows_1252_names",
                 Crlf({"<material name=\"Stahl gegl\xFCht\">", "</material>",
                       "<material name=\"Gr\xF6\xDF"
                       "e 3 \x80\">"}),
                 {{"Stahl gegl\xC3\xBCht"},
                  {"Gr\xC3\xB6\xC3\x9F"
                   "e 3 \xE2\x82\xAC"}}},
        ScanCase{"name_bytes_not_characters",
                 "\xEF\xBB\xBF<material name=\"" + Repeat("\xC3\xA4", 9) + "x y" + std::string(20, 'z') + "\">\n",
                 {{Repeat("\xC3\xA4", 9) + "x"}}}),
    [](const auto& p) { return std::string(p.param.label); });

// Lines are passed over on the stored units of a UTF-16 file, in either byte order.
TEST(MaterialScanner, Utf16LinesPassedOverAreThoseTheScanIgnores) {
  const std::string text = Crlf({"<materials>", "\t<material name=\"A\">", "\t\t<GXY value=\"9\"/>",
                                 "\t\t<DENS value=\"2\"/>", "\t\t<DE\rNS value=\"4\"/>", "\t\t<NUXY value=\"0.3\"/>",
                                 "\t</material>", "\t<material name=\"B\">", "\t\t<EX value=\"1\"/>"});
  const Materials expected{{"A", 0, 0.3, 2000}, {"B", 1}};
  EXPECT_EQ(Scan(AsUtf16Le(text)), expected);
  EXPECT_EQ(Scan(AsUtf16Be(text)), expected);
  // Indentation of spaces (as SolidWorks writes), which is passed over four at a time: counts on
  // either side of a multiple of four, a line of spaces alone, a word right after the spaces.
  const std::string spaced = Crlf({"<materials>", "    <material name=\"A\">", "        <GXY value=\"9\"/>",
                                   "       <DENS value=\"2\"/>", "        ", "            <DE\rNS value=\"4\"/>",
                                   "         <NUXY value=\"0.3\"/>", "    </material>", "   <material name=\"B\">",
                                   "        EX value=\"1\"/>", "    SIGXT value=\"5\"/>"});
  const Materials spacedExpected{{"A", 0, 0.3, 2000}, {"B", 1, 0, 0, 0, 5}};
  EXPECT_EQ(Scan(AsUtf16Le(spaced)), spacedExpected);
  EXPECT_EQ(Scan(AsUtf16Be(spaced)), spacedExpected);
}

// Lines are passed over and read from the read buffer while they lie whole in it; one that the
// buffer's end cuts is read on from the file. The first end of the buffer falls at every byte of an
// element in turn, in each encoding, for the full scan and the density scan alike.
TEST(MaterialScanner, ElementCutByTheReadBufferAtEveryByte) {
  const std::string element = Crlf({"  <material name=\"A\">", "    <GXY value=\"9\"/>", "    <DENS value=\"2\"/>",
                                    "    <EX value=\"1\"/>", "  </material>", "  <material name=\"B\">"});
  struct Encoding {
    EncodingCase encode;
    std::size_t mark;  // bytes before the text
    std::size_t unit;  // bytes per character of the text
  };
  const Encoding encodings[] = {{{"ansi", AsIs}, 0, 1},
                                {{"utf8", WithUtf8Mark}, 3, 1},
                                {{"utf16le", AsUtf16Le}, 2, 2},
                                {{"utf16be", AsUtf16Be}, 2, 2}};
  TempFolder folder;
  for (const Encoding& e : encodings) {
    // The character of the text that the buffer's first end falls just before.
    const std::size_t cut = (TextLineReader::kBufferSize - e.mark) / e.unit;
    for (std::size_t at = 0; at <= element.size(); ++at) {
      // A line the scan passes over, as long as it takes to put the cut at this byte of the element.
      const std::string filler = "<!--" + std::string(cut - at - 9, '-') + "-->\r\n";
      const std::string path = folder.Write("cut.sldmat", e.encode.encode(filler + element));
      for (const ScanScope scope : {ScanScope::Everything, ScanScope::DensitiesOnly}) {
        TextLineReader reader;
        ASSERT_TRUE(reader.Open(path.c_str()));
        ASSERT_TRUE(reader.DetectEncoding());
        RecordingSink sink;
        ScanMaterials(reader, sink, 1000.0, scope);
        const Materials expected =
            scope == ScanScope::Everything ? Materials{{"A", 1, 0, 2000}, {"B"}} : Materials{{"", 0, 0, 2000}, {""}};
        ASSERT_EQ(sink.seen, expected) << e.encode.label << ", cut before byte " << at << " of the element";
      }
    }
  }
}

// A UTF-16 line is narrowed many units a step when it is ASCII alone; a zero unit, a unit above
// 0xFF or one from 0x80 to 0xFF, wherever it stands in the line, sends it the wide way.
TEST(MaterialScanner, Utf16UnitsOtherThanAsciiAnywhereInTheLine) {
  struct Unit {
    std::string utf8;  // the unit as the fixture text spells it
    bool endsText;     // a zero unit ends the line's text
  };
  const Unit units[] = {{std::string(1, '\0'), true}, {"\xC4\x80", false}, {"\xC3\xA9", false}};
  for (const Unit& unit : units) {
    for (const std::size_t before : {0, 7, 15, 16, 31, 40}) {
      const std::string head(before, 'x');
      const std::string text =
          "<material name=\"" + head + unit.utf8 + "y\">\r\n<DENS value=\"2\"/>\r\n</material>\r\n";
      const Materials expected{{unit.endsText ? head : head + unit.utf8 + "y", 0, 0, 2000}};
      EXPECT_EQ(Scan(AsUtf16Le(text)), expected) << "little-endian, unit after " << before << " letters";
      EXPECT_EQ(Scan(AsUtf16Be(text)), expected) << "big-endian, unit after " << before << " letters";
    }
  }
}

TEST(MaterialScanner, DensitiesOnlyScanTakesNothingElse) {
  TempFolder folder;
  const std::string path = folder.Write("in.sldmat", kExample);
  TextLineReader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  ASSERT_TRUE(reader.DetectEncoding());
  RecordingSink sink;
  ScanMaterials(reader, sink, 1.0, ScanScope::DensitiesOnly);
  EXPECT_EQ(sink.seen, (Materials{{"", 0, 0, 7.85}}));
}

// Character references in names, decoded before the cut at 40 bytes, the same in every encoding.
struct NameCase {
  const char* label;
  std::string written;  // between the quotes, as UTF-8
  std::string name;     // what the scan yields
};

const NameCase kNameCases[] = {
    {"amp", "PE &amp; PP blend", "PE & PP blend"},
    {"lt_gt_quot", "12&quot; pipe &lt;steel&gt;", "12\" pipe <steel>"},
    {"apos", "O&apos;Neill bronze", "O'Neill bronze"},
    {"decimal", "Zytel&#174; 70G33", "Zytel\xC2\xAE 70G33"},
    {"hex", "&#x3A9;-Stahl &#xe9;", "\xCE\xA9-Stahl \xC3\xA9"},
    {"above_ffff", "Bolt &#x1F529;", "Bolt \xF0\x9F\x94\xA9"},
    {"several_among_letters",
     "Gr\xC3\xB6\xC3\x9F"
     "e &lt;1&gt; &amp; \xE9\x99\xB6\xE7\xA3\x81&#x5668;",
     "Gr\xC3\xB6\xC3\x9F"
     "e <1> & \xE9\x99\xB6\xE7\xA3\x81\xE5\x99\xA8"},
    {"malformed_kept", "A &nbsp; &#; &#x110000; &#xD800; & B", "A &nbsp; &#; &#x110000; &#xD800; & B"},
    {"controls_kept", "Two&#10;lines&#09;tab", "Two&#10;lines&#09;tab"},
    // Over 40 bytes only as written: decoded, it is 40 and stays whole.
    {"longer_than_40_only_before_decoding", std::string(30, 'C') + " x&#x1F529;y zz",
     std::string(30, 'C') + " x\xF0\x9F\x94\xA9y zz"},
    // The reference covers byte 40 as written; decoded, the space at 39 is where the cut falls.
    {"reference_across_40_before_decoding", std::string(35, 'A') + " &amp; B more words",
     std::string(35, 'A') + " & B"},
    // A decoded letter covers bytes 39 to 41: the cut falls at a space before it, never inside it.
    {"letter_across_40_after_decoding", std::string(20, 'D') + " " + std::string(18, 'E') + "&#x20AC;F",
     std::string(20, 'D')},
};

struct NameEncodingCase {
  EncodingCase encoding;
  NameCase name;
};

void PrintTo(const NameEncodingCase& c, std::ostream* os) { *os << c.encoding.label << ' ' << c.name.label; }

class ScannerNames : public ::testing::TestWithParam<NameEncodingCase> {};

TEST_P(ScannerNames, DecodesReferencesBeforeTheCut) {
  const auto& [encoding, c] = GetParam();
  const std::string file = "<material name=\"" + c.written + "\">\n  <DENS value=\"1&#48;\"/>\n</material>\n";
  // The value rule is unchanged: a number holds no reference, the text stops before it.
  EXPECT_EQ(Scan(encoding.encode(file)), (Materials{{c.name, 0, 0, 1000}}));
}

std::vector<NameEncodingCase> NameEncodingCases() {
  std::vector<NameEncodingCase> cases;
  // Without a mark, lines of UTF-8 read as UTF-8 on every host.
  for (const EncodingCase& encoding : {EncodingCase{"no_mark", AsIs}, EncodingCase{"utf8", WithUtf8Mark},
                                       EncodingCase{"utf16le", AsUtf16Le}, EncodingCase{"utf16be", AsUtf16Be}}) {
    for (const NameCase& name : kNameCases) cases.push_back({encoding, name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerNames, ::testing::ValuesIn(NameEncodingCases()),
                         [](const auto& p) { return std::string(p.param.encoding.label) + "_" + p.param.name.label; });

TEST(MaterialScanner, WideNamesArriveAsUtf8) {
  const std::string utf16 = AsUtf16Le(Crlf({"<material name=\"Stahl \x01\">", "</material>"}));
  // Put U+00E4 where the placeholder unit is.
  std::string bytes = utf16;
  const auto at = bytes.find(std::string("\x01\0", 2));
  ASSERT_NE(at, std::string::npos);
  bytes[at] = '\xE4';
  EXPECT_EQ(Scan(bytes), (Materials{{"Stahl \xC3\xA4"}}));
}

}  // namespace
