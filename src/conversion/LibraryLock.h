// The advisory lock that keeps two conversions of one library from interleaving: held on the
// library file from the start of the import to the end of the commit. What a front end does while it
// waits for the lock is set through LockWait.h.
#pragma once

#include <memory>

#include "platform/Status.h"

class ON_String;
namespace platform {
class Env;
class LibraryLock;
}  // namespace platform

// The host's lock for one library (a lock on one byte of the library file itself far past its end, a
// record lock on POSIX hosts and a byte-range lock on Windows, taken again on the new file when a
// commit replaced it, so every name of the file, every session and every machine that opens it meets
// it, and leaving no file behind). Advisory only: the Veltrana product and other programs that do not ask for it are
// never blocked. Released by the destructor, or by the host when the process dies.
class LibraryLock {
 public:
  // Locks the library at libraryPath (a symbolic link followed, as the commit follows it). When
  // another holder has it, calls the wait notifier and then blocks. Once held, removes the files a
  // killed commit of this library left (only those that carry the commit's mark). A lock the host
  // cannot take (a library that is missing or cannot be opened, a file system without locks) leaves
  // IsHeld false: a conversion must then stop before it changes anything. A holder that only reads (a dry run) passes
  // removeLeftovers false and so changes nothing beside the library.
  explicit LibraryLock(const ON_String& libraryPath);  // through the host's Env
  explicit LibraryLock(const ON_String& libraryPath, platform::Env& env, bool removeLeftovers = true);
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  bool IsHeld() const { return held_ != nullptr; }
  // Why the host refused the lock (success while it is held, or for an empty path).
  const platform::Status& Refusal() const { return refusal_; }
  // True when the lock was busy at first and this holder had to wait for it.
  bool Waited() const;
  // Releases early; the destructor then does nothing.
  void Release();

 private:
  std::unique_ptr<platform::LibraryLock> held_;
  platform::Status refusal_;
};
