// The commit's replacement of the library on Windows hosts: a new file beside it renamed over it in
// one step, or, where no new file can take its place, the library rewritten in place.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "EnvWindows.h"
#include "RenameRetry.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

// The undo's second name for the old library beside it.
constexpr wchar_t kUndoKeptSuffix[] = L".veltrana-undo-before";

class WindowsReplacement final : public Replacement {
 public:
  // In place: file is the target itself, emptied. Otherwise file is the marked new file at newPath.
  WindowsReplacement(HANDLE file, std::wstring target, std::wstring newPath, DWORD targetAttributes,
                     const FileState& targetIdentity)
      : file_(file),
        target_(std::move(target)),
        newPath_(std::move(newPath)),
        targetAttributes_(targetAttributes),
        targetIdentity_(targetIdentity) {}
  ~WindowsReplacement() override {
    if (InPlace() || renamed_) return;
    file_.Close();
    DeleteFileW(newPath_.c_str());
  }

  bool Append(std::string_view data) override {
    if (InPlace() && !EmptyTarget()) return false;
    if (!WriteAll(file_.get(), data, false)) {
      failed_ = true;
      Failed(GetLastError());
    }
    return !failed_;
  }

  Status Failure() const override { return failure_; }

  bool Commit() override {
    if (committed_) return true;
    if (InPlace() && !EmptyTarget()) return false;
    if (failed_) return false;
    if (!FlushFileBuffers(file_.get())) return Failed(GetLastError());
    if (InPlace()) return (committed_ = file_.Close()) || Failed(GetLastError());
    // The conversions' lock, where this process holds it on the library, goes over to the new file:
    // its byte is taken on the new file before the rename, so the library is never without it.
    WindowsLibraryLock* lock = WindowsLibraryLock::HeldOn(targetIdentity_);
    if (lock && lock->Lost()) {
      failure_ = Status(Status::Code::Busy, NarrowName(target_), "the conversions' lock was lost");
      return false;
    }
    Handle nextLock;
    FileState nextIdentity;
    if (lock) {
      nextLock.Reset(CreateFileW(newPath_.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!nextLock.valid() || !HandleState(nextLock.get(), nextIdentity) || !LockByte(nextLock.get(), true)) {
        return Failed(GetLastError());
      }
    }
    // The new file keeps its mark until it is the library: a run killed before or during the
    // retries leaves a marked copy, which the next run's clean-up removes.
    DWORD renameError = ERROR_SUCCESS;
    bool lastByName = false;
    const auto renameByHandle = [&] {
      if (!TargetAsRequired()) return RenameAnswer::Failed;
      const RenameAnswer answer = RenameByHandle(file_.get(), target_);
      if (answer != RenameAnswer::Done) {
        renameError = GetLastError();
        lastByName = false;
      }
      return answer;
    };
    // Before Windows 10 1607, on FAT and under Wine: the rename by name, which fails while any
    // handle is open on the library. Our own handles go first; the old file's lock only for the
    // attempt itself, taken back before the pause (a waiter that took it meanwhile holds the library
    // open, so the rename cannot have happened: the lock is then lost and the commit fails).
    const auto renameByName = [&] {
      if (file_.valid() && !file_.Close()) {
        renameError = GetLastError();
        return RenameAnswer::Failed;
      }
      if (!TargetAsRequired()) return RenameAnswer::Failed;
      if (lock) lock->LetGoOfOldFile();
      const RenameAnswer answer = RenameByName(newPath_, target_);
      if (answer != RenameAnswer::Done) {
        renameError = GetLastError();
        lastByName = true;
      }
      if (lock && answer != RenameAnswer::Done) {
        lock->TakeBack(target_);
        if (lock->Lost()) return RenameAnswer::Failed;
      }
      return answer;
    };
    if (!RenameWithRetries(
            renameByHandle, renameByName, [] { Sleep(kReplacePauseMs); }, kReplaceAttempts)) {
      if (changed_) return false;
      Failed(renameError);
      // The library opened for writing at the start, so a refused rename means another program
      // holds it open without sharing deletion.
      if (RenameError(renameError, lastByName) == RenameAnswer::Busy) {
        failure_ = Status(Status::Code::Busy, failure_.path(), failure_.message(), failure_.systemError());
      }
      return false;
    }
    renamed_ = true;
    if (lock) lock->MoveTo(nextLock.Release(), nextIdentity);
    // The content is in place; the library's own attributes replace the mark. Should that fail (or
    // the run die first), the library is complete but hidden: still a success, and the next commit
    // does not carry the mark on, as hidden and system are never taken from the library.
    DWORD attributes = targetAttributes_ & kCarriedAttributes;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    // The rename by name closed our handle first; the one by handle kept it.
    GiveAttributes(file_, target_, attributes);
    return committed_ = true;
  }

  bool InPlace() const override { return newPath_.empty(); }

  void RequireUnchanged(const FileState& state) override {
    required_ = state;
    requireState_ = true;
  }
  bool TargetChanged() const override { return changed_; }

 private:
  // The library is still the file that was read, unwritten since: asked of a handle opened on its
  // path right before the rename (and closed again, as a rename over a file that any handle holds
  // open fails), and for a rewrite in place of the handle that will write it.
  bool TargetAsRequired() {
    if (!requireState_) return true;
    FileState now;
    {
      Handle named(OpenForIdentity(target_));
      changed_ = !named.valid() || !HandleState(named.get(), now) || !(now == required_);
    }
    if (!changed_ && InPlace()) changed_ = !HandleState(file_.get(), now) || !(now == required_);
    if (changed_) failure_ = Status(Status::Code::Changed, NarrowName(target_), "changed by another program");
    return !changed_;
  }

  bool Failed(DWORD error) {
    failure_ = Status::FromLastError(NarrowName(target_), error);
    return false;
  }

  // A rewrite in place empties the library just before its first byte, after the check.
  bool EmptyTarget() {
    if (emptied_) return true;
    LARGE_INTEGER start{};
    if (!TargetAsRequired()) return false;
    if (!Truncate(file_.get(), 0) || !SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
      return Failed(GetLastError());
    }
    emptied_ = true;
    return true;
  }

  Handle file_;
  std::wstring target_;
  std::wstring newPath_;
  DWORD targetAttributes_;
  FileState targetIdentity_;
  bool failed_ = false;
  bool renamed_ = false;
  bool committed_ = false;
  bool emptied_ = false;
  bool requireState_ = false;
  bool changed_ = false;
  FileState required_;
  Status failure_;
};

}  // namespace

