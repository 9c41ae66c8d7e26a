// Concurrent conversions of one library: the folder lock serialises them, blocks nobody else, and
// survives the commit's replacement of the library file.
#include "conversion/LibraryLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "LibraryCheck.h"
#include "ToolProcess.h"
#include "conversion/RunConversion.h"

namespace hardening {
namespace {

constexpr char kWaiting[] = "Waiting for another conversion of this library to finish...";
constexpr auto kPatience = std::chrono::seconds(60);

// Whether some other open of folder could take the lock right now.
bool FolderLockFree(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::set<std::string> KeysOf(const std::string& library) {
  std::set<std::string> keys;
  const auto lines = librarycheck::SplitLines(library);
  for (std::size_t i = librarycheck::kHeaderLines; i < lines.size(); ++i) keys.insert(librarycheck::Key(lines[i]));
  return keys;
}

std::string KeyOf(const std::string& name) {
  std::string key = name;
  key.resize(40, ' ');
  return key;
}

// Every material of MaterialFile(count, prefix) has its row in library.
::testing::AssertionResult HasAllMaterials(const std::string& library, int count, const std::string& prefix) {
  const auto keys = KeysOf(library);
  for (int i = 0; i < count; ++i) {
    if (!keys.count(KeyOf(prefix + " " + std::to_string(i)))) {
      return ::testing::AssertionFailure() << "row of \"" << prefix << " " << i << "\" is missing";
    }
  }
  return ::testing::AssertionSuccess();
}

class LibraryLockTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(box.library(), LibraryText(3)); }
  void TearDown() override { SetLibraryLockWaitNotifier(nullptr); }

  ON_String LibraryPath() const { return ON_String(box.library().c_str()); }

