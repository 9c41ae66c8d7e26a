// The line reader: encoding detection, decoding per encoding, step-backs, line ends, buffering.
#include "sldmat/TextLineReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FaultyEnv.h"
#include "TempFolder.h"
#include "platform/CodePage.h"
#include "sldmat/MaterialScanner.h"

namespace {

using Lines = std::vector<std::u16string>;

std::u16string U(std::initializer_list<char16_t> units) { return std::u16string(units); }

// What the host's ANSI code page makes of one byte on its own (the byte's value where it makes
// nothing), and of a run of bytes: the expected units wherever the code page decides.
char16_t S(unsigned char byte) {
  char16_t unit = 0;
  return platform::AnsiByteToWide(byte, unit) ? unit : static_cast<char16_t>(byte);
}
std::u16string AnsiRun(const std::string& bytes) {
  std::u16string units(bytes.size(), u'\0');
  units.resize(platform::AnsiToWide(bytes.data(), bytes.size(), units.data(), units.size()));
  return units;
}

// A line of a file without a mark that is not UTF-8: the code page's run where the code page takes
// it, else the narrow assignment (the stand-in's reading of stray bytes as Windows-1252).
std::u16string CodePageLine(const std::string& bytes) {
  const std::u16string units = AnsiRun(bytes);
  if (!units.empty()) return units;
  ON_wString line;
  line.AssignNarrow(bytes.data(), bytes.size());
  return line.str();
}

class ReaderTest : public ::testing::Test {
 protected:
  // Read through the reader's buffer, as a pipe is: the boundaries these tests cut at are the
  // buffer's. A regular file viewed in place is compared with it (ViewedAndRead below).
  ReaderTest() { readOnly_.readOnly = true; }

  // Opens bytes as a file and detects its encoding.
  bool Start(const std::string& bytes) {
    path_ = folder_.Write("input.sldmat", bytes);
    return reader_.Open(path_.c_str()) && reader_.DetectEncoding();
  }
  Lines ReadAll() {
    Lines lines;
    ON_wString line;
    while (reader_.ReadLine(line)) lines.push_back(line.str());
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_FALSE(reader_.ReadLine(line)) << "false again after the end";
    return lines;
  }
  std::u16string Next() {
    ON_wString line;
    EXPECT_TRUE(reader_.ReadLine(line));
    return line.str();
  }

  TempFolder folder_;
  std::string path_;
  testenv::FaultyEnv readOnly_;
  TextLineReader reader_{readOnly_};
};

struct DecodeCase {
  const char* label;
  std::string bytes;
  TextEncoding encoding;
  Lines lines;
};

class ReaderDecode : public ReaderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ReaderDecode, GivesTheseLines) {
  const auto& c = GetParam();
  ASSERT_TRUE(Start(c.bytes));
  EXPECT_EQ(reader_.Encoding(), c.encoding);
  EXPECT_EQ(ReadAll(), c.lines);
}

