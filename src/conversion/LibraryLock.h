// The advisory lock that keeps two conversions of one library from interleaving: held on the
// library's folder from the start of the import to the end of the commit.
#pragma once

#include <functional>

#include "platform/ON_String.h"

// Called once, on the thread that waits, when the lock is busy and the conversion is about to block
// until the other one ends. An empty function (the default) says nothing. Process-wide; set it before
// a run starts.
void SetLibraryLockWaitNotifier(std::function<void()> notifier);

// flock(LOCK_EX) on the folder that holds the library, not on the library file: the commit replaces
// the file by a rename, which a lock on the file's old inode would not survive, and no lock file is
// left behind. Advisory only: the Veltrana product and other programs that do not flock the folder
// are never blocked. Released by the destructor, or by the kernel when the process dies.
class LibraryLock {
 public:
  // Locks the folder of the file libraryPath names (a symbolic link followed, as the commit follows
  // it). Tries without waiting first; when another holder has it, calls the wait notifier and then
  // blocks. Once held, removes the commit's temporary files that a killed conversion left in that
  // folder. A folder that cannot be opened or locked leaves the lock not held (IsHeld false): the
  // conversion then goes on unguarded, as it would without this lock, and fails or succeeds on its
  // own terms.
  explicit LibraryLock(const ON_String& libraryPath);
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  bool IsHeld() const { return folderFd_ >= 0; }
  // True when the lock was busy at first and this holder had to wait for it.
  bool Waited() const { return waited_; }
  // Releases early; the destructor then does nothing.
  void Release();

 private:
  int folderFd_ = -1;
  bool waited_ = false;
};
