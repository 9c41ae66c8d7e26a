// What the Windows host's files share: the handle they hold, the calls several of them make, the
// mark of the new files put beside a library, the rename and the lock a commit carries over, and the
// host's Env, whose operations are defined each in the file of its concern (EnvFilesWindows.cpp,
// EnvScratchWindows.cpp, ...). Internal to this host.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Env.h"
#include "RenameRetry.h"

namespace platform::windows {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The mark of a replacement's new file while it is being written: a name of this program's own
// (".materials.txt.veltrana-new-" and 16 hex digits) and the hidden and system attributes, which
// no library or backup of one carries. The clean-up removes a file only when all of it matches; the
// attributes give way to the kept ones only once the file is in place.
constexpr DWORD kNewFileMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// What a new file takes over from the one it replaces: never the two bits of the mark, which a run
// killed right after its rename leaves on the file it put in place.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr wchar_t kNewFileInfix[] = L".veltrana-new-";
constexpr std::size_t kNewFileDigits = 16;

// A rename over a file that another program holds open without sharing deletion fails. The
// Veltrana product may have the library open for a moment: try for about a second, then give up
// with the library untouched.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Hands the handle over without closing it.
  HANDLE Release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool Close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// In EnvWindows.cpp.

// Writes all of data at the handle's position (or at the end of the file with atEnd).
bool WriteAll(HANDLE h, std::string_view data, bool atEnd);
bool FileSize(HANDLE h, std::uint64_t& size);
bool Truncate(HANDLE h, std::uint64_t size);

// The full path a handle's file goes by, links followed (in the \\?\ form, so any length opens);
// empty when the host cannot say. Some network file systems refuse the normalized name; the name
// as opened is then as good for our use.
std::wstring FinalPath(HANDLE h);

std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

bool HandleState(HANDLE h, FileState& state);

// A handle that asks nothing of the file but its attributes: opens files and folders alike, and
// is refused by no sharing mode.
HANDLE OpenForIdentity(const std::wstring& path);

std::wstring FullPath(const std::wstring& path);
std::string NarrowName(const std::wstring& wide);

// Removes the file h is open on (with DELETE access): exactly that file, whatever its name leads to
// by now.
bool DeleteByHandle(HANDLE h);

// The library's real path (links followed), or the path as given when the host cannot resolve it.
std::wstring ResolvedLibrary(const std::wstring& path);

// 16 hex digits that this process has not used before.
std::wstring FreshDigits();

// In EnvRenameWindows.cpp: the rename over a file.

// Sorts a failed rename's error for RenameWithRetries. A sharing or lock violation is another
// program's open of the file, which may end in a moment. Access denied is a refusal for the rename
// with POSIX semantics, which replaces files that others hold open; the rename by name answers it
// also while any handle is open on the target (legacy semantics cannot replace an open file), so
// there it is retried as well.
RenameAnswer RenameError(DWORD error, bool byName);
// Renames the open file over target, replacing it even while other programs hold it open (POSIX
// semantics: their handles keep the old file). Needs the DELETE right on the handle.
RenameAnswer RenameByHandle(HANDLE file, const std::wstring& target);
// The rename by name, for volumes and systems without the one above. Fails while any handle is open
// on the target, ours too.
RenameAnswer RenameByName(const std::wstring& from, const std::wstring& target);

// In EnvAttributesWindows.cpp: what a new file takes over from the one it replaces.

// A published file's mark gives way to the attributes it is to keep: through its handle when the
// rename was made through it (which is closed then), else by its name.
void GiveAttributes(Handle& file, const std::wstring& path, DWORD attributes);
// The new file gets the library's access rules, so the rename does not change who may read or
// write it. True when there is nothing to carry over (a volume without access rules, such as FAT
// or a share that has none; rules that all come from the folder, which the new file gets there
// too) or they were given; false when they could not be read or given.
bool CopyAccessRules(HANDLE library, HANDLE newFile);

// In EnvReplaceWindows.cpp, beside the replacement.

// Opens the library to be replaced, with extra access besides writing. Asks for DELETE too, which
// the rename over it needs: refused with a sharing violation while another program holds the library
// open without sharing deletion (the C runtime's fopen), which must then stay as it is, never be
// rewritten in place under that program. Where only DELETE is denied (an NTFS "Write" without
// "Modify"), opens it without and clears mayDelete. Invalid otherwise, with GetLastError set.
HANDLE OpenToReplace(const std::wstring& path, DWORD extra, bool& mayDelete);

// In EnvLeftoversWindows.cpp, beside the clean-up of the library's leftovers.

// Removes the marked new files ("." + name + ".veltrana-new-" and 16 hex digits, hidden and system,
// a plain file) that a killed commit or report left in folder. Each is checked again through the
// handle that removes it, so what is removed is what was checked, even if the name changed hands
// since the listing; a link is opened, never followed. unlessOpen: a file that any handle holds
// open is left alone, as it may be another run's still being written (a report is written without
// a lock); the library's commits run under the lock, so there a handle is only a reader's.
void RemoveMarkedLeftovers(const std::wstring& folder, const std::wstring& name, bool unlessOpen);

// In EnvLockWindows.cpp: the conversions' lock.

// Takes the byte on h: exclusive needs nothing more than a handle for reading or writing; else a
// shared lock, which waits only for an exclusive one. Never blocks. False with GetLastError set.
bool LockByte(HANDLE h, bool exclusive);

// The lock as this process holds it: a commit carries it over to the new file it puts in place of
// the library.
class WindowsLibraryLock final : public LibraryLock {
 public:
  WindowsLibraryLock(HANDLE file, const FileState& identity, bool exclusive, bool waited);
  ~WindowsLibraryLock() override;
  bool Waited() const override { return waited_; }