const std::string kBom8 = "\xEF\xBB\xBF";
const std::string kLe = "\xFF\xFE";
const std::string kBe = "\xFE\xFF";
std::string Bytes(const char* s, std::size_t n) { return std::string(s, n); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderDecode,
    ::testing::Values(
        // Line ends: CR kept in ANSI and UTF-16, dropped everywhere in UTF-8.
        DecodeCase{"ansi_crlf", "ab\r\ncd", TextEncoding::Ansi, {u"ab\r\n", u"cd"}},
        DecodeCase{"utf8_crlf", kBom8 + "ab\r\ncd", TextEncoding::Utf8, {u"ab\n", u"cd"}},
        DecodeCase{"utf8_lone_cr_inside", kBom8 + "a\rb\n", TextEncoding::Utf8, {u"ab\n"}},
        DecodeCase{"utf8_only_cr", kBom8 + "\r", TextEncoding::Utf8, {u""}},
        DecodeCase{"utf8_empty_lines", kBom8 + "\n\n", TextEncoding::Utf8, {u"\n", u"\n"}},
        DecodeCase{"utf16le_crlf", kLe + Bytes("a\0\r\0\n\0b\0", 8), TextEncoding::Utf16, {u"a\r\n", u"b"}},
        DecodeCase{"utf16be_two_lines", kBe + Bytes("\0a\0\n\0b\0\n", 8), TextEncoding::Utf16, {u"a\n", u"b\n"}},
        DecodeCase{"utf16be_pair_passes",
                   kBe + Bytes("\xD8\x3D\xDE\x00\0\n", 6),
                   TextEncoding::Utf16,
                   {U({0xD83D, 0xDE00, 0x0A})}},
        // A 0x0A byte that is half of another unit does not end the line.
        DecodeCase{"utf16le_0a_halves",
                   kLe + "\x41\x0A\x0A\x41" + Bytes("b\0\n\0c\0", 6),
                   TextEncoding::Utf16,
                   {U({0x0A41, 0x410A, u'b', u'\n'}), u"c"}},
        DecodeCase{"utf16be_0a_halves",
                   kBe + "\x0A\x41\x41\x0A" + Bytes("\0b\0\n", 4),
                   TextEncoding::Utf16,
                   {U({0x0A41, 0x410A, u'b', u'\n'})}},
        DecodeCase{"utf16_odd_final_byte", kLe + Bytes("a\0b", 3), TextEncoding::Utf16, {u"a"}},
        DecodeCase{
            "utf16_zero_unit_kept", kLe + Bytes("a\0\0\0b\0", 6), TextEncoding::Utf16, {std::u16string(u"a\0b", 3)}},
        // Detection looks at two bytes for UTF-16 and gives the third back.
        DecodeCase{
            "utf32le_mark_is_utf16", kLe + Bytes("\0\0a\0", 4), TextEncoding::Utf16, {std::u16string(1, u'\0') + u"a"}},
        DecodeCase{"utf8_mark_only", kBom8, TextEncoding::Utf8, {}},
        DecodeCase{"utf16_mark_and_odd_byte", kLe + "A", TextEncoding::Utf16, {}},
        // Without a mark, each line on its own: UTF-8 where its bytes are well-formed UTF-8 (on every
        // host, whatever the code page), else the code page; a Windows-1252 line stays that.
        DecodeCase{"no_mark_utf8_line",
                   "Stra\xC3\x9F"
                   "e \xE9\x99\xB6\xE7\xA3\x81\xE5\x99\xA8 \xCE\xA9\r\n",
                   TextEncoding::Ansi,
                   {u"Stra\u00DFe \u9676\u78C1\u5668 \u03A9\r\n"}},
        DecodeCase{"no_mark_lines_decided_one_by_one",
                   "\xC3\xA4\n\xE4\n\xC3\xA4 \xE4\nplain\n",
                   TextEncoding::Ansi,
                   {u"\u00E4\n", u"\u00E4\n", CodePageLine("\xC3\xA4 \xE4\n"), u"plain\n"}},
        // A whole character, not the low 16 bits that a marked UTF-8 file's reading keeps.
        DecodeCase{
            "no_mark_four_bytes_give_a_pair", "\xF0\x9F\x98\x80\n", TextEncoding::Ansi, {U({0xD83D, 0xDE00, u'\n'})}},
        // Overlong forms and encoded surrogates are not UTF-8: the line goes to the code page.
        DecodeCase{"no_mark_overlong_is_not_utf8", "\xC0\xAFx\n", TextEncoding::Ansi, {u"\u00C0\u00AFx\n"}},
        DecodeCase{"no_mark_surrogate_is_not_utf8", "\xED\xA0\x80\n", TextEncoding::Ansi, {u"\u00ED\u00A0\u20AC\n"}},
        DecodeCase{"no_mark_utf8_cut_at_zero", Bytes("\xC3\xA4\0\xC3\xA4\n", 6), TextEncoding::Ansi, {u"\u00E4"}},
        DecodeCase{"utf16_without_mark_is_ansi", Bytes("a\0b\0\n\0c\0", 8), TextEncoding::Ansi, {u"a", u""}},
        // UTF-8 decoding, step-backs included.
        DecodeCase{"utf8_all_forms",
                   kBom8 + "\xC3\xA4\xE2\x82\xAC"
                           "a",
                   TextEncoding::Utf8,
                   {u"\u00E4\u20AC"
                    "a"}},
        DecodeCase{"utf8_four_byte_low_bits", kBom8 + "\xF0\x9F\x98\x80", TextEncoding::Utf8, {U({0xF600})}},
        DecodeCase{"utf8_lead_then_ascii", kBom8 + "\xC3\x41", TextEncoding::Utf8, {U({0x00C3, 0x0041})}},
        DecodeCase{"utf8_truncated_at_end", kBom8 + "\xE2\x82", TextEncoding::Utf8, {U({0x00E2})}},
        DecodeCase{"utf8_four_truncated_at_end", kBom8 + "\xF0\x9F\x98", TextEncoding::Utf8, {U({0x00F0})}},
        // Bytes that arrive for a sequence cut short by the end of the file are dropped, a line feed too.
        DecodeCase{"utf8_truncated_swallows_line_feed", kBom8 + "a\xE2\n", TextEncoding::Utf8, {U({u'a', 0x00E2})}},
        DecodeCase{
            "utf8_step_back_keeps_line_feed", kBom8 + "\xF0\nab", TextEncoding::Utf8, {U({0x00F0, u'\n'}), u"ab"}},
        DecodeCase{"utf8_two_truncated_at_end", kBom8 + "a\xC3", TextEncoding::Utf8, {U({u'a', 0x00C3})}},
        DecodeCase{"utf8_step_back_two", kBom8 + "\xE2\x82\x41", TextEncoding::Utf8, {U({S(0xE2), S(0x82), 0x0041})}},
        DecodeCase{
            "utf8_step_back_three", kBom8 + "\xF0\x41\x42\x43", TextEncoding::Utf8, {U({0x00F0, 0x41, 0x42, 0x43})}},
        DecodeCase{"utf8_step_back_over_line_end",
                   kBom8 + "\xE2\x82\r\nb",
                   TextEncoding::Utf8,
                   {U({S(0xE2), S(0x82), u'\n'}), u"b"}},
        DecodeCase{"utf8_stray_bytes",
                   kBom8 + "\x80\xBF\xF8\xFF",
                   TextEncoding::Utf8,
                   {U({S(0x80), S(0xBF), S(0xF8), S(0xFF)})}},
        // Only the lead byte decides a line end, not the decoded unit.
        DecodeCase{"utf8_overlong_line_feed",
                   kBom8 + "\xC0\x8A"
                           "A\nB",
                   TextEncoding::Utf8,
                   {U({0x000A, u'A', u'\n'}), u"B"}},
        DecodeCase{"utf8_surrogate_unchecked", kBom8 + "\xED\xA0\x80", TextEncoding::Utf8, {U({0xD800})}},
        DecodeCase{"utf8_example_bytes", kBom8 + "ab\r\ncd", TextEncoding::Utf8, {u"ab\n", u"cd"}},
        // ANSI: the whole line in one conversion, with the narrow assignment as fallback.
        DecodeCase{"ansi_example_bytes", "ab\r\ncd", TextEncoding::Ansi, {u"ab\r\n", u"cd"}},
        DecodeCase{"ansi_fallback_cp1252",
                   "Gr\xF6\xDF"
                   "e \x80\r\n",
                   TextEncoding::Ansi,
                   {u"Gr\u00F6\u00DF"
                    "e \u20AC\r\n"}},
        DecodeCase{"ansi_cut_at_zero", Bytes("a\0b\nc\n", 6), TextEncoding::Ansi, {u"a", u"c\n"}},
        DecodeCase{"ansi_fallback_cut_at_zero", Bytes("\xF6\0b\n", 4), TextEncoding::Ansi, {u"\u00F6"}},
        DecodeCase{"ansi_no_final_line_feed", "abc", TextEncoding::Ansi, {u"abc"}}),
    [](const auto& p) { return std::string(p.param.label); });

