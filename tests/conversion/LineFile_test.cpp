// Line input and output on host files: the line rule at every buffer boundary, and the bulk copy
// that must give exactly what copying line by line gives.
#include "conversion/LineFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FaultyEnv.h"

namespace {

using namespace std::string_literals;

using testenv::StringFile;
using testenv::StringOutput;

// Buffer sizes that put every line end, and every carriage return before one, on a boundary.
const std::size_t kBufferSizes[] = {1, 2, 3, 5, 8, LineSource::kBufferSize};

// Reads every line one at a time through Next, copying each view before the next call; a read
// error along the way fails the test through Failed.
std::vector<std::string> ReadWithNext(const std::string& bytes, std::size_t bufferSize) {
  StringFile file(bytes);
  LineSource source(file, bufferSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (source.Next(line)) lines.emplace_back(line);
  EXPECT_FALSE(source.Failed());
  return lines;
}

// Reads runs of whole lines through NextLines and splits each run with TakeLine; a run returned
// empty would add no line, so the check makes sure NextLines reports true only when it hands over
// bytes.
std::vector<std::string> ReadWithNextLines(const std::string& bytes, std::size_t bufferSize) {
  StringFile file(bytes);
  LineSource source(file, bufferSize);
  std::vector<std::string> lines;
  std::string_view run;
  while (source.NextLines(run)) {
    EXPECT_FALSE(run.empty());
    while (!run.empty()) lines.emplace_back(TakeLine(run));
  }
  EXPECT_FALSE(source.Failed());
  return lines;
}

struct LinesCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

// Only a carriage return directly before a line feed is dropped: "a\r\r\n" gives "a\r", and a lone
// carriage return at the very end stays in its line. The 300000-byte line is longer than every
// size in kBufferSizes.
const LinesCase kLinesCases[] = {
    {"EmptyFileHasNoLine", "", {}},
    {"CrLfLines", "ab\r\ncd\r\n", {"ab", "cd"}},
    {"LineFeedsAlone", "ab\ncd\n", {"ab", "cd"}},
    {"LastLineWithoutLineEnd", "ab\r\ncd", {"ab", "cd"}},
    {"CarriageReturnAtTheVeryEndStays", "ab\r\ncd\r", {"ab", "cd\r"}},
    {"OnlyOneCarriageReturnGoes", "a\r\r\nb\rc\r\n", {"a\r", "b\rc"}},
    {"EmptyLines", "\r\n\n\r\n", {"", "", ""}},
    {"LoneCarriageReturnIsALine", "\r", {"\r"}},
    {"ZeroBytesStayInTheLine", "a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
    {"LineLongerThanEveryBuffer", std::string(300000, 'x') + "\r\nend", {std::string(300000, 'x'), "end"}},
};

// Prints only the label, so a failure names the case instead of dumping its bytes, such as the
// 300000 x's.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.label; }

class LineSourceTest : public ::testing::TestWithParam<LinesCase> {};

// Both readers must give the same lines at every buffer size, so a line end split across a refill
// behaves like one inside the buffer.
TEST_P(LineSourceTest, LinesAreTheSameForEveryBufferAndBothWaysOfReading) {
  const LinesCase& c = GetParam();
  for (std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    EXPECT_EQ(ReadWithNext(c.bytes, size), c.lines);
    EXPECT_EQ(ReadWithNextLines(c.bytes, size), c.lines);
  }
}

// The label becomes the test name, so each label must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Cases, LineSourceTest, ::testing::ValuesIn(kLinesCases),
                         [](const auto& param) { return std::string(param.param.label); });

// After three lines are taken by Next, NextLines must begin exactly at "row 1"; with small buffers
// the header lines leave part of the buffer already consumed.
TEST(LineSourceMixed, LinesTakenOneByOneThenInRunsFollowOnExactly) {
  const std::string bytes = "h1\r\nh2\nh3\r\nrow 1\r\nrow 2\nrow 3";
  for (std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    StringFile file(bytes);
    LineSource source(file, size);
    std::vector<std::string> lines;
    std::string_view line;
    for (int i = 0; i < 3 && source.Next(line); ++i) lines.emplace_back(line);
    std::string_view run;
    while (source.NextLines(run)) {
      while (!run.empty()) lines.emplace_back(TakeLine(run));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"h1", "h2", "h3", "row 1", "row 2", "row 3"}));
  }
}

