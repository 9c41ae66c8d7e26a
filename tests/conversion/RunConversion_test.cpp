// The conversion run: log texts and progress positions of every outcome.
#include "conversion/RunConversion.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FaultyEnv.h"
#include "Golden.h"
#include "LibraryRows.h"
#include "TestFiles.h"
#include "conversion/DensityRepairObserver.h"
#include "conversion/MaterialConverter.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RowColumns.h"
#include "conversion/StatusLog.h"
#include "platform/ON_String.h"
#include "platform/Status.h"

namespace {

using testfiles::CrLfLines;
using testfiles::ReadFile;
using testgolden::ExpectedLog;
using testgolden::MatchesGolden;
using testgolden::MatchesLog;

// Keeps the log as the window would show it, in UTF-8 for readable failures.
class RecordingLog : public StatusLog {
 public:
  void SetText(const ON_wString& text) override { content = ON_String(text).str(); }
  void Append(const ON_wString& text) override { content += ON_String(text).str(); }
  std::string content;
};

class RecordingProgress : public ProgressReporter {
 public:
  void SetPosition(int position) override {
    positions.push_back(position);
    if (position == throwAt) throw std::runtime_error("progress sink failed");
  }
  std::vector<int> positions;
  int throwAt = -1;
};

const std::string kHeader = CrLfLines({"h1", "h2", "h3", "h4", "h5"});
const std::string kValid =
    "<material name=\"Steel\">\n<EX value=\"2e11\"/>\n<NUXY value=\"0.3\"/>\n<DENS value=\"7.8\"/>\n</material>\n";
const std::string kInvalid = "<material name=\"Nothing\">\n</material>\n";

const std::string kLibraryNotFound =
    "\r\nERROR: There was an error reading your Veltrana material file. Please make \r\n"
    " sure that you have Veltrana properly installed.";
const std::string kSourceFailed =
    "Converting:\r\nERROR: There was an error reading your SolidWorks \r\n"
    "material file. Please make sure that the file location you provided is correct, \r\n"
    "and that the file is not corrupt or damaged.";
const std::string kWriteFailedAtImport = "Converting:\r\nERROR:Couldn't write to materials file. Please try again.";
// The reason lines after the failure texts, for the causes these faults give.
const std::string kSystemRefused = "\r\nThe system refused: check the disk, then try again.";
const std::string kNoScratch = "\r\nCannot make a scratch file here or beside the library.";
const std::string kKeptChanging = "\r\nAnother program kept changing the library: try again.";
const std::string kScratchWritten = "\r\nAnother program wrote the scratch file: try again.";

std::string Counted(int invalid) {
  return "Converting:\r\n" + std::to_string(invalid) + " invalid materials not included. \r\nRemoving duplicates...";
}
std::string Deduplicated(int invalid, int duplicates) {
  return Counted(invalid) + "\r\n" + std::to_string(duplicates) +
         " duplicate materials removed. \r\nTask completed.\r\nWriting to V&T materials file...";
}

class RunConversionTest : public ::testing::Test {
 protected:
  void Run(const std::string& source) {
    ON_wString path;
    path = source.c_str();
    RunConversion(path, log, progress);
  }

  testfiles::Sandbox box;
  RecordingLog log;
  RecordingProgress progress;
};

TEST_F(RunConversionTest, LibraryNotFoundAppendsBelowEarlierLines) {
  log.content = "Ready.";
  Run(box.WriteSource("src.sldmat", kValid));
  const std::string noFolder = kLibraryNotFound + "\r\nNo Veltrana folder: start Veltrana once to make it.";
  EXPECT_EQ(log.content, "Ready." + noFolder);
  EXPECT_EQ(progress.positions, std::vector<int>{0});
  Run(box.WriteSource("src.sldmat", kValid));
  EXPECT_EQ(log.content, "Ready." + noFolder + noFolder) << "repeated failures pile up";
}

TEST_F(RunConversionTest, UnreadableSource) {
  box.CreateLibrary(kHeader);
  log.content = "earlier";
  Run(box.root() + "/missing.sldmat");
  EXPECT_EQ(log.content, kSourceFailed + "\r\nNo such SolidWorks file: check its name.");
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 0}));
}

TEST_F(RunConversionTest, DuplicateRemovalFails) {
  // The library cannot be read back after the import.
  box.CreateLibrary(kHeader);
  testenv::FaultyEnv env;
  env.failOpenSequential = box.library();
  ON_wString source;
  source = box.WriteSource("src.sldmat", kInvalid).c_str();
  RunConversion(source, log, progress, env);
  EXPECT_EQ(log.content, Counted(1) +
                             "\r\nERROR:Oops! Something went wrong in removing duplicate \r\n"
                             "materials from your file. Please try again." +
                             kSystemRefused);
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 20, 70, 0}));
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty()) << "no scratch file left";
}

