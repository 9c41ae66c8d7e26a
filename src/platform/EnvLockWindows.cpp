// The conversions' lock on Windows hosts: a byte-range lock on one byte of the library file, carried
// over to the new file by the holder's commit.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EnvWindows.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

// The conversions' lock: a byte-range lock on one byte of the library far past any real content
// (the byte the POSIX host's record lock takes), through a handle that shares reading, writing and
// deleting. It is the file's own, so every way of reaching the file meets it (another spelling, a
// link, a hard link in another folder), and so does every logon session, elevation and machine that
// opens the same file (a share), unlike a named kernel object. It leaves no file behind, and no
// program that does not ask for it is blocked: nobody reads or writes that far out.
//
// It stays with the file it was taken on, and a commit puts a new file in place of the library, so
// the holder takes the same byte of the new file before its rename and keeps it afterwards; a waiter
// checks, once it holds the lock, that the path still names that file, and else takes the new one's.
// A rename by name (no POSIX semantics: Wine, FAT, Windows before 10 1607) cannot replace a file
// that any handle holds open, so a waiter never keeps one open while it waits: it tries, closes, and
// tries again after a pause; and the holder gives up the old file's lock right before such a rename.
// That is never unguarded: until the rename is done the old file is the library, and a run that took
// its lock meanwhile holds it open, which makes the rename fail (the commit then fails with the
// library as it was); once it is done, the library is the new file, whose lock the holder has.
constexpr std::uint64_t kLockByte = std::uint64_t{1} << 62;
constexpr DWORD kLockPauseMs = 50;

void UnlockByte(HANDLE h) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kLockByte & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(kLockByte >> 32);
  UnlockFileEx(h, 0, 1, 0, &at);
}

// The library opened for its lock: for writing where this user may (an exclusive lock), else for
// reading (a shared one). Never created here: a dry run changes nothing.
HANDLE OpenForLock(const std::wstring& path, bool& exclusive) {
  exclusive = true;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return h;
  exclusive = false;
  return CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The locks this process holds, so that a commit can carry its lock over to the new file.
std::mutex& HeldLocksMutex() {
  static std::mutex m;
  return m;
}
std::vector<WindowsLibraryLock*>& HeldLocks() {
  static std::vector<WindowsLibraryLock*> locks;
  return locks;
}

}  // namespace

bool LockByte(HANDLE h, bool exclusive) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kLockByte & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(kLockByte >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

WindowsLibraryLock::WindowsLibraryLock(HANDLE file, const FileState& identity, bool exclusive, bool waited)
    : file_(file), identity_(identity), exclusive_(exclusive), waited_(waited) {
  std::lock_guard<std::mutex> guard(HeldLocksMutex());
  HeldLocks().push_back(this);
}
WindowsLibraryLock::~WindowsLibraryLock() {
  {
    std::lock_guard<std::mutex> guard(HeldLocksMutex());
    auto& locks = HeldLocks();
    locks.erase(std::remove(locks.begin(), locks.end(), this), locks.end());
  }
  // Closing the handle would drop it too, but at a time of the system's choosing.
  if (file_.valid()) UnlockByte(file_.get());
}

WindowsLibraryLock* WindowsLibraryLock::HeldOn(const FileState& identity) {
  std::lock_guard<std::mutex> guard(HeldLocksMutex());
  for (WindowsLibraryLock* lock : HeldLocks()) {
    if (lock->exclusive_ && lock->identity_.SameFileAs(identity)) return lock;
  }
  return nullptr;
}

void WindowsLibraryLock::LetGoOfOldFile() {
  if (file_.valid()) UnlockByte(file_.get());
  file_.Close();
}

void WindowsLibraryLock::MoveTo(HANDLE next, const FileState& identity) {
  if (file_.valid()) UnlockByte(file_.get());
  file_.Reset(next);
  identity_ = identity;
}

void WindowsLibraryLock::TakeBack(const std::wstring& path) {
  bool exclusive = true;
  Handle h(OpenForLock(path, exclusive));
  FileState now;
  if (exclusive && h.valid() && HandleState(h.get(), now) && now.SameFileAs(identity_) && LockByte(h.get(), true)) {
    file_.Reset(h.Release());
  }
}

Status WindowsEnv::LockLibrary(const std::string& path, const std::function<void()>& onWait,
                               std::unique_ptr<LibraryLock>& lock) {
  const std::wstring library = Win32Name(path);
  bool waited = false;
  // Each turn either waits a pause or follows a commit that replaced the library meanwhile.
  for (;;) {
    bool exclusive = true;
    Handle file(OpenForLock(library, exclusive));
    if (!file.valid()) return Status::FromLastError(path, GetLastError());
    FileState held;
    if (!HandleState(file.get(), held)) return Status::FromLastError(path, GetLastError());
    if (!LockByte(file.get(), exclusive)) {
      const DWORD error = GetLastError();
      // Anything but another holder (a file system without locks): no conversion may go on.
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) {
        return Status(Status::Code::NotSupported, path, "cannot be locked", static_cast<long>(error));
      }
      if (!waited && onWait) onWait();
      waited = true;
      // Closed while it waits, so that the holder's rename by name is not blocked by it.
      file.Close();
      Sleep(kLockPauseMs);
      continue;
    }
    FileState named;
    {
      // Gone meanwhile: the next turn finds what the path names now, or nothing.
      Handle now(OpenForIdentity(library));
      if (!now.valid()) continue;
      if (!HandleState(now.get(), named)) return Status::FromLastError(path, GetLastError());
    }
    if (named.SameFileAs(held)) {
      lock = std::make_unique<WindowsLibraryLock>(file.Release(), held, exclusive, waited);
      return Status();
    }
    UnlockByte(file.get());
  }
}

}  // namespace platform::windows
