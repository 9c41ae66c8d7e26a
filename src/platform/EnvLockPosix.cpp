// The conversions' lock on POSIX hosts: an open-file-description record lock on one byte of the
// library file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

class PosixLibraryLock final : public LibraryLock {
 public:
  PosixLibraryLock(int fd, bool waited) : fd_(fd), waited_(waited) {}
  // Closing the only descriptor of this open file description drops the lock with it.
  bool Waited() const override { return waited_; }

 private:
  Descriptor fd_;
  bool waited_;
};

// The lock is an open-file-description record lock on one byte of the library far past any real
// content, rather than a lock on its folder:
// - it is the file's, so every way of reaching the file meets it: another spelling, "..", a symbolic
//   link to the file or to a folder on the way, a hard link in another folder;
// - it needs only the file, not a folder this user may read (a folder of mode 0333);
// - it belongs to this open of the file, not to the process, so the other descriptors the conversion
//   opens and closes on the library never drop it, and two holders in one process wait for each
//   other;
// - flock, the usual whole-file lock, conflicts with neither it nor with reads and writes: the
//   Veltrana product and other programs may read, write and flock the library as before.
// It stays with the file it was taken on; the commit renames a new file over the library, so a
// waiter checks after taking it that the path still names that file, and else takes the new one's.
constexpr off_t kLockByte = off_t{1} << 62;

// exclusive: a write lock, which needs a descriptor open for writing; else a read lock, which shares
// with other read locks and waits for a write lock, all that a holder that may not write needs.
int LockByte(int fd, bool exclusive, bool wait) {
  struct flock range {};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kLockByte;
  range.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

Status PosixEnv::LockLibrary(const std::string& path, const std::function<void()>& onWait,
                             std::unique_ptr<LibraryLock>& lock) {
  if (path.empty()) return Status::FromErrno(path, ENOENT);
  bool waited = false;
  // Each turn follows one commit that replaced the library while this run waited.
  for (int turn = 0; turn < 1000; ++turn) {
    // Never created here (a dry run changes nothing) and never blocking on a FIFO.
    bool exclusive = true;
    Descriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR)) {
      exclusive = false;
      fd.Reset(OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    }
    if (!fd) return Status::FromErrno(path, errno);
    if (LockByte(fd.get(), exclusive, false) != 0) {
      if (errno != EAGAIN && errno != EACCES) return Status::FromErrno(path, errno);
      if (!waited && onWait) onWait();
      waited = true;
      if (LockByte(fd.get(), exclusive, true) != 0) return Status::FromErrno(path, errno);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0) return Status::FromErrno(path, errno);
    if (SameInode(held, named)) {
      lock = std::make_unique<PosixLibraryLock>(fd.Release(), waited);
      return Status();
    }
  }
  return Status(Status::Code::Changed, path, "replaced again and again while the lock was awaited");
}

}  // namespace platform::posix