TEST_F(RunConversionTest, CommitFails) {
  testfiles::SmallFileSystem disk(box.libraryFolder(), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "needs a tmpfs to fill: " << disk.Problem();
  box.CreateLibrary(kHeader);
  disk.Fill();
  Run(box.WriteSource("src.sldmat", kInvalid));
  EXPECT_EQ(log.content, Deduplicated(1, 0) + "\r\nERROR:Couldn't write to materials file. Please try again." +
                             "\r\nThe disk is full.");
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 20, 70, 80, 0}));
  EXPECT_EQ(ReadFile(box.library()), kHeader);
}

TEST_F(RunConversionTest, SuccessAndASecondRunStartsTheLogAfresh) {
  box.CreateLibrary(kHeader);
  const std::string source = box.WriteSource("src.sldmat", kValid + kInvalid + kValid);
  Run(source);
  EXPECT_TRUE(MatchesGolden(log.content, "steel-twice"));
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 20, 70, 80, 100}));
  const std::string library = ReadFile(box.library());
  EXPECT_EQ(library.size(), kHeader.size() + kRowBytes);

  progress.positions.clear();
  Run(source);
  EXPECT_TRUE(MatchesGolden(log.content, "steel-twice-again"));
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 20, 70, 80, 100}));
  EXPECT_EQ(ReadFile(box.library()), library);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty()) << "no scratch file left";
}

TEST_F(RunConversionTest, CountsArePlainDigits) {
  box.CreateLibrary(kHeader);
  std::string many;
  for (int i = 0; i < 1234; ++i) many += kInvalid;
  Run(box.WriteSource("src.sldmat", many));
  EXPECT_NE(log.content.find("\r\n1234 invalid materials not included. \r\n"), std::string::npos) << log.content;
  EXPECT_TRUE(MatchesGolden(log.content, "many-invalid"));
}

// A library the commit could never replace (here a folder) is a write failure, not blamed on the
// SolidWorks file, found before the import appends anything.
TEST_F(RunConversionTest, ValidMaterialsThatCannotBeAppendedEndInTheWriteError) {
  std::filesystem::create_directories(box.library());
  Run(box.WriteSource("src.sldmat", kValid));
#ifdef _WIN32
  // Windows locks no folder: the run stops at the lock, before the import, with nothing changed.
  EXPECT_EQ(
      log.content.rfind(
          "Converting:\r\nERROR:Couldn't lock the materials file against other conversions. Nothing was changed.\r\n",
          0),
      0u)
      << log.content;
#else
  EXPECT_EQ(log.content, kWriteFailedAtImport + kSystemRefused);
#endif
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 0}));
}

// A library that may not be written (the read-only attribute on Windows, mode 0444 for a user
// other than root) is refused before the first row: nothing is appended and nothing is left.
TEST_F(RunConversionTest, ReadOnlyLibraryIsRefusedBeforeTheFirstRow) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root writes a file of mode 0444 (tests/hardening runs this as nobody)";
#endif
  box.CreateLibrary(kHeader);
  namespace fs = std::filesystem;
  const std::string path = box.library();
  const fs::path library(std::u8string(path.begin(), path.end()));
  fs::permissions(library, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Run(box.WriteSource("src.sldmat", kValid));
  fs::permissions(library, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(log.content, kWriteFailedAtImport + "\r\nThe library is read-only.");
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 0}));
  EXPECT_EQ(ReadFile(box.library()), kHeader);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());
}

// A library another program holds open so that it could not be replaced (on Windows: without
// sharing deletion, as the C runtime's fopen does) is refused before the first row, so that trying
// again appends nothing twice; the run tells that cause apart from a library it may not write.
TEST_F(RunConversionTest, LibraryHeldOpenByAnotherProgramIsRefusedBeforeTheFirstRow) {
  const struct {
    const char* what;
    bool heldOpen;
    const char* reason;
  } cases[] = {{"held open", true, "\r\nAnother program holds the library open: close it."},
               {"may not be written", false, "\r\nThe system refused: check the disk, then try again."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(kHeader);
    log.content.clear();
    progress.positions.clear();
    testenv::FaultyEnv env;
    env.heldOpen = c.heldOpen;
    env.failMayReplace = !c.heldOpen;
    ON_wString source;
    source = box.WriteSource("src.sldmat", kValid).c_str();
    const ConversionSummary summary = RunConversion(source, log, progress, ConversionOptions(), env);
    EXPECT_EQ(log.content, kWriteFailedAtImport + c.reason);
    EXPECT_EQ(progress.positions, (std::vector<int>{10, 0}));
    EXPECT_EQ(ReadFile(box.library()), kHeader);
    EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());
    EXPECT_EQ(summary.failure.status.code() == platform::Status::Code::Busy, c.heldOpen);
  }
}