struct DetectFailCase {
  const char* label;
  std::string bytes;
};

class ReaderDetectFails : public ReaderTest, public ::testing::WithParamInterface<DetectFailCase> {};

TEST_P(ReaderDetectFails, ClosesTheFile) {
  path_ = folder_.Write("short.sldmat", GetParam().bytes);
  ASSERT_TRUE(reader_.Open(path_.c_str()));
  EXPECT_FALSE(reader_.DetectEncoding());
  EXPECT_EQ(reader_.Encoding(), TextEncoding::None);
  EXPECT_FALSE(reader_.StepBack(0)) << "no file any more";
  ON_wString line(u"x");
  EXPECT_FALSE(reader_.ReadLine(line));
  EXPECT_TRUE(line.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderDetectFails,
                         ::testing::Values(DetectFailCase{"empty", ""}, DetectFailCase{"one_byte", "a"},
                                           DetectFailCase{"utf16_mark_only", "\xFF\xFE"},
                                           DetectFailCase{"two_of_utf8_mark", "\xEF\xBB"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(ReaderTest, OpenRefusesMissingEmptyAndFolderPaths) {
  EXPECT_FALSE(reader_.Open(nullptr));
  EXPECT_FALSE(reader_.Open(""));
  EXPECT_FALSE(reader_.Open(folder_.PathOf("missing.sldmat").c_str()));
  EXPECT_FALSE(reader_.Open(folder_.Path().c_str()));
  EXPECT_FALSE(reader_.DetectEncoding());
}

TEST_F(ReaderTest, ReadsNothingBeforeDetectionAndAfterASecondDetection) {
  path_ = folder_.Write("a.txt", "abc\n");
  ASSERT_TRUE(reader_.Open(path_.c_str()));
  ON_wString line(u"stale");
  EXPECT_FALSE(reader_.ReadLine(line));
  EXPECT_TRUE(line.IsEmpty());

  ASSERT_TRUE(reader_.DetectEncoding());
  EXPECT_FALSE(reader_.DetectEncoding()) << "a second detection closes the reader";
  EXPECT_EQ(reader_.Encoding(), TextEncoding::None);
  EXPECT_FALSE(reader_.ReadLine(line));
}

TEST_F(ReaderTest, OpenAgainStartsOverOnTheNewFile) {
  ASSERT_TRUE(Start(kLe + Bytes("a\0\n\0", 4)));
  const std::string second = folder_.Write("second.txt", "xyz\n");
  ASSERT_TRUE(reader_.Open(second.c_str()));
  EXPECT_EQ(reader_.Encoding(), TextEncoding::None);
  ASSERT_TRUE(reader_.DetectEncoding());
  EXPECT_EQ(ReadAll(), Lines{u"xyz\n"});
}

TEST_F(ReaderTest, CloseThenReadGivesFalse) {
  ASSERT_TRUE(Start("abc\n"));
  reader_.Close();
  ON_wString line;
  EXPECT_FALSE(reader_.ReadLine(line));
  EXPECT_FALSE(reader_.StepBack(1));
}

TEST_F(ReaderTest, StepBackRereadsAndRefusesToGoBeforeTheStart) {
  ASSERT_TRUE(Start(kBe + Bytes("\0a\0\n\0b\0\n", 8)));
  EXPECT_EQ(Next(), u"a\n");
  ASSERT_TRUE(reader_.StepBack(2));
  EXPECT_EQ(Next(), u"\n");
  EXPECT_FALSE(reader_.StepBack(100));
  EXPECT_EQ(Next(), u"b\n") << "a failed step back leaves the position alone";
  ASSERT_TRUE(reader_.StepBack(10));
  EXPECT_EQ(Next(), std::u16string(1, char16_t(0xFEFF)) + u"a\n") << "back to the mark: read as text";
}

// Lines longer than the read buffer, with multi-byte sequences across its boundaries.
struct LongCase {
  const char* label;
  std::string mark;
  std::string unit;  // the bytes of one repeated character
  char16_t decoded;
  std::string lineFeed;
};

class ReaderLongLine : public ReaderTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(ReaderLongLine, CrossesBufferBoundaries) {
  const auto& c = GetParam();
  const std::size_t count = TextLineReader::kBufferSize * 2 / c.unit.size() + 7;
  std::string bytes = c.mark;
  for (std::size_t i = 0; i < count; ++i) bytes += c.unit;
  bytes += c.lineFeed;
  for (int i = 0; i < 3; ++i) bytes += c.unit;
  ASSERT_TRUE(Start(bytes));
  const Lines lines = ReadAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::u16string(count, c.decoded) + u"\n");
  EXPECT_EQ(lines[1], std::u16string(3, c.decoded));
}

const LongCase kLongCases[] = {
    LongCase{"ansi", "", "a", u'a', "\n"},
    LongCase{"no_mark_utf8", "", "\xE2\x82\xAC", 0x20AC, "\n"},
    LongCase{"ansi_fallback", "", "\xF6", 0x00F6, "\n"},
    LongCase{"utf8_three_byte", kBom8, "\xE2\x82\xAC", 0x20AC, "\n"},
    LongCase{"utf8_four_byte", kBom8, "\xF0\x9F\x98\x80", 0xF600, "\n"},
    LongCase{"utf8_two_byte", kBom8, "\xC3\xA4", 0x00E4, "\n"},
    LongCase{"utf16le", kLe, "\xAC\x20", 0x20AC, Bytes("\n\0", 2)},
    LongCase{"utf16be", kBe, "\x20\xAC", 0x20AC, Bytes("\0\n", 2)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReaderLongLine, ::testing::ValuesIn(kLongCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(ReaderTest, Utf8SequenceCutByBufferEndAndFileEnd) {
  // The lead byte is the last byte of the first buffer and the file ends one byte later.
  std::string bytes = kBom8 + std::string(TextLineReader::kBufferSize - 4, 'a') + "\xE2\x82";
  ASSERT_TRUE(Start(bytes));
  const Lines lines = ReadAll();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::u16string(TextLineReader::kBufferSize - 4, u'a') + std::u16string(1, 0x00E2));
}

TEST_F(ReaderTest, Utf8StepBackAtBufferEnd) {
  // E2 82 41 with the lead byte last in the buffer: decoded as E2, 82, 41 as everywhere else.
  std::string bytes = kBom8 + std::string(TextLineReader::kBufferSize - 4, 'a') + "\xE2\x82\x41\n";
  ASSERT_TRUE(Start(bytes));
  const Lines lines = ReadAll();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::u16string(TextLineReader::kBufferSize - 4, u'a') + U({S(0xE2), S(0x82), 0x41, u'\n'}));
}

TEST_F(ReaderTest, StepBackAcrossTheBufferBoundary) {
  // Numbered lines of different lengths over three buffers.
  std::vector<std::string> texts;
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * TextLineReader::kBufferSize; ++i) {
    texts.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), '.') + "\r\n");
    bytes += texts.back();
  }
  path_ = folder_.Write("numbered.txt", bytes);
  auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  std::size_t offset = 0;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const std::size_t end = offset + texts[i - 1].size() + texts[i].size();
    const bool nearBoundary = end / TextLineReader::kBufferSize != offset / TextLineReader::kBufferSize ||
                              end % TextLineReader::kBufferSize < 64;
    if (nearBoundary || i % 997 == 0) {
      ASSERT_TRUE(reader_.Open(path_.c_str()));
      ASSERT_TRUE(reader_.DetectEncoding());
      ON_wString line;
      for (std::size_t k = 0; k <= i; ++k) ASSERT_TRUE(reader_.ReadLine(line));
      ASSERT_TRUE(reader_.StepBack(texts[i - 1].size() + texts[i].size())) << i;
      EXPECT_EQ(Next(), wide(texts[i - 1])) << i;
      EXPECT_EQ(Next(), wide(texts[i])) << i;
      if (i + 1 < texts.size()) {
        EXPECT_EQ(Next(), wide(texts[i + 1])) << i;
      }
    }
    offset += texts[i - 1].size();
  }
}

}  // namespace

