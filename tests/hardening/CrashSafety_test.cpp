// SIGKILL at random moments of a conversion never costs the library a line: it holds its old content
// plus appended rows (of which only the last may be cut short, and the next run removes that part),
// or a complete commit, and nothing but the scratch file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "LibraryCheck.h"
#include "ToolProcess.h"

namespace hardening {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 50 000 materials of six lines: about 300 000 lines, long enough to kill the run in each stage.
constexpr int kMaterials = 50000;
constexpr int kMaxKills = 36;
constexpr auto kKillBudget = std::chrono::seconds(60);
// Kills a test needs to say anything: a loaded machine (a sanitizer build, other work) runs past its
// budget until it has this many, since a slow run makes fewer kills land inside it.
constexpr int kFewestKills = 3;
// A full import appends about 6.7 MB; past this size a complete run shrinks the library again.
constexpr std::size_t kShrinkAbove = 24u << 20;

// Where a kill is aimed: the stage's line of the log, printed just before the stage starts.
struct Stage {
  const char* name;
  const char* marker;
};
constexpr Stage kStages[] = {
    {"import", nullptr},
    {"duplicate removal", "Removing duplicates..."},
    {"commit", "Writing to V&T materials file..."},
};

std::string KeyOf(const std::string& name) {
  std::string key = name;
  key.resize(40, ' ');
  return key;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = box.root.path() / "generated.sldmat";
    WriteFile(source, MaterialFile(kMaterials, "Generated"));
    WriteFile(box.library(), LibraryText(1000));
  }

  // Runs one conversion to its end and checks the library is right; measures how long each of the
  // three stages took.
  // A run after a kill that left part of a row removes that part first: the library must then be a
  // commit of what it held without it.
  void CompleteRun(std::size_t incompleteTail = 0) {
    std::string before = ReadFile(box.library());
    const std::string tail = before.substr(before.size() - incompleteTail);
    before.resize(before.size() - incompleteTail);
    ToolProcess tool(ConvertInto(box, source));
    auto mark = Clock::now();
    for (int i = 0; i < 3; ++i) {
      const char* next = i + 1 < 3 ? kStages[i + 1].marker : "Done.";
      tool.WaitForStdout(next, std::chrono::minutes(2));
      const auto now = Clock::now();
      stageTime[i] = std::chrono::duration_cast<milliseconds>(now - mark);
      mark = now;
    }
    tool.Wait();
    EXPECT_EQ(OutcomeOf(tool.Stdout()), Outcome::Done) << tool.Stdout() << tool.Stderr();
    const std::string after = ReadFile(box.library());
    EXPECT_TRUE(librarycheck::IsCommittedFrom(before, after)) << "library is no commit of what it held";
    if (!tail.empty()) {
      EXPECT_EQ(after.find("\n" + tail + "\r"), std::string::npos) << "the incomplete row was kept: " << tail;
    }
    for (int i : {0, kMaterials / 2, kMaterials - 1}) {
      EXPECT_NE(after.find(KeyOf("Generated " + std::to_string(i)) + "|"), std::string::npos) << i;
    }
    // Leftovers of earlier kills are gone once a run has held the lock.
    EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
    RemoveScratchFiles();
  }

  // After a kill only the scratch file (temp.txt, temp-N.txt) may be in the working folder; the test
  // then plays the user and deletes it.
  void RemoveScratchFiles() {
    static const std::regex kScratch("temp(-[0-9]+)?\\.txt");
    for (const std::string& name : ListFolder(box.work())) {
      EXPECT_TRUE(std::regex_match(name, kScratch)) << "left behind in the working folder: " << name;
      fs::remove(box.work() / name);
    }
  }

  // The commit writes an unnamed file and names it only right before its rename, so a kill leaves a
  // commit temporary (of the library or of its undo record) only in that instant (or anywhere in the copy, on a file
  // system without unnamed files); the next run removes it under the lock. Anything else in the library's folder is a
  // fault. Returns how many there were.
  int CheckLibraryFolder() {
    // The undo record is rewritten the same way (its new file named "." + its own name + ...).
    static const std::regex kCommitTemp(
        "\\.(\\.materials\\.txt\\.veltrana-undo|materials\\.txt)\\.veltrana-[A-Za-z0-9]{6}");
    int temporaries = 0;
    for (const std::string& name : ListFolderButUndoState(box.libraryFolder())) {
      if (name == "materials.txt") continue;
      EXPECT_TRUE(std::regex_match(name, kCommitTemp)) << "left behind in the library folder: " << name;
      ++temporaries;
    }
    EXPECT_LE(temporaries, 1);
    return temporaries;
  }