TEST_F(RunConversionTest, ExceptionOutOfTheImportIsAnUnreadableSource) {
  box.CreateLibrary(kHeader);
  progress.throwAt = 20;
  Run(box.WriteSource("src.sldmat", kValid));
  EXPECT_EQ(log.content, kSourceFailed + "\r\nCannot read it as a SolidWorks material file.");
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 20, 0}));
  EXPECT_EQ(ReadFile(box.library()), kHeader);
}

// Every failure the host can report, through a host that fails on purpose: the run names it, sets
// 0, and the library holds what it held before plus whole appended rows, never part of a row or of
// a commit; a failed commit keeps the scratch file with the whole result.
struct HostFault {
  const char* name;
  // Sets the faults; the hooks it sets may stand for another program acting on the sandbox's files.
  std::function<void(testenv::FaultyEnv&, const testfiles::Sandbox&)> arm;
  ExpectedLog log;
  std::vector<int> positions;
  std::string library;  // the library afterwards
  std::string scratch;  // the scratch file "temp.txt" left in the current folder; empty: none at all
};

void AppendTo(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Rows another program adds to the library.
std::string OtherRow(int n) { return "Another program's row " + std::to_string(n) + "\r\n"; }

const std::string kSteelRow = testrows::RowLine({"Steel", "Unspecified", "7800", "2e+011", "0.3"});
const std::string kWriteFailed = "\r\nERROR:Couldn't write to materials file. Please try again.";
const std::string kDuplicatesFailed =
    "\r\nERROR:Oops! Something went wrong in removing duplicate \r\nmaterials from your file. Please try again.";
// A run that ends in "Done." with one of its two Steel rows in the library: the same log, whichever
// fault it met on the way.
const ExpectedLog kOneSteelDone = ExpectedLog::Golden("one-steel-kept");
// Another program wrote the library after this run read it: undoing would take its rows too.
const std::string kUndoNotKept = "\r\nUndo not kept: the library changed meanwhile.";

const HostFault kHostFaults[] = {
    {"SecondRowCannotBeWritten",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failRowAppend = 2; },
     kWriteFailedAtImport + kSystemRefused,
     {10, 20, 70, 0},
     kHeader + kSteelRow,
     ""},
    {"LibraryCannotBeOpenedForAppending",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failOpenForAppend = true; },
     kWriteFailedAtImport + kSystemRefused,
     {10, 20, 70, 0},
     kHeader,
     ""},
    // A current folder that takes no new file: the scratch file goes beside the library, and goes.
    {"ScratchFileCannotBeCreatedHere",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failCreate = true; },
     kOneSteelDone,
     {10, 20, 70, 80, 100},
     kHeader + kSteelRow,
     ""},
    // No scratch place at all, or a library the commit would refuse: nothing is appended that
    // could not be deduplicated afterwards.
    {"NoScratchPlaceFailsBeforeTheFirstRow",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) {
       env.failCreate = true;
       env.failScratchBeside = true;
     },
     kWriteFailedAtImport + kNoScratch,
     {10, 0},
     kHeader,
     ""},
    {"LibraryTheCommitWouldRefuseFailsBeforeTheFirstRow",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failMayReplace = true; },
     kWriteFailedAtImport + kSystemRefused,
     {10, 0},
     kHeader,
     ""},
    {"ScratchWriteFails",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failScratchWrite = 1; },
     Counted(0) + kDuplicatesFailed + kNoScratch,
     {10, 20, 70, 0},
     kHeader + kSteelRow + kSteelRow,
     ""},
    {"ScratchCloseFails",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failScratchClose = 1; },
     Counted(0) + kDuplicatesFailed + kNoScratch,
     {10, 20, 70, 0},
     kHeader + kSteelRow + kSteelRow,
     ""},
    {"LibraryRefusesReplacement",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failBeginReplace = true; },
     Deduplicated(0, 1) + kWriteFailed + kSystemRefused,
     {10, 20, 70, 80, 0},
     kHeader + kSteelRow + kSteelRow,
     kHeader + kSteelRow},
    {"WriteOfTheNewLibraryFails",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failReplaceWrite = 1; },
     Deduplicated(0, 1) + kWriteFailed + kSystemRefused,
     {10, 20, 70, 80, 0},
     kHeader + kSteelRow + kSteelRow,
     kHeader + kSteelRow},
    {"FlushOrRenameOfTheNewLibraryFails",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failReplaceCommit = 1; },
     Deduplicated(0, 1) + kWriteFailed + kSystemRefused,
     {10, 20, 70, 80, 0},
     kHeader + kSteelRow + kSteelRow,
     kHeader + kSteelRow},
    // Never unguarded: without the lock nothing is appended or written.
    {"LockCannotBeTaken",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) { env.failLock = true; },
     "Converting:\r\nERROR:Couldn't lock the materials file against other conversions. Nothing was changed." +
         kSystemRefused,
     {10, 0},
     kHeader,
     ""},
    // Another program writes the library between duplicate removal and the commit's rename: what it
    // added is never dropped. Once: duplicate removal runs again and takes it in (a duplicate of a
    // row goes as any would).
    {"AnotherProgramAppendsBeforeTheRename",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox& box) {
       env.beforeReplaceCommit = [&box](int n) {
         if (n == 1) AppendTo(box.library(), OtherRow(1) + kSteelRow);
       };
     },
     ExpectedLog::Golden("another-program-appends-once"),
     {10, 20, 70, 80, 100},
     kHeader + kSteelRow + OtherRow(1),
     ""},
    // A save under its name is a new file without this run's rows: the run cannot end in "Done.",
    // and the saved library stays as that program wrote it.
    // On Windows that program's rename by name (MoveFileExW) cannot replace the library while the
    // conversion's lock holds it open: its save fails (it keeps its file) and the commit goes on.
    {"AnotherProgramSavesTheLibraryUnderItsNameBeforeTheRename",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox& box) {
       env.beforeReplaceCommit = [&box](int n) {
         if (n != 1) return;
         testfiles::WriteFile(box.library() + ".saving", kHeader + OtherRow(1));
         std::error_code failed;
         std::filesystem::rename(box.library() + ".saving", box.library(), failed);
         if (failed) std::filesystem::remove(box.library() + ".saving");
       };
     },
