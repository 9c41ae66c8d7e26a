// Hostile sources and odd libraries, end to end through veltrana-import: every case ends in one of
// the run's defined outcomes, never a crash, and the library keeps every line it had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>

#include "LibraryCheck.h"
#include "ToolProcess.h"

namespace hardening {
namespace {

// User and group id the tool runs as, and that owns the sandbox, when the test itself runs as
// root; root would read the library despite its mode, so the unreadable case would not be tested.
constexpr int kNobody = 65534;

// Shape of the library before the run: Missing and Folder leave no library file, and every other
// shape writes `before` as the library.
enum class Library { Normal, Missing, ZeroLines, OneLine, FourLines, Folder, Unreadable };

// One case of the suite: a maker of the source's bytes, the library's shape and the outcome the
// tool's output must report; the exit code must be 0 for Done and 1 otherwise.
struct BadInput {
  const char* name;
  // The source file's bytes; SourceIsFolder instead names a folder.
  std::string (*source)();
  Library library;
  Outcome expected;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// The test compares this function's address and never calls it, so its empty result is never used
// as source bytes.
std::string SourceIsFolder() { return std::string(); }

// One otherwise valid material whose elastic modulus is given as text.
std::string WithModulus(const char* text) {
  // Puts the text unchanged inside the EX quotes, so "1e400" becomes <EX value="1e400"/> beside
  // valid DENS and NUXY lines.
  return std::string(
             "<material name=\"Odd modulus\">\n  <DENS value=\"7.8\"/>\n  <NUXY value=\"0.3\"/>\n"
             "  <EX value=\"") +
         text + "\"/>\n</material>\n";
}

// The name goes between the quotes without escaping, so a bar, a carriage return or a control byte
// reaches the tool as it stands.
std::string Named(const std::string& name) {
  return "<material name=\"" + name +
         "\">\n  <DENS value=\"7.8\"/>\n  <NUXY value=\"0.3\"/>\n  <EX value=\"2e11\"/>\n</material>\n";
}

// The fixed seed gives the same 65 536 bytes on every run, so a failure repeats.
std::string Garbage() {
  std::mt19937 random(6);
  std::string bytes(1 << 16, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // Not mistaken for a byte-order mark.
  bytes[0] = 'G';
  return bytes;
}

std::string NulInLines() {
  static const char kBytes[] =
      "<material name=\"Nul\0inside\">\n  <DENS value=\"7.\0"
      "8\"/>\n  <NUXY\0 value=\"0.3\"/>\n"
      "  <EX value=\"2e11\"/>\n</mat\0erial>\n";
  // The length form keeps the embedded NUL bytes that a plain C string would end at; minus one
  // drops only the array's terminating NUL.
  return std::string(kBytes, sizeof kBytes - 1);
}

std::string HugeLine() {
  // 50 MB without a line end: a material start whose name never closes.
  std::string line = "<material name=\"";
  // 50 << 20 is 52 428 800 bytes of 'n', with no closing quote and no line end.
  line.append(50u << 20, 'n');
  return line;
}

const BadInput kCases[] = {
    {"EmptyFile", [] { return std::string(); }, Library::Normal, Outcome::SourceFailed},
    {"OneByte", [] { return std::string("<"); }, Library::Normal, Outcome::SourceFailed},
    {"TwoBytes", [] { return std::string("\xFF\xFE"); }, Library::Normal, Outcome::SourceFailed},
    {"BinaryGarbage", Garbage, Library::Normal, Outcome::Done},
    {"NulBytesInsideLines", NulInLines, Library::Normal, Outcome::Done},
    {"FiftyMegabyteLineWithoutLineEnd", HugeLine, Library::Normal, Outcome::Done},
    {"NameWithBar", [] { return Named("Pipe|Name|"); }, Library::Normal, Outcome::Done},
    {"NameWithCarriageReturn", [] { return Named("Carriage\rReturn"); }, Library::Normal, Outcome::Done},
    {"NameWithControlCharacters", [] { return Named("Bell\a Esc\x1b[31m Del\x7f Tab\t."); }, Library::Normal,
     Outcome::Done},
    {"NameOf300Characters", [] { return Named(std::string(300, 'L')); }, Library::Normal, Outcome::Done},
    {"ValueNan", [] { return WithModulus("nan"); }, Library::Normal, Outcome::Done},
    {"ValueInf", [] { return WithModulus("inf"); }, Library::Normal, Outcome::Done},
    {"ValueMinusInf", [] { return WithModulus("-inf"); }, Library::Normal, Outcome::Done},
    {"ValueOverflows", [] { return WithModulus("1e400"); }, Library::Normal, Outcome::Done},
    {"ValueMinusZero", [] { return WithModulus("-0"); }, Library::Normal, Outcome::Done},
    {"ValueHexFloat", [] { return WithModulus("0x1p3"); }, Library::Normal, Outcome::Done},
    {"ValueUnderflows", [] { return WithModulus("1e-400"); }, Library::Normal, Outcome::Done},
    {"PropertyLineWithoutQuotes",
     [] { return std::string("<material name=\"Bare\">\n  <EX value=2e11/>\n  <DENS value=7.8 />\n</material>\n"); },
     Library::Normal, Outcome::Done},
    {"NoLibrary", [] { return Named("Valid"); }, Library::Missing, Outcome::LibraryNotFound},
    {"LibraryOfZeroLines", [] { return Named("Valid"); }, Library::ZeroLines, Outcome::Done},
    {"LibraryOfOneLine", [] { return Named("Valid"); }, Library::OneLine, Outcome::Done},
    {"LibraryOfFourLines", [] { return Named("Valid"); }, Library::FourLines, Outcome::Done},
    {"LibraryIsAFolder", [] { return Named("Valid"); }, Library::Folder, Outcome::WriteFailed},
    {"LibraryNotReadable", [] { return Named("Valid"); }, Library::Unreadable, Outcome::DuplicatesFailed},
    {"SourceIsAFolder", SourceIsFolder, Library::Normal, Outcome::SourceFailed},
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  Sandbox box;
};

TEST_P(BadInputTest, EndsInADefinedOutcomeAndKeepsTheLibrary) {
  const BadInput& c = GetParam();

  // Stays empty for Missing and Folder, where no library file is written.
  std::string before;
  switch (c.library) {
    case Library::Normal:
      before = LibraryText(3);
      break;
    case Library::Missing:
      break;
    case Library::ZeroLines:
      before = "";
      break;
    case Library::OneLine:
      before = "Only line\r\n";
      break;
    case Library::FourLines: {
      const std::string header = LibraryText(0);
      std::size_t end = 0;
      // Each pass steps past the next line end, so after four passes end is the length of the
      // header's first four lines, line ends included.
      for (int i = 0; i < 4; ++i) end = header.find('\n', end) + 1;
      before = header.substr(0, end);
      break;
    }
    case Library::Folder:
      fs::create_directory(box.library());
      break;
    case Library::Unreadable:
      before = LibraryText(3);
      break;
  }
  // Only these shapes have a file whose lines must survive the run.
  const bool libraryIsFile = c.library != Library::Missing && c.library != Library::Folder;
  if (libraryIsFile) WriteFile(box.library(), before);
  // Mode 0200 lets the owner write but not read, so the tool should fail at duplicate removal, as
  // the case expects.
  if (c.library == Library::Unreadable) ::chmod(box.library().c_str(), 0200);

  const fs::path source = box.work() / "source.sldmat";
  if (c.source == SourceIsFolder) {
    fs::create_directory(source);
  } else {
    WriteFile(source, c.source());
  }

  ToolOptions options = ConvertInto(box, source);
  // Root ignores file modes, so the unreadable case holds only if the tool runs as another user
  // who owns the sandbox.
  if (c.library == Library::Unreadable && ::geteuid() == 0) {
    // Root reads every file: the tool runs as nobody, who owns everything but may not read the library.
    options.runAs = kNobody;
    for (const auto& entry : fs::recursive_directory_iterator(box.root.path())) {
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    ::chown(box.root.path().c_str(), kNobody, kNobody);
  }
  const ToolResult result = RunTool(options);
  // The tool reports it could not switch user; the case cannot be judged, so it is skipped rather
  // than failed.
  if (result.ExitCode() == kCannotSwitchUser) GTEST_SKIP() << "cannot run the tool as user nobody here";
  ASSERT_TRUE(result.EndedNormally()) << "wait status " << result.status << "\n" << result.err;
  EXPECT_EQ(OutcomeOf(result.out), c.expected) << "got " << OutcomeName(OutcomeOf(result.out)) << "\n"
                                               << result.out.substr(0, 2000);
  EXPECT_EQ(result.ExitCode(), c.expected == Outcome::Done ? 0 : 1);

  if (libraryIsFile) {
    ::chmod(box.library().c_str(), 0600);
    const std::string after = ReadFile(box.library());
    // Either the old text with only whole rows appended, or a complete commit of it; both keep
    // every line it had.
    EXPECT_TRUE(librarycheck::IsBeforePlusCompleteRows(before, after) || librarycheck::IsCommittedFrom(before, after))
        << "the library lost lines";
  } else if (c.library == Library::Folder) {
    // The tool must neither replace the folder nor write into it.
    EXPECT_TRUE(fs::is_directory(box.library()));
    EXPECT_TRUE(fs::is_empty(box.library()));
  } else {
    EXPECT_FALSE(fs::exists(box.library())) << "the tool never creates the library";
  }
}

// Each case is named by its name field, so ctest lists the case rather than its bytes.
INSTANTIATE_TEST_SUITE_P(BadInput, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace hardening
