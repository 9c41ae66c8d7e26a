// Undo of a library's last change: the library comes back byte for byte, or stays as it is with a
// reason; what is kept beside it; and the steps that a kill or a failure can cut.
#include "conversion/UndoState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FaultyEnv.h"
#include "TestFiles.h"
#include "conversion/ContentCheck.h"
#include "conversion/LibraryRow.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "model/KV_MaterialProperties.h"
#include "platform/Env.h"

namespace {

using testfiles::CrLfLines;
using testfiles::ReadFile;
using testfiles::WriteFile;

class NullLog : public StatusLog {
 public:
  void SetText(const ON_wString& text) override { last = text; }
  void Append(const ON_wString& text) override { last = text; }
  ON_wString last;
};
class LastPosition : public ProgressReporter {
 public:
  void SetPosition(int position) override { last = position; }
  int last = -1;
};

std::string Material(const std::string& name, const std::string& density = "7.8") {
  return "<material name=\"" + name + "\">\n<EX value=\"2e11\"/>\n<NUXY value=\"0.3\"/>\n<DENS value=\"" + density +
         "\"/>\n</material>\n";
}

// A library the product wrote: header, two rows, and (as hand-kept libraries often have) a last
// line without its line end, which the conversion ends before its first row.
const std::string kLibrary =
    CrLfLines(
        {"h1", "h2", "h3", "h4", "h5",
         "Old Steel                               |VonMises    |7800        |2e+011      |0.3         |0           "
         "|0           |0           |"}) +
    "Old Brass                               |Unspecified |8500        |1e+011      |0.34        |0           |0       "
    "    "
    "|0           |";

// Fails on purpose only in the conversion's own files (the library's commit, the scratch file), so
// that the undo record's writes, which go through the same operations, still succeed.
class ConversionFilesFail : public testenv::FaultyEnv {
 public:
  explicit ConversionFilesFail(std::string library) : library_(std::move(library)) {}
  using FaultyEnv::BeginReplace;
  platform::Status BeginReplace(const std::string& path, std::unique_ptr<platform::Replacement>& replacement) override {
    return path == library_ ? FaultyEnv::BeginReplace(path, replacement) : Default().BeginReplace(path, replacement);
  }
  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<platform::WritableFile>& file) override {
    return path.rfind("temp", 0) == 0 ? FaultyEnv::CreateNewFile(path, file) : Default().CreateNewFile(path, file);
  }

 private:
  std::string library_;
};

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { box.CreateLibrary(kLibrary); }

  // One conversion of these materials into the sandbox's library; true when it ended in "Done.".
  bool Convert(const std::string& materials, bool dryRun = false) { return ConvertWith(env, materials, dryRun); }
  // The same through another host.
  bool ConvertWith(platform::Env& host, const std::string& materials, bool dryRun = false) {
    const std::string source = box.WriteSource("source-" + std::to_string(++sources) + ".sldmat", materials);
    ON_wString path;
    path = source.c_str();
    ConversionOptions options;
    options.dryRun = dryRun;
    LastPosition progress;
    NullLog log;
    RunConversion(path, log, progress, options, host);
    return progress.last == 100;
  }
  UndoResult Undo() { return UndoLastChange(box.library(), record, env); }
  std::string Library() const { return ReadFile(box.library()); }
  std::vector<std::string> Beside() const { return testfiles::ListFolder(box.libraryFolder()); }

  testfiles::Sandbox box;
  testenv::FaultyEnv env;
  UndoRecord record;
  int sources = 0;
};

const std::vector<std::string> kWithState = {".materials.txt.veltrana-undo", ".materials.txt.veltrana-undo-before",
                                             "materials.txt"};
const std::vector<std::string> kRecordOnly = {".materials.txt.veltrana-undo", "materials.txt"};