  // The exclusive lock this process holds on the file with that identity, if any.
  static WindowsLibraryLock* HeldOn(const FileState& identity);

  // Right before a rename by name: the old file's lock goes (its handle would fail the rename).
  void LetGoOfOldFile();
  // Once the rename is done: the new file, whose lock next holds, is the one held from now on.
  void MoveTo(HANDLE next, const FileState& identity);
  // A rename by name that failed after LetGoOfOldFile: takes the old file's lock again if nobody
  // took it meanwhile, else the lock is lost and no later commit may go on under it.
  void TakeBack(const std::wstring& path);
  bool Lost() const { return !file_.valid(); }

 private:
  Handle file_;
  FileState identity_;
  bool exclusive_;
  bool waited_;
};

// The host's Env. Each operation is defined in the file of its concern.
class WindowsEnv final : public Env {
 public:
  using Env::BeginReplace;
  using Env::LockLibrary;
  using Env::OpenForAppend;

  // Files and paths (EnvFilesWindows.cpp).
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) override;
  bool EntryExists(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool LinkFile(const std::string& existing, const std::string& newPath) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Locate(const std::string& path, std::string& folder, std::string& name) override;
  bool FreeSpace(const std::string& path, std::uint64_t& bytes) override;

  // The scratch file (EnvScratchWindows.cpp).
  Status CreateScratchFile(const std::string& path, std::unique_ptr<ScratchFile>& file) override;
  Status CreateScratchBeside(const std::string& libraryPath, std::unique_ptr<ScratchFile>& file) override;

  // A new file renamed over its path when complete: the report (EnvStagedFileWindows.cpp).
  std::unique_ptr<StagedFile> BeginNewFile(const std::string& path) override;

  // Appending rows, and the journal that proves a cut one (EnvAppendWindows.cpp).
  Status OpenForAppend(const std::string& path, std::unique_ptr<AppendFile>& file) override;

  // The commit's replacement of the library (EnvReplaceWindows.cpp).
  Status MayReplace(const std::string& path) override;
  Status BeginReplace(const std::string& path, std::unique_ptr<Replacement>& replacement) override;

  // What a killed replacement left (EnvLeftoversWindows.cpp).
  void RemoveReplaceLeftovers(const std::string& path) override;

  // The conversions' lock (EnvLockWindows.cpp).
  Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                     std::unique_ptr<LibraryLock>& lock) override;
};

}  // namespace platform::windows