#ifdef _WIN32
     kOneSteelDone,
     {10, 20, 70, 80, 100},
     kHeader + kSteelRow,
#else
     Deduplicated(0, 1) + kWriteFailed + kKeptChanging + kUndoNotKept,
     {10, 20, 70, 80, 0},
     kHeader + OtherRow(1),
#endif
     ""},
    // Every time: after the last attempt the commit fails, and the library keeps every line.
    {"AnotherProgramAppendsBeforeEveryRename",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox& box) {
       env.beforeReplaceCommit = [&box](int n) { AppendTo(box.library(), OtherRow(n)); };
     },
     Deduplicated(0, 1) + kWriteFailed + kKeptChanging + kUndoNotKept,
     {10, 20, 70, 80, 0},
     kHeader + kSteelRow + kSteelRow + OtherRow(1) + OtherRow(2) + OtherRow(3),
     ""},
    // Another program writes "temp.txt" after duplicate removal. Through the same file (a shell's
    // "> temp.txt"): the commit sees what comes back is not what it wrote and leaves the library;
    // the file stays, as it now holds the other program's text. Windows lets no other program
    // write the scratch file while it is open.
    {"AnotherProgramRewritesTheScratchFile",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) {
       // Before the library's replacement only: the undo record is replaced later through the same host.
       env.beforeBeginReplace = [](int n) {
         if (n != 1) return;
         std::ofstream out("temp.txt", std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
         out << "my shopping list\n";
       };
     },
#ifdef _WIN32
     kOneSteelDone,
     {10, 20, 70, 80, 100},
     kHeader + kSteelRow,
     ""},
#else
     Deduplicated(0, 1) + kWriteFailed + kScratchWritten,
     {10, 20, 70, 80, 0},
     kHeader + kSteelRow + kSteelRow,
     "my shopping list\n"},
#endif
#ifndef _WIN32
    // ... or a new file under its name: the commit reads the scratch file through its own handle,
    // and never removes the other program's file.
    {"AnotherProgramPutsItsOwnFileAtTheScratchName",
     [](testenv::FaultyEnv& env, const testfiles::Sandbox&) {
       env.beforeBeginReplace = [](int) {
         std::filesystem::remove("temp.txt");
         testfiles::WriteFile("temp.txt", "my shopping list\n");
       };
     },
     kOneSteelDone,
     {10, 20, 70, 80, 100},
     kHeader + kSteelRow,
     "my shopping list\n"},
