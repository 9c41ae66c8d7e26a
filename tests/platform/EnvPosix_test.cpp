// The POSIX host: the append journal's repair, the replacement's modes and the leftover clean-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Env.h"

namespace {

namespace fs = std::filesystem;

constexpr char kJournal[] = "user.veltrana.append-row";
constexpr char kOldJournal[] = "user.veltrana.append-start";
constexpr char kMark[] = "user.veltrana.replacement";

const std::string kRow =
    "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
    "2.20594e+008|3.99826e+008|0           |\r\n";
const std::string kHead = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";

// A journal entry as the appender stores it: its state (p: the row is being written, d: its write
// returned whole), where the row starts, its length, the row.
std::string JournalEntry(const std::string& start, const std::string& length, const std::string& row,
                         const char* state = "p") {
  return std::string("veltrana append journal 2\n") + state + "\n" + start + "\n" + length + "\n" + row;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Attribute(const fs::path& path, const char* name) {
  char value[4096];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(length));
}

class EnvPosixTest : public ::testing::Test {
 protected:
  EnvPosixTest() {
    char pattern[] = "/tmp/veltrana-env-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    library = folder / "materials.txt";
  }
  ~EnvPosixTest() override { fs::remove_all(folder); }

  // False (and the test skipped) where the file system has no user extended attributes.
  bool SetAttribute(const fs::path& path, const char* name, const std::string& value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
  }
  bool HasAttribute(const fs::path& path, const char* name) { return getxattr(path.c_str(), name, nullptr, 0) >= 0; }

