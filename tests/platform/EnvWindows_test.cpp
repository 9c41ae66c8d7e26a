// The Windows host: wide names from UTF-8, sharing with other programs, the replace and its
// clean-up, the lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Env.h"

namespace {

namespace fs = std::filesystem;
using platform::Env;
using platform::Status;

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read while the appender holds the file: its handle may delete the file, so every other open must
// share deletion.
std::string SlurpShared(const fs::path& p) {
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Another program's handle: what the C runtime's fopen asks for, sharing reading and writing only,
// unless share says otherwise.
HANDLE OpenLikeAnotherProgram(const fs::path& p, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::vector<std::wstring> Names(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder with a non-ASCII name, holding a library.
class EnvWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / (L"veltrana-env-\u00FC\u03A9\u4E2D-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(GetTickCount64()));
    fs::create_directories(folder_);
    library_ = folder_ / L"materials.txt";
    Put(library_, kOld);
  }
  void TearDown() override {
    SetFileAttributesW(library_.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  static constexpr const char* kOld = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nold row\r\n";
  static constexpr const char* kNew = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nnew row\r\n";

  Env& env_ = Env::Default();
  fs::path folder_;
  fs::path library_;
};

TEST_F(EnvWindows, NamesOutsideTheCodePageOpenTheirOwnFile) {
  const fs::path name = folder_ / L"Stahl gegl\u00FCht \u03A3\u4E2D.sldmat";
  std::unique_ptr<platform::WritableFile> file;
  ASSERT_EQ(env_.CreateNewFile(Utf8(name), file), Env::CreateResult::Created);
  ASSERT_TRUE(file->Append("abc"));
  ASSERT_TRUE(file->Sync());
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(Slurp(name), "abc");
  EXPECT_TRUE(env_.EntryExists(Utf8(name)));

  auto in = env_.OpenSequential(Utf8(name));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Size(), 3u);
  char buf[8];
  EXPECT_EQ(in->Read(buf, sizeof buf), 3);
  EXPECT_EQ(in->Read(buf, sizeof buf), 0);
  ASSERT_TRUE(in->SeekTo(1));
  EXPECT_EQ(in->Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'b');
  // Positional reads: the end of the file reads as nothing, not as a failure.
  EXPECT_EQ(in->ReadAt(1, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(in->ReadAt(3, buf, sizeof buf), 0);
  EXPECT_EQ(in->ReadAt(100, buf, sizeof buf), 0);
  in.reset();

  EXPECT_TRUE(env_.RemoveFile(Utf8(name)));
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(env_.RemoveFile(Utf8(name)));
}

TEST_F(EnvWindows, CreateNewFileNeverTouchesWhatIsThere) {
  std::unique_ptr<platform::WritableFile> file;
  EXPECT_EQ(env_.CreateNewFile(Utf8(library_), file), Env::CreateResult::Exists);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(Slurp(library_), kOld);
  fs::create_directory(folder_ / "sub");
  EXPECT_EQ(env_.CreateNewFile(Utf8(folder_ / "sub"), file), Env::CreateResult::Exists);
  EXPECT_EQ(env_.CreateNewFile(Utf8(folder_ / "missing" / "x.txt"), file), Env::CreateResult::Failed);
  EXPECT_EQ(env_.OpenSequential(Utf8(folder_ / "sub")), nullptr);
  EXPECT_EQ(env_.OpenSequential(Utf8(folder_ / "none.txt")), nullptr);
}

TEST_F(EnvWindows, OtherProgramsKeepReadingAndWritingTheLibrary) {
  auto reader = env_.OpenSequential(Utf8(library_));
  auto appender = env_.OpenForAppend(Utf8(library_));
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(appender, nullptr);
  HANDLE other = OpenLikeAnotherProgram(library_, GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  // The other program appends a line of its own; our row still goes to the end.
  LARGE_INTEGER end{};
  SetFilePointerEx(other, end, nullptr, FILE_END);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(other, "theirs", 6, &written, nullptr));
  EXPECT_TRUE(appender->EndsInsideLine());
  ASSERT_TRUE(appender->AppendWhole("\r\nours\r\n"));
  EXPECT_FALSE(appender->EndsInsideLine());
  CloseHandle(other);
  appender.reset();
  EXPECT_EQ(Slurp(library_), std::string(kOld) + "theirs\r\nours\r\n");
}

TEST_F(EnvWindows, AppendCreatesAMissingFileButNoFolder) {
  const fs::path fresh = folder_ / "fresh.txt";
  auto appender = env_.OpenForAppend(Utf8(fresh));
  ASSERT_NE(appender, nullptr);
  EXPECT_FALSE(appender->EndsInsideLine());
  ASSERT_TRUE(appender->AppendWhole("row"));
  EXPECT_TRUE(appender->EndsInsideLine());
  appender.reset();
  EXPECT_EQ(Slurp(fresh), "row");
  EXPECT_EQ(env_.OpenForAppend(Utf8(folder_ / "no folder" / "materials.txt")), nullptr);
}

// A killed appender leaves the journal beside the library: the part of its row is cut, anything
// else at the end (a line another program wrote, a row whose write had returned) is kept.
TEST_F(EnvWindows, AppendJournalCutsOnlyThisProgramsOwnPartRow) {
  const std::string row = "Plain Carbon Steel                      |VonMises    |7800        |\r\n";
  const fs::path journal = folder_ / L".materials.txt.veltrana-append";
  const auto journalFor = [&](std::uint64_t offset, const char* state = "p") {
    return std::string("veltrana append journal 2\n") + state + "\n" + std::to_string(offset) + "\n" +
           std::to_string(row.size()) + "\n" + row;
  };
  const std::uint64_t start = std::string(kOld).size();
  const struct {
    const char* label;
    std::string tail;
    std::string journal;
    bool cut;
  } cases[] = {
      {"part of the row", row.substr(0, 40), journalFor(start), true},
      {"the whole row", row, journalFor(start), false},
      {"another program's line", "hand-written", journalFor(start), false},
      {"journal of another offset", row.substr(0, 40), journalFor(start + 1), false},
      {"damaged journal", row.substr(0, 40), journalFor(start).substr(0, 40), false},
      {"no tail", "", journalFor(start), false},
      // Written whole, then saved by another program without its last CR LF.
      {"row whose write returned", row.substr(0, row.size() - 2), journalFor(start, "d"), false},
      {"entry of an earlier version", row.substr(0, 40),
       "veltrana append journal 1\n" + std::to_string(start) + "\n" + std::to_string(row.size()) + "\n" + row, false},
  };
  for (const auto& c : cases) {
    Put(library_, kOld + c.tail);
    Put(journal, c.journal);
    ASSERT_NE(env_.OpenForAppend(Utf8(library_)), nullptr) << c.label;
    EXPECT_EQ(Slurp(library_), c.cut ? std::string(kOld) : kOld + c.tail) << c.label;
    // Even an entry cut short or of an earlier version is ours: it proves no cut, but it goes.
    EXPECT_FALSE(fs::exists(journal)) << c.label;
  }

  // While a row goes in the journal names it; once its write returned the entry says so, and a clean
  // close removes the journal.
  Put(library_, kOld);
  auto appender = env_.OpenForAppend(Utf8(library_));
  ASSERT_TRUE(appender->AppendWhole(row));
  EXPECT_EQ(SlurpShared(journal), journalFor(start, "d"));
  appender.reset();
  EXPECT_FALSE(fs::exists(journal));
}

// Whatever a user keeps at the journal's name is not a journal of ours: it is neither read as one,
// written, removed nor followed, and the rows still go in, without a journal. The same holds where
// no file can be made beside the library at all.
TEST_F(EnvWindows, AppendLeavesAnythingAtTheJournalsNameAlone) {
  const std::string row = "Plain Carbon Steel                      |VonMises    |7800        |\r\n";
  const fs::path journal = folder_ / L".materials.txt.veltrana-append";
  const fs::path target = folder_ / L"precious.txt";
  const struct {
    const char* label;
    std::function<bool()> make;  // false: cannot be made on this system
    std::function<bool()> intact;
  } cases[] = {
      {"a user's file",
       [&] {
         Put(journal, "my notes");
         return true;
       },
       [&] { return Slurp(journal) == "my notes"; }},
      {"a folder", [&] { return CreateDirectoryW(journal.c_str(), nullptr) != 0; },
       [&] { return fs::is_directory(journal); }},
      {"a link to a user's file",
       [&] {
         Put(target, "veltrana append journal 2\np\n0\n1\nx");
         // Wine answers success without making a link.
         return CreateSymbolicLinkW(journal.c_str(), target.c_str(), 0) != 0 &&
                GetFileAttributesW(journal.c_str()) != INVALID_FILE_ATTRIBUTES;
       },
       [&] { return fs::is_symlink(journal) && Slurp(target) == "veltrana append journal 2\np\n0\n1\nx"; }},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(journal, ec);
    Put(library_, kOld);
    if (!c.make()) {
      std::cout << "skipped (cannot be made here): " << c.label << "\n";
      continue;
    }
    {
      auto appender = env_.OpenForAppend(Utf8(library_));
      ASSERT_NE(appender, nullptr) << c.label;
      EXPECT_TRUE(appender->AppendWhole(row)) << c.label;
      EXPECT_TRUE(appender->AppendWhole(row)) << c.label;
    }
    EXPECT_EQ(Slurp(library_), kOld + row + row) << c.label;
    EXPECT_TRUE(c.intact()) << c.label;
  }
}

// The library starts hidden and system, as a commit killed right after its rename leaves it: the new
// library never carries those two bits on (Explorer would hide it), the archive bit it keeps.
TEST_F(EnvWindows, ReplaceSwapsTheContentAndLeavesNothingBeside) {
  SetFileAttributesW(library_.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  auto replacement = env_.BeginReplace(Utf8(library_));
  ASSERT_NE(replacement, nullptr);
  EXPECT_FALSE(replacement->InPlace());
  ASSERT_TRUE(replacement->Append(kNew));
  // Until the commit, readers see the old library.
  EXPECT_EQ(Slurp(library_), kOld);
  ASSERT_TRUE(replacement->Commit());
  replacement.reset();
  EXPECT_EQ(Slurp(library_), kNew);
  EXPECT_EQ(Names(folder_), std::vector<std::wstring>{L"materials.txt"});
  const DWORD attributes = GetFileAttributesW(library_.c_str());
  EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN)) << attributes;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE) << attributes;
}

TEST_F(EnvWindows, ReplaceAbandonedOrOfAReadOnlyLibraryLeavesItAsItWas) {
  {
    auto replacement = env_.BeginReplace(Utf8(library_));
    ASSERT_NE(replacement, nullptr);
    ASSERT_TRUE(replacement->Append(kNew));
  }
  EXPECT_EQ(Slurp(library_), kOld);
  EXPECT_EQ(Names(folder_), std::vector<std::wstring>{L"materials.txt"});

  SetFileAttributesW(library_.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(env_.BeginReplace(Utf8(library_)), nullptr);
  EXPECT_EQ(Slurp(library_), kOld);
  EXPECT_EQ(env_.BeginReplace(Utf8(folder_ / "missing.txt")), nullptr);
}

// Another program holds the library as the C runtime's fopen does: reading, or reading and writing,
// shared, deletion not. Found before anything is changed: MayReplace tells it from a library that may
// not be written, and the replacement is refused rather than written in place under that program.
TEST_F(EnvWindows, ALibraryHeldOpenWithoutSharingDeletionIsRefusedBeforeAnyChange) {
  EXPECT_TRUE(env_.MayReplace(Utf8(library_)).ok());
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
    HANDLE other = OpenLikeAnotherProgram(library_, access);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(env_.MayReplace(Utf8(library_)).code(), Status::Code::Busy) << access;
    EXPECT_EQ(env_.BeginReplace(Utf8(library_)), nullptr) << access;
    CloseHandle(other);
  }
  EXPECT_EQ(Slurp(library_), kOld);
  EXPECT_EQ(Names(folder_), std::vector<std::wstring>{L"materials.txt"});
  // Others that share deletion (an indexer, a virus scan) bar nothing.
  HANDLE sharing =
      OpenLikeAnotherProgram(library_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_TRUE(env_.MayReplace(Utf8(library_)).ok());
  CloseHandle(sharing);
  EXPECT_EQ(env_.MayReplace(Utf8(folder_ / "missing.txt")).code(), Status::Code::NotFound);
  SetFileAttributesW(library_.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(env_.MayReplace(Utf8(library_)).code(), Status::Code::AccessDenied);
}

// A program that opens the library without sharing deletion after the check, before the rename: the
// commit fails and the library stays whole.
TEST_F(EnvWindows, ReplaceOverALibraryHeldOpenFailsWithTheLibraryUntouched) {
  {
    auto replacement = env_.BeginReplace(Utf8(library_));
    ASSERT_NE(replacement, nullptr);
    ASSERT_TRUE(replacement->Append(kNew));
    HANDLE other = OpenLikeAnotherProgram(library_, GENERIC_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_FALSE(replacement->Commit());
    CloseHandle(other);
  }
  EXPECT_EQ(Slurp(library_), kOld);
  EXPECT_EQ(Names(folder_), std::vector<std::wstring>{L"materials.txt"});

  // Closed within the retries: the commit goes through.
  auto replacement = env_.BeginReplace(Utf8(library_));
  ASSERT_NE(replacement, nullptr);
  ASSERT_TRUE(replacement->Append(kNew));
  HANDLE other = OpenLikeAnotherProgram(library_, GENERIC_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::thread closer([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(other);
  });
  EXPECT_TRUE(replacement->Commit());
  closer.join();
  EXPECT_EQ(Slurp(library_), kNew);
}

// A library with a second name is rewritten in place, as on POSIX hosts: a rename would leave the
// other name on the old content, and two conversions through the two names would then write two
// libraries.
TEST_F(EnvWindows, AHardLinkedLibraryIsRewrittenInPlaceSoEveryNameSeesIt) {
  fs::create_directories(folder_ / "other");
  const fs::path link = folder_ / "other" / "hard.txt";
  if (!CreateHardLinkW(link.c_str(), library_.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  auto replacement = env_.BeginReplace(Utf8(link));
  ASSERT_NE(replacement, nullptr);
  EXPECT_TRUE(replacement->InPlace());
  ASSERT_TRUE(replacement->Append(kNew));
  ASSERT_TRUE(replacement->Commit());
  replacement.reset();
  EXPECT_EQ(Slurp(library_), kNew);
  EXPECT_EQ(Slurp(link), kNew);
  EXPECT_EQ(Names(folder_), (std::vector<std::wstring>{L"materials.txt", L"other"}));
  EXPECT_EQ(Names(folder_ / "other"), std::vector<std::wstring>{L"hard.txt"});
}

TEST_F(EnvWindows, LeftoversAreRemovedOnlyWhenTheyCarryTheMark) {
  const std::wstring ours = L".materials.txt.veltrana-new-0123456789abcdef";
  const std::wstring unmarked = L".materials.txt.veltrana-new-fedcba9876543210";
  const std::vector<std::wstring> others = {L".materials.txt.backup", L".materials.txt.Ab12Cd", L"materials.txt.bak",
                                            L".materials.txt.veltrana-new-0123456789abcdeg",
                                            L".materials.txt.veltrana-new-0123"};
  Put(folder_ / ours, "x");
  ASSERT_TRUE(SetFileAttributesW((folder_ / ours).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  Put(folder_ / unmarked, "x");
  for (const auto& name : others) {
    Put(folder_ / name, "x");
    SetFileAttributesW((folder_ / name).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  env_.RemoveReplaceLeftovers(Utf8(library_));
  EXPECT_FALSE(fs::exists(folder_ / ours));
  EXPECT_TRUE(fs::exists(folder_ / unmarked));
  for (const auto& name : others) EXPECT_TRUE(fs::exists(folder_ / name)) << fs::path(name).string();
  EXPECT_EQ(Slurp(library_), kOld);
}

TEST_F(EnvWindows, LockKeepsTwoConversionsOfOneLibraryApart) {
  auto first = env_.LockLibrary(Utf8(library_), [] { ADD_FAILURE() << "nobody held it"; });
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->Waited());

  // Another spelling of the same library: forward slashes.
  std::string other = Utf8(library_);
  for (char& c : other) {
    if (c == '\\') c = '/';
  }
  std::atomic<int> waits{0};
  std::atomic<bool> got{false};
  bool waited = false;
  std::thread second([&] {
    auto lock = env_.LockLibrary(other, [&] { ++waits; });
    got = lock != nullptr;
    waited = lock && lock->Waited();
  });
  for (int i = 0; i < 200 && waits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(got);
  first.reset();
  second.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(waited);

  // Another library is not held up.
  first = env_.LockLibrary(Utf8(library_), [] {});
  fs::create_directories(folder_ / "sub");
  Put(folder_ / "sub" / "materials.txt", kOld);
  auto unrelated = env_.LockLibrary(Utf8(folder_ / "sub" / "materials.txt"), [] { ADD_FAILURE() << "waited"; });
  EXPECT_NE(unrelated, nullptr);
}

// Whether anyone holds the conversions' lock of the file at p: its byte, taken and given back at
// once through a handle of our own, as a run in another logon session or on another machine would.
bool LockByteHeld(const fs::path& p) {
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at = {};
  at.OffsetHigh = 1u << 30;  // byte 2^62
  const bool free = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  if (free) UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  return !free;
}

// True when both names open one file.
bool SameFile(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const fs::path* names[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = CreateFileW(names[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info[i]);
    CloseHandle(h);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Takes the lock on another thread (a mutex is the thread's: the one that holds it takes it again
// at once) and says whether it had to wait for it.
class OtherRun {
 public:
  OtherRun(Env& env, std::string path) {
    thread_ = std::thread([this, &env, path] {
      auto lock = env.LockLibrary(path, [this] { waiting_ = true; });
      got_ = lock != nullptr;
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  ~OtherRun() { End(); }
  // Gives the lock back (once it has it) and ends.
  void End() {
    if (!thread_.joinable()) return;
    release_ = true;
    thread_.join();
  }
  // True once it waits for the lock (given a moment to get there); false once it holds it.
  bool Waits() {
    for (int i = 0; i < 200 && !waiting_ && !got_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return waiting_ && !got_;
  }
  bool Got() {
    for (int i = 0; i < 400 && !got_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return got_;
  }

 private:
  std::atomic<bool> waiting_{false};
  std::atomic<bool> got_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// One lock per library file, however it is reached: every spelling below waits for a run that
// holds the library, and is let in once that run ends. A link the host cannot make is left out.
TEST_F(EnvWindows, EverySpellingAndLinkOfALibraryMeetsInOneLock) {
  fs::create_directories(folder_ / "sub");
  fs::create_directories(folder_ / "other");
  std::vector<std::pair<std::string, std::string>> spellings;
  std::string forward = Utf8(library_);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  spellings.emplace_back("forward slashes", forward);
  std::string upper = Utf8(library_);
  const std::size_t name = upper.rfind("materials.txt");
  upper.replace(name, 13, "MATERIALS.TXT");
  spellings.emplace_back("upper case", upper);
  spellings.emplace_back("through ..", Utf8(folder_ / "sub" / ".." / "materials.txt"));
  if (CreateHardLinkW((folder_ / "other" / "hard.txt").c_str(), library_.c_str(), nullptr)) {
    spellings.emplace_back("hard link in another folder", Utf8(folder_ / "other" / "hard.txt"));
  }
  // Only where the host follows the link to the library (Windows does; Wine's own links may not be).
  if (CreateSymbolicLinkW((folder_ / "other" / "soft.txt").c_str(), library_.c_str(), 0x2 /* unprivileged */) &&
      SameFile(folder_ / "other" / "soft.txt", library_)) {
    spellings.emplace_back("symbolic link in another folder", Utf8(folder_ / "other" / "soft.txt"));
  }
  for (const auto& [label, path] : spellings) {
    auto held = env_.LockLibrary(Utf8(library_), nullptr);
    ASSERT_NE(held, nullptr);
    {
      OtherRun other(env_, path);
      EXPECT_TRUE(other.Waits()) << label;
      held.reset();
      EXPECT_TRUE(other.Got()) << label;
    }
  }
  // Another file in the same folder is another library.
  auto held = env_.LockLibrary(Utf8(library_), nullptr);
  Put(folder_ / "second.txt", kOld);
  OtherRun unrelated(env_, Utf8(folder_ / "second.txt"));
  EXPECT_TRUE(unrelated.Got());
}

// The lock is a byte-range lock on the library's byte 2^62: whoever takes that byte (a run in another
// session, elevated, or on another machine that opens the file through a share) keeps a conversion
// waiting, and the conversion's lock keeps it from them.
TEST_F(EnvWindows, TheLockIsTheLibrarysOwnByteSoEverySessionMeetsIt) {
  HANDLE other = CreateFileW(library_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED at = {};
  at.OffsetHigh = 1u << 30;
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  {
    OtherRun run(env_, Utf8(library_));
    EXPECT_TRUE(run.Waits());
    UnlockFileEx(other, 0, 1, 0, &at);
    EXPECT_TRUE(run.Got());
    EXPECT_TRUE(LockByteHeld(library_));
  }
  CloseHandle(other);
  EXPECT_FALSE(LockByteHeld(library_));
  // The library's content is untouched: the byte lies far past its end.
  EXPECT_EQ(Slurp(library_), kOld);
}

// The holder's commit puts a new file in place of the library. The lock goes over to it with the
// rename, whether the rename succeeds or fails (another program holding the library open), so the
// library is never without it; a run that waited meanwhile ends up holding the lock of the library as
// it now is, so that a third run waits for it.
TEST_F(EnvWindows, LockFollowsTheLibraryThatTheHoldersCommitPutInPlace) {
  auto held = env_.LockLibrary(Utf8(library_), nullptr);
  ASSERT_NE(held, nullptr);
  {
    auto replacement = env_.BeginReplace(Utf8(library_));
    ASSERT_NE(replacement, nullptr);
    ASSERT_TRUE(replacement->Append(kNew));
    HANDLE reader = OpenLikeAnotherProgram(library_, GENERIC_READ);
    EXPECT_FALSE(replacement->Commit());
    CloseHandle(reader);
  }
  EXPECT_TRUE(LockByteHeld(library_));
  EXPECT_EQ(Slurp(library_), kOld);
  OtherRun waiter(env_, Utf8(library_));
  ASSERT_TRUE(waiter.Waits());
  auto replacement = env_.BeginReplace(Utf8(library_));
  ASSERT_NE(replacement, nullptr);
  ASSERT_TRUE(replacement->Append(kNew));
  ASSERT_TRUE(replacement->Commit());
  replacement.reset();
  EXPECT_EQ(Slurp(library_), kNew);
  EXPECT_TRUE(LockByteHeld(library_));
  held.reset();
  ASSERT_TRUE(waiter.Got());
  OtherRun third(env_, Utf8(library_));
  EXPECT_TRUE(third.Waits());
  waiter.End();
  EXPECT_TRUE(third.Got());
}

// No library, no lock, as on POSIX hosts: the conversion then stops before it changes anything.
TEST_F(EnvWindows, ALibraryNotMadeYetHasNoLock) {
  EXPECT_EQ(env_.LockLibrary(Utf8(folder_ / "fresh.txt"), [] { ADD_FAILURE() << "waited"; }), nullptr);
  EXPECT_FALSE(fs::exists(folder_ / "fresh.txt"));
}

// A library path of about 250 characters: the new file beside it passes MAX_PATH, so every call
// on it needs the long form.
TEST_F(EnvWindows, LibraryWithAPathOfAbout250Characters) {
  fs::path deep = folder_;
  while (deep.wstring().size() < 230) deep /= L"Werkstoffe-\u00FC\u03A9";
  fs::create_directories(deep);
  std::wstring name = L"materials.txt";
  const fs::path library = deep / name;
  const std::size_t length = library.wstring().size();
  ASSERT_GE(length, 240u);
  ASSERT_LE(length, 259u);
  Put(library, kOld);
  const std::string path = Utf8(library);

  EXPECT_TRUE(env_.EntryExists(path));
  {
    auto lock = env_.LockLibrary(path, [] { ADD_FAILURE() << "nobody held it"; });
    ASSERT_NE(lock, nullptr);
    auto appender = env_.OpenForAppend(path);
    ASSERT_NE(appender, nullptr);
    ASSERT_TRUE(appender->AppendWhole("appended\r\n"));
  }
  EXPECT_EQ(Slurp(library), std::string(kOld) + "appended\r\n");
  auto replacement = env_.BeginReplace(path);
  ASSERT_NE(replacement, nullptr);
  EXPECT_FALSE(replacement->InPlace());
  ASSERT_TRUE(replacement->Append(kNew));
  ASSERT_TRUE(replacement->Commit());
  replacement.reset();
  EXPECT_EQ(Slurp(library), kNew);
  EXPECT_EQ(Names(deep), std::vector<std::wstring>{name});
  env_.RemoveReplaceLeftovers(path);
  auto sequential = env_.OpenSequential(path);
  ASSERT_NE(sequential, nullptr);
  EXPECT_EQ(sequential->Size(), std::string(kNew).size());
}

// The report: written beside its path under the mark, renamed over it when complete. A report
// another program holds open without sharing deletion is found before anything is converted; a
// run killed while it wrote leaves a marked file that the next run for that path removes, while one
// another run is still writing (held open), an unmarked one and other names stay.
TEST_F(EnvWindows, ReportIsStagedMarkedAndItsLeftoversCleaned) {
  const fs::path report = folder_ / L"Pr\u00FCfbericht.csv";
  Put(report, "old report");
  SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  const std::wstring killed = L".Pr\u00FCfbericht.csv.veltrana-new-0123456789abcdef";
  const std::wstring writing = L".Pr\u00FCfbericht.csv.veltrana-new-00000000000000ff";
  const std::wstring unmarked = L".Pr\u00FCfbericht.csv.veltrana-new-fedcba9876543210";
  for (const auto& name : {killed, writing, unmarked}) Put(folder_ / name, "x");
  for (const auto& name : {killed, writing}) {
    SetFileAttributesW((folder_ / name).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  HANDLE stillWriting = CreateFileW((folder_ / writing).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(stillWriting, INVALID_HANDLE_VALUE);

  HANDLE holder = OpenLikeAnotherProgram(report, GENERIC_READ);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(env_.BeginNewFile(Utf8(report)), nullptr);
  CloseHandle(holder);

  auto staged = env_.BeginNewFile(Utf8(report));
  ASSERT_NE(staged, nullptr);
  EXPECT_FALSE(fs::exists(folder_ / killed));
  EXPECT_TRUE(fs::exists(folder_ / writing));
  EXPECT_TRUE(fs::exists(folder_ / unmarked));
  ASSERT_TRUE(staged->Append("new report"));
  EXPECT_EQ(Slurp(report), "old report");
  ASSERT_TRUE(staged->Publish());
  staged.reset();
  CloseHandle(stillWriting);
  EXPECT_EQ(Slurp(report), "new report");
  const DWORD attributes = GetFileAttributesW(report.c_str());
  EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) << attributes;
  EXPECT_EQ(Names(folder_), (std::vector<std::wstring>{writing, unmarked, L"Pr\u00FCfbericht.csv", L"materials.txt"}));
}

// The undo keeps the old library through a second name. Given a symbolic link, CreateHardLinkW links
// the link itself, which keeps no content: the file the link leads to gets the name.
TEST_F(EnvWindows, LinkFileNamesTheFileASymbolicLinkLeadsTo) {
  fs::create_directories(folder_ / "other");
  const fs::path soft = folder_ / "other" / "soft.txt";
  if (!CreateSymbolicLinkW(soft.c_str(), library_.c_str(), 0x2 /* unprivileged */) || !SameFile(soft, library_)) {
    GTEST_SKIP() << "no symbolic links to files here";
  }
  const fs::path kept = folder_ / "other" / "kept.txt";
  ASSERT_TRUE(env_.LinkFile(Utf8(soft), Utf8(kept)));
  EXPECT_TRUE(SameFile(kept, library_));
  EXPECT_FALSE(GetFileAttributesW(kept.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(Slurp(kept), kOld);
}

}  // namespace