  Sandbox box;
  fs::path source;
  milliseconds stageTime[3] = {};
};

// Whether the folder's file system can make unnamed files (O_TMPFILE), as the commit prefers.
bool SupportsUnnamedFiles(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_F(CrashSafetyTest, KilledRunsNeverCostTheLibraryALine) {
  const char* seedText = std::getenv("VELTRANA_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20240611u;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set VELTRANA_KILL_SEED to repeat another)");

  CompleteRun();

  const auto deadline = Clock::now() + kKillBudget;
  int kills = 0;
  // What the kills found, for the log: library unchanged, rows appended, committed; temporaries left.
  int unchanged = 0, appended = 0, committed = 0, leftovers = 0, incomplete = 0;
  for (int i = 0; i < kMaxKills && (Clock::now() < deadline || kills < kFewestKills); ++i) {
    const Stage& stage = kStages[i % 3];
    // Anywhere in the stage, and now and then just after it ended.
    std::uniform_int_distribution<long> delay(0, std::max<long>(stageTime[i % 3].count() * 5 / 4, 1));
    const milliseconds wait(delay(random));
    SCOPED_TRACE(std::string("kill ") + std::to_string(i) + " in " + stage.name + " after " +
                 std::to_string(wait.count()) + " ms");
    const std::string before = ReadFile(box.library());

    ToolProcess tool(ConvertInto(box, source));
    if (stage.marker && !tool.WaitForStdout(stage.marker, std::chrono::minutes(2))) {
      ADD_FAILURE() << "the run never reached its " << stage.name << ": " << tool.Stdout();
      break;
    }
    std::this_thread::sleep_for(wait);
    tool.Kill();
    const int status = tool.Wait();
    if (WIFSIGNALED(status)) ++kills;

    const std::string after = ReadFile(box.library());
    // A kill inside one row's write can leave part of that row: the kernel copies a write a page at
    // a time and stops between pages for a fatal signal. Every old line must still be there, and the
    // next run must remove that part before it appends.
    const std::size_t lastLineEnd = after.rfind('\n');
    const std::size_t tail =
        after.size() > before.size() && lastLineEnd != std::string::npos && lastLineEnd + 1 >= before.size()
            ? after.size() - lastLineEnd - 1
            : 0;
    const std::string complete = after.substr(0, after.size() - tail);
    if (after == before) {
      ++unchanged;
    } else if (librarycheck::IsBeforePlusCompleteRows(before, complete)) {
      ++appended;
      if (tail != 0) ++incomplete;
    } else if (librarycheck::IsCommittedFrom(before, after)) {
      ++committed;
    } else {
      ADD_FAILURE() << "library damaged: " << before.size() << " bytes before, " << after.size() << " after";
    }
    leftovers += CheckLibraryFolder();
    RemoveScratchFiles();
    if (::testing::Test::HasFailure()) break;
    if (tail != 0) {
      CompleteRun(tail);
    } else if (after.size() > kShrinkAbove) {
      CompleteRun();
    }
  }
  std::printf(
      "%d kills (import %lld ms, duplicate removal %lld ms, commit %lld ms): library unchanged %d, "
      "rows appended %d (last one incomplete %d), committed %d; commit temporaries left %d\n",
      kills, static_cast<long long>(stageTime[0].count()), static_cast<long long>(stageTime[1].count()),
      static_cast<long long>(stageTime[2].count()), unchanged, appended, incomplete, committed, leftovers);
  EXPECT_GE(kills, kFewestKills) << "too few runs were killed to say anything";
  if (SupportsUnnamedFiles(box.libraryFolder())) {
    EXPECT_LE(leftovers, 1) << "a killed commit should leave its temporary only in the instant before its rename";
  }
  CompleteRun();
}

// SIGKILL at random moments of an undo, and of the conversions around it: the library is always
// either what the conversion left or what it held before, never a mix, and a later undo either
// finishes the job or refuses without changing anything.
TEST_F(CrashSafetyTest, KilledUndoLeavesTheOldOrTheNewLibrary) {
  const char* seedText = std::getenv("VELTRANA_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261217u;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set VELTRANA_KILL_SEED to repeat another)");
  ToolOptions undo = ConvertInto(box, source);
  undo.args = {"--undo"};

  const std::string old = ReadFile(box.library());
  CompleteRun();
  const std::string converted = ReadFile(box.library());
  auto start = Clock::now();
  ToolResult timed = RunTool(undo);
  const long undoMs = std::max<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), 1);
  ASSERT_EQ(timed.ExitCode(), 0) << timed.err;
  ASSERT_TRUE(ReadFile(box.library()) == old);
  CompleteRun();
  ASSERT_TRUE(ReadFile(box.library()) == converted) << "the same conversion of the same library";

  const auto deadline = Clock::now() + kKillBudget / 2;
  int kills = 0, stillNew = 0, backToOld = 0;
  for (int i = 0; i < kMaxKills && (Clock::now() < deadline || kills < kFewestKills); ++i) {
    std::uniform_int_distribution<long> delay(0, undoMs * 5 / 4);
    const milliseconds wait(delay(random));
    SCOPED_TRACE("undo killed after " + std::to_string(wait.count()) + " ms");
    ToolProcess tool(undo);
    std::this_thread::sleep_for(wait);
    tool.Kill();
    if (WIFSIGNALED(tool.Wait())) ++kills;
    const std::string after = ReadFile(box.library());
    if (after == converted) {
      ++stillNew;
      continue;
    }
    ASSERT_TRUE(after == old) << "library is neither: " << after.size() << " bytes";
    ++backToOld;
    // Undone, whether or not the killed undo could record it: the next one says so and changes nothing.
    const ToolResult again = RunTool(undo);
    EXPECT_EQ(again.ExitCode(), 1);
    EXPECT_NE(again.err.find("has already been undone"), std::string::npos) << again.err;
    EXPECT_TRUE(ReadFile(box.library()) == old);
    CompleteRun();
  }
  std::printf("%d undos killed (a whole undo took %ld ms): library still converted %d, back as before %d\n", kills,
              undoMs, stillNew, backToOld);
  EXPECT_GE(kills, kFewestKills) << "too few undos were killed to say anything";

  // A conversion killed anywhere, then an undo: refused with the library unchanged, or the library
  // exactly as it was before the conversion that the record names: the killed one, when it had
  // finished, or else the last one that finished.
  std::string beforeLastRun = old;
  // At least one, however long the undos above took.
  for (int i = 0; i < kMaxKills / 3 && (i == 0 || Clock::now() < deadline + kKillBudget / 2); ++i) {
    const std::string before = ReadFile(box.library());
    std::uniform_int_distribution<long> delay(
        0, std::max<long>((stageTime[0] + stageTime[1] + stageTime[2]).count() * 5 / 4, 1));
    const milliseconds wait(delay(random));
    SCOPED_TRACE("conversion killed after " + std::to_string(wait.count()) + " ms");
    {
      ToolProcess tool(ConvertInto(box, source));
      std::this_thread::sleep_for(wait);
      tool.Kill();
      tool.Wait();
    }
    RemoveScratchFiles();
    const std::string killed = ReadFile(box.library());
    const ToolResult result = RunTool(undo);
    const std::string after = ReadFile(box.library());
    if (result.ExitCode() == 0) {
      // Only a conversion that finished may be undone: the killed one did, or it never began.
      EXPECT_TRUE(after == before || after == beforeLastRun) << result.out;
    } else {
      EXPECT_TRUE(after == killed) << result.err;
    }
    // A kill inside a row's write may have left part of it, which the next run removes first.
    const std::size_t lastLineEnd = after.rfind('\n');
    const std::size_t tail = after == killed && after.size() > before.size() && lastLineEnd != std::string::npos &&
                                     lastLineEnd + 1 >= before.size()
                                 ? after.size() - lastLineEnd - 1
                                 : 0;
    beforeLastRun = after.substr(0, after.size() - tail);
    CompleteRun(tail);
  }
}

}  // namespace
}  // namespace hardening