#endif
};

void PrintTo(const HostFault& c, std::ostream* os) { *os << c.name; }

class HostFaultTest : public ::testing::TestWithParam<HostFault> {};

TEST_P(HostFaultTest, EndsWithItsTextAndKeepsTheLibrary) {
  const HostFault& c = GetParam();
  testfiles::Sandbox box;
  box.CreateLibrary(kHeader);
  const std::string source = box.WriteSource("src.sldmat", kValid + kValid);
  testenv::FaultyEnv env;
  c.arm(env, box);
  RecordingLog log;
  RecordingProgress progress;
  ON_wString path;
  path = source.c_str();
  RunConversion(path, log, progress, env);
  EXPECT_TRUE(MatchesLog(log.content, c.log));
  EXPECT_EQ(progress.positions, c.positions);
  EXPECT_EQ(ReadFile(box.library()), c.library);
  const auto files = testfiles::ListFolder(box.work());
  if (!c.scratch.empty()) {
    ASSERT_EQ(files, std::vector<std::string>{"temp.txt"});
    EXPECT_EQ(ReadFile(box.work() + "/temp.txt"), c.scratch);
  } else {
    EXPECT_TRUE(files.empty()) << files.front();
  }
  EXPECT_EQ(testfiles::ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

INSTANTIATE_TEST_SUITE_P(Faults, HostFaultTest, ::testing::ValuesIn(kHostFaults),
                         [](const auto& test) { return std::string(test.param.name); });

// A reason after every failure: each cause the host reports gives its own line after the run's
// fixed failure text, and the summary keeps the status, with the path it concerns, for the front end.
struct CauseCase {
  const char* name;
  std::function<void(testenv::FaultyEnv&)> arm;
  platform::Status::Code code;
  std::string failureText;  // the log's end before the reason line
  std::string reason;
};

const CauseCase kCauses[] = {
    {"ReadOnlyLibrary", [](testenv::FaultyEnv& e) { e.failMayReplace = true; }, platform::Status::Code::AccessDenied,
     kWriteFailedAtImport, "The library is read-only."},
    {"LibraryHeldOpenAtTheAppend", [](testenv::FaultyEnv& e) { e.failOpenForAppend = true; },
     platform::Status::Code::Busy, kWriteFailedAtImport, "Another program holds the library open: close it."},
    {"LibraryHeldOpenAtTheRename", [](testenv::FaultyEnv& e) { e.failReplaceCommit = 1; }, platform::Status::Code::Busy,
     kWriteFailed, "Another program holds the library open: close it."},
    {"DiskFullAtARow", [](testenv::FaultyEnv& e) { e.failRowAppend = 1; }, platform::Status::Code::NoSpace,
     kWriteFailedAtImport, "The disk is full."},
    {"DiskFullInTheScratchFile", [](testenv::FaultyEnv& e) { e.failScratchWrite = 1; }, platform::Status::Code::NoSpace,
     kDuplicatesFailed, "The disk is full."},
    {"DiskFullInTheNewLibrary", [](testenv::FaultyEnv& e) { e.failReplaceWrite = 1; }, platform::Status::Code::NoSpace,
     kWriteFailed, "The disk is full."},
    {"NoScratchPlace",
     [](testenv::FaultyEnv& e) {
       e.failCreate = true;
       e.failScratchBeside = true;
     },
     platform::Status::Code::AccessDenied, kWriteFailedAtImport,
     "Cannot make a scratch file here or beside the library."},
    {"NoLocksOnThisFileSystem", [](testenv::FaultyEnv& e) { e.failLock = true; }, platform::Status::Code::NotSupported,
     "\r\nERROR:Couldn't lock the materials file against other conversions. Nothing was changed.",
     "This file system cannot lock the library."},
    {"LibraryGoneAtTheAppend", [](testenv::FaultyEnv& e) { e.failOpenForAppend = true; },
     platform::Status::Code::NoFolder, kWriteFailedAtImport, "The library was moved or removed: check its path."},
};

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class CauseTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseTest, FailureTextThenItsReason) {
  const CauseCase& c = GetParam();
  testfiles::Sandbox box;
  box.CreateLibrary(kHeader);
  testenv::FaultyEnv env;
  env.faultCode = c.code;
  c.arm(env);
  RecordingLog log;
  RecordingProgress progress;
  ON_wString path;
  path = box.WriteSource("src.sldmat", kValid + kValid).c_str();
  const ConversionSummary summary = RunConversion(path, log, progress, ConversionOptions(), env);
  const std::string ending = c.failureText + "\r\n" + c.reason;
  ASSERT_GE(log.content.size(), ending.size()) << log.content;
  EXPECT_EQ(log.content.substr(log.content.size() - ending.size()), ending) << log.content;
  EXPECT_EQ(summary.failure.status.code(), c.code);
  EXPECT_FALSE(summary.failure.status.path().empty());
}

INSTANTIATE_TEST_SUITE_P(Causes, CauseTest, ::testing::ValuesIn(kCauses),
                         [](const auto& test) { return std::string(test.param.name); });

// Where the library is looked for and not found, the line says what is missing.
TEST_F(RunConversionTest, MissingLibraryNamesWhatIsMissing) {
  const std::string source = box.WriteSource("src.sldmat", kValid);
  Run(source);
  EXPECT_EQ(log.content, kLibraryNotFound + "\r\nNo Veltrana folder: start Veltrana once to make it.");

  std::filesystem::create_directories(box.libraryFolder());
  Run(source);
  EXPECT_EQ(log.content, kLibraryNotFound + "\r\nNo Veltrana folder: start Veltrana once to make it." +
                             kLibraryNotFound + "\r\nNo materials.txt: start Veltrana once to make it.");

  ConversionOptions options;
  options.libraryPath = (box.root() + "/elsewhere.txt").c_str();
  log.content.clear();
  ON_wString wideSource;
  wideSource = source.c_str();
  const ConversionSummary summary = RunConversion(wideSource, log, progress, options);
  EXPECT_EQ(log.content, kLibraryNotFound + "\r\nNo library file at the path given.");
  EXPECT_EQ(summary.failure.status.path(), box.root() + "/elsewhere.txt");
}

// Every reason fits the log's width, whatever step and cause meet.
TEST(FailureReason, EveryLineFitsTheLog) {
  using Code = platform::Status::Code;
  for (int step = 0; step <= static_cast<int>(FailedStep::Scratch); ++step) {
    for (int code = 0; code <= static_cast<int>(Code::IoError); ++code) {
      const RunFailure failure{static_cast<FailedStep>(step), platform::Status(static_cast<Code>(code), "p")};
      const std::u16string line = FailureReason(failure);
      EXPECT_LE(line.size(), static_cast<std::size_t>(kReasonWidth)) << step << " " << code;
      EXPECT_FALSE(line.empty());
    }
  }
}

// A dry run logs and positions exactly what the conversion then does, takes the lock only for its
// reading and removes nothing beside the library; the conversion after it does.
TEST_F(RunConversionTest, DryRunLogsWhatTheConversionThenLogsAndLeavesEverything) {
  const std::string library = kHeader + CrLfLines({"Steel                                   |x|"});
  box.CreateLibrary(library);
  ON_wString source;
  source = box.WriteSource("src.sldmat", kValid + kInvalid + kValid).c_str();
  testenv::FaultyEnv env;
  ConversionOptions options;
  options.dryRun = true;
  const ConversionSummary dry = RunConversion(source, log, progress, options, env);
  const std::string dryLog = log.content;
  const std::vector<int> dryPositions = progress.positions;
  EXPECT_EQ(ReadFile(box.library()), library);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());
  EXPECT_EQ(env.lockCalls, 1);
  EXPECT_EQ(env.leftoverCalls, 0);
  EXPECT_EQ(dry.denseRows, 0);

  progress.positions.clear();
  options.dryRun = false;
  const ConversionSummary real = RunConversion(source, log, progress, options, env);
  EXPECT_EQ(log.content, dryLog);
  // Both Steels differ from the library's row of their key.
  EXPECT_TRUE(MatchesGolden(log.content, "two-steels-clash"));
  EXPECT_EQ(progress.positions, dryPositions);
  EXPECT_EQ(env.leftoverCalls, 2) << "the library's and its undo record's";
  EXPECT_TRUE(real.outcomesConfirmed);
  EXPECT_EQ(ReadFile(box.library()), library);
}

}  // namespace