  platform::Env& env = platform::Env::Default();
  fs::path folder;
  fs::path library;
};

// A process killed in the middle of a row's write leaves the journal (offset, length, the row) and
// part of that row. The next appender cuts a tail only when it is a strict prefix of that row at
// that offset; anything else at the end is another program's and stays.
TEST_F(EnvPosixTest, NextAppenderCutsOnlyAPartialRowProvedToBeThisProgramsOwn) {
  const std::string start = std::to_string(kHead.size());
  const std::string journal = JournalEntry(start, std::to_string(kRow.size()), kRow);
  struct Case {
    const char* name;
    std::string before;
    std::string journal;  // empty: none
    std::string after;    // after one more row
  } cases[] = {
      {"partial row of the journal", kHead + kRow.substr(0, 50), journal, kHead + kRow},
      {"row cut between CR and LF", kHead + kRow.substr(0, kRow.size() - 1), journal, kHead + kRow},
      {"journalled row complete", kHead + kRow, journal, kHead + kRow + kRow},
      // The killed run's partial row, then another program's unfinished line: not provably ours.
      {"partial row, then another program's line", kHead + kRow.substr(0, 50) + "hand-written", journal,
       kHead + kRow.substr(0, 50) + "hand-written\r\n" + kRow},
      {"another program's line after the complete row", kHead + kRow + "hand-written", journal,
       kHead + kRow + "hand-written\r\n" + kRow},
      {"tail that differs from the journalled row", kHead + "Plain Carbon Iron", journal,
       kHead + "Plain Carbon Iron\r\n" + kRow},
      {"no journal: nothing is cut", kHead + "open", "", kHead + "open\r\n" + kRow},
      {"journal past the end (file replaced)", kHead, JournalEntry("4000", "134", kRow), kHead + kRow},
      {"unreadable journal", kHead + kRow.substr(0, 50), JournalEntry("20", "x", kRow),
       kHead + kRow.substr(0, 50) + "\r\n" + kRow},
      // The row was written whole and a program later saved the library without its last CR LF.
      {"entry of a row written whole", kHead + kRow.substr(0, kRow.size() - 2),
       JournalEntry(start, std::to_string(kRow.size()), kRow, "d"), kHead + kRow + kRow},
      // An earlier version's entry has no state: it may name a whole row, so it proves nothing.
      {"entry without a state", kHead + kRow.substr(0, 50),
       "veltrana append journal 1\n" + start + "\n" + std::to_string(kRow.size()) + "\n" + kRow,
       kHead + kRow.substr(0, 50) + "\r\n" + kRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(library, c.before);
    if (!c.journal.empty() && !SetAttribute(library, kJournal, c.journal)) {
      GTEST_SKIP() << "the file system of " << folder << " has no user extended attributes";
    }
    {
      auto file = env.OpenForAppend(library);
      ASSERT_TRUE(file);
      std::string row = file->EndsInsideLine() ? "\r\n" + kRow : kRow;
      EXPECT_TRUE(file->AppendWhole(row));
    }
    EXPECT_EQ(Read(library), c.after);
    EXPECT_FALSE(HasAttribute(library, kJournal)) << "a finished appender leaves no journal";
  }
}

// The sequence the journal exists for, with a real appender: a process dies (no destructor runs)
// while a row that crosses a page is in the file only up to the page boundary. The child's write is
// stopped at the boundary by a file size limit and the child puts back the part a kill would have
// left. The next appender cuts exactly that part; if another program appended an unfinished line in
// between, nothing is cut.
TEST_F(EnvPosixTest, RowCutAtAPageByADyingAppenderIsRemovedUnlessAnotherProgramWroteAfterIt) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string filler = std::string(page - 50 - 2, 'x') + "\r\n";
  for (const bool otherProgram : {false, true}) {
    SCOPED_TRACE(otherProgram ? "another program appended after the kill" : "killed appender only");
    Write(library, filler);
    if (!SetAttribute(library, "user.veltrana.probe", "1")) GTEST_SKIP() << "no user extended attributes";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(page), static_cast<rlim_t>(page)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
      auto file = platform::Env::Default().OpenForAppend(library);
      if (!file || file->AppendWhole(kRow)) _exit(1);
      // What the kernel leaves of a write stopped by a fatal signal: the pages before the boundary.
      std::ofstream(library, std::ios::binary | std::ios::app) << kRow.substr(0, page - filler.size());
      file.release();  // dies as a killed process would, with the journal in place
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string partial = filler + kRow.substr(0, page - filler.size());
    ASSERT_EQ(Read(library), partial);
    char value[512];
    const ssize_t length = getxattr(library.c_str(), kJournal, value, sizeof value);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)),
              JournalEntry(std::to_string(filler.size()), std::to_string(kRow.size()), kRow));
    std::string expected = filler + kRow;
    if (otherProgram) {
      std::ofstream(library, std::ios::binary | std::ios::app) << "hand-written";
      expected = partial + "hand-written\r\n" + kRow;
    }
    {
      auto file = env.OpenForAppend(library);
      ASSERT_TRUE(file);
      EXPECT_TRUE(file->AppendWhole(file->EndsInsideLine() ? "\r\n" + kRow : kRow));
    }
    EXPECT_EQ(Read(library), expected);
    EXPECT_FALSE(HasAttribute(library, kJournal));
  }
}

// An earlier version journalled only the size before its rows: such a tail cannot be proved ours.
TEST_F(EnvPosixTest, OldJournalIsDroppedAndItsTailKept) {
  Write(library, kHead + kRow.substr(0, 50));
  if (!SetAttribute(library, kOldJournal, std::to_string(kHead.size()))) GTEST_SKIP() << "no user extended attributes";
  {
    auto file = env.OpenForAppend(library);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->EndsInsideLine());
  }
  EXPECT_EQ(Read(library), kHead + kRow.substr(0, 50));
  EXPECT_FALSE(HasAttribute(library, kOldJournal));
}

