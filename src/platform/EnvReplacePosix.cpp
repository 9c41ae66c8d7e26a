// The commit's replacement of the library on POSIX hosts: a new file beside it renamed over it in
// one step, or, where no new file can take its place, the library rewritten in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// Start the write-back of the new library every few megabytes while it is copied, so that the
// closing fsync has less left to wait for.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// The new content goes to a new file beside the library, which reaches the disk and then takes the
// library's place in one rename: a crash or a full disk halfway never costs the library. Where no
// file can be made there, or the library has other hard links (a rename would split them: the other
// names would keep the old content), the library itself is emptied and rewritten.
class PosixReplacement final : public Replacement {
 public:
  PosixReplacement(std::string target, int targetFd) : target_(std::move(target)), targetFd_(targetFd) {}
  ~PosixReplacement() override {
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Prepares the new file; false when neither it nor the in-place fallback can be set up.
  bool Start(bool existed, const struct stat& old) {
    const std::string folder = FolderOf(target_);
    const std::string base = BaseNameOf(target_);
    mode_ = existed ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (existed && old.st_nlink > 1) return StartInPlace();
    // Preferably an unnamed file: a conversion killed while it is written leaves nothing behind. It
    // can be named only through /proc; where that is missing a named file is used from the start.
    fresh_.Reset(OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, 0600));
    int createError = fresh_ ? 0 : errno;
    if (fresh_ && ::access(ProcPath().c_str(), F_OK) != 0) fresh_.Close();
    unnamed_ = static_cast<bool>(fresh_);
    if (!unnamed_) {
      for (int attempt = 0; attempt < 100 && !fresh_; ++attempt) {
        std::string name = RandomReplaceName(folder, base);
        fresh_.Reset(OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        createError = fresh_ ? 0 : errno;
        if (fresh_) name_ = std::move(name);
        if (createError != EEXIST) break;
      }
    }
    if (!fresh_) {
      // A folder this user may not write: the library itself is rewritten, as it is writable. Any
      // other failure (a full disk among them) leaves the library alone.
      if (createError == EACCES || createError == EPERM) return StartInPlace();
      return Failed(createError);
    }
    // Without user extended attributes the file simply carries no mark; a leftover of it then stays.
    struct stat fresh {};
    if (::fstat(fresh_.get(), &fresh) == 0) {
      const std::string identity = IdentityOf(fresh);
      marked_ = ::fsetxattr(fresh_.get(), kReplaceMark, identity.data(), identity.size(), 0) == 0;
    }
    // The library keeps its owner and group; where a new file cannot be given them (the library
    // belongs to someone else), it is rewritten in place rather than silently taken over.
    if (existed && ::fchown(fresh_.get(), old.st_uid, old.st_gid) != 0) {
      Abandon();
      return StartInPlace();
    }
    return ::fchmod(fresh_.get(), mode_) == 0 || Failed(errno);
  }

  // Why Start failed.
  Status Failure() const override { return failure_; }

  bool Append(std::string_view data) override {
    if (inPlace_ && !EmptyTarget()) return false;
    const int fd = inPlace_ ? targetFd_.get() : fresh_.get();
    if (fd < 0) return Failed(EBADF);
    if (!WriteAll(fd, data.data(), data.size(), &written_)) return Failed(errno);
    if (written_ - writebackFrom_ >= kWritebackStep) {
      // Only a hint: the fsync in Commit is what makes the content durable.
      ::sync_file_range(fd, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                        SYNC_FILE_RANGE_WRITE);
      writebackFrom_ = written_;
    }
    return true;
  }

  bool Commit() override {
    if (inPlace_) {
      if (!EmptyTarget()) return false;
      if (!targetFd_) return Failed(EBADF);
      return (::fsync(targetFd_.get()) == 0 && targetFd_.Close()) || Failed(errno);
    }
    if (!fresh_) return Failed(EBADF);
    // Read from the library now, so what was set on it during the run comes along too; the mode
    // again after them, as an ACL sets the group bits.
    if (targetFd_ && (!CarryAttributes(targetFd_.get(), fresh_.get()) || ::fchmod(fresh_.get(), mode_) != 0)) {
      return Failed(errno);
    }
    if (::fsync(fresh_.get()) != 0) return Failed(errno);
    if (!TargetAsRequired()) return false;
    if (unnamed_) {
      if (!NameUnnamedFile()) return Failed(errno);
      // Renamed at once, so the named file exists only for this instant; the content is already
      // durable, so a late close error cannot undo it.
      if (::rename(name_.c_str(), target_.c_str()) != 0) return Failed(errno);
    } else {
      // The close reports a late write error (NFS); a second descriptor stays for the mark.
      Descriptor keep(::fcntl(fresh_.get(), F_DUPFD_CLOEXEC, 0));
      if (!fresh_.Close()) return Failed(errno);
      fresh_.Reset(keep.Release());
      if (::rename(name_.c_str(), target_.c_str()) != 0) return Failed(errno);
    }
    name_.clear();
    // The library must not keep the mark (a copy of it would carry it). Should this fail or the run
    // die first, the mark still names this file, which is never a leftover: it has the library's
    // name, and the next lock holder clears it.
    if (marked_ && fresh_) ::fremovexattr(fresh_.get(), kReplaceMark);
    fresh_.Close();
    // Make the rename itself durable; the library is already replaced, so a failure here changes
    // nothing about the result.
    Descriptor directory(OpenRetrying(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY));
    if (directory) ::fsync(directory.get());
    return true;
  }

  bool InPlace() const override { return inPlace_; }

  void RequireUnchanged(const FileState& state) override {
    required_ = state;
    requireState_ = true;
  }
  bool TargetChanged() const override { return changed_; }

 private:
  // The library is still the file that was read, and nothing was written to it since: checked on
  // the descriptor opened at the start, and that the name still leads to that file.
  bool TargetAsRequired() {
    if (!requireState_) return true;
    struct stat open {
    }, named{};
    changed_ = !targetFd_ || ::fstat(targetFd_.get(), &open) != 0 || !(StateOf(open) == required_) ||
               ::stat(target_.c_str(), &named) != 0 || !SameInode(open, named);
    if (changed_) failure_ = Status(Status::Code::Changed, target_, "changed by another program");
    return !changed_;
  }

  bool Failed(int error) {
    failure_ = Status::FromErrno(target_, error);
    return false;
  }

  // An in-place rewrite empties the library just before its first byte, not at the start, so the
  // check comes as late as it can.
  bool EmptyTarget() {
    if (emptied_) return true;
    if (!TargetAsRequired()) return false;
    if (!targetFd_ || ::ftruncate(targetFd_.get(), 0) != 0) return Failed(targetFd_ ? errno : EBADF);
    emptied_ = true;
    return true;
  }

  std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fresh_.get()); }

  bool NameUnnamedFile() {
    const std::string folder = FolderOf(target_);
    const std::string base = BaseNameOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = RandomReplaceName(folder, base);
      if (::linkat(AT_FDCWD, ProcPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  void Abandon() {
    fresh_.Close();
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();
    unnamed_ = false;
  }

  bool StartInPlace() {
    if (!targetFd_) return Failed(EACCES);
    inPlace_ = true;
    return true;
  }

  std::string target_;
  Descriptor targetFd_;
  Descriptor fresh_;
  std::string name_;  // the named new file while it exists
  bool unnamed_ = false;
  bool inPlace_ = false;
  bool marked_ = false;
  mode_t mode_ = 0;
  bool emptied_ = false;
  bool requireState_ = false;
  bool changed_ = false;
  FileState required_;
  Status failure_;
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
};

}  // namespace

// No sharing modes here: another program's open never bars the rename.
Status PosixEnv::MayReplace(const std::string& path) {
  std::string target;
  if (path.empty()) return Status::FromErrno(path, ENOENT);
  if (!Resolve(path, target)) return Status::FromErrno(path, errno);
  // The library must exist: the conversion never creates it.
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return Status::FromErrno(target, errno);
  if (!S_ISREG(old.st_mode)) return Status::FromErrno(target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  Descriptor probe(OpenRetrying(target.c_str(), O_WRONLY | O_NOCTTY));
  return probe ? Status() : Status::FromErrno(target, errno);
}

Status PosixEnv::BeginReplace(const std::string& path, std::unique_ptr<Replacement>& replacement) {
  std::string target;
  if (path.empty()) return Status::FromErrno(path, ENOENT);
  if (!Resolve(path, target)) return Status::FromErrno(path, errno);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  Descriptor targetFd;
  if (existed) {
    // The library must be writable by this user, as when it is rewritten in place: a rename in a
    // writable folder would otherwise replace a read-only library, and take it over.
    if (!S_ISREG(old.st_mode)) return Status::FromErrno(target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    targetFd.Reset(OpenRetrying(target.c_str(), O_WRONLY | O_NOCTTY));
    if (!targetFd) return Status::FromErrno(target, errno);
  }
  auto started = std::make_unique<PosixReplacement>(target, targetFd.Release());
  if (!started->Start(existed, old)) return started->Failure();
  replacement = std::move(started);
  return Status();
}

}  // namespace platform::posix
