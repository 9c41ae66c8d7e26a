// The import with its rows written on a second thread: whatever the source, the queue's size and the
// fault, it leaves what the one-thread import leaves (library bytes, counts, the outcomes told on the
// calling thread in source order, the failure, an undo that puts the library back).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FaultyEnv.h"
#include "TestFiles.h"
#include "conversion/FailureReason.h"
#include "conversion/ImportOutcome.h"
#include "conversion/ImportReport.h"
#include "conversion/LibraryRow.h"
#include "conversion/MaterialConverter.h"
#include "conversion/ProgressReporter.h"
#include "conversion/UndoKeeper.h"
#include "conversion/UndoRecord.h"
#include "conversion/UndoState.h"
#include "model/KV_MaterialProperties.h"
#include "platform/ON_String.h"
#include "platform/ON_wString.h"

namespace {

using testfiles::ReadFile;

constexpr std::uint64_t kOneThread = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTwoThreads = 0;

class NoProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

// Each element's outcome, and whether any came on another thread than the import's caller; throws
// from its throwAt-th call on (0: never).
class Observer : public ImportObserver {
 public:
  void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                  const KV_MaterialProperties*) override {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    seen.push_back(record.name + " " + std::to_string(static_cast<int>(outcome)) + " " + std::to_string(missing));
    if (throwAt != 0 && static_cast<int>(seen.size()) >= throwAt) throw std::runtime_error("observer");
  }
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> seen;
  bool elsewhere = false;
  int throwAt = 0;
};

std::string Element(const std::string& name, const std::string& modulus, bool valid = true) {
  return "  <material name=\"" + name + "\">\n    <EX value=\"" + modulus + "\"/>\n" +
         (valid ? "    <NUXY value=\"0.3\"/>\n" : "") + "    <DENS value=\"7.8\"/>\n  </material>\n";
}

const std::string kHeader = "Veltrana materials\r\nformat 1\r\nunits SI\r\nsame line\r\n-----\r\n";

// The library's one row before the run: "Kept steel", which the source then clashes with.
std::string StartLibrary() {
  KV_MaterialProperties kept;
  kept.name = "Kept steel";
  kept.elasticModulus = 1e11;
  kept.poissonRatio = 0.3;
  kept.density = 7800;
  std::string library = kHeader;
  AppendLibraryRow(library, kept);
  return library;
}

// Forty elements: every fifth one left out, one that clashes with the library's row, one repeated.
std::string MixedSource() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  for (int i = 0; i < 40; ++i) {
    if (i == 11) {
      text += Element("Kept steel", "2e11");
    } else if (i == 23) {
      text += Element("M3", "2e11");
    } else {
      std::string name = "M";
      name += std::to_string(i);
      text += Element(name, "2e11", i % 5 != 4);
    }
  }
  return text;
}

struct Outcome {
  bool imported = false;
  std::string library;
  std::vector<std::string> seen;
  std::vector<int> counts;
  FailedStep failedStep = FailedStep::None;
  std::string failure;
  bool toldElsewhere = false;
  UndoResult undo = UndoResult::NothingToUndo;
  std::string undone;
};

class RowWriterThreadTest : public ::testing::Test {
 protected:
  struct Fault {
    int failRowAppend = 0;  // the n-th row cannot be written
    int throwAfterRow = 0;  // an exception right after the n-th row is written (on the writer's thread)
    int observerThrowsAt = 0;
  };

  // The import of source into StartLibrary(), then the run's end recorded for an undo, then the undo.
  Outcome Import(const std::string& source, std::uint64_t writerThreadFrom, std::size_t queue, const Fault& fault) {
    box.CreateLibrary(StartLibrary());
    testenv::FaultyEnv env;
    env.failRowAppend = fault.failRowAppend;
    if (fault.throwAfterRow != 0) {
      env.afterRowAppend = [&](int rows) {
        if (rows == fault.throwAfterRow) throw std::runtime_error("writer");
      };
    }
    Observer observer;
    observer.throwAt = fault.observerThrowsAt;
    ON_wString path;
    path = box.WriteSource("src.sldmat", source).c_str();
    MaterialConverter job(path, {.observer = &observer,
                                 .replaceClashes = true,
                                 .env = &env,
                                 .writerThreadFrom = writerThreadFrom,
                                 .writerQueue = queue});
    const std::string library = job.LibraryPath().str();
    std::filesystem::remove(UndoRecordPath(library));
    std::filesystem::remove(UndoKeptPath(library));
    UndoKeeper keeper(env, library, "src.sldmat", 1700000000);
    job.KeepUndo(&keeper);

    Outcome out;
    out.imported = job.Import(progress);
    const ConverterResults& r = job.Results();
    keeper.Finish(r.appendedCount);
    out.library = ReadFile(library);
    out.seen = observer.seen;
    out.counts = {r.invalidCount, r.appendedCount, r.clashCount, r.replacedCount, r.denseRowCount,
                  r.implausibleCount, r.libraryWriteFailed ? 1 : 0};
    out.failedStep = job.Failure().step;
    out.failure = job.Failure().status.path() + ": " + job.Failure().status.message();
    out.toldElsewhere = observer.elsewhere;
    UndoRecord record;
    out.undo = UndoLastChange(library, record);
    out.undone = ReadFile(library);
    return out;
  }

