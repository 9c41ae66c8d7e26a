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

#ifdef _WIN32
// The Veltrana product may hold the library open, and Windows then refuses the commit's rename: the
// run fails and says so, the library keeps what it had plus the appended rows, and the scratch file
// keeps the whole result.
TEST(VeltranaImport, LibraryHeldOpenByAnotherProgramFailsTheCommitAndKeepsTheScratchFile) {
  testfiles::Sandbox box;
  const std::string demo = ReadFile(kExamples + "/demo-library.txt");
  box.CreateLibrary(demo);
  const std::string library = box.library();
  const std::u8string name(library.begin(), library.end());
  // Shared as the C runtime's fopen shares: reading and writing, not deletion.
  HANDLE held = CreateFileW(std::filesystem::path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ToolResult result = RunTool({kExamples + "/hand-kept.sldmat"});
  CloseHandle(held);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\nERROR:Couldn't write to materials file. Please try again.\n"), std::string::npos)
      << result.out;
  const std::string after = ReadFile(library);
  EXPECT_EQ(after.substr(0, demo.size()), demo);
  EXPECT_GT(after.size(), demo.size()) << "the appended rows stay";
  EXPECT_EQ(testfiles::ListFolder(box.work()), std::vector<std::string>{"temp.txt"});
  EXPECT_EQ(testfiles::ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}
#endif

}  // namespace