namespace {

// --- The unit a file was read in, and the density repair ---

const std::string kKilograms =
    "<material name=\"Steel\">\n\t<EX value=\"2e11\"/>\n\t<NUXY value=\"0.3\"/>\n\t<DENS "
    "value=\"7858\"/>\n</material>\n"
    "<material name=\"Air\">\n\t<DENS value=\"1.1\"/>\n</material>\n"
    "<material name=\"Alu\">\n\t<EX value=\"7e10\"/>\n\t<NUXY value=\"0.33\"/>\n\t<DENS "
    "value=\"2700\"/>\n</material>\n";

TEST_F(RunConversionTest, FileReadAsKilogramsSaysSoInOneLineAfterDone) {
  struct Case {
    std::string asked;
    const char* log;  // the golden log, a dry run's and the conversion's
    std::string read;
  };
  for (const Case& c : {Case{"", "kilograms-as-stored", "kg/m3"}, Case{"kg/m3", "kilograms-as-asked", "kg/m3"},
                        Case{"g/cm3", "kilograms-read-as-grams", "g/cm3"}}) {
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(c.asked + (dryRun ? " dry run" : ""));
      box.CreateLibrary(kHeader);
      ON_wString source;
      source = box.WriteSource("kg.sldmat", kKilograms).c_str();
      ConversionOptions options;
      options.reader.densityUnit = c.asked;
      options.dryRun = dryRun;
      const ConversionSummary summary = RunConversion(source, log, progress, options);
      EXPECT_TRUE(MatchesGolden(log.content, c.log));
      EXPECT_EQ(summary.densities.unit, c.read);
      EXPECT_EQ(summary.denseRows, c.read == "g/cm3" ? 2 : 0);
    }
  }
}