namespace {

// A few MiB of lines as material files hold them, with non-ASCII text, carriage returns, a line
// longer than the read buffer now and then, in units; each encoding's bytes are made from them.
std::u16string ManyLines(unsigned seed) {
  std::mt19937 random(seed);
  const std::u16string pieces[] = {u"\t<material name=\"Stahl",
                                   u"  <DENS displayname=\"Mass density\" value=\"7.85\"/>",
                                   u"</material>",
                                   u"\u00E4\u20AC",
                                   u"\U0001F600",
                                   u"   ",
                                   u"\t\t",
                                   u"<",
                                   u"DEN",
                                   u"mat",
                                   u"\r",
                                   u"x=\"1\""};
  std::u16string text;
  while (text.size() < (5u << 19)) {
    const unsigned count = random() % 12;
    for (unsigned i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    if (random() % 3000 == 0) text += std::u16string(TextLineReader::kBufferSize + random() % 999, u'\u00E9');
    text += random() % 4 ? u"\n" : u"\r\n";
  }
  return text;
}

std::string Encoded(const std::u16string& units, const std::string& kind) {
  std::string bytes;
  if (kind == "utf16le" || kind == "utf16be") {
    const bool big = kind == "utf16be";
    bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : units) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += big ? high : low;
      bytes += big ? low : high;
    }
    return bytes;
  }
  if (kind == "utf8") bytes = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00) cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (kind == "ansi" && cp == 0x20AC) {
      bytes += '\xF6';  // no UTF-8 sequence: the line is read through the code page
    } else if (cp < 0x80) {
      bytes += static_cast<char>(cp);
    } else if (cp < 0x800) {
      bytes += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      bytes += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      bytes += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  return bytes;
}