TEST_F(UndoTest, PutsTheLibraryBackByteForByteOnceAndSaysWhatItUndid) {
  ASSERT_TRUE(Convert(Material("Steel A") + Material("Old Steel") + Material("Steel B")));
  const std::string converted = Library();
  ASSERT_NE(converted, kLibrary);
  EXPECT_EQ(Beside(), kWithState);

  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
  EXPECT_EQ(record.rowsAdded, 2) << "the duplicate of Old Steel was removed again";
  EXPECT_NE(record.source.find("source-1.sldmat"), std::string::npos);
  EXPECT_EQ(Beside(), kRecordOnly) << "the kept state goes once it is back in place";
  const std::string text = UndoResultText(UndoResult::Undone, record);
  EXPECT_NE(text.find("source-1.sldmat"), std::string::npos) << text;
  EXPECT_NE(text.find("2 rows added"), std::string::npos) << text;

  EXPECT_EQ(Undo(), UndoResult::AlreadyUndone);
  EXPECT_EQ(Library(), kLibrary);
}

TEST_F(UndoTest, NothingToUndoBeforeAnyConversion) {
  EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
  EXPECT_EQ(Library(), kLibrary);
  EXPECT_EQ(Beside(), std::vector<std::string>{"materials.txt"});
}

TEST_F(UndoTest, NoLibrary) {
  std::remove(box.library().c_str());
  EXPECT_EQ(Undo(), UndoResult::NoLibrary);
}

// Anything that changed the library after the conversion, however small, makes the undo refuse.
TEST_F(UndoTest, RefusesAfterAnyOtherChange) {
  struct Case {
    const char* what;
    std::string (*edit)(std::string);
  };
  const Case cases[] = {
      {"a row appended by the product", [](std::string s) { return s + "Hand Row|\r\n"; }},
      {"one byte changed, same size", [](std::string s) { return s.replace(s.size() - 4, 1, "X"); }},
      {"a row removed", [](std::string s) { return s.substr(0, s.rfind('\n', s.size() - 3) + 1); }},
      {"emptied", [](std::string) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(kLibrary);
    ASSERT_TRUE(Convert(Material("Steel A")));
    const std::string edited = c.edit(Library());
    WriteFile(box.library(), edited);
    EXPECT_EQ(Undo(), UndoResult::ChangedSince);
    EXPECT_EQ(Library(), edited) << "a refusal changes nothing";
    EXPECT_NE(UndoResultText(UndoResult::ChangedSince, record).find("changed after the last conversion"),
              std::string::npos);
  }
}

TEST_F(UndoTest, UndoesOnlyTheLastOfTwoConversions) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string afterFirst = Library();
  ASSERT_TRUE(Convert(Material("Steel B")));
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), afterFirst);
  EXPECT_EQ(Undo(), UndoResult::AlreadyUndone) << "one earlier state is kept, not a history";
}

// Only a run that appended rows replaces the kept state.
TEST_F(UndoTest, ARunThatAppendsNothingKeepsTheStateOfTheConversionBefore) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  ASSERT_TRUE(Convert(Material("Steel B"), /*dryRun=*/true));
  // Rows appended and all removed again as duplicates: the library is as the first run left it.
  ASSERT_TRUE(Convert(Material("Steel A") + Material("Old Steel")));
  EXPECT_EQ(Beside(), kWithState);
  ASSERT_TRUE(Convert("<material name=\"No values\">\n</material>\n"));
  ON_wString missing;
  missing = (box.root() + "/missing.sldmat").c_str();
  NullLog log;
  LastPosition progress;
  RunConversion(missing, log, progress, ConversionOptions(), env);
  ASSERT_EQ(progress.last, 0);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
}

