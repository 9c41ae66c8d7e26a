// Concurrent conversions of one library: the lock on the library file serialises them however the
// file is reached, blocks nobody else, and follows the commit's replacement of the library file.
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
#include "conversion/LockWait.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "platform/Env.h"
#include "platform/ON_String.h"

namespace hardening {
namespace {

constexpr char kWaiting[] = "Waiting for another conversion of this library to finish...";
constexpr auto kPatience = std::chrono::seconds(60);

constexpr int kNobody = 65534;

struct Busy {};

// Whether another conversion could take the lock of the library at path right now: the host is
// asked, and its call to say that it waits ends the question.
bool LockFree(const fs::path& path) {
  try {
    return platform::Env::Default().LockLibrary(path, [] { throw Busy{}; }) != nullptr;
  } catch (const Busy&) {
    return false;
  }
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
    EXPECT_FALSE(LockFree(box.library()));
  }
  EXPECT_FALSE(notified);
  EXPECT_TRUE(LockFree(box.library()));
  EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

// A commit renames a new file over the library while others wait on the old file's lock: the
// waiter that gets it must go on to the file that now has the library's name.
TEST_F(LibraryLockTest, WaiterTakesTheNewFileAfterACommitReplacedTheLibrary) {
  auto first = std::make_unique<LibraryLock>(LibraryPath());
  ASSERT_TRUE(first->IsHeld());
  SetLibraryLockWaitNotifier([&] {
    WriteFile(box.libraryFolder() / "new.txt", LibraryText(1));
    fs::rename(box.libraryFolder() / "new.txt", box.library());
    first.reset();
  });
  LibraryLock second(LibraryPath());
  ASSERT_TRUE(second.IsHeld());
  EXPECT_TRUE(second.Waited());
  EXPECT_FALSE(LockFree(box.library())) << "the lock is on the old file, which no longer is the library";
}

TEST_F(LibraryLockTest, OtherProgramsStillReadWriteAndLockTheLibraryFile) {
  LibraryLock lock(LibraryPath());
  ASSERT_TRUE(lock.IsHeld());
  // The Veltrana product knows nothing of our lock: it appends, and may flock the file itself.
  const int fd = ::open(box.library().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  struct flock start {};
  start.l_type = F_WRLCK;
  start.l_whence = SEEK_SET;
  start.l_len = 1 << 20;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &start), 0) << "a record lock on the content";
  EXPECT_EQ(::write(fd, "x\r\n", 3), 3);
  ::close(fd);
  EXPECT_EQ(ReadFile(box.library()), LibraryText(3) + "x\r\n");
}

TEST_F(LibraryLockTest, ReleaseFreesTheFolderAtOnce) {
  LibraryLock lock(LibraryPath());
  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(LockFree(box.library()));
}

TEST_F(LibraryLockTest, MissingLibraryOrFolderLeavesTheLockNotHeld) {
  LibraryLock lock(ON_String((box.root.path() / "nowhere" / "materials.txt").c_str()));
  EXPECT_FALSE(lock.IsHeld());
  LibraryLock missing(ON_String((box.libraryFolder() / "other.txt").c_str()));
  EXPECT_FALSE(missing.IsHeld());
  EXPECT_FALSE(fs::exists(box.libraryFolder() / "other.txt")) << "a lock never creates the library";
  LibraryLock empty{ON_String()};
  EXPECT_FALSE(empty.IsHeld());
}

struct SpellingCase {
  const char* name;
  const char* path;  // relative to the sandbox's root
  bool waits;        // a name of the library file itself
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

class Spellings : public LibraryLockTest, public ::testing::WithParamInterface<SpellingCase> {};

// One lock per library file however a run names it: one run holds it under the plain name, the other
// asks under another spelling or link and must wait (its wait notice lets the first go). A different
// file in the same folder is a different library and does not wait.
TEST_P(Spellings, SecondRunWaitsHoweverItNamesTheLibrary) {
  const SpellingCase& c = GetParam();
  const fs::path root = box.root.path();
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(box.library(), root / "elsewhere" / "link.txt");
  fs::create_symlink(box.libraryFolder(), root / "folder-link");
  fs::create_symlink(root / "elsewhere" / "link.txt", root / "elsewhere" / "link-to-link.txt");
  fs::create_hard_link(box.library(), root / "elsewhere" / "hard.txt");
  WriteFile(box.libraryFolder() / "other.txt", LibraryText(1));

  auto first = std::make_unique<LibraryLock>(LibraryPath());
  ASSERT_TRUE(first->IsHeld());
  SetLibraryLockWaitNotifier([&] { first.reset(); });
  const fs::path oldCwd = fs::current_path();
  fs::current_path(root);
  LibraryLock second(ON_String(c.path[0] == '/' ? (root.string() + c.path).c_str() : c.path));
  fs::current_path(oldCwd);
  EXPECT_TRUE(second.IsHeld());
  EXPECT_EQ(second.Waited(), c.waits);
}

const SpellingCase kSpellings[] = {
    {"SameName", "/data/Veltrana/materials.txt", true},
    {"Relative", "data/Veltrana/materials.txt", true},
    {"DotFolders", "/data/./Veltrana/./materials.txt", true},
    {"DotDot", "/work/../data/Veltrana/../Veltrana/materials.txt", true},
    {"DoubleSlashes", "//data//Veltrana//materials.txt", true},
    {"SymbolicLinkToTheFile", "/elsewhere/link.txt", true},
    {"LinkToALinkToTheFile", "/elsewhere/link-to-link.txt", true},
    {"SymbolicLinkToTheFolder", "/folder-link/materials.txt", true},
    {"HardLinkInAnotherFolder", "/elsewhere/hard.txt", true},
    {"OtherFileInTheSameFolder", "/data/Veltrana/other.txt", false},
};

INSTANTIATE_TEST_SUITE_P(LibraryLock, Spellings, ::testing::ValuesIn(kSpellings),
                         [](const auto& test) { return std::string(test.param.name); });

// Where the library's folder may be written and entered but not read (mode 0333), the folder
// cannot be opened to lock it; the lock on the file itself still keeps a second run waiting.
TEST_F(LibraryLockTest, ToolAsAUserWhoMayNotReadTheFolderStillWaits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  const fs::path source = box.work() / "in.sldmat";
  WriteFile(source, MaterialFile(20, "Blind"));
  const std::string before = ReadFile(box.library());
  for (const auto& entry : fs::recursive_directory_iterator(box.root.path())) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
  ::chown(box.root.path().c_str(), kNobody, kNobody);
  ASSERT_EQ(::chmod(box.libraryFolder().c_str(), 0333), 0);

  auto lock = std::make_unique<LibraryLock>(LibraryPath());
  ASSERT_TRUE(lock->IsHeld());
  ToolOptions options = ConvertInto(box, source);
  options.runAs = kNobody;
  ToolProcess tool(options);
  if (!tool.WaitForStderr(kWaiting, kPatience)) {
    const int status = tool.Wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitchUser) GTEST_SKIP() << "cannot run as nobody here";
    FAIL() << "the tool did not wait for the lock: " << tool.Stdout() << tool.Stderr();
  }
  EXPECT_EQ(ReadFile(box.library()), before);
  lock.reset();
  const int status = tool.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool.Stdout() << tool.Stderr();
  EXPECT_EQ(OutcomeOf(tool.Stdout()), Outcome::Done);
  EXPECT_TRUE(HasAllMaterials(ReadFile(box.library()), 20, "Blind"));
  ::chmod(box.libraryFolder().c_str(), 0755);
}

// The mark a commit sets on its new file: that file's own identity.
bool MarkAsOwn(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  const std::string mark = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return ::setxattr(path.c_str(), "user.veltrana.replacement", mark.data(), mark.size(), 0) == 0;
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
    if (e.marked && !MarkAsOwn(path)) {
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
  if (!MarkAsOwn(leftover)) GTEST_SKIP() << "no user extended attributes";
  auto other = std::make_unique<LibraryLock>(LibraryPath(), platform::Env::Default(), false);
  ASSERT_TRUE(other->IsHeld());
  bool presentWhileHeld = false;
  SetLibraryLockWaitNotifier([&] {
    presentWhileHeld = fs::exists(leftover);
    other.reset();
  });
  LibraryLock lock(LibraryPath());
  EXPECT_TRUE(presentWhileHeld);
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
  // "Done.", and after it only lines a successful run adds (the unit, clashes, ...), no failure.
  bool EndsWithDone() const {
    const std::u16string done = u"\r\nTask completed.\r\nDone.";
    const std::size_t at = text_.rfind(done);
    return at != std::u16string::npos && text_.find(u"ERROR", at) == std::u16string::npos;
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
    LibraryLock held(LibraryPath(), platform::Env::Default(), false);
    if (!held.IsHeld()) ::_exit(2);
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