  Sandbox box;
};

TEST_F(LibraryLockTest, UncontendedLockIsHeldWithoutWaitingAndLeavesNoFile) {
  bool notified = false;
  SetLibraryLockWaitNotifier([&] { notified = true; });
  {
    LibraryLock lock(LibraryPath());
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_FALSE(lock.Waited());
    EXPECT_FALSE(FolderLockFree(box.libraryFolder()));
  }
  EXPECT_FALSE(notified);
  EXPECT_TRUE(FolderLockFree(box.libraryFolder()));
  EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

TEST_F(LibraryLockTest, LockSurvivesTheLibraryBeingReplacedByRename) {
  LibraryLock lock(LibraryPath());
  ASSERT_TRUE(lock.IsHeld());
  WriteFile(box.libraryFolder() / "new.txt", LibraryText(1));
  fs::rename(box.libraryFolder() / "new.txt", box.library());
  EXPECT_FALSE(FolderLockFree(box.libraryFolder()));
}

TEST_F(LibraryLockTest, OtherProgramsStillReadWriteAndLockTheLibraryFile) {
  LibraryLock lock(LibraryPath());
  ASSERT_TRUE(lock.IsHeld());
  // The Veltrana product knows nothing of our lock: it appends, and may flock the file itself.
  const int fd = ::open(box.library().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(::write(fd, "x\r\n", 3), 3);
  ::close(fd);
  EXPECT_EQ(ReadFile(box.library()), LibraryText(3) + "x\r\n");
}

TEST_F(LibraryLockTest, ReleaseFreesTheFolderAtOnce) {
  LibraryLock lock(LibraryPath());
  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(FolderLockFree(box.libraryFolder()));
}

TEST_F(LibraryLockTest, MissingFolderLeavesTheLockNotHeld) {
  LibraryLock lock(ON_String((box.root.path() / "nowhere" / "materials.txt").c_str()));
  EXPECT_FALSE(lock.IsHeld());
  LibraryLock empty{ON_String()};
  EXPECT_FALSE(empty.IsHeld());
}

TEST_F(LibraryLockTest, SymbolicLibraryLocksTheFolderOfItsTarget) {
  // The commit writes next to the link's target, so two links to one library must meet there.
  const fs::path shared = box.root.path() / "shared";
  fs::create_directories(shared);
  fs::rename(box.library(), shared / "materials.txt");
  fs::create_symlink(shared / "materials.txt", box.library());
  LibraryLock lock(LibraryPath());
  ASSERT_TRUE(lock.IsHeld());
  EXPECT_FALSE(FolderLockFree(shared));
}

// A commit killed just before its rename leaves ".materials.txt.veltrana-XXXXXX", marked as the
// commit's own; the next lock holder removes exactly those. Files of other people and programs beside
// the library stay, whatever they are called: a backup, another program's mkstemp temporary, an
// unmarked file of the commit's pattern.
TEST_F(LibraryLockTest, RemovesMarkedLeftoversOfAKilledCommitAndNothingElse) {
  struct Entry {
    const char* name;
    bool folder;
    bool marked;
    bool removed;
  };
  const Entry kEntries[] = {
      {".materials.txt.veltrana-Ab12Cd", false, true, true},
      {".materials.txt.veltrana-zzzzzz", false, true, true},
      {".materials.txt.veltrana-Qr34St", false, false, false},
      {".materials.txt.veltrana-Ab12C", false, true, false},
      {".materials.txt.veltrana-Ab12Cde", false, true, false},
      {".materials.txt.veltrana-Xy98Wv", true, false, false},
      {".materials.txt.Ab12Cd", false, false, false},
      {".materials.txt.backup", false, false, false},
      {"materials.txt.bak", false, false, false},
      {".other.txt.veltrana-Ab12Cd", false, true, false},
      {"notes.txt", false, false, false},
  };
  for (const Entry& e : kEntries) {
    const fs::path path = box.libraryFolder() / e.name;
    if (e.folder) {
      fs::create_directory(path);
    } else {
      WriteFile(path, "partial");
    }
    if (e.marked && ::setxattr(path.c_str(), "user.veltrana.replacement", "1", 1, 0) != 0) {
      GTEST_SKIP() << "the file system of " << box.libraryFolder() << " has no user extended attributes";
    }
  }
  { LibraryLock lock(LibraryPath()); }
  for (const Entry& e : kEntries) {
    EXPECT_EQ(fs::exists(box.libraryFolder() / e.name), !e.removed) << e.name;
  }
  EXPECT_EQ(ReadFile(box.library()), LibraryText(3));
}

TEST_F(LibraryLockTest, LeftoversStayWhileAnotherConversionHoldsTheLock) {
  // A file of that name may be the running commit's own new library.
  const fs::path leftover = box.libraryFolder() / ".materials.txt.veltrana-Ab12Cd";
  WriteFile(leftover, "in progress");
  if (::setxattr(leftover.c_str(), "user.veltrana.replacement", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes";
  }
  const int fd = ::open(box.libraryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(leftover));
    ::close(fd);
  });
  LibraryLock lock(LibraryPath());
  releaser.join();
  EXPECT_TRUE(lock.Waited());
  // Once this holder has the lock, no commit of another can be running: now it is a leftover.
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(LibraryLockTest, ToolWaitsForAHeldLockWithoutTouchingTheLibrary) {
  const fs::path source = box.work() / "in.sldmat";
  WriteFile(source, MaterialFile(50, "Waiting"));
  const std::string before = ReadFile(box.library());

  auto lock = std::make_unique<LibraryLock>(LibraryPath());
  ASSERT_TRUE(lock->IsHeld());
  ToolProcess tool(ConvertInto(box, source));
  ASSERT_TRUE(tool.WaitForStderr(kWaiting, kPatience)) << tool.Stderr();
  // Still blocked a moment later, and nothing of the library or the working folder touched.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile(box.library()), before);
  EXPECT_TRUE(ListFolder(box.work()) == std::vector<std::string>{"in.sldmat"});
  EXPECT_EQ(tool.Stdout().find("Done."), std::string::npos);

  lock.reset();
  const int status = tool.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool.Stdout() << tool.Stderr();
  EXPECT_EQ(OutcomeOf(tool.Stdout()), Outcome::Done);
  const std::string after = ReadFile(box.library());
  EXPECT_TRUE(librarycheck::IsCommittedFrom(before, after));
  EXPECT_TRUE(HasAllMaterials(after, 50, "Waiting"));
}

struct PairCase {
  const char* name;
  int first;
  int second;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class TwoTools : public LibraryLockTest, public ::testing::WithParamInterface<PairCase> {};

// Unguarded, a short run commits while a long one still appends (its later rows go to the replaced
// file) or commits a snapshot taken before the other's rows arrived: rows are lost either way.
TEST_P(TwoTools, StartedTogetherLoseNoRow) {
  const PairCase& c = GetParam();
  const fs::path alpha = box.root.path() / "alpha.sldmat";
  const fs::path beta = box.root.path() / "beta.sldmat";
  WriteFile(alpha, MaterialFile(c.first, "Alpha"));
  WriteFile(beta, MaterialFile(c.second, "Beta"));
  const std::string before = ReadFile(box.library());

  ToolProcess first(ConvertInto(box, alpha));
  ToolProcess second(ConvertInto(box, beta));
  const int firstStatus = first.Wait();
  const int secondStatus = second.Wait();
  for (const ToolProcess* tool : {&first, &second}) {
    EXPECT_EQ(OutcomeOf(tool->Stdout()), Outcome::Done) << tool->Stdout() << tool->Stderr();
  }
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

  const std::string after = ReadFile(box.library());
  EXPECT_TRUE(librarycheck::IsCommittedFrom(before, after));
  EXPECT_TRUE(HasAllMaterials(after, c.first, "Alpha"));
  EXPECT_TRUE(HasAllMaterials(after, c.second, "Beta"));
  EXPECT_EQ(KeysOf(after).size(), 3u + c.first + c.second);
  EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

// Large inputs, so that the runs overlap and one has to wait for the other.
INSTANTIATE_TEST_SUITE_P(LibraryLock, TwoTools,
                         ::testing::Values(PairCase{"EqualSizes", 20000, 20000}, PairCase{"LongThenShort", 40000, 500},
                                           PairCase{"ShortThenLong", 500, 40000}),
                         [](const auto& test) { return std::string(test.param.name); });

class RecordingLog : public StatusLog {
 public:
  void SetText(const ON_wString& text) override { text_ = text.str(); }
  void Append(const ON_wString& text) override { text_ += text.str(); }
  bool EndsWithDone() const {
    const std::u16string done = u"\r\nTask completed.\r\nDone.";
    return text_.size() >= done.size() && text_.compare(text_.size() - done.size(), done.size(), done) == 0;
  }

 private:
  std::u16string text_;
};

class NoProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

// The window runs the conversion in its own process: it waits for a command-line run as that waits
// for it.
TEST_F(LibraryLockTest, RunInProcessWaitsWhileAnotherProcessHoldsTheLock) {
  const fs::path source = box.work() / "in.sldmat";
  WriteFile(source, MaterialFile(10, "Window"));
  const std::string before = ReadFile(box.library());

  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe2(locked, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(box.libraryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    char byte = 1;
    if (::write(locked[1], &byte, 1) != 1) ::_exit(3);
    ::read(release[0], &byte, 1);
    ::usleep(200 * 1000);  // the run must really block until this process lets go
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);

  std::string libraryWhileWaiting;
  SetLibraryLockWaitNotifier([&] {
    libraryWhileWaiting = ReadFile(box.library());
    char go = 1;
    EXPECT_EQ(::write(release[1], &go, 1), 1);
  });
  ::setenv("XDG_DATA_HOME", box.dataHome().c_str(), 1);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(box.work());
  RecordingLog log;
  NoProgress progress;
  RunConversion(ON_wString(source.u16string().c_str()), log, progress);
  fs::current_path(oldCwd);

  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(libraryWhileWaiting, before) << "the run touched the library before it had the lock";
  EXPECT_TRUE(log.EndsWithDone());
  EXPECT_TRUE(HasAllMaterials(ReadFile(box.library()), 10, "Window"));
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace hardening