// A conversion that appended rows and then failed left them in the library: the undo takes them
// out again.
TEST_F(UndoTest, UndoesAConversionThatFailedAfterAppending) {
  struct Case {
    const char* what;
    int testenv::FaultyEnv::*counter;
    int value;
  };
  const Case cases[] = {
      {"commit refused", &testenv::FaultyEnv::failReplaceCommit, 1},
      {"commit's write fails", &testenv::FaultyEnv::failReplaceWrite, 1},
      {"third row cannot be written", &testenv::FaultyEnv::failRowAppend, 3},
      {"scratch file cannot be written", &testenv::FaultyEnv::failScratchWrite, 1},
  };
  // Without a commit the undo reads the earlier state from the library itself: as on Wine, the
  // rename over it fails should that read still hold it open.
  env.renameByName = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(kLibrary);
    ConversionFilesFail failing(box.library());
    failing.*c.counter = c.value;
    ASSERT_FALSE(
        ConvertWith(failing, Material("Steel A") + Material("Steel B") + Material("Steel C") + Material("Steel D")));
    ASSERT_NE(Library(), kLibrary) << "rows were appended before the failure";
    for (const std::string& name : testfiles::ListFolder(box.work())) std::remove((box.work() + "/" + name).c_str());

    EXPECT_EQ(Undo(), UndoResult::Undone);
    EXPECT_EQ(Library(), kLibrary);
    EXPECT_EQ(Undo(), UndoResult::AlreadyUndone);
  }
}

// Where the host cannot give the library a second name, the earlier state is a copy.
TEST_F(UndoTest, CopiesWhereNoLinkCanBeMade) {
  env.failLink = true;
  ASSERT_TRUE(Convert(Material("Steel A")));
  EXPECT_EQ(ReadFile(UndoKeptPath(box.library())), kLibrary);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
}

TEST_F(UndoTest, AFailedUndoChangesNothingAndCanBeRepeated) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  struct Case {
    const char* what;
    int testenv::FaultyEnv::*counter;
    int value;
  };
  const Case cases[] = {
      {"the new library's write", &testenv::FaultyEnv::failReplaceWrite, 1},
      {"the library's commit", &testenv::FaultyEnv::failReplaceCommit, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::FaultyEnv failing;
    failing.*c.counter = c.value;
    EXPECT_EQ(UndoLastChange(box.library(), record, failing), UndoResult::WriteFailed);
    EXPECT_EQ(Library(), converted);
  }
  testenv::FaultyEnv unlockable;
  unlockable.failLock = true;
  EXPECT_EQ(UndoLastChange(box.library(), record, unlockable), UndoResult::LockFailed);
  EXPECT_EQ(Library(), converted);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
}

// The Veltrana product takes no lock of ours: a row it adds while the undo writes the old content
// must stay, so the undo refuses with the library as the product left it.
TEST_F(UndoTest, ARowAnotherProgramAddsDuringTheUndoIsKept) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "kept as a copy" : "kept as a second name");
    box.CreateLibrary(kLibrary);
    env.failLink = copy;
    ASSERT_TRUE(Convert(Material("Steel A")));
    const std::string withRow = Library() + "Product Row|\r\n";
    testenv::FaultyEnv product;
    product.beforeReplaceCommit = [&](int n) {
      if (n == 1) WriteFile(box.library(), withRow);  // the library's commit
    };
    EXPECT_EQ(UndoLastChange(box.library(), record, product), UndoResult::ChangedSince);
    EXPECT_EQ(Library(), withRow);
  }
}

// An undo cut off after its commit, before it recorded that: the next one sees the library is back.
TEST_F(UndoTest, AnUndoCutOffAfterItsCommitIsKnownAsDone) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  testenv::FaultyEnv failing;
  failing.failReplaceCommit = 2;  // the library's commit, then the record's
  EXPECT_EQ(UndoLastChange(box.library(), record, failing), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
  EXPECT_EQ(Undo(), UndoResult::AlreadyUndone);
  EXPECT_EQ(Library(), kLibrary);
  EXPECT_EQ(Beside(), kRecordOnly);
}

// A conversion cut off after its commit, before it recorded its end, proves nothing: refused.
TEST_F(UndoTest, AConversionThatNeverRecordedItsEndIsRefused) {
  testenv::FaultyEnv failing;
  failing.failReplaceCommit = 2;  // the library's commit succeeds, the record's fails
  ASSERT_TRUE(ConvertWith(failing, Material("Steel A")));
  const std::string converted = Library();
  EXPECT_EQ(Undo(), UndoResult::Unfinished);
  EXPECT_EQ(Library(), converted);
  // The next conversion drops the useless state and keeps its own.
  ASSERT_TRUE(Convert(Material("Steel B")));
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), converted);
}