// Every line a reader gives, with a step back now and then.
std::vector<std::u16string> EveryLine(TextLineReader& reader) {
  std::vector<std::u16string> lines;
  ON_wString line;
  for (std::size_t n = 1; reader.ReadLine(line); ++n) {
    lines.push_back(line.str());
    if (n % 1009 == 0) lines.push_back(reader.StepBack(n % 97) ? u"back" : u"no step back");
  }
  return lines;
}

// What a scan takes from a reader: each element, everything of it or its density alone.
class Elements : public MaterialSink {
 public:
  void OnMaterial(const ScannedMaterial& m) override {
    seen.push_back(std::string(m.name.Array()) + " " + std::to_string(m.density) + " " +
                   std::to_string(m.elasticModulus));
  }
  std::vector<std::string> seen;
};

class ViewedAndRead : public ::testing::TestWithParam<const char*> {};

// A regular file is viewed in place, a window at a time; the same file read through the buffer must
// give the same lines, passed over and stepped back alike, across every window's end.
TEST_P(ViewedAndRead, GiveTheSameLines) {
  TempFolder folder;
  const std::string path = folder.Write("many.sldmat", Encoded(ManyLines(7), GetParam()));
  testenv::FaultyEnv readOnly;
  readOnly.readOnly = true;
  TextLineReader viewed, read(readOnly);
  const auto start = [&](TextLineReader& reader) { return reader.Open(path.c_str()) && reader.DetectEncoding(); };
  ASSERT_TRUE(start(viewed) && start(read));
  const std::vector<std::u16string> readLines = EveryLine(read);
  // Also a host that stops giving views part way (no more could be mapped): the reader reads on.
  for (const int failViewsFrom : {0, 2, 3, 6}) {
    testenv::FaultyEnv views;
    views.failViewsFrom = failViewsFrom;
    TextLineReader reader(views);
    ASSERT_TRUE(start(reader));
    const std::vector<std::u16string> viewedLines = EveryLine(reader);
    ASSERT_EQ(viewedLines.size(), readLines.size()) << failViewsFrom;
    for (std::size_t i = 0; i < viewedLines.size(); ++i)
      ASSERT_EQ(viewedLines[i], readLines[i]) << "line " << i << ", views failing from " << failViewsFrom;
  }
  // The scans pass over lines and take ASCII lines as bytes where a line is buffered whole, which
  // a view holds more often than the buffer; what they find is the same.
  for (const ScanScope scope : {ScanScope::Everything, ScanScope::DensitiesOnly}) {
    Elements fromView, fromReads;
    ASSERT_TRUE(start(viewed) && start(read));
    ScanMaterials(viewed, fromView, 1000.0, scope);
    ScanMaterials(read, fromReads, 1000.0, scope);
    EXPECT_GT(fromView.seen.size(), 1000u);
    EXPECT_EQ(fromView.seen, fromReads.seen);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ViewedAndRead, ::testing::Values("ansi", "utf8", "utf16le", "utf16be"),
                         [](const auto& p) { return std::string(p.param); });

// Another program truncates the source while it is viewed: the reader's text ends, as at a read
// error, instead of the process ending with a bus error.
TEST(ViewedFile, ThatShrinksEndsTheTextInsteadOfTheProcess) {
  TempFolder folder;
  const std::string path = folder.Write("shrinks.sldmat", Encoded(ManyLines(3), "utf8"));
  TextLineReader reader;
  ON_wString line;
  std::u16string whole;
  ASSERT_TRUE(reader.Open(path.c_str()) && reader.DetectEncoding());
  while (reader.ReadLine(line)) whole += line.str();

  ASSERT_TRUE(reader.Open(path.c_str()) && reader.DetectEncoding());
  ASSERT_TRUE(reader.ReadLine(line));
  std::u16string text = line.str();
  std::filesystem::resize_file(path, 100000);
  while (reader.ReadLine(line)) text += line.str();
  // The file's text up to the cut, and past it, up to the end of the window viewed, zeros.
  std::erase(text, u'\0');
  EXPECT_GT(text.size(), 50000u);
  EXPECT_LT(text.size(), 100000u);
  EXPECT_EQ(text, whole.substr(0, text.size()));
}

}  // namespace
