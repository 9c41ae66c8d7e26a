// Line input and output on descriptors: the line rule at every buffer boundary, and the bulk copy
// that must give exactly what copying line by line gives.
#include "conversion/LineFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// An unlinked temporary file holding bytes, read from its start.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes = {}) {
    char name[] = "/tmp/veltrana-linefile-XXXXXX";
    fd_.Reset(mkstemp(name));
    if (!fd_) std::abort();
    unlink(name);
    if (!bytes.empty() && write(fd_.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    Rewind();
  }
  int fd() const { return fd_.get(); }
  void Rewind() const { lseek(fd_.get(), 0, SEEK_SET); }
  std::string Contents() const {
    Rewind();
    std::string all;
    char chunk[4096];
    for (ssize_t got; (got = read(fd_.get(), chunk, sizeof chunk)) > 0;)
      all.append(chunk, static_cast<std::size_t>(got));
    return all;
  }

 private:
  FileDescriptor fd_;
};

// Buffer sizes that put every line end, and every carriage return before one, on a boundary.
const std::size_t kBufferSizes[] = {1, 2, 3, 5, 8, LineSource::kBufferSize};

std::vector<std::string> ReadWithNext(const std::string& bytes, std::size_t bufferSize) {
  TempFile file(bytes);
  LineSource source(file.fd(), bufferSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (source.Next(line)) lines.emplace_back(line);
  EXPECT_FALSE(source.Failed());
  return lines;
}

std::vector<std::string> ReadWithNextLines(const std::string& bytes, std::size_t bufferSize) {
  TempFile file(bytes);
  LineSource source(file.fd(), bufferSize);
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

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.label; }

class LineSourceTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineSourceTest, LinesAreTheSameForEveryBufferAndBothWaysOfReading) {
  const LinesCase& c = GetParam();
  for (std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    EXPECT_EQ(ReadWithNext(c.bytes, size), c.lines);
    EXPECT_EQ(ReadWithNextLines(c.bytes, size), c.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSourceTest, ::testing::ValuesIn(kLinesCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(LineSourceMixed, LinesTakenOneByOneThenInRunsFollowOnExactly) {
  const std::string bytes = "h1\r\nh2\nh3\r\nrow 1\r\nrow 2\nrow 3";
  for (std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    TempFile file(bytes);
    LineSource source(file.fd(), size);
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
  FileDescriptor folder(open("/tmp", O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder);
  std::string_view line;
  LineSource one(folder.get());
  EXPECT_FALSE(one.Next(line));
  EXPECT_TRUE(one.Failed());
  LineSource runs(folder.get());
  EXPECT_FALSE(runs.NextLines(line));
  EXPECT_TRUE(runs.Failed());
}

// What copying through LineSource and LineSink gives: the rule that the bulk copy must match.
std::string CopiedLineByLine(const std::string& bytes) {
  TempFile in(bytes);
  TempFile out;
  LineSource source(in.fd());
  LineSink sink(out.fd());
  std::string_view line;
  while (source.Next(line)) sink.WriteLine(line);
  EXPECT_TRUE(sink.Flush());
  return out.Contents();
}

std::string CopiedInBulk(const std::string& bytes, std::size_t bufferSize) {
  TempFile in(bytes);
  TempFile out;
  EXPECT_TRUE(CopyAsCrLfLines(in.fd(), out.fd(), bufferSize));
  return out.Contents();
}

struct CopyCase {
  const char* label;
  std::string bytes;
  std::string copied;
};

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
  std::mt19937 random(3);
  const char alphabet[] = {'a', '\r', '\n'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 40, ' ');
    for (char& b : bytes) b = alphabet[random() % 3];
    const std::string expected = CopiedLineByLine(bytes);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
      ASSERT_EQ(CopiedInBulk(bytes, size), expected) << "round " << round << ", buffer of " << size;
    }
  }
}

TEST(CopyAsCrLfLinesFailure, FailedReadOrWriteIsReported) {
  TempFile in("ab\r\ncd\r\n");
  FileDescriptor full(open("/dev/full", O_WRONLY));
  ASSERT_TRUE(full);
  EXPECT_FALSE(CopyAsCrLfLines(in.fd(), full.get()));

  FileDescriptor folder(open("/tmp", O_RDONLY | O_DIRECTORY));
  TempFile out;
  EXPECT_FALSE(CopyAsCrLfLines(folder.get(), out.fd()));
}

}  // namespace