// A run killed between rows, just after a row that crossed a page was written whole, must leave no
// journal naming it as being written: a program that later saves the library without its last CR LF
// would otherwise make that whole row look cut, and the next conversion would remove it. The entry
// is not removed after each row (on ext4 a removal waits for the disk): it stays, in the state that
// says the row's write returned, until the appender closes.
TEST_F(EnvPosixTest, RowWrittenWholeIsNeverTakenForACutOne) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string filler = std::string(page - 10 - 2, 'x') + "\r\n";
  Write(library, filler);
  if (!SetAttribute(library, "user.veltrana.probe", "1")) GTEST_SKIP() << "no user extended attributes";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = platform::Env::Default().OpenForAppend(library);
    if (!file || !file->AppendWhole(kRow)) _exit(1);
    file.release();  // killed before the next row: no destructor runs
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char value[512];
  const ssize_t length = getxattr(library.c_str(), kJournal, value, sizeof value);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)),
            "veltrana append journal 2\nd\n" + std::to_string(filler.size()) + "\n134\n" + kRow);
  // Saved by another program without the final CR LF.
  Write(library, filler + kRow.substr(0, kRow.size() - 2));
  {
    auto file = env.OpenForAppend(library);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->AppendWhole(file->EndsInsideLine() ? "\r\n" + kRow : kRow));
  }
  EXPECT_EQ(Read(library), filler + kRow + kRow);
  EXPECT_FALSE(HasAttribute(library, kJournal));
}

// Rows that cross pages one after another: each is journalled before its write and marked whole
// after it, the attribute holds one entry at a time, and the appender that closes removes it. A
// kill during the second crossing row leaves that row's entry, not the first's.
TEST_F(EnvPosixTest, EachCrossingRowIsJournalledInTurnAndTheAttributeGoesAtTheEnd) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string filler = std::string(page - 10 - 2, 'x') + "\r\n";
  // After the first row the file ends kRow.size() - 10 bytes into the second page: this many rows
  // more, and the last of them crosses into the third.
  const std::size_t rowsToSecond = (page - (kRow.size() - 10) + kRow.size() - 1) / kRow.size();
  Write(library, filler);
  if (!SetAttribute(library, "user.veltrana.probe", "1")) GTEST_SKIP() << "no user extended attributes";
  {
    auto file = env.OpenForAppend(library);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->AppendWhole(kRow));  // crosses the first page boundary
    EXPECT_EQ(Attribute(library, kJournal),
              "veltrana append journal 2\nd\n" + std::to_string(filler.size()) + "\n134\n" + kRow);
    for (std::size_t i = 0; i < rowsToSecond; ++i) ASSERT_TRUE(file->AppendWhole(kRow));
    const std::size_t size = filler.size() + (rowsToSecond + 1) * kRow.size();
    ASSERT_NE((size - kRow.size()) / page, (size - 1) / page) << "the last row crosses a page boundary";
    EXPECT_EQ(Attribute(library, kJournal), "veltrana append journal 2\nd\n" +
                                                std::to_string(size - kRow.size()) + "\n134\n" + kRow);
  }
  EXPECT_FALSE(HasAttribute(library, kJournal));
}