const std::string kDenseRow = testrows::Row({"Steel", "VonMises", "7.858e+006", "2e+011", "0.3", "2e+008"});
const std::string kRepairedRow = testrows::Row({"Steel", "VonMises", "7858", "2e+011", "0.3", "2e+008"});
const std::string kGoodRow = testrows::Row({"Glass", "Unspecified", "2230", "6.4e+010", "0.2"});

class RunDensityRepairTest : public RunConversionTest {
 protected:
  RepairSummary Repair(testenv::FaultyEnv& host, bool dryRun = false) {
    RepairOptions options;
    options.dryRun = dryRun;
    return RunDensityRepair(log, progress, options, host);
  }
  testenv::FaultyEnv env;
};

TEST_F(RunDensityRepairTest, RepairsUnderTheLockAndSaysHowMany) {
  const std::string before = kHeader + CrLfLines({kGoodRow, kDenseRow, kDenseRow});
  box.CreateLibrary(before);
  EXPECT_EQ(Repair(env, true).repairedRows, 2);
  // A dry run logs what the repair then logs.
  EXPECT_TRUE(MatchesGolden(log.content, "repair-two-rows"));
  EXPECT_EQ(ReadFile(box.library()), before);
  EXPECT_EQ(env.leftoverCalls, 0);

  progress.positions.clear();
  EXPECT_EQ(Repair(env).repairedRows, 2);
  EXPECT_TRUE(MatchesGolden(log.content, "repair-two-rows"));
  EXPECT_EQ(progress.positions, (std::vector<int>{10, 80, 100}));
  EXPECT_EQ(ReadFile(box.library()), kHeader + CrLfLines({kGoodRow, kRepairedRow, kRepairedRow}));
  EXPECT_EQ(env.lockCalls, 2);
  // The library's leftovers, and those of the record that lets the repair be undone.
  EXPECT_EQ(env.leftoverCalls, 2);
  EXPECT_TRUE(testfiles::ListFolder(box.work()).empty());

  // Repaired rows are good rows: a second repair finds nothing and writes nothing.
  progress.positions.clear();
  EXPECT_EQ(Repair(env).repairedRows, 0);
  EXPECT_TRUE(MatchesGolden(log.content, "repair-nothing"));
  // The library's one commit, and the undo record's, written anew when the repair ended.
  EXPECT_EQ(env.replaceCommits, 2);
}