// Whatever took the kept file's place, the undo never writes into the library anything but the
// earlier state it kept.
TEST_F(UndoTest, RefusesWhenTheKeptStateIsGoneOrChanged) {
  struct Case {
    const char* what;
    // False where the host cannot do it.
    bool (*act)(const std::string& kept, const std::string& other);
  };
  const Case cases[] = {
      {"removed", [](const std::string& kept, const std::string&) { return std::remove(kept.c_str()) == 0; }},
      // A second name shares the file: the changes below go through a fresh file under that name.
      {"cut",
       [](const std::string& kept, const std::string&) {
         std::remove(kept.c_str());
         WriteFile(kept, kLibrary.substr(0, 20));
         return true;
       }},
      {"edited, as long as before",
       [](const std::string& kept, const std::string&) {
         std::string text = ReadFile(kept);
         text[10] = 'X';
         std::remove(kept.c_str());
         WriteFile(kept, text);
         return true;
       }},
      {"replaced by a longer file",
       [](const std::string& kept, const std::string& other) {
         std::remove(kept.c_str());
         WriteFile(kept, ReadFile(other) + kLibrary);
         return true;
       }},
      {"replaced by a link to another file",
       [](const std::string& kept, const std::string& other) {
         std::remove(kept.c_str());
         std::error_code error;
         std::filesystem::create_symlink(other, kept, error);
         return !error;
       }},
  };
  for (bool link : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (link ? ", kept as a second name" : ", kept as a copy"));
      box.CreateLibrary(kLibrary);
      env.failLink = !link;
      ASSERT_TRUE(Convert(Material("Steel A")));
      const std::string converted = Library();
      const std::string other = box.WriteSource("other.txt", std::string(kLibrary.size() + 100, 'o'));
      if (!c.act(UndoKeptPath(box.library()), other)) continue;
      EXPECT_EQ(Undo(), UndoResult::StateDamaged);
      EXPECT_EQ(Library(), converted);
    }
  }
}

// The kept name made a second name of the library itself: the library then has two names and is
// rewritten in place, emptying the very file the undo reads from. A library larger than one read
// shows it.
// A library larger than the undo's reads and writes, which come 64 KiB at a time.
std::string BigLibrary() {
  std::string big = kLibrary + "\r\n";
  KV_MaterialProperties row;
  row.failureCriterion = VonMises;
  row.density = 7800;
  row.elasticModulus = 2e11;
  row.poissonRatio = 0.3;
  for (int i = 0; i < 1000; ++i) {
    row.name = "Steel " + std::to_string(i);
    AppendLibraryRow(big, row);
  }
  return big;
}

TEST_F(UndoTest, RefusesAKeptStateThatIsTheLibraryItself) {
  const std::string big = BigLibrary();
  ASSERT_GT(big.size(), 128u * 1024u);
  box.CreateLibrary(big);
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  ASSERT_EQ(converted.substr(0, big.size()), big) << "the kept state's hash still holds";
  const std::string kept = UndoKeptPath(box.library());
  std::remove(kept.c_str());
  std::filesystem::create_hard_link(box.library(), kept);
  EXPECT_EQ(Undo(), UndoResult::StateDamaged);
  EXPECT_EQ(Library(), converted);
}

// A library that gained a second name after the conversion (a backup made of hard links) can only
// be rewritten in place on Linux; a failure halfway would leave neither the old nor the new
// library, while the undo said nothing had changed. The undo refuses instead, before it writes.
TEST_F(UndoTest, RefusesToRewriteInPlaceALibraryThatGainedASecondName) {
  const std::string big = BigLibrary();
  box.CreateLibrary(big);
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  std::filesystem::create_hard_link(box.library(), box.root() + "/backup.txt");
  testenv::FaultyEnv failing;
  failing.failReplaceWrite = 2;
  EXPECT_EQ(UndoLastChange(box.library(), record, failing), UndoResult::WriteFailed);
  EXPECT_EQ(Library(), converted);
  EXPECT_EQ(ReadFile(box.root() + "/backup.txt"), converted);
}

