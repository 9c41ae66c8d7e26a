// veltrana-import end to end: the built tool on the examples, in a sandboxed application-data
// folder, compared byte for byte with the expected log and library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../conversion/TestFiles.h"

namespace {

using testfiles::ReadFile;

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
}

const std::string kNotFound =
    "\nERROR: There was an error reading your Veltrana material file. Please make \n"
    " sure that you have Veltrana properly installed.\n";
const std::string kUnreadable =
    "Converting:\nERROR: There was an error reading your SolidWorks \n"
    "material file. Please make sure that the file location you provided is correct, \n"
    "and that the file is not corrupt or damaged.\n";
// The demo library does not hold its cast iron yet; its aluminium comes twice.
const std::string kHandKeptIntoDemo =
    "Converting:\n1 invalid materials not included. \nRemoving duplicates...\n"
    "1 duplicate materials removed. \nTask completed.\nWriting to V&T materials file...\n"
    "Task completed.\nDone.\n";

struct CliCase {
  const char* label;
  bool library;                   // the demo library is in place
  std::vector<std::string> args;  // "EX/" stands for the examples folder
  int exitCode;
  std::string out;  // "@name": the file of that name in the test data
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
    {"NoLibrary", false, {"EX/hand-kept.sldmat"}, 1, kNotFound, "", ""},
    {"OneFailedRunMakesTheExitStatusOne",
     true,
     {"missing.sldmat", "EX/hand-kept.sldmat"},
     1,
     kUnreadable + kHandKeptIntoDemo,
     "",
     ""},
    {"DoubleDashEndsOptions", true, {"--", "-x"}, 1, kUnreadable, "", "demo"},
    {"NoFileIsAUsageError", true, {}, 2, "", "veltrana-import: no FILE given\nUsage: veltrana-import", "demo"},
    {"UnknownOptionIsAUsageError",
     true,
     {"--frobnicate", "EX/hand-kept.sldmat"},
     2,
     "",
     "veltrana-import: unknown option --frobnicate\nUsage: veltrana-import",
     "demo"},
    {"Version", false, {"--version"}, 0, "veltrana-import 1.0.0.1\n", "", ""},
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
  EXPECT_EQ(result.out, c.out.rfind('@', 0) == 0 ? ReadFile(kData + "/" + c.out.substr(1)) : c.out);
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

}  // namespace
