// veltrana-import end to end: the built tool on the examples, in a sandboxed application-data
// folder, compared byte for byte with the expected log and library.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "../conversion/TestFiles.h"
#include "Golden.h"
#include "LibraryRows.h"
#include "ReportCsv.h"
#include "conversion/ImportDetails.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "platform/Path.h"

namespace {

using testfiles::ReadFile;
using testfiles::WriteFile;
using testgolden::ExpectedLog;
using testgolden::MatchesGolden;
using testgolden::MatchesLog;

const std::string kExamples = VELTRANA_EXAMPLES;
const std::string kData = VELTRANA_TEST_DATA;

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the tool in the current directory with the test's environment; standard output and error
// go to files, so standard error is no terminal and the tool draws no progress bar.
ToolResult RunTool(const std::vector<std::string>& args) {
  const std::string outPath = "../stdout.txt";
  const std::string errPath = "../stderr.txt";
#ifdef _WIN32
  // The command line as Windows programs split it: each argument quoted, quotes inside escaped.
  const auto wide = [](const std::string& utf8) {
    const std::u8string u8(utf8.begin(), utf8.end());
    return std::filesystem::path(u8).wstring();
  };
  std::wstring commandLine = L"\"" + wide(VELTRANA_IMPORT) + L"\"";
  for (const std::string& arg : args) {
    commandLine += L" \"";
    std::size_t backslashes = 0;
    for (wchar_t c : wide(arg)) {
      if (c == L'\\') {
        ++backslashes;
      } else {
        if (c == L'"') commandLine.append(backslashes + 1, L'\\');
        backslashes = 0;
      }
      commandLine += c;
    }
    commandLine.append(backslashes, L'\\');
    commandLine += L"\"";
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  ToolResult result;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
#else
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(VELTRANA_IMPORT)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VELTRANA_IMPORT, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ToolResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
#endif
}

const std::string kNotFound =
    "\nERROR: There was an error reading your Veltrana material file. Please make \n"
    " sure that you have Veltrana properly installed.\n";
const std::string kUnreadable =
    "Converting:\nERROR: There was an error reading your SolidWorks \n"
    "material file. Please make sure that the file location you provided is correct, \n"
    "and that the file is not corrupt or damaged.\n";
// The reason lines after those texts.
const std::string kNoFolder = "No Veltrana folder: start Veltrana once to make it.\n";
const std::string kNoGivenLibrary = "No library file at the path given.\n";
const std::string kNoSuchSource = "No such SolidWorks file: check its name.\n";
// The log of hand-kept.sldmat into the demo library, which does not hold its cast iron yet; its
// aluminium comes twice.
const ExpectedLog kHandKeptIntoDemo = ExpectedLog::Golden("hand-kept-into-demo");

struct CliCase {
  const char* label;
  bool library;                   // the demo library is in place
  std::vector<std::string> args;  // "EX/" stands for the examples folder
  int exitCode;
  ExpectedLog out;  // "@name": the file of that name in the test data
  std::string errStart;
  std::string libraryAfter;  // "@name", "demo" for unchanged, "" for absent
};

const CliCase kCases[] = {
    {"BothExamplesIntoTheDemoLibrary",
     true,
     {"EX/solidworks-library.sldmat", "EX/hand-kept.sldmat"},
     0,
     "@demo-log.txt",
     "",
     "@demo-library.txt"},
    // Standard error names the path concerned: here the folder that is missing.
    {"NoLibrary", false, {"EX/hand-kept.sldmat"}, 1, kNotFound + kNoFolder, "veltrana-import: ", ""},
    {"OneFailedRunMakesTheExitStatusOne",
     true,
     {"missing.sldmat", "EX/hand-kept.sldmat"},
     1,
     ExpectedLog::Golden("missing-then-hand-kept"),
     "veltrana-import: missing.sldmat: no such file\n",
     ""},
    {"DoubleDashEndsOptions",
     true,
     {"--", "-x"},
     1,
     kUnreadable + kNoSuchSource,
     "veltrana-import: -x: no such file\n",
     "demo"},
    {"NoFileIsAUsageError", true, {}, 2, "", "veltrana-import: no FILE given\nUsage: veltrana-import", "demo"},
    {"UnknownOptionIsAUsageError",
     true,
     {"--frobnicate", "EX/hand-kept.sldmat"},
     2,
     "",
     "veltrana-import: unknown option --frobnicate\nUsage: veltrana-import",
     "demo"},
    {"Version", false, {"--version"}, 0, "veltrana-import 1.0.0.1\n", "", ""},
    {"UnknownDensityUnitIsAUsageError",
     true,
     {"--density-unit", "lb/ft3", "EX/hand-kept.sldmat"},
     2,
     "",
     "veltrana-import: --density-unit takes auto, g/cm3 or kg/m3, not lb/ft3\nUsage:",
     "demo"},
    {"ReportWithoutFileIsAUsageError",
     true,
     {"EX/hand-kept.sldmat", "--report"},
     2,
     "",
     "veltrana-import: missing value for --report\nUsage:",
     "demo"},
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

class VeltranaImportTest : public ::testing::TestWithParam<CliCase> {
 protected:
  testfiles::Sandbox box;
};

TEST_P(VeltranaImportTest, ExitStatusOutputAndLibrary) {
  const CliCase& c = GetParam();
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  if (c.library) box.CreateLibrary(demo);
  std::vector<std::string> args;
  for (std::string arg : c.args) {
    if (arg.rfind("EX/", 0) == 0) arg = kExamples + arg.substr(2);
    args.push_back(arg);
  }

  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.exitCode, c.exitCode);
  if (c.out.text.rfind('@', 0) == 0) {
    EXPECT_EQ(result.out, ReadFile(kData + "/" + c.out.text.substr(1)));
  } else {
    EXPECT_TRUE(MatchesLog(result.out, c.out));
  }
  EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart);
  if (c.errStart.empty()) {
    EXPECT_EQ(result.err, "");
  }

  if (c.libraryAfter.empty() && !c.library) {
    EXPECT_FALSE(testfiles::Exists(box.library()));
  } else if (c.libraryAfter == "demo") {
    EXPECT_EQ(ReadFile(box.library()), demo);
  } else if (!c.libraryAfter.empty()) {
    EXPECT_TRUE(ReadFile(box.library()) == ReadFile(kData + "/" + c.libraryAfter.substr(1))) << ReadFile(box.library());
  }
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty()) << "no scratch file left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, VeltranaImportTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.label); });

// The spellings the option parser must read as this tool always has: an argument that starts with
// '-' is an option until "--", "--name=" is an empty value, a flag takes no "=", and of several
// problems the leftmost is told. Nothing is converted in any of them.
TEST(VeltranaImport, CommandLineSpellingsAndTheFirstProblemFromTheLeft) {
  testfiles::Sandbox box;
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  box.CreateLibrary(demo);
  struct Case {
    std::vector<std::string> args;
    const char* firstLine;  // of standard error
  };
  const Case cases[] = {
      {{"-5"}, "veltrana-import: unknown option -5"},
      {{"---x"}, "veltrana-import: unknown option ---x"},
      {{"-xyz"}, "veltrana-import: unknown option -xyz"},
      {{"--frobnicate=3"}, "veltrana-import: unknown option --frobnicate=3"},
      {{"--dry-run=", "a.sldmat"}, "veltrana-import: unknown option --dry-run="},
      {{"--dry-run=true", "a.sldmat"}, "veltrana-import: unknown option --dry-run=true"},
      {{"--help=1"}, "veltrana-import: unknown option --help=1"},
      {{"--report="}, "veltrana-import: no FILE given"},
      {{"--report", "--dry-run"}, "veltrana-import: no FILE given"},
      {{"--density-unit=lb", "--frobnicate"}, "veltrana-import: --density-unit takes auto, g/cm3 or kg/m3, not lb"},
      {{"--frobnicate", "--density-unit", "lb"}, "veltrana-import: unknown option --frobnicate"},
      {{"--frobnicate", "--report"}, "veltrana-import: unknown option --frobnicate"},
      {{"--density-unit", "lb", "--report"}, "veltrana-import: --density-unit takes auto, g/cm3 or kg/m3, not lb"},
      {{"--dry-run=x", "--frobnicate"}, "veltrana-import: unknown option --dry-run=x"},
      {{"--density-unit", "lb", "--dry-run=x"}, "veltrana-import: --density-unit takes auto, g/cm3 or kg/m3, not lb"},
      {{"--help", "--frobnicate"}, "veltrana-import: unknown option --frobnicate"},
      {{"--fix-densities", "--density-unit", "auto"}, "veltrana-import: --fix-densities takes no --density-unit"},
      {{"--fix-densities", "--undo"}, "veltrana-import: --undo and --fix-densities cannot be given together"},
      {{"--undo", "--report", "r.csv"}, "veltrana-import: --undo takes only --library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
    EXPECT_EQ(ReadFile(box.library()), demo);
  }
  // Repeated, the last one counts; "--" ends the options once, so a second one is a FILE.
  ToolResult result = RunTool({"--report", "../first.csv", "--report=-", "--", "--", "-x"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out.rfind("file,name,outcome", 0), 0u) << result.out;
  EXPECT_FALSE(testfiles::Exists(box.root() + "/first.csv"));
  EXPECT_EQ(result.err, kUnreadable + kNoSuchSource + "veltrana-import: --: no such file\n" + kUnreadable +
                            kNoSuchSource + "veltrana-import: -x: no such file\n");
}

TEST(VeltranaImport, HelpNamesTheLibraryFoundOrNot) {
  testfiles::Sandbox box;
  ToolResult result = RunTool({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("Usage: veltrana-import", 0), 0u);
  EXPECT_NE(result.out.find("Library: " + box.library() + " (not found)\n"), std::string::npos) << result.out;

  box.CreateLibrary("");
  result = RunTool({"--help"});
  EXPECT_NE(result.out.find("Library: " + box.library() + " (found)\n"), std::string::npos) << result.out;
}

// File names are bytes on POSIX hosts (on Windows they are UTF-16 and every name opens by it).
#ifndef _WIN32
// One material of the given name, as a minimal SolidWorks file.
std::string OneMaterial(const std::string& name) {
  return "<materials>\n"
         "  <material name=\"" +
         name +
         "\">\n"
         "    <EX value=\"2.05e11\"/>\n"
         "    <NUXY value=\"0.29\"/>\n"
         "    <DENS value=\"7.85\"/>\n"
         "  </material>\n"
         "</materials>\n";
}

// A file name in Latin-1 (not UTF-8) beside the UTF-8 spelling of the same name: each argument
// converts its own file.
TEST(VeltranaImport, FileNameThatIsNotUtf8OpensThatFile) {
  testfiles::Sandbox box;
  box.CreateLibrary(ReadFile(kExamples + "/demo-library.txt"));
  const std::string latin1 = box.WriteSource("caf\xE9.sldmat", OneMaterial("From the Latin-1 name"));
  const std::string utf8 = box.WriteSource("caf\xC3\xA9.sldmat", OneMaterial("From the UTF-8 name"));

  ToolResult result = RunTool({latin1});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Done.\n"), std::string::npos) << result.out;
  std::string library = ReadFile(box.library());
  EXPECT_NE(library.find("From the Latin-1 name"), std::string::npos);
  EXPECT_EQ(library.find("From the UTF-8 name"), std::string::npos);

  result = RunTool({utf8});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  library = ReadFile(box.library());
  EXPECT_NE(library.find("From the UTF-8 name"), std::string::npos);

  // Without its UTF-8 twin the Latin-1 name still opens its own file.
  std::filesystem::remove(utf8);
  result = RunTool({latin1});
  EXPECT_EQ(result.exitCode, 0) << result.out;
}
#endif

// --- The report, the dry run, the library option and the density unit ---

// Every entry under root but the tool's captured output: its relative path, and for a file its
// content.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  const std::filesystem::path base(std::u8string(root.begin(), root.end()));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
    // UTF-8 on every host: a Greek name has no narrow form in the ANSI code page.
    const std::u8string relative = std::filesystem::relative(entry.path(), base).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    entries[name] = entry.is_regular_file() ? ReadFile(root + "/" + name) : std::string("<folder>");
  }
  return entries;
}

// The demo library, and the two bundled examples in the sandbox (so a report names them as the user
// typed them).
void SetUpWithExamples(const testfiles::Sandbox& box) {
  box.CreateLibrary(ReadFile(kExamples + "/demo-library.txt"));
  for (const char* name : {"solidworks-library.sldmat", "hand-kept.sldmat"}) {
    box.WriteSource(name, ReadFile(kExamples + "/" + name));
  }
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpWithExamples(box); }

  testfiles::Sandbox box;
};

TEST_F(ToolTest, ReportOfTheExamplesHasOneRowPerMaterialInFileOrder) {
  const ToolResult result =
      RunTool({"--report", "../report.csv", "../solidworks-library.sldmat", "../hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, ReadFile(kData + "/demo-log.txt")) << "the log is as without the report";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(box.root() + "/report.csv"), ReadFile(kData + "/examples-report.csv"));
  EXPECT_EQ(ReadFile(box.library()), ReadFile(kData + "/demo-library.txt"));
}

TEST_F(ToolTest, ReportToStandardOutputSendsTheLogToStandardError) {
  const ToolResult result = RunTool({"--report=-", "../hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, ReadFile(kData + "/hand-kept-report.csv")) << "one file: no file column";
  EXPECT_TRUE(MatchesLog(result.err, kHandKeptIntoDemo));
}

// The bundled examples one after the other: hand-kept's "Gray Cast Iron" (7150, 6.6e+010) differs
// from the row the first file left (7200, 6.62e+010). With --replace it takes that row's place,
// where it stands; its second "Aluminium 6061-T6" still clashes with its own first one; an undo
// puts the library back byte for byte.
TEST_F(ToolTest, ReplaceTakesTheClashingRowsPlaceAndUndoPutsItBack) {
  ASSERT_EQ(RunTool({"../solidworks-library.sldmat"}).exitCode, 0);
  const std::string before = ReadFile(box.library());
  const std::string kept = "Gray Cast Iron                          |CoulombMohr |7200        |6.62e+010   |";
  const std::string replacing = "Gray Cast Iron                          |CoulombMohr |7150        |6.6e+010    |";
  ASSERT_NE(before.find(kept), std::string::npos) << before;

  const ToolResult result = RunTool({"--replace", "--report", "../report.csv", "../hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(MatchesGolden(result.out, "hand-kept-replacing"));
  const std::string after = ReadFile(box.library());
  EXPECT_EQ(after.find(kept), std::string::npos);
  EXPECT_EQ(after.find(replacing), before.find(kept)) << "in the kept row's place";
  // The replacing row's values and, beside them, those of the row it replaced.
  const testcsv::ReportCsv report(ReadFile(box.root() + "/report.csv"));
  const std::vector<std::size_t> gray = report.RowsWhere("name", "Gray Cast Iron");
  ASSERT_EQ(gray.size(), 1u);
  const std::pair<const char*, const char*> cells[] = {
      {"outcome", "replaced"},
      {"missing", ""},
      {"failure criterion", "CoulombMohr"},
      {"density", "7150"},
      {"elastic modulus", "6.6e+010"},
      {"Poisson's ratio", "0.26"},
      {"yield strength", "0"},
      {"tensile strength", "1.5e+008"},
      {"compressive strength", "5.7e+008"},
      {"density unit", "g/cm3"},
      {"warnings", ""},
      {"kept failure criterion", "CoulombMohr"},
      {"kept density", "7200"},
      {"kept elastic modulus", "6.62e+010"},
      {"kept Poisson's ratio", "0.27"},
      {"kept yield strength", "0"},
      {"kept tensile strength", "1.51658e+008"},
      {"kept compressive strength", "5.72165e+008"},
  };
  for (const auto& [column, text] : cells) EXPECT_EQ(report.At(gray[0], column), text) << column;
  const std::vector<std::size_t> aluminium = report.RowsWhere("name", "Aluminium 6061-T6");
  ASSERT_EQ(aluminium.size(), 2u);
  EXPECT_EQ(report.At(aluminium[1], "outcome"), "clash");

  const ToolResult undo = RunTool({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(ReadFile(box.library()), before);
}

// Four Japanese glass-fibre grades whose names agree in their first 40 bytes become one row: the
// other three are clashes, each shown beside the kept grade's values, and the log counts them.
TEST_F(ToolTest, GradesWhoseNamesAgreeInFortyBytesClash) {
  const ToolResult result = RunTool({"--report", "../report.csv", kData + "/glass-fibre-ja.sldmat"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(MatchesGolden(result.out, "glass-fibre-ja"));
  const std::string report = ReadFile(box.root() + "/report.csv");
  // The second field of each row after the header (the names hold no comma).
  std::vector<std::string> outcomes;
  for (std::size_t at = report.find("\r\n") + 2; at < report.size(); at = report.find("\r\n", at) + 2) {
    const std::size_t comma = report.find(',', at);
    outcomes.push_back(report.substr(comma + 1, report.find(',', comma + 1) - comma - 1));
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"added", "clash", "clash", "clash"})) << report;
  // Each clash names the kept grade's density beside its own.
  for (const char* own : {",1365,", ",1610,", ",7895,"}) {
    const std::size_t row = report.find(own);
    ASSERT_NE(row, std::string::npos) << own << report;
    EXPECT_NE(report.substr(row, report.find("\r\n", row) - row).find(",1342,5.2e+009,"), std::string::npos) << report;
  }
}

TEST_F(ToolTest, ReportThatCannotBeCreatedStopsBeforeAnyConversion) {
  const std::string library = ReadFile(box.library());
  const ToolResult result = RunTool({"--report", "../no-such-folder/report.csv", "../hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("veltrana-import: cannot create the report ../no-such-folder/report.csv: ", 0), 0u)
      << result.err;
  EXPECT_EQ(ReadFile(box.library()), library);
}

// A report that would take the place of a file the run reads or writes, however the path is spelt,
// is a usage error before anything is written: every file and folder stays as it was.
struct ReportClashCase {
  const char* label;
  // Makes what the case needs in the sandbox and gives the arguments, run from its work folder.
  std::function<std::vector<std::string>(const testfiles::Sandbox&)> args;
  const char* message;
};

const char kNamesLibrary[] = "veltrana-import: --report names the library: ";
const char kNamesInput[] = "veltrana-import: --report names a FILE to convert: ";
const char kNamesScratch[] = "veltrana-import: --report names a scratch file of the conversion: ";

const ReportClashCase kReportClashCases[] = {
    {"TheLibrary",
     [](const auto& box) {
       return std::vector<std::string>{"--report", box.library(), "../hand-kept.sldmat"};
     },
     kNamesLibrary},
    {"TheLibraryInADryRun",
     [](const auto& box) {
       return std::vector<std::string>{"--dry-run", "--report", box.library(), "../hand-kept.sldmat"};
     },
     kNamesLibrary},
    // The density repair rewrites the library through the same scratch file and commit: its report
    // is guarded the same way.
    {"TheLibraryOfADensityRepair",
     [](const auto& box) {
       return std::vector<std::string>{"--fix-densities", "--report", box.library()};
     },
     kNamesLibrary},
    {"TheScratchFileOfADensityRepair",
     [](const auto&) {
       return std::vector<std::string>{"--fix-densities", "--report", "temp.txt"};
     },
     kNamesScratch},
    {"TheGivenLibrarySpeltOtherwise",
     [](const auto& box) {
       WriteFile(box.root() + "/lib.txt", ReadFile(box.library()));
       return std::vector<std::string>{"--library", "../lib.txt", "--report", "./../work/../lib.txt",
                                       "../hand-kept.sldmat"};
     },
     kNamesLibrary},
    {"AHardLinkToTheLibrary",
     [](const auto& box) {
       std::filesystem::create_hard_link(box.library(), box.root() + "/linked.csv");
       return std::vector<std::string>{"--report", "../linked.csv", "../hand-kept.sldmat"};
     },
     kNamesLibrary},
    {"AnInputSpeltWithDotSegments",
     [](const auto&) {
       return std::vector<std::string>{"--report", "./../work/../hand-kept.sldmat", "../hand-kept.sldmat"};
     },
     kNamesInput},
    {"ALaterInput",
     [](const auto&) {
       return std::vector<std::string>{"--report", "../hand-kept.sldmat", "../solidworks-library.sldmat",
                                       "../hand-kept.sldmat"};
     },
     kNamesInput},
#ifdef _WIN32
    {"AnInputInOtherLetterCase",
     [](const auto&) {
       return std::vector<std::string>{"--report", "..\\HAND-KEPT.SLDMAT", "../hand-kept.sldmat"};
     },
     kNamesInput},
    {"TheScratchFileInOtherLetterCase",
     [](const auto&) {
       return std::vector<std::string>{"--report", "TEMP.TXT", "../hand-kept.sldmat"};
     },
     kNamesScratch},
#else
    {"ASymbolicLinkToAnInput",
     [](const auto& box) {
       std::filesystem::create_symlink("hand-kept.sldmat", box.root() + "/report.csv");
       return std::vector<std::string>{"--report", "../report.csv", "../hand-kept.sldmat"};
     },
     kNamesInput},
#endif
    {"TheScratchFile",
     [](const auto&) {
       return std::vector<std::string>{"--report", "temp.txt", "../hand-kept.sldmat"};
     },
     kNamesScratch},
    {"ALaterScratchNameThroughItsFolder",
     [](const auto&) {
       return std::vector<std::string>{"--report", "../work/temp-2.txt", "../hand-kept.sldmat"};
     },
     kNamesScratch},
    {"AFileTheConversionKeepsBesideTheLibrary",
     [](const auto& box) {
       return std::vector<std::string>{"--report", box.libraryFolder() + "/.materials.txt.veltrana-append",
                                       "../hand-kept.sldmat"};
     },
     "veltrana-import: --report names a file the conversion keeps beside the library: "},
    // What the shell makes of "--report *.sldmat": the first material file becomes the report.
    {"AMaterialFileThatIsNoInput",
     [](const auto&) {
       return std::vector<std::string>{"--report", "../solidworks-library.sldmat", "../hand-kept.sldmat"};
     },
     "veltrana-import: --report names a material file: "},
    // Its extension in capitals, even where names are case-sensitive.
    {"AMaterialFileWithItsExtensionInCapitals",
     [](const auto& box) {
       box.WriteSource("STEEL.SLDMAT", "");
       return std::vector<std::string>{"--report", "../STEEL.SLDMAT", "../hand-kept.sldmat"};
     },
     "veltrana-import: --report names a material file: "},
};

void PrintTo(const ReportClashCase& c, std::ostream* os) { *os << c.label; }

class ReportClashTest : public ::testing::TestWithParam<ReportClashCase> {
 protected:
  void SetUp() override { SetUpWithExamples(box); }
  testfiles::Sandbox box;
};

TEST_P(ReportClashTest, IsAUsageErrorAndWritesNothing) {
  const ReportClashCase& c = GetParam();
  const std::vector<std::string> args = c.args(box);
  const auto before = Snapshot(box.root());
  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
  EXPECT_TRUE(Snapshot(box.root()) == before) << "a file or folder changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportClashTest, ::testing::ValuesIn(kReportClashCases),
                         [](const auto& param) { return std::string(param.param.label); });

// The report is written beside its path and takes its place whole: an earlier report is replaced,
// nothing else is left in the folder, and a name in any script reaches the file system as it is.
TEST_F(ToolTest, ReportTakesThePlaceOfAnEarlierOneUnderAnyName) {
  for (const char* name : {"report.csv",
                           "Pr\xc3\xbc"
                           "fbericht.csv",
                           "\xce\x91\xce\xbd\xce\xb1\xcf\x86\xce\xbf\xcf\x81\xce\xac.csv"}) {
    SCOPED_TRACE(name);
    const std::string path = box.root() + "/" + name;
    WriteFile(path,
              "an earlier report that is longer than the new one will be, by far, and more" + std::string(9000, '.'));
    const auto before = Snapshot(box.root());
    // A dry run reports what the conversion would, and leaves the library for the next name.
    const ToolResult result = RunTool({"--dry-run", "--report", std::string("../") + name, "../hand-kept.sldmat"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(path), ReadFile(kData + "/hand-kept-report.csv"));
    auto after = Snapshot(box.root());
    ASSERT_EQ(after.count(name), 1u) << "the report under its own name";
    after[name] = before.at(name);
    EXPECT_TRUE(after == before) << "nothing else written, nothing left beside the report";
  }
}

#ifndef _WIN32
// A pipe or a device (a shell's ">(gzip > r.gz)", /dev/null) has nothing to keep: it is written
// directly, not replaced by a file.
TEST_F(ToolTest, ReportToADeviceIsWrittenDirectly) {
  const ToolResult result = RunTool({"--report", "/dev/null", "../hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(MatchesLog(result.out, kHandKeptIntoDemo));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
#endif

// A dry run leaves every file and folder as it was (library, its folder, the current directory)
// and prints what the real conversion then prints, with the same exit status.
TEST_F(ToolTest, DryRunChangesNothingAndPrintsWhatTheConversionThenPrints) {
  const std::vector<std::vector<std::string>> runs = {
      {"../solidworks-library.sldmat", "../hand-kept.sldmat"},  // the second counts the first's rows
      {"../missing.sldmat", "../hand-kept.sldmat"},
  };
  for (const auto& files : runs) {
    SCOPED_TRACE(files[0]);
    box.CreateLibrary(ReadFile(kExamples + "/demo-library.txt"));
    const auto before = Snapshot(box.root());
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), files.begin(), files.end());
    const ToolResult dry = RunTool(args);
    const auto after = Snapshot(box.root());
    EXPECT_TRUE(after == before) << "entries before " << before.size() << ", after " << after.size();
    // After a failed run, its cause comes first.
    const std::string cause =
        files[0] == "../missing.sldmat" ? "veltrana-import: ../missing.sldmat: no such file\n" : "";
    EXPECT_EQ(dry.err, cause + "veltrana-import: dry run: no file was changed\n");

    const ToolResult real = RunTool(files);
    EXPECT_EQ(real.err, cause);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.exitCode, real.exitCode);
    EXPECT_NE(ReadFile(box.library()), ReadFile(kExamples + "/demo-library.txt")) << "the real run converts";
  }
}

TEST_F(ToolTest, DryRunReportTellsTheOutcomesOfTheConversion) {
  const ToolResult dry =
      RunTool({"--dry-run", "--report", "../dry.csv", "../solidworks-library.sldmat", "../hand-kept.sldmat"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_EQ(ReadFile(box.root() + "/dry.csv"), ReadFile(kData + "/examples-report.csv"));
}

// --- The window's details and the undo ---

class SilentLog : public StatusLog {
 public:
  void SetText(const ON_wString&) override {}
  void Append(const ON_wString&) override {}
};
class SilentProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

// Names that test the CSV and the name rules: commas, quotes, Japanese and German letters, a name
// cut at 40 bytes; every seventh lacks a density, every fifth repeats an earlier name; tab-indented.
std::string GeneratedMaterials(int count) {
  const char* names[] = {"Stahl 1.4301 (Edelstahl, geglüht)", "炭素鋼 S45C", "Nylon \"6/10\"",
                         "A very long material name that goes past the fortieth byte", "Plain Carbon Steel"};
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mstns:materials>\n";
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(names[i % 5]) + " " + std::to_string(i % 5 == 4 ? i / 20 : i);
    std::string escaped;
    for (char c : name) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    text += "\t<material name=\"" + escaped + "\">\n\t\t<EX value=\"" + std::to_string(1 + i) + "e9\"/>\n";
    text += "\t\t<NUXY value=\"0.3\"/>\n";
    if (i % 7 != 3) text += "\t\t<DENS value=\"" + std::to_string(1 + i % 9) + ".25\"/>\n";
    if (i % 3 == 0) text += "\t\t<SIGYLD value=\"2.5e8\"/>\n\t\t<SIGXT value=\"4e8\"/>\n";
    text += "\t</material>\n";
  }
  return text + "</mstns:materials>\n";
}

// The window's details hold exactly what --report writes, for the examples and a generated file.
TEST_F(ToolTest, DetailsOfAConversionAreItsReport) {
  box.WriteSource("generated.sldmat", GeneratedMaterials(600));
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  for (const char* name : {"solidworks-library.sldmat", "hand-kept.sldmat", "generated.sldmat"}) {
    SCOPED_TRACE(name);
    WriteFile(box.root() + "/by-tool.txt", demo);
    WriteFile(box.root() + "/by-details.txt", demo);
    const ToolResult tool =
        RunTool({"--report", "../report.csv", "--library", "../by-tool.txt", std::string("../") + name});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;

    ImportDetails details;
    ConversionOptions options;
    options.libraryPath = platform::WidePath((box.root() + "/by-details.txt").c_str());
    options.observer = &details;
    SilentLog log;
    SilentProgress progress;
    RunConversion(platform::WidePath((box.root() + "/" + name).c_str()), log, progress, options);
    EXPECT_EQ(details.Csv(), ReadFile(box.root() + "/report.csv"));
    EXPECT_EQ(ReadFile(box.root() + "/by-details.txt"), ReadFile(box.root() + "/by-tool.txt"));
    EXPECT_GT(details.Rows().size(), 5u);
  }
}

TEST_F(ToolTest, UndoPutsTheLibraryBackOnceAndSaysWhatItUndid) {
  const std::string demo = ReadFile(box.library());
  ASSERT_EQ(RunTool({"../solidworks-library.sldmat"}).exitCode, 0);
  const std::string converted = ReadFile(box.library());

  const ToolResult undo = RunTool({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(undo.out.rfind("Undone: ../solidworks-library.sldmat, converted ", 0), 0u) << undo.out;
  EXPECT_NE(undo.out.find(", 4 rows added. The library is as it was before.\n"), std::string::npos) << undo.out;
  EXPECT_EQ(ReadFile(box.library()), demo);

  const ToolResult again = RunTool({"--undo"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_NE(again.err.find("has already been undone"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(box.library()), demo);

  // An explicit library, given relative to the current directory.
  WriteFile(box.root() + "/other.txt", demo);
  ASSERT_EQ(RunTool({"--library", "../other.txt", "../hand-kept.sldmat"}).exitCode, 0);
  EXPECT_EQ(RunTool({"--undo", "--library=../other.txt"}).exitCode, 0);
  EXPECT_EQ(ReadFile(box.root() + "/other.txt"), demo);
}

TEST_F(ToolTest, UndoRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  };
  const Case cases[] = {
      {"nothing converted yet", {"--undo"}, 1, "veltrana-import: Nothing to undo: no conversion of this library"},
      {"a FILE too", {"--undo", "../hand-kept.sldmat"}, 2, "veltrana-import: --undo takes no FILE: "},
      {"with --dry-run", {"--undo", "--dry-run"}, 2, "veltrana-import: --undo takes only --library"},
      {"with --density-unit", {"--undo", "--density-unit", "kg/m3"}, 2, "veltrana-import: --undo takes only --library"},
      {"no library", {"--undo", "--library", "../none.txt"}, 1, "veltrana-import: Nothing to undo: the materials"},
      {"with --fix-densities",
       {"--undo", "--fix-densities"},
       2,
       "veltrana-import: --undo and --fix-densities cannot be given together"},
  };
  const std::string demo = ReadFile(box.library());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    EXPECT_EQ(ReadFile(box.library()), demo);
  }
  // Edited by hand after the conversion.
  ASSERT_EQ(RunTool({"../hand-kept.sldmat"}).exitCode, 0);
  const std::string edited = ReadFile(box.library()) + "Hand Row|\r\n";
  WriteFile(box.library(), edited);
  const ToolResult result = RunTool({"--undo"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Cannot undo: the library was changed after the last conversion"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(box.library()), edited);
}

// A file as a Python script with ElementTree writes one (elementtree.py: UTF-16 with its mark, LF,
// a single-quoted declaration, escaped names). Library and report hold the names as the file means
// them; a row an older version wrote with the reference in its name stays, under its own key.
TEST(VeltranaImport, ElementTreeFileGivesDecodedNamesInLibraryAndReport) {
  testfiles::Sandbox box;
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  const std::string olderRow =
      testrows::RowLine({"PE &amp; PP blend", "Unspecified", "910", "1.2e+009", "0.42", "0", "2.5e+007"});
  box.CreateLibrary(demo + olderRow);
  box.WriteSource("exported.sldmat", ReadFile(kData + "/elementtree.sldmat"));

  const ToolResult result = RunTool({"--report", "../report.csv", "../exported.sldmat"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(box.root() + "/report.csv"), ReadFile(kData + "/elementtree-report.csv"));
  // The expected library is the demo library with this file converted into it.
  const std::string expected = ReadFile(kData + "/elementtree-library.txt");
  ASSERT_EQ(expected.substr(0, demo.size()), demo);
  EXPECT_EQ(ReadFile(box.library()), demo + olderRow + expected.substr(demo.size()));
}

struct LibraryCase {
  const char* label;
  std::string library;  // relative to the sandbox root; "<rel>" prefix: given relative to work/
  int exitCode;
  ExpectedLog out;
  std::string errStart;
};

const LibraryCase kLibraryCases[] = {
    {"MissingFileIsNotFound", "elsewhere/materials.txt", 1, kNotFound + kNoGivenLibrary, "veltrana-import: "},
    {"FolderIsAUsageError", "elsewhere", 2, "", "veltrana-import: --library names a folder, not the library file: "},
    {"RelativePathIsConverted", "<rel>../elsewhere/mine.txt", 0, kHandKeptIntoDemo, ""},
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.label; }

class LibraryOptionTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  testfiles::Sandbox box;
};

TEST_P(LibraryOptionTest, OnlyThatLibraryIsUsed) {
  const LibraryCase& c = GetParam();
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  std::filesystem::create_directories(box.root() + "/elsewhere");
  const bool relative = c.library.rfind("<rel>", 0) == 0;
  const std::string given = relative ? c.library.substr(5) : box.root() + "/" + c.library;
  if (relative) WriteFile(box.work() + "/" + given, demo);

  const ToolResult result = RunTool({"--library", given, kExamples + "/hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_TRUE(MatchesLog(result.out, c.out));
  EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart) << result.err;
  EXPECT_FALSE(testfiles::Exists(box.library())) << "the application-data library is not created";
  if (relative) {
    EXPECT_NE(ReadFile(box.work() + "/" + given), demo);
    EXPECT_NE(ReadFile(box.work() + "/" + given).find("Borosilicate Glass"), std::string::npos);
  }
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty()) << "no scratch file left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryOptionTest, ::testing::ValuesIn(kLibraryCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(VeltranaImport, HelpNamesTheLibraryGivenAsAbsolutePath) {
  testfiles::Sandbox box;
  const ToolResult result = RunTool({"--library", "mine.txt", "--help"});
  EXPECT_EQ(result.exitCode, 0);
#ifdef _WIN32
  // Made absolute as Windows spells it.
  std::string expected = box.work() + "/mine.txt";
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
#else
  const std::string expected = box.work() + "/mine.txt";
#endif
  EXPECT_NE(result.out.find("Library: " + expected + " (not found)\n"), std::string::npos) << result.out;
}

// DENS 30 and 30.001 (g/cm3: 30,000 and 30,001 kg/m3) and 99 (an element without a ratio, whose
// value still counts for the unit): two of three values above 30, so the file stores kg/m3.
const std::string kDensities =
    "<materials>\n"
    "  <material name=\"At the limit\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
    "    <DENS value=\"30\"/>\n  </material>\n"
    "  <material name=\"Just above\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
    "    <DENS value=\"30.001\"/>\n  </material>\n"
    "  <material name=\"No ratio\">\n    <EX value=\"2e11\"/>\n    <DENS value=\"99\"/>\n  </material>\n"
    "</materials>\n";
const std::string kOsmiumTimesTen =
    "<materials>\n  <material name=\"Heavy\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
    "    <DENS value=\"226000\"/>\n  </material>\n</materials>\n";
// Mostly g/cm3, one kg/m3 value among them.
const std::string kMixed =
    "<materials>\n"
    "  <material name=\"Steel\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n    <DENS value=\"7.85\"/>\n"
    "  </material>\n"
    "  <material name=\"Alu\">\n    <EX value=\"7e10\"/>\n    <NUXY value=\"0.33\"/>\n    <DENS value=\"2700\"/>\n"
    "  </material>\n"
    "  <material name=\"Glass\">\n    <EX value=\"6e10\"/>\n    <NUXY value=\"0.2\"/>\n    <DENS value=\"2.23\"/>\n"
    "  </material>\n"
    "</materials>\n";

// Each case's whole log is the golden "density-<label>".
struct DensityCase {
  const char* label;
  std::vector<std::string> options;
  const std::string* source;
  std::vector<std::string> densities;  // the density field of each row appended, in order
  std::string err;
};

const std::string kWarning = "veltrana-import: ../dense.sldmat: Warning: ";

const DensityCase kDensityCases[] = {
    {"AutomaticByDefault", {}, &kDensities, {"30          ", "30.001      "}, ""},
    {"AutomaticNamed", {"--density-unit=auto"}, &kDensities, {"30          ", "30.001      "}, ""},
    {"GramsPerCubicCentimetreNamed",
     {"--density-unit", "g/cm3"},
     &kDensities,
     {"30000       ", "30001       "},
     kWarning + "1 row has a density above 30,000 kg/m3, denser than any element: the file probably stores "
                "kg/m3 (veltrana-import --density-unit kg/m3 reads it so).\n"},
    {"KilogramsPerCubicMetreAsTheyStand", {"--density-unit=kg/m3"}, &kDensities, {"30          ", "30.001      "}, ""},
    {"MixedFileReadAsGramsWarnsOfTheKilograms",
     {},
     &kMixed,
     {"7850        ", "2.7e+006    ", "2230        "},
     kWarning + "1 row has a density above 30,000 kg/m3, denser than any element: the file mixes kg/m3 with "
                "g/cm3 (veltrana-import --fix-densities divides them by 1000).\n"},
    {"AboveTheLimitEvenAsKilograms",
     {"--density-unit", "kg/m3"},
     &kOsmiumTimesTen,
     {"226000      "},
     kWarning + "1 row has a density above 30,000 kg/m3, denser than any element.\n"},
    {"DryRunWarnsToo",
     {"--dry-run"},
     &kOsmiumTimesTen,
     {},
     kWarning + "1 row has a density above 30,000 kg/m3, denser than any element.\n"
                "veltrana-import: dry run: no file was changed\n"},
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.label; }

class DensityUnitTest : public ::testing::TestWithParam<DensityCase> {
 protected:
  testfiles::Sandbox box;
};

const std::string kShortHeader = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";

// The density field of each row after the header.
std::vector<std::string> DensityFields(const std::string& library, std::size_t headerSize) {
  std::vector<std::string> densities;
  for (std::size_t at = headerSize; at < library.size(); at = library.find('\n', at) + 1) {
    densities.push_back(library.substr(at + 41 + 13, 12));
  }
  return densities;
}

TEST_P(DensityUnitTest, RowsAndWarning) {
  const DensityCase& c = GetParam();
  box.CreateLibrary(kShortHeader);
  box.WriteSource("dense.sldmat", *c.source);
  std::vector<std::string> args = c.options;
  args.push_back("../dense.sldmat");
  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, c.err);
  EXPECT_TRUE(MatchesGolden(result.out, std::string("density-") + c.label));
  EXPECT_EQ(DensityFields(ReadFile(box.library()), kShortHeader.size()), c.densities);
}

INSTANTIATE_TEST_SUITE_P(Cases, DensityUnitTest, ::testing::ValuesIn(kDensityCases),
                         [](const auto& param) { return std::string(param.param.label); });

// The fields of a report's line for the material named, by the header's column names (so a column
// added to the report changes no test); empty when no line has that name. The name and fields must
// need no quotes.
std::map<std::string, std::string> ReportFields(const std::string& report, const std::string& name) {
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t comma; (comma = line.find(',', begin)) != std::string::npos; begin = comma + 1)
      fields.push_back(line.substr(begin, comma - begin));
    fields.push_back(line.substr(begin));
    return fields;
  };
  const std::size_t headerEnd = report.find("\r\n");
  const std::size_t at = report.find("\r\n" + name + ",");
  if (headerEnd == std::string::npos || at == std::string::npos) return {};
  const std::size_t lineEnd = report.find("\r\n", at + 2);
  const std::vector<std::string> columns = split(report.substr(0, headerEnd));
  const std::vector<std::string> values = split(report.substr(at + 2, lineEnd - at - 2));
  std::map<std::string, std::string> fields;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) fields[columns[i]] = values[i];
  return fields;
}

// A library as the CAD program ships them (UTF-8 without a mark though it declares UTF-16, tabs,
// LF, kg/m3, Japanese and German names) gives rows of the densities it holds, and the report says
// in which unit it was read.
const std::string kKilogramRows =
    testrows::RowLine({"Plain Carbon Steel", "VonMises", "7858", "2.1e+011", "0.28", "2.20594e+008", "3.99826e+008"}) +
    testrows::RowLine({"6061 Alloy", "VonMises", "2700", "6.9e+010", "0.33", "5.51485e+007", "1.24084e+008"}) +
    testrows::RowLine({"\xE9\x99\xB6\xE7\xA3\x81\xE5\x99\xA8", "CoulombMohr", "3900", "3e+011", "0.22", "0",
                       "1.72e+008", "2.07e+009"}) +
    testrows::RowLine({"Stahl 1.4301 (Edelstahl, gegl\xC3\xBCht)", "VonMises", "7900", "2e+011", "0.3", "2.3e+008"});

TEST(VeltranaImport, RealShapedKilogramFileIsReadAsItStores) {
  testfiles::Sandbox box;
  box.CreateLibrary(kShortHeader);
  const ToolResult result = RunTool({"--report", "../report.csv", kData + "/kilograms.sldmat"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(MatchesGolden(result.out, "kilograms"));
#ifdef _WIN32
  // Names of a file without a mark are read through the ANSI code page here; the densities are the
  // same.
  EXPECT_EQ(DensityFields(ReadFile(box.library()), kShortHeader.size()),
            (std::vector<std::string>{"7858        ", "2700        ", "3900        ", "7900        "}));
#else
  EXPECT_EQ(ReadFile(box.library()), kShortHeader + kKilogramRows);
#endif
  const std::string report = ReadFile(box.root() + "/report.csv");
  const std::map<std::string, std::string> steel = ReportFields(report, "Plain Carbon Steel");
  const std::map<std::string, std::string> air = ReportFields(report, "Air");
  const struct {
    const std::map<std::string, std::string>& fields;
    const char* column;
    const char* value;
  } expected[] = {
      {steel, "outcome", "added"},
      {steel, "failure criterion", "VonMises"},
      {steel, "density", "7858"},
      {steel, "elastic modulus", "2.1e+011"},
      {steel, "yield strength", "2.20594e+008"},
      {steel, "density unit", "kg/m3"},
      {air, "outcome", "left out"},
      {air, "missing", "Poisson's ratio; elastic modulus"},
      {air, "density", "1.1"},
      {air, "density unit", "kg/m3"},
  };
  for (const auto& e : expected) {
    const auto field = e.fields.find(e.column);
    ASSERT_NE(field, e.fields.end()) << e.column << " in\n" << report;
    EXPECT_EQ(field->second, e.value) << e.column << " in\n" << report;
  }
}

// --- The repair of rows stored 1000 times too dense ---

const std::string kGoodRow = testrows::RowLine({"Glass", "Unspecified", "2230", "6.4e+010", "0.2"});
const std::string kDenseRow =
    testrows::RowLine({"Steel", "VonMises", "7.858e+006", "2.1e+011", "0.28", "2.20594e+008", "3.99826e+008"});
const std::string kRepairedRow =
    testrows::RowLine({"Steel", "VonMises", "7858", "2.1e+011", "0.28", "2.20594e+008", "3.99826e+008"});
const std::string kHandWritten = "Osmium 22590 kg/m3 (by hand) | VonMises | 22590000 |\r\n";
// A density field wider than its column, as a hand edit leaves it.
const std::string kWideDense = testrows::RowLine({"Hand-padded", "VonMises", "2700000.0000000", "6.9e+010", "0.33"});
const std::string kWideRepaired = testrows::RowLine({"Hand-padded", "VonMises", "2700", "6.9e+010", "0.33"});

class FixDensitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { box.CreateLibrary(kBefore); }
  const std::string kBefore = kShortHeader + kGoodRow + kDenseRow + kHandWritten + kWideDense + kGoodRow;
  testfiles::Sandbox box;
};

const ExpectedLog kRepairLog = ExpectedLog::Golden("repair-two-rows");

TEST_F(FixDensitiesTest, OnlyTheDenseRowsChangeAndTheReportListsThem) {
  const ToolResult result = RunTool({"--fix-densities", "--report", "-"});
  EXPECT_EQ(result.exitCode, 0);
  // The report takes standard output, the log goes to standard error.
  EXPECT_TRUE(MatchesLog(result.err, kRepairLog));
  EXPECT_EQ(result.out,
            "name,old density,new density,skipped\r\nSteel,7.858e+006,7858,\r\nHand-padded,2700000.0000000,2700,\r\n");
  EXPECT_EQ(ReadFile(box.library()), kShortHeader + kGoodRow + kRepairedRow + kHandWritten + kWideRepaired + kGoodRow);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty()) << "no scratch file left behind";

  const ToolResult again = RunTool({"--fix-densities"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(MatchesGolden(again.out, "repair-nothing"));

  // The repair, not the empty second run, is what an undo takes back.
  const ToolResult undo = RunTool({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(undo.out.rfind("Undone: the density repair, run ", 0), 0u) << undo.out;
  EXPECT_NE(undo.out.find(", 2 densities divided by 1000. The library is as it was before.\n"), std::string::npos)
      << undo.out;
  EXPECT_EQ(ReadFile(box.library()), kBefore);
}

TEST_F(FixDensitiesTest, DryRunCountsAndChangesNothing) {
  const ToolResult result = RunTool({"--dry-run", "--fix-densities", "--report", "../dry.csv"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(MatchesLog(result.out, kRepairLog));
  EXPECT_EQ(result.err, "veltrana-import: dry run: no file was changed\n");
  EXPECT_EQ(ReadFile(box.root() + "/dry.csv"),
            "name,old density,new density,skipped\r\nSteel,7.858e+006,7858,\r\nHand-padded,2700000.0000000,2700,\r\n");
  EXPECT_EQ(ReadFile(box.library()), kBefore);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());
}

TEST_F(FixDensitiesTest, LibraryOptionAndUsage) {
  const std::string other = box.root() + "/other.txt";
  WriteFile(other, kShortHeader + kDenseRow);
  ToolResult result = RunTool({"--fix-densities", "--library", other});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(other), kShortHeader + kRepairedRow);
  EXPECT_EQ(ReadFile(box.library()), kBefore);

  result = RunTool({"--fix-densities", "--library", box.root() + "/missing.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kNotFound + kNoGivenLibrary);
  // The path as the tool made it absolute (Windows turns its slashes).
  EXPECT_EQ(result.err.rfind("veltrana-import: ", 0), 0u) << result.err;
  EXPECT_TRUE(result.err.ends_with("missing.txt: no such file\n")) << result.err;

  result = RunTool({"--fix-densities", "../a.sldmat"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err.rfind("veltrana-import: --fix-densities takes no FILE: ../a.sldmat\nUsage:", 0), 0u)
      << result.err;
  EXPECT_EQ(ReadFile(box.library()), kBefore);

  // The repair always divides by 1000: a unit given with it would be silently ignored.
  result = RunTool({"--fix-densities", "--density-unit=g/cm3"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err.rfind("veltrana-import: --fix-densities takes no --density-unit\nUsage:", 0), 0u) << result.err;
  EXPECT_EQ(ReadFile(box.library()), kBefore);
}

#ifdef _WIN32
// Another program holds the library open without sharing deletion, so no rename could replace it:
// that is found before the first row, and the run fails with the library byte for byte.
TEST(VeltranaImport, LibraryHeldOpenByAnotherProgramIsRefusedBeforeTheFirstRow) {
  testfiles::Sandbox box;
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  box.CreateLibrary(demo);
  const std::string library = box.library();
  const std::u8string name(library.begin(), library.end());
  // Shared as the C runtime's fopen shares: reading and writing, not deletion. Every try while it
  // holds the library fails the same way and appends nothing, so no try adds rows twice.
  HANDLE held = CreateFileW(std::filesystem::path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ToolResult result = RunTool({kExamples + "/hand-kept.sldmat"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("\nERROR:Couldn't write to materials file. Please try again.\n"
                              "Another program holds the library open: close it.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFile(library), demo);
    EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());
    EXPECT_EQ(testfiles::ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
  }
  CloseHandle(held);
  const ToolResult result = RunTool({kExamples + "/hand-kept.sldmat"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_GT(ReadFile(library).size(), demo.size());
}
#endif

}  // namespace