// The kept state costs no copy: it is the old library file itself under a second name.
TEST_F(UndoTest, TheKeptStateIsTheOldFileNotACopy) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string kept = ReadFile(UndoKeptPath(box.library()));
  // The old file: what the library held, plus the rows this conversion appended before its commit.
  EXPECT_EQ(kept.substr(0, kLibrary.size()), kLibrary);
  EXPECT_GT(kept.size(), kLibrary.size());
}

TEST_F(UndoTest, AStaleStateIsDroppedByTheNextConversionsCleanUp) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  WriteFile(box.library(), Library() + "Hand Row|\r\n");
  DropStaleUndoState(box.library(), env);
  EXPECT_EQ(Beside(), kRecordOnly);
  EXPECT_EQ(Undo(), UndoResult::ChangedSince) << "the record still says why";
}

// The commit decides between a rename and a rewrite in place when it begins; a library that already
// had a second name then (ours) would be rewritten in place, and its old content lost. So the old
// file gets its second name only after that decision.
TEST_F(UndoTest, TheOldFileGetsItsSecondNameOnlyAfterTheCommitHasBegun) {
  class Watching : public testenv::FaultyEnv {
   public:
    explicit Watching(std::string library) : library_(std::move(library)) {}
    using FaultyEnv::BeginReplace;
    platform::Status BeginReplace(const std::string& path,
                                  std::unique_ptr<platform::Replacement>& replacement) override {
      if (path == library_) keptAtBegin = EntryExists(UndoKeptPath(library_));
      return FaultyEnv::BeginReplace(path, replacement);
    }
    bool keptAtBegin = true;

   private:
    std::string library_;
  } watching(box.library());
  ASSERT_TRUE(ConvertWith(watching, Material("Steel A")));
  EXPECT_FALSE(watching.keptAtBegin);
  EXPECT_TRUE(testfiles::Exists(UndoKeptPath(box.library())));
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
}

// Another program writes the library between duplicate removal and the commit's rename: the
// commit removes duplicates again and commits over the other program's lines. The library before
// this conversion's first row is then no longer the one earlier state of what was committed (an
// undo would take the other program's lines too), so nothing is kept; and the second name the first
// attempt gave the old file is gone before the next attempt begins, which would otherwise find the
// library hard-linked and rewrite it in place.
// A density repair rewrites rows in place in the text, so its earlier state is the old file whole;
// it is undone as a conversion is, and replaces (or leaves) the earlier state as a conversion does.
TEST_F(UndoTest, ADensityRepairIsUndoneByteForByte) {
  KV_MaterialProperties dense;
  dense.name = "Dense Steel";
  dense.failureCriterion = VonMises;
  dense.density = 7.858e6;
  dense.elasticModulus = 2e11;
  dense.poissonRatio = 0.3;
  std::string withDense = kLibrary + "\r\n";
  AppendLibraryRow(withDense, dense);
  const auto repair = [&](platform::Env& host) {
    RepairOptions options;
    options.libraryPath = box.library().c_str();
    LastPosition progress;
    NullLog log;
    return RunDensityRepair(log, progress, options, host).repairedRows;
  };

  WriteFile(box.library(), withDense);
  ASSERT_EQ(repair(env), 1);
  ASSERT_NE(Library(), withDense);
  EXPECT_EQ(Beside(), kWithState);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), withDense);
  EXPECT_EQ(record.densitiesRepaired, 1);
  EXPECT_NE(UndoResultText(UndoResult::Undone, record).find("the density repair, run "), std::string::npos);
  EXPECT_EQ(Undo(), UndoResult::AlreadyUndone);
  EXPECT_EQ(UndoResultText(UndoResult::AlreadyUndone, record).rfind("Nothing to undo: the last density repair (run ", 0),
            0u);
  EXPECT_EQ(UndoResultText(UndoResult::AlreadyUndone, record).find("the density repair"), std::string::npos)
      << "named once";

  // A repair with nothing to repair writes nothing, and the conversion before it stays undoable.
  WriteFile(box.library(), kLibrary);
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  ASSERT_EQ(repair(env), 0);
  EXPECT_EQ(Library(), converted);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);

  // A repair whose commit fails changed nothing: there is nothing of it to undo.
  WriteFile(box.library(), withDense);
  ConversionFilesFail failing(box.library());
  failing.failReplaceCommit = 1;
  ASSERT_EQ(repair(failing), 1);
  EXPECT_EQ(Library(), withDense);
  EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
  EXPECT_EQ(Library(), withDense);
}

