// The commit on libraries and folders this user may not write, without /proc, and beside other
// people's files: it never takes a library over, never rewrites a read-only one, still removes
// duplicates where the library itself is writable, and removes no file it did not make.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "platform/ON_String.h"

namespace hardening {
namespace {

constexpr int kNobody = 65534;
constexpr int kRoot = 0;

const std::string kDuplicate =
    "Existing 1                              |VonMises    |1           |1           |0.3         |1           |"
    "1           |1           |\r\n";
const std::string kOneMaterial =
    "<materials>\n<material name=\"Added\">\n<DENS value=\"7.8\"/>\n<EX value=\"2.1e11\"/>\n"
    "<NUXY value=\"0.28\"/>\n</material>\n</materials>\n";
const std::string kNoMaterial = "<materials>\n</materials>\n";

struct Ownership {
  int uid;
  mode_t mode;
};

struct PermissionCase {
  const char* name;
  Ownership folder;
  Ownership library;
  const std::string* source;
  Outcome expected;
  bool duplicateRemoved;
  // The current folder, where the scratch file goes first.
  Ownership work = {kNobody, 0755};
  // The line after a failure text that says why; null for a run that ends in "Done.".
  const char* reason = nullptr;
};

const PermissionCase kCases[] = {
    // The library cannot be opened for writing, so it is not rewritten, however writable its folder;
    // that is known before the first row, so nothing is appended either.
    {"ReadOnlyLibraryOfAnotherUserStaysAsItIs",
     {kNobody, 0755},
     {kRoot, 0444},
     &kNoMaterial,
     Outcome::WriteFailed,
     false,
     {kNobody, 0755},
     "The library is read-only."},
    {"ReadOnlyLibraryOfThisUserStaysAsItIs",
     {kNobody, 0755},
     {kNobody, 0444},
     &kNoMaterial,
     Outcome::WriteFailed,
     false,
     {kNobody, 0755},
     "The library is read-only."},
    // No new file can be made beside it: the library is rewritten in place.
    {"WritableLibraryInAFolderThisUserMayNotWrite", {kRoot, 0755}, {kNobody, 0644}, &kOneMaterial, Outcome::Done, true},
    // A new file could not be given the library's owner: rewritten in place, so the owner stays.
    {"LibraryOfAnotherUserWritableByAllKeepsItsOwner",
     {kNobody, 0755},
     {kRoot, 0666},
     &kOneMaterial,
     Outcome::Done,
     true},
    // A current folder this user may not write (the window started in the installation folder):
    // the scratch file goes beside the library, and nothing stray is left anywhere.
    {"CurrentFolderThisUserMayNotWrite",
     {kNobody, 0755},
     {kNobody, 0644},
     &kOneMaterial,
     Outcome::Done,
     true,
     {kRoot, 0755}},
    // Nowhere for a scratch file: the run fails before it appends a row.
    {"NoFolderThisUserMayWrite",
     {kRoot, 0755},
     {kNobody, 0644},
     &kOneMaterial,
     Outcome::WriteFailed,
     false,
     {kRoot, 0755},
     "Cannot make a scratch file here or beside the library."},
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PermissionTest : public ::testing::TestWithParam<PermissionCase> {
 protected:
  Sandbox box;
};

TEST_P(PermissionTest, CommitNeverTakesOverOrRewritesALibraryItMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const PermissionCase& c = GetParam();
  const std::string before = LibraryText(3) + kDuplicate;
  WriteFile(box.library(), before);
  const fs::path source = box.work() / "source.sldmat";
  WriteFile(source, *c.source);
  for (const auto& entry : fs::recursive_directory_iterator(box.root.path())) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
  ::chown(box.root.path().c_str(), kNobody, kNobody);
  ASSERT_EQ(::chown(box.libraryFolder().c_str(), c.folder.uid, c.folder.uid), 0);
  ASSERT_EQ(::chmod(box.libraryFolder().c_str(), c.folder.mode), 0);
  ASSERT_EQ(::chown(box.library().c_str(), c.library.uid, c.library.uid), 0);
  ASSERT_EQ(::chmod(box.library().c_str(), c.library.mode), 0);
  ASSERT_EQ(::chown(box.work().c_str(), c.work.uid, c.work.uid), 0);
  ASSERT_EQ(::chmod(box.work().c_str(), c.work.mode), 0);
  const std::vector<std::string> workBefore = ListFolder(box.work());

  ToolOptions options = ConvertInto(box, source);
  options.runAs = kNobody;
  const ToolResult result = RunTool(options);
  if (result.ExitCode() == kCannotSwitchUser) GTEST_SKIP() << "cannot run the tool as user nobody here";
  ASSERT_TRUE(result.EndedNormally()) << "wait status " << result.status << "\n" << result.err;
  EXPECT_EQ(OutcomeOf(result.out), c.expected) << result.out;
  if (c.reason) {
    EXPECT_TRUE(result.out.ends_with("\n" + std::string(c.reason) + "\n")) << result.out;
    // Standard error names the path concerned and the system's own words.
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
  }

  const std::string after = ReadFile(box.library());
  struct stat info {};
  ASSERT_EQ(::stat(box.library().c_str(), &info), 0);
  EXPECT_EQ(static_cast<int>(info.st_uid), c.library.uid) << "the library changed hands";
  EXPECT_EQ(static_cast<int>(info.st_gid), c.library.uid) << "the library changed group";
  EXPECT_EQ(info.st_mode & 07777, c.library.mode);
  if (c.duplicateRemoved) {
    EXPECT_EQ(after.find(kDuplicate), std::string::npos) << after;
    EXPECT_NE(after.find("Added"), std::string::npos);
  } else {
    EXPECT_EQ(after, before) << "the library must stay byte for byte";
  }
  EXPECT_EQ(ListFolder(box.work()), workBefore) << "no scratch file left";
  EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

INSTANTIATE_TEST_SUITE_P(Permissions, PermissionTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Leftovers, OtherFilesBesideTheLibraryAreNeverRemoved) {
  Sandbox box;
  WriteFile(box.library(), LibraryText(3) + kDuplicate);
  const std::vector<std::string> others = {".materials.txt.Ab12Cd", ".materials.txt.backup", "materials.txt.bak"};
  for (const std::string& name : others) WriteFile(box.libraryFolder() / name, "someone else's");
  const fs::path source = box.work() / "source.sldmat";
  WriteFile(source, kOneMaterial);
  const ToolResult result = RunTool(ConvertInto(box, source));
  EXPECT_EQ(OutcomeOf(result.out), Outcome::Done) << result.out;
  for (const std::string& name : others) EXPECT_EQ(ReadFile(box.libraryFolder() / name), "someone else's") << name;
}

class Collect : public StatusLog, public ProgressReporter {
 public:
  void SetText(const ON_wString& text) override { log = ON_String(text).str(); }
  void Append(const ON_wString& text) override { log += ON_String(text).str(); }
  void SetPosition(int value) override { position = value; }
  std::string log;
  int position = -1;
};

// Without /proc (a chroot, a build sandbox) the unnamed new file cannot be named: the commit then
// uses a named one from the start, and still replaces the library in one step.
TEST(NoProc, CommitWorksWithoutProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  Sandbox box;
  WriteFile(box.library(), LibraryText(3) + kDuplicate);
  const fs::path source = box.work() / "source.sldmat";
  WriteFile(source, kOneMaterial);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") != 0) ::_exit(77);
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(78);
    if (::chdir(box.work().c_str()) != 0) ::_exit(79);
    ::setenv("XDG_DATA_HOME", box.dataHome().c_str(), 1);
    Collect sink;
    ON_wString path;
    path = source.c_str();
    RunConversion(path, sink, sink);
    ::_exit(sink.position == 100 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot hide /proc in a mount namespace here";
  ASSERT_NE(WEXITSTATUS(status), 78) << "/proc was still visible";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the conversion did not end with Done.";
  const std::string after = ReadFile(box.library());
  EXPECT_EQ(after.find(kDuplicate), std::string::npos);
  EXPECT_NE(after.find("Added"), std::string::npos);
  EXPECT_EQ(ListFolderButUndoState(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

}  // namespace
}  // namespace hardening