// The mark a replacement sets: the identity of the very file it is set on.
std::string OwnMark(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Only files with this program's name pattern whose mark names the file itself are removed; every
// other file beside the library stays, whatever it is called, and so does a copy that kept the
// attribute (cp -a of a leftover or of a library that still had the mark).
TEST_F(EnvPosixTest, LeftoverCleanUpRemovesOnlyFilesThatProveTheyAreItsOwn) {
  Write(library, kHead);
  if (!SetAttribute(library, "user.veltrana.probe", "1")) GTEST_SKIP() << "no user extended attributes";
  const fs::path original = folder / ".materials.txt.veltrana-Ab12Cd";
  Write(original, "leftover");
  const std::string originalMark = OwnMark(original);
  struct Case {
    const char* name;
    std::string mark;  // empty: none
    bool removed;
  } cases[] = {
      {".materials.txt.veltrana-Cd34Ef", "", false},
      {".materials.txt.veltrana-Ef56Gh", "1", false},           // an earlier version's mark proves nothing
      {".materials.txt.veltrana-Gh78Ij", originalMark, false},  // a copy that kept another file's mark
      {".materials.txt.backup", "self", false},
      {".materials.txt.Ab12Cd", "self", false},
      {"materials.txt.bak", "self", false},
      {".materials.txt.veltrana-Ab12C", "self", false},
      {".materials.txt.veltrana-Ab12Cd-x", "self", false},
      {".other.txt.veltrana-Ab12Cd", "self", false},
      {".materials.txt.veltrana-Kl90Mn", "self", true},
  };
  ASSERT_TRUE(SetAttribute(original, kMark, originalMark));
  for (const Case& c : cases) {
    Write(folder / c.name, "file");
    const std::string mark = c.mark == "self" ? OwnMark(folder / c.name) : c.mark;
    if (!mark.empty()) {
      ASSERT_TRUE(SetAttribute(folder / c.name, kMark, mark));
    }
  }
  fs::create_directory(folder / ".materials.txt.veltrana-Folder");
  fs::create_symlink(original, folder / ".materials.txt.veltrana-Linked");

  env.RemoveReplaceLeftovers(library);

  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(folder / ".materials.txt.veltrana-Folder"));
  EXPECT_TRUE(fs::is_symlink(folder / ".materials.txt.veltrana-Linked"));
  EXPECT_FALSE(fs::exists(original));
  EXPECT_EQ(Read(library), kHead);
}

// A commit marks its new file and clears the mark right after the rename; a run that died in
// between leaves the mark on the library, which the next clean-up clears and never removes.
TEST_F(EnvPosixTest, LibraryNeverKeepsTheReplacementMark) {
  Write(library, "old\r\n");
  if (!SetAttribute(library, "user.veltrana.probe", "1")) GTEST_SKIP() << "no user extended attributes";
  {
    auto replacement = env.BeginReplace(library);
    ASSERT_TRUE(replacement);
    ASSERT_TRUE(replacement->Append("new\r\n"));
    ASSERT_TRUE(replacement->Commit());
  }
  EXPECT_FALSE(HasAttribute(library, kMark));
  ASSERT_TRUE(SetAttribute(library, kMark, OwnMark(library)));
  env.RemoveReplaceLeftovers(library);
  EXPECT_EQ(Read(library), "new\r\n");
  EXPECT_FALSE(HasAttribute(library, kMark));
}