TEST_F(UndoTest, ACommitRepeatedOverAnotherProgramsLinesKeepsNoState) {
  class Watching : public testenv::FaultyEnv {
   public:
    explicit Watching(std::string library) : library_(std::move(library)) {}
    using FaultyEnv::BeginReplace;
    platform::Status BeginReplace(const std::string& path,
                                  std::unique_ptr<platform::Replacement>& replacement) override {
      if (path == library_ && EntryExists(UndoKeptPath(library_))) keptAtABegin = true;
      platform::Status status = FaultyEnv::BeginReplace(path, replacement);
      if (path == library_ && replacement && replacement->InPlace()) inPlaceAtABegin = true;
      return status;
    }
    bool keptAtABegin = false;
    bool inPlaceAtABegin = false;

   private:
    std::string library_;
  };
  const std::string otherRow = "Another program's row\r\n";
  struct Case {
    const char* what;
    void (*act)(const std::string& library, const std::string& row);
    // A library saved anew is a file without this run's appended rows as far as the run can tell:
    // the run fails and leaves it as the other program saved it.
    bool done;
  };
  const Case cases[] = {
      {"appends to the library",
       [](const std::string& library, const std::string& row) { WriteFile(library, ReadFile(library) + row); }, true},
#ifndef _WIN32
      // On Windows a rename by name cannot replace the library while the conversion's lock holds it
      // open: that program's save fails instead (RunConversion_test's host faults).
      {"saves the library under its name",
       [](const std::string& library, const std::string& row) {
         WriteFile(library + ".saving", ReadFile(library) + row);
         std::filesystem::rename(library + ".saving", library);
       },
       false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(kLibrary);
    ASSERT_TRUE(Convert(Material("Steel A")));
    ASSERT_EQ(Beside(), kWithState);
    const std::string before = Library();

    Watching watching(box.library());
    const std::string library = box.library();
    watching.beforeReplaceCommit = [&](int n) {
      if (n == 1) c.act(library, otherRow);
    };
    ASSERT_EQ(ConvertWith(watching, Material("Steel B")), c.done);
    EXPECT_EQ(watching.replaceCommits, c.done ? 2 : 1);
#ifdef _WIN32
    // The kept name's removal may wait for the lock's handle (no POSIX deletion under Wine), but the
    // retry never takes it for a second name of the library.
    EXPECT_FALSE(watching.inPlaceAtABegin);
#else
    EXPECT_FALSE(watching.keptAtABegin);
#endif
    const std::string converted = Library();
    EXPECT_NE(converted.find("Another program's row"), std::string::npos);
    if (c.done) {
      EXPECT_NE(converted.find("Steel B"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::hard_link_count(box.library()), 1u);
    EXPECT_EQ(Beside(), std::vector<std::string>{"materials.txt"});
    EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
    EXPECT_EQ(Library(), converted);
  }
}

// Rows another program appends while this run imports are never taken back by an undo: the commit
// proves the old file is the library as it was plus this run's own bytes, or keeps nothing.
TEST_F(UndoTest, RowsAnotherProgramAppendedDuringTheImportAreNeverUndone) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "kept as a copy" : "kept as a second name");
    box.CreateLibrary(kLibrary);
    testenv::FaultyEnv product;
    product.failLink = copy;
    product.afterRowAppend = [&](int n) {
      if (n == 1) testfiles::WriteFile(box.library(), Library() + "Product Row|\r\n");
    };
    const std::string source = box.WriteSource("three.sldmat", Material("Steel A") + Material("Steel B"));
    ON_wString path;
    path = source.c_str();
    NullLog log;
    LastPosition progress;
    const ConversionSummary summary = RunConversion(path, log, progress, ConversionOptions(), product);
    ASSERT_EQ(progress.last, 100);
    EXPECT_TRUE(summary.undoNotKept);
    EXPECT_EQ(log.last, ON_wString(u"\r\nUndo not kept: the library changed meanwhile."));
    const std::string converted = Library();
    EXPECT_NE(converted.find("Product Row"), std::string::npos);
    EXPECT_EQ(Beside(), std::vector<std::string>{"materials.txt"});
    EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
    EXPECT_EQ(Library(), converted);
  }
}