  testfiles::Sandbox box;
  NoProgress progress;
};

// The rows of a library after its five header lines.
int Rows(const std::string& library) {
  int lines = 0;
  for (char c : library) lines += c == '\n';
  return lines - 5;
}

TEST_F(RowWriterThreadTest, LeavesWhatOneThreadLeaves) {
  struct Case {
    const char* label;
    std::string source;
    Fault fault;
  } const cases[] = {
      {"mixed", MixedSource(), {}},
      {"empty source", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<materials/>\n", {}},
      {"only left out", Element("A", "2e11", false) + Element("B", "2e11", false), {}},
      {"first row cannot be written", MixedSource(), {.failRowAppend = 1}},
      {"a row mid-run cannot be written", MixedSource(), {.failRowAppend = 9}},
      {"the last row cannot be written", MixedSource(), {.failRowAppend = 32}},
      {"the writer's thread raises mid-run", MixedSource(), {.throwAfterRow = 9}},
  };
  for (const Case& c : cases) {
    const Outcome expected = Import(c.source, kOneThread, 256, c.fault);
    // A queue of one is full at every claim and found empty by the writer after each row; a large
    // one takes the whole source.
    for (std::size_t queue : {1u, 2u, 7u, 256u}) {
      SCOPED_TRACE(std::string(c.label) + ", queue " + std::to_string(queue));
      const Outcome got = Import(c.source, kTwoThreads, queue, c.fault);
      EXPECT_EQ(got.imported, expected.imported);
      EXPECT_EQ(got.library, expected.library);
      EXPECT_EQ(got.seen, expected.seen);
      EXPECT_EQ(got.counts, expected.counts);
      EXPECT_EQ(got.failedStep, expected.failedStep);
      EXPECT_EQ(got.failure, expected.failure);
      EXPECT_FALSE(got.toldElsewhere);
      EXPECT_EQ(got.undo, expected.undo);
      EXPECT_EQ(got.undone, expected.undone);
    }
  }
  // The cases mean what they say: the one-thread import wrote rows, stopped at the fault, and its
  // run can be undone.
  const Outcome full = Import(MixedSource(), kOneThread, 256, {});
  EXPECT_TRUE(full.imported);
  EXPECT_EQ(Rows(full.library), 33);
  EXPECT_EQ(full.undo, UndoResult::Undone);
  EXPECT_EQ(full.undone, StartLibrary());
  const Outcome cut = Import(MixedSource(), kOneThread, 256, {.failRowAppend = 9});
  EXPECT_FALSE(cut.imported);
  EXPECT_EQ(Rows(cut.library), 9);
  EXPECT_EQ(cut.failedStep, FailedStep::Library);
}

// An exception out of the observer (on the calling thread, while the writer runs ahead): the import
// fails as an unreadable source, nothing more is told, both threads end, and the counts match the
// rows the library holds, which an undo takes back.
TEST_F(RowWriterThreadTest, ExceptionOnTheCallingThreadEndsBothThreads) {
  for (std::uint64_t from : {kOneThread, kTwoThreads}) {
    for (std::size_t queue : {1u, 256u}) {
      SCOPED_TRACE(std::to_string(from) + ", queue " + std::to_string(queue));
      const Outcome got = Import(MixedSource(), from, queue, {.observerThrowsAt = 6});
      EXPECT_FALSE(got.imported);
      EXPECT_EQ(got.failedStep, FailedStep::Source);
      EXPECT_EQ(got.seen.size(), 6u);
      EXPECT_EQ(got.counts[1], Rows(got.library) - 1) << "the library's own row aside";
      EXPECT_GE(got.counts[1], 5) << "the rows told before the exception";
      EXPECT_EQ(got.undo, UndoResult::Undone);
      EXPECT_EQ(got.undone, StartLibrary());
    }
  }
}

}  // namespace