// What an ACL entry for the user nobody adds: the access ACL in its extended-attribute form
// (version 2; entries of tag, permissions, id), as setfacl -m u:65534:rw writes it.
std::string AccessAcl() {
  std::string value;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  const std::uint32_t kUndefined = 0xFFFFFFFFu;
  const std::uint32_t entries[][3] = {
      {0x01, 6, kUndefined}, {0x02, 6, 65534}, {0x04, 4, kUndefined}, {0x10, 6, kUndefined}, {0x20, 4, kUndefined}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return value;
}

// The new library keeps what the old one carried: its ACL (so another account it is shared with can
// still write it) and the user's own attributes; this program's own never travel with it.
TEST_F(EnvPosixTest, ReplacementKeepsTheAccessListAndTheUsersAttributes) {
  Write(library, "old\r\n");
  chmod(library.c_str(), 0640);
  if (!SetAttribute(library, "user.xdg.origin.url", "https://example.com/m")) GTEST_SKIP() << "no user attributes";
  if (!SetAttribute(library, "system.posix_acl_access", AccessAcl())) GTEST_SKIP() << "no POSIX ACLs";
  ASSERT_TRUE(SetAttribute(library, kJournal, JournalEntry("0", "1", "x")));
  struct stat before {};
  ASSERT_EQ(stat(library.c_str(), &before), 0);
  {
    auto replacement = env.BeginReplace(library);
    ASSERT_TRUE(replacement);
    ASSERT_FALSE(replacement->InPlace());
    ASSERT_TRUE(replacement->Append("new\r\n"));
    // Set during the run: still carried over.
    ASSERT_TRUE(SetAttribute(library, "user.comment", "kept"));
    ASSERT_TRUE(replacement->Commit());
  }
  struct stat after {};
  ASSERT_EQ(stat(library.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename";
  EXPECT_EQ(Read(library), "new\r\n");
  EXPECT_EQ(Attribute(library, "system.posix_acl_access"), AccessAcl());
  EXPECT_EQ(Attribute(library, "user.xdg.origin.url"), "https://example.com/m");
  EXPECT_EQ(Attribute(library, "user.comment"), "kept");
  EXPECT_FALSE(HasAttribute(library, kJournal));
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// A library with more than one name is rewritten in place: a rename would leave the other names
// with the old content.
TEST_F(EnvPosixTest, HardLinkedLibraryIsRewrittenInPlaceSoEveryNameSeesTheResult) {
  Write(library, "old\r\n");
  fs::create_directory(folder / "other");
  fs::create_hard_link(library, folder / "other" / "materials.txt");
  {
    auto replacement = env.BeginReplace(folder / "other" / "materials.txt");
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(replacement->InPlace());
    ASSERT_TRUE(replacement->Append("new\r\n"));
    ASSERT_TRUE(replacement->Commit());
  }
  EXPECT_EQ(Read(library), "new\r\n");
  EXPECT_EQ(Read(folder / "other" / "materials.txt"), "new\r\n");
  EXPECT_EQ(fs::hard_link_count(library), 2u);
}

TEST_F(EnvPosixTest, ReplacementPutsNewContentInPlaceOnlyOnCommit) {
  Write(library, "old\r\n");
  chmod(library.c_str(), 0640);
  {
    auto replacement = env.BeginReplace(library);
    ASSERT_TRUE(replacement);
    EXPECT_FALSE(replacement->InPlace());
    EXPECT_TRUE(replacement->Append("new\r\n"));
    EXPECT_EQ(Read(library), "old\r\n");
  }
  EXPECT_EQ(Read(library), "old\r\n") << "abandoned without Commit";
  {
    auto replacement = env.BeginReplace(library);
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(replacement->Append("new\r\n"));
    EXPECT_TRUE(replacement->Commit());
  }
  EXPECT_EQ(Read(library), "new\r\n");
  struct stat info {};
  ASSERT_EQ(stat(library.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path(), library);
}

TEST_F(EnvPosixTest, ReplacementRefusesADanglingLinkAndAFolder) {
  fs::create_symlink(folder / "nowhere", library);
  EXPECT_FALSE(env.BeginReplace(library));
  fs::create_directory(folder / "sub");
  EXPECT_FALSE(env.BeginReplace(folder / "sub"));
}

TEST_F(EnvPosixTest, NewFileNeverTouchesAnExistingEntry) {
  std::unique_ptr<platform::WritableFile> file;
  Write(folder / "taken", "mine");
  EXPECT_EQ(env.CreateNewFile(folder / "taken", file), platform::Env::CreateResult::Exists);
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  EXPECT_EQ(env.CreateNewFile(folder / "dangling", file), platform::Env::CreateResult::Exists);
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(env.CreateNewFile(folder / "missing" / "x", file), platform::Env::CreateResult::Failed);
  ASSERT_EQ(env.CreateNewFile(folder / "fresh", file), platform::Env::CreateResult::Created);
  EXPECT_TRUE(file->Append("abc"));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Read(folder / "taken"), "mine");
  EXPECT_EQ(Read(folder / "fresh"), "abc");
}

TEST_F(EnvPosixTest, SequentialFileRefusesAFolderAndMovesBack) {
  EXPECT_FALSE(env.OpenSequential(folder));
  EXPECT_FALSE(env.OpenSequential(folder / "missing"));
  Write(library, "abcdef");
  auto file = env.OpenSequential(library);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 6u);
  char buffer[8];
  EXPECT_EQ(file->Read(buffer, 4), 4);
  EXPECT_TRUE(file->SeekTo(1));
  EXPECT_EQ(file->Read(buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "bcdef");
  EXPECT_EQ(file->Read(buffer, 8), 0);
  // Positional reads: inside, across and past the end.
  EXPECT_EQ(file->ReadAt(2, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_EQ(file->ReadAt(4, buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(file->ReadAt(6, buffer, 8), 0);
  EXPECT_EQ(file->ReadAt(100, buffer, 8), 0);
}

// Bytes that differ at every place (no window could pass for another), a few MiB of them: the host
// maps a window of a few MiB at a time.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST_F(EnvPosixTest, ViewShowsTheFilesBytesAtEveryOffsetUpToItsEnd) {
  const std::string bytes = Numbered((9u << 20) + 123);
  Write(library, bytes);
  auto file = env.OpenSequential(library);
  ASSERT_TRUE(file);
  // Forward, across every window's end, then back to the start, then wants larger than a window.
  struct Ask {
    std::uint64_t offset;
    std::size_t want;
  };
  std::vector<Ask> asks;
  for (std::uint64_t at = 0; at < bytes.size(); at += (1u << 20) - 4097) asks.push_back({at, 8192});
  asks.push_back({1, 1});
  asks.push_back({(1u << 20) + 5, 5u << 20});
  asks.push_back({bytes.size() - 10, 100});
  for (const Ask& ask : asks) {
    const unsigned char* data = nullptr;
    const std::ptrdiff_t got = file->View(ask.offset, ask.want, data);
    const std::size_t left = bytes.size() - static_cast<std::size_t>(ask.offset);
    ASSERT_GE(got, static_cast<std::ptrdiff_t>(std::min(ask.want, left))) << ask.offset;
    ASSERT_LE(got, static_cast<std::ptrdiff_t>(left)) << ask.offset;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(got)),
              std::string_view(bytes).substr(static_cast<std::size_t>(ask.offset), static_cast<std::size_t>(got)))
        << ask.offset;
  }
  const unsigned char* data = nullptr;
  EXPECT_EQ(file->View(bytes.size(), 1, data), 0) << "nothing past the end";
  // Viewing does not move the read position.
  char first[4];
  EXPECT_EQ(file->Read(first, 4), 4);
  EXPECT_EQ(std::string(first, 4), bytes.substr(0, 4));

  // What is no regular file is read, never viewed.
  auto device = env.OpenSequential("/dev/null");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->View(0, 1, data), -1);
}

// Another program truncates the file while a window of it is mapped: touching the lost bytes must
// not end the process with a bus error. They read as zeros, and the next view is an error.
TEST_F(EnvPosixTest, FileThatShrinksUnderItsViewIsAnErrorNotACrash) {
  const std::string bytes = Numbered(3u << 20);
  Write(library, bytes);
  auto file = env.OpenSequential(library);
  ASSERT_TRUE(file);
  const unsigned char* data = nullptr;
  const std::ptrdiff_t got = file->View(0, 1u << 20, data);
  ASSERT_GE(got, 1 << 20);
  fs::resize_file(library, 4096);
  volatile unsigned sum = 0;
  for (std::ptrdiff_t i = 0; i < got; i += 4096) sum = sum + data[i];
  EXPECT_EQ(data[got - 1], 0) << "past the new end: zeros";
  EXPECT_EQ(data[100], static_cast<unsigned char>(bytes[100])) << "before it: the file's bytes";
  EXPECT_EQ(file->View(static_cast<std::uint64_t>(got), 1, data), -1);
  EXPECT_EQ(file->View(0, 1, data), -1) << "an error from then on";

  // A file shrunk before its next window is an error at once.
  Write(library, bytes);
  file = env.OpenSequential(library);
  ASSERT_TRUE(file);
  ASSERT_GE(file->View(0, 1, data), 1);
  fs::resize_file(library, 1u << 20);
  EXPECT_EQ(file->View(bytes.size() - 1, 1, data), -1);
}

}  // namespace