HANDLE OpenToReplace(const std::wstring& path, DWORD extra, bool& mayDelete) {
  mayDelete = true;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | extra, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return h;
  h = CreateFileW(path.c_str(), GENERIC_WRITE | extra, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (h != INVALID_HANDLE_VALUE) mayDelete = false;
  return h;
}

Status WindowsEnv::MayReplace(const std::string& path) {
  const std::wstring wide = Win32Name(path);
  std::wstring target;
  {
    bool mayDelete = true;
    Handle library(OpenToReplace(wide, 0, mayDelete));
    if (!library.valid()) {
      const DWORD error = GetLastError();
      // A folder refuses writing with access denied: say it is a folder, as the POSIX host does.
      // A sharing violation is another program that holds the library without sharing deletion.
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
      return Status::FromLastError(path, folder ? ERROR_DIRECTORY : error);
    }
    target = FinalPath(library.get());
  }
  if (target.empty()) target = wide;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Status::FromLastError(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_READONLY) return Status::FromLastError(path, ERROR_FILE_READ_ONLY);
  return Status();
}

Status WindowsEnv::BeginReplace(const std::string& path, std::unique_ptr<Replacement>& replacement) {
  const std::wstring wide = Win32Name(path);
  // May this user write the library, and may it be replaced? (A read-only one stays as it is; one
  // another program holds open without sharing deletion too.) The handle also leads through links
  // to the file that really gets the new content.
  // READ_CONTROL: its access rules are read through this handle for the new file.
  bool mayDelete = true;
  Handle library(OpenToReplace(wide, READ_CONTROL, mayDelete));
  if (!library.valid()) return Status::FromLastError(path, GetLastError());
  std::wstring target = FinalPath(library.get());
  if (target.empty()) target = wide;
  // The read-only attribute is Windows' "may not be written", whoever asks (an administrator too).
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Status::FromLastError(path, GetLastError());
  if (attributes & FILE_ATTRIBUTE_READONLY) return Status::FromLastError(path, ERROR_FILE_READ_ONLY);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(library.get(), &info)) return Status::FromLastError(path, GetLastError());
  FileState identity;
  HandleState(library.get(), identity);
  // A library with other hard links is rewritten in place, so that every name of it sees the new
  // content (a rename would leave the others on the old file); so is one this user may write but
  // not delete (an NTFS "Write" without "Modify"), as the rename over it would be refused.
  DWORD links = info.nNumberOfLinks;
  if (links > 1) {
    // The undo's kept old library is this program's own second name, no user's: a retry after
    // another program changed the library removes it first, but while the lock holds the library
    // open that removal waits for the handle to close (Wine; Windows without POSIX deletion). Only
    // that very file, never a link at the name, is discounted.
    Handle kept(CreateFileW((FolderOf(target) + L"\\." + NameOf(target) + kUndoKeptSuffix).c_str(),
                            FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    FileState keptState;
    if (kept.valid() && HandleState(kept.get(), keptState) && keptState.SameFileAs(identity)) --links;
  }
  bool noNewFile = !mayDelete || links > 1;

  // The new content goes to a fresh file beside the library, renamed over it in one step.
  const std::wstring folder = FolderOf(target);
  const std::wstring stem = folder + L"\\." + NameOf(target) + kNewFileInfix;
  for (int attempt = 0; attempt < 16 && !noNewFile; ++attempt) {
    const std::wstring newPath = stem + FreshDigits();
    // DELETE: the commit renames the file through this handle.
    HANDLE h = CreateFileW(newPath.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, kShareAll, nullptr, CREATE_NEW,
                           kNewFileMark, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Rules that cannot be carried over fail the commit: rewriting the library in place
      // instead would leave it half written should the run end early.
      if (!CopyAccessRules(library.get(), h)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        DeleteFileW(newPath.c_str());
        return Status::FromLastError(path, error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
      }
      replacement = std::make_unique<WindowsReplacement>(h, target, newPath, attributes, identity);
      return Status();
    }
    const DWORD error = GetLastError();
    noNewFile = error == ERROR_ACCESS_DENIED;
    // Anything else (a full disk, a lost connection) would fail the rewrite in place as well.
    if (!noNewFile && error != ERROR_FILE_EXISTS) return Status::FromLastError(NarrowName(folder), error);
  }
  if (!noNewFile) return Status::FromLastError(NarrowName(folder), ERROR_FILE_EXISTS);

  // No new file beside it (a folder this user may not write, a library that may not be deleted or
  // has other links): rewrite the library itself, emptied only when the first byte is written.
  library.Close();
  HANDLE h = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status::FromLastError(path, GetLastError());
  replacement = std::make_unique<WindowsReplacement>(h, target, std::wstring(), attributes, identity);
  return Status();
}

}  // namespace platform::windows