// A conversion that fails because another program saved the library anew (its rows went into the
// old file) never records that program's file as the state to undo from.
TEST_F(UndoTest, AFailedRunRecordsNoOtherProgramsFile) {
  testenv::FaultyEnv product;
  const std::string saved = kLibrary + "\r\nProduct Row|\r\n";
  bool saveRefused = false;
  product.afterRowAppend = [&](int n) {
    if (n != 1) return;
    WriteFile(box.library() + ".saving", saved);
    std::error_code failed;
    std::filesystem::rename(box.library() + ".saving", box.library(), failed);
    // On Windows the conversions' lock holds the library open, and a save by rename fails meanwhile.
    if (failed) {
      saveRefused = true;
      std::filesystem::remove(box.library() + ".saving");
    }
  };
  const bool converted = ConvertWith(product, Material("Steel A") + Material("Steel B"));
  if (saveRefused) {
    EXPECT_TRUE(converted);
    GTEST_SKIP() << "no other program can save the library by rename while a conversion holds it here";
  }
  ASSERT_FALSE(converted);
  EXPECT_EQ(Library(), saved);
  EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
  EXPECT_EQ(Library(), saved);
}

// A record edited by hand (a smaller before-size would cut the library mid-row) is no record.
TEST_F(UndoTest, AnEditedRecordIsNoRecord) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  const std::string path = UndoRecordPath(box.library());
  std::string text = ReadFile(path);
  const std::string size = "before-size " + std::to_string(kLibrary.size());
  ASSERT_NE(text.find(size), std::string::npos);
  text.replace(text.find(size), size.size(), "before-size " + std::to_string(kLibrary.size() - 50));
  WriteFile(path, text);
  EXPECT_EQ(Undo(), UndoResult::NothingToUndo);
  EXPECT_EQ(Library(), converted);
}

// Through a symbolic link the state is kept beside the file the link leads to, where an undo through
// either name finds it.
TEST_F(UndoTest, TheStateIsKeptBesideTheFileALinkLeadsTo) {
  const std::string other = box.root() + "/other";
  std::filesystem::create_directory(other);
  std::error_code noLinks;
  std::filesystem::create_symlink(box.library(), other + "/lib.txt", noLinks);
  if (noLinks) GTEST_SKIP() << "this host makes no symbolic link: " << noLinks.message();
  const std::string source = box.WriteSource("linked.sldmat", Material("Steel A"));
  ConversionOptions options;
  options.libraryPath = (other + "/lib.txt").c_str();
  ON_wString path;
  path = source.c_str();
  NullLog log;
  LastPosition progress;
  RunConversion(path, log, progress, options, env);
  ASSERT_EQ(progress.last, 100);
  EXPECT_EQ(testfiles::ListFolder(other), std::vector<std::string>{"lib.txt"});
  EXPECT_EQ(Beside(), kWithState);
  EXPECT_EQ(UndoRecordPath(other + "/lib.txt"), UndoRecordPath(box.library()));
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
  EXPECT_TRUE(std::filesystem::is_symlink(other + "/lib.txt"));
}