TEST(LineSourceFailure, AReadErrorEndsTheLinesAndIsReported) {
  // With a buffer of 2, the read error comes either on the first read or partway through the first
  // line, after "ab\r".
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE("read error after " + std::to_string(failAfter) + " bytes");
    std::string_view line;
    StringFile oneFile("ab\r\ncd\r\n", failAfter);
    LineSource one(oneFile, 2);
    // The lines are ignored; only whether the error is reported counts.
    while (one.Next(line)) {
    }
    EXPECT_TRUE(one.Failed());
    StringFile runsFile("ab\r\ncd\r\n", failAfter);
    LineSource runs(runsFile, 2);
    while (runs.NextLines(line)) {
    }
    EXPECT_TRUE(runs.Failed());
  }
}

// What copying through LineSource and LineSink gives: the rule that the bulk copy must match.
std::string CopiedLineByLine(const std::string& bytes) {
  // The default buffer size is used, since this copy is the reference for every bulk buffer size.
  StringFile in(bytes);
  StringOutput out;
  LineSource source(in);
  LineSink sink(out);
  std::string_view line;
  while (source.Next(line)) sink.WriteLine(line);
  // A failing Flush would make the reference output itself wrong, so it is checked here.
  EXPECT_TRUE(sink.Flush());
  return out.bytes;
}

std::string CopiedInBulk(const std::string& bytes, std::size_t bufferSize) {
  StringFile in(bytes);
  StringOutput out;
  EXPECT_TRUE(CopyAsCrLfLines(in, out, bufferSize));
  return out.bytes;
}

struct CopyCase {
  const char* label;
  std::string bytes;
  std::string copied;
};

// A final carriage return stays part of its line, as LineSource keeps it, and then gets the added
// CR LF: "ab\r" becomes "ab\r\r\n".
const CopyCase kCopyCases[] = {
    {"EmptyStaysEmpty", "", ""},
    {"CrLfLinesUnchanged", "ab\r\ncd\r\n", "ab\r\ncd\r\n"},
    {"LastLineWithoutLineEndGetsOne", "ab\r\ncd", "ab\r\ncd\r\n"},
    {"LineFeedsAloneGetCarriageReturns", "ab\ncd\n\n", "ab\r\ncd\r\n\r\n"},
    {"CarriageReturnAtTheVeryEndStaysBeforeTheNewLineEnd", "ab\r", "ab\r\r\n"},
    {"InnerCarriageReturnsStay", "a\rb\r\r\n\r", "a\rb\r\r\n\r\r\n"},
    {"MixedLineEnds", "h1\nh2\r\nh3\nrow", "h1\r\nh2\r\nh3\r\nrow\r\n"},
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class CopyAsCrLfLinesTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyAsCrLfLinesTest, GivesWhatCopyingLineByLineGives) {
  const CopyCase& c = GetParam();
  EXPECT_EQ(CopiedLineByLine(c.bytes), c.copied);
  for (std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    EXPECT_EQ(CopiedInBulk(c.bytes, size), c.copied);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyAsCrLfLinesTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& param) { return std::string(param.param.label); });

// Random texts of a, CR and LF put every kind of line end on every buffer boundary.
TEST(CopyAsCrLfLinesRandom, AgreesWithTheLineByLineCopy) {
  // A fixed seed makes every round repeat on each run, so a failing round can be found again from
  // its number.
  std::mt19937 random(3);
  const char alphabet[] = {'a', '\r', '\n'};
  for (int round = 0; round < 300; ++round) {
    // Texts of 0 to 39 bytes, including empty ones.
    std::string bytes(random() % 40, ' ');
    for (char& b : bytes) b = alphabet[random() % 3];
    const std::string expected = CopiedLineByLine(bytes);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
      // ASSERT stops at the first mismatch, so one bad round does not flood the log with failures
      // from later rounds.
      ASSERT_EQ(CopiedInBulk(bytes, size), expected) << "round " << round << ", buffer of " << size;
    }
  }
}

// Either side failing must make CopyAsCrLfLines return false: first an output marked full, then a
// read error after 4 bytes.
TEST(CopyAsCrLfLinesFailure, FailedReadOrWriteIsReported) {
  StringFile in("ab\r\ncd\r\n");
  StringOutput full;
  full.full = true;
  EXPECT_FALSE(CopyAsCrLfLines(in, full));

  StringFile unreadable("ab\r\ncd\r\n", 4);
  StringOutput out;
  EXPECT_FALSE(CopyAsCrLfLines(unreadable, out));
}

}  // namespace