TEST_F(RunDensityRepairTest, FailuresKeepTheLibraryAsItWas) {
  const std::string before = kHeader + CrLfLines({kDenseRow, kGoodRow});
  const std::string counted =
      "Repairing densities:\r\n1 densities above 30,000 kg/m3 divided by 1000.\r\n"
      "Writing to V&T materials file...";
  struct Case {
    const char* what;
    std::function<void(testenv::FaultyEnv&)> arm;
    std::string log;
    bool scratchKept;
  };
  const Case cases[] = {
      {"the library may not be replaced", [](testenv::FaultyEnv& e) { e.failBeginReplace = true; },
       counted + "\r\nERROR:Couldn't write to materials file. Please try again." + kSystemRefused, true},
      {"the new library cannot be made durable", [](testenv::FaultyEnv& e) { e.failReplaceCommit = 1; },
       counted + "\r\nERROR:Couldn't write to materials file. Please try again." + kSystemRefused, true},
      // No scratch file here, nor beside the library.
      {"no scratch file",
       [](testenv::FaultyEnv& e) {
         e.failCreate = true;
         e.failScratchBeside = true;
       },
       "Repairing densities:\r\nERROR:Oops! Something went wrong in repairing the densities \r\n"
       "in your materials file. Please try again." +
           kNoScratch,
       false},
      // Never unguarded, as a conversion: a lock that cannot be taken stops the repair at once.
      {"the lock cannot be taken", [](testenv::FaultyEnv& e) { e.failLock = true; },
       "Repairing densities:\r\nERROR:Couldn't lock the materials file against other conversions. Nothing was "
       "changed." +
           kSystemRefused,
       false},
      // A library the commit would refuse is known before anything is written.
      {"the library would be refused", [](testenv::FaultyEnv& e) { e.failMayReplace = true; },
       "Repairing densities:\r\nERROR:Couldn't write to materials file. Please try again." + kSystemRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::Sandbox sandbox;
    sandbox.CreateLibrary(before);
    testenv::FaultyEnv faulty;
    c.arm(faulty);
    progress.positions.clear();
    Repair(faulty);
    EXPECT_EQ(log.content, c.log);
    EXPECT_EQ(progress.positions.back(), 0);
    EXPECT_EQ(ReadFile(sandbox.library()), before);
    const auto files = testfiles::ListFolder(sandbox.work());
    if (c.scratchKept) {
      ASSERT_EQ(files, std::vector<std::string>{"temp.txt"});
      EXPECT_EQ(ReadFile(sandbox.work() + "/temp.txt"), kHeader + CrLfLines({kRepairedRow, kGoodRow}));
    } else {
      EXPECT_TRUE(files.empty());
    }
  }
}

// The commit takes the library only as the repair read it: rows another program added meanwhile
// are repaired again with the rest, and never lost; when it keeps changing, the commit gives up with
// every line kept.
TEST_F(RunDensityRepairTest, ALibraryChangedBeforeTheRenameIsRepairedAgain) {
  const std::string before = kHeader + CrLfLines({kDenseRow, kGoodRow});
  const std::string counted =
      "Repairing densities:\r\n1 densities above 30,000 kg/m3 divided by 1000.\r\n"
      "Writing to V&T materials file...";
  struct Case {
    const char* what;
    bool everyTime;
    ExpectedLog log;
    std::string library;
    // The rows the observer is told: those of the pass that was committed, once it was.
    int told;
  };
  const Case cases[] = {
      // The library as it was before the repair is not what the commit replaced: nothing to undo.
      {"once", false, ExpectedLog::Golden("repair-again-after-a-change"),
       kHeader + CrLfLines({kRepairedRow, kGoodRow, kRepairedRow}), 2},
      {"before every rename", true,
       counted + "\r\nERROR:Couldn't write to materials file. Please try again." + kKeptChanging,
       before + CrLfLines({kDenseRow, kDenseRow, kDenseRow}), 0},
  };
  struct CountingRepairs : DensityRepairObserver {
    void OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) override {
      EXPECT_EQ(std::string(name) + "," + std::string(oldDensity) + "," + std::string(newDensity),
                "Steel,7.858e+006,7858");
      ++rows;
    }
    int rows = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::Sandbox sandbox;
    sandbox.CreateLibrary(before);
    testenv::FaultyEnv faulty;
    faulty.beforeReplaceCommit = [&sandbox, &c](int n) {
      if (n == 1 || c.everyTime) AppendTo(sandbox.library(), CrLfLines({kDenseRow}));
    };
    log.content.clear();
    CountingRepairs repairs;
    RepairOptions options;
    options.observer = &repairs;
    RunDensityRepair(log, progress, options, faulty);
    EXPECT_TRUE(MatchesLog(log.content, c.log));
    EXPECT_EQ(ReadFile(sandbox.library()), c.library);
    EXPECT_EQ(repairs.rows, c.told);
    EXPECT_TRUE(testfiles::ListFolder(sandbox.work()).empty());
  }
}

TEST_F(RunDensityRepairTest, WithoutALibrary) {
  log.content = "Ready.";
  Repair(env);
  EXPECT_EQ(log.content, "Ready." + kLibraryNotFound + "\r\nNo Veltrana folder: start Veltrana once to make it.");
  EXPECT_EQ(progress.positions, std::vector<int>{0});
}

}  // namespace