// What a killed run left, provably ours, goes with the next run: the kept file of an undone record
// (an undo killed before removing it) and an earlier state a killed conversion set aside.
TEST_F(UndoTest, LeftoversOfKilledRunsGoWithTheNextRun) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string kept = UndoKeptPath(box.library());
  const std::string keptBytes = ReadFile(kept);
  ASSERT_EQ(Undo(), UndoResult::Undone);
  WriteFile(kept, keptBytes);  // as an undo killed after recording its end left it
  EXPECT_EQ(Undo(), UndoResult::AlreadyUndone);
  EXPECT_EQ(Beside(), kRecordOnly);

  WriteFile(kept, keptBytes);
  WriteFile(box.libraryFolder() + "/.materials.txt.veltrana-undo-earlier", keptBytes);
  ASSERT_TRUE(Convert(Material("Steel B"), /*dryRun=*/true));
  RepairOptions options;
  options.libraryPath = box.library().c_str();
  NullLog log;
  LastPosition progress;
  ASSERT_EQ(RunDensityRepair(log, progress, options, env).repairedRows, 0);
  EXPECT_EQ(Beside(), kRecordOnly) << "a repair that repairs nothing cleans up too";
}

// An undo needs room for the earlier library beside the converted one: too little is said, before
// anything is written or when the disk fills while it writes.
TEST_F(UndoTest, NotEnoughFreeSpaceIsSaid) {
  ASSERT_TRUE(Convert(Material("Steel A")));
  const std::string converted = Library();
  testenv::FaultyEnv small;
  small.freeSpace = [](std::uint64_t& bytes) {
    bytes = 1000;
    return true;
  };
  EXPECT_EQ(UndoLastChange(box.library(), record, small), UndoResult::NoSpace);
  EXPECT_EQ(small.replaceWrites, 0) << "refused before writing";
  EXPECT_EQ(Library(), converted);
  EXPECT_EQ(UndoResultText(UndoResult::NoSpace, record),
            "Cannot undo: not enough free space to write the earlier library beside it (" +
                std::to_string(kLibrary.size()) + " bytes). The library was not changed.");

  testenv::FaultyEnv filling;  // ENOSPC on the first write, the disk full from then on
  filling.failReplaceWrite = 1;
  filling.freeSpace = [&filling](std::uint64_t& bytes) {
    bytes = filling.replaceWrites > 0 ? 0 : std::uint64_t{1} << 40;
    return true;
  };
  EXPECT_EQ(UndoLastChange(box.library(), record, filling), UndoResult::NoSpace);
  EXPECT_EQ(Library(), converted);
  EXPECT_EQ(Beside(), kWithState);
  EXPECT_EQ(Undo(), UndoResult::Undone);
  EXPECT_EQ(Library(), kLibrary);
}

TEST(ContentHashTest, PiecesOfAnySizeGiveTheSameValue) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 13));
  ContentHash whole;
  whole.Update(bytes);
  for (std::size_t piece : {1u, 3u, 31u, 32u, 33u, 64u, 999u}) {
    ContentHash pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.Update(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(pieces.Value(), whole.Value()) << piece;
  }
  // Every single changed byte, and a shorter or longer text, changes it.
  for (std::size_t at : {0u, 31u, 32u, 500u, 999u}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    ContentHash other;
    other.Update(changed);
    EXPECT_NE(other.Value(), whole.Value()) << at;
  }
  ContentHash shorter, longer;
  shorter.Update(std::string_view(bytes).substr(0, 999));
  longer.Update(bytes + std::string(1, '\0'));
  EXPECT_NE(shorter.Value(), whole.Value());
  EXPECT_NE(longer.Value(), whole.Value());
}

}  // namespace
