// A new file for a path (the report) on POSIX hosts: written beside the path, unnamed where it can
// be, and renamed over it when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// A new file for a path, written beside it and renamed over it when complete; with no target, the
// descriptor is the path's own pipe or device.
class PosixStagedFile final : public StagedFile {
 public:
  PosixStagedFile(std::string target, int fd, std::string name)
      : target_(std::move(target)), fd_(fd), name_(std::move(name)) {}
  ~PosixStagedFile() override {
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  bool Append(std::string_view data) override { return fd_ && WriteAll(fd_.get(), data.data(), data.size()); }

  bool Publish() override {
    if (target_.empty()) return fd_.Close();  // written directly: nothing to rename
    if (!fd_ || ::fsync(fd_.get()) != 0) return false;
    if (name_.empty()) {
      // Unnamed: named now through /proc, and renamed at once.
      const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
      for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
        std::string name = RandomReplaceName(FolderOf(target_), BaseNameOf(target_) + ".new");
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          name_ = std::move(name);
        } else if (errno != EEXIST) {
          return false;
        }
      }
      if (name_.empty()) return false;
    }
    if (!fd_.Close() || ::rename(name_.c_str(), target_.c_str()) != 0) return false;
    name_.clear();
    Descriptor directory(OpenRetrying(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY));
    if (directory) ::fsync(directory.get());
    return true;
  }

 private:
  std::string target_;
  Descriptor fd_;
  std::string name_;  // the named new file while it exists
};

}  // namespace

std::unique_ptr<StagedFile> PosixEnv::BeginNewFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // A pipe or a device ("--report /dev/fd/3", a shell's ">(gzip)") has no earlier content to
  // keep: written directly.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
    Descriptor direct(OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY));
    if (!direct) return nullptr;
    return std::make_unique<PosixStagedFile>(std::string(), direct.Release(), std::string());
  }
  std::string target;
  if (!Resolve(path, target)) return nullptr;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    // Only a file this user may write, as when it is opened for writing.
    if (!S_ISREG(old.st_mode)) return nullptr;
    Descriptor probe(OpenRetrying(target.c_str(), O_WRONLY | O_NOCTTY));
    if (!probe) return nullptr;
  }
  const std::string folder = FolderOf(target);
  Descriptor fd(OpenUnnamed(folder, O_WRONLY, 0600));
  std::string name;
  if (fd && ::access(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), F_OK) != 0) fd.Close();
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    name = RandomReplaceName(folder, BaseNameOf(target) + ".new");
    fd.Reset(OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!fd && errno != EEXIST) return nullptr;
  }
  if (!fd) return nullptr;
  // The file keeps the owner, group and mode of the one it replaces where it can; another user's
  // file that this user may write becomes this user's, as a copy of it would.
  if (existed && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
    // Kept as this user's.
  }
  if (::fchmod(fd.get(), existed ? (old.st_mode & 07777) : (0666 & ~CurrentUmask())) != 0) {
    if (!name.empty()) ::unlink(name.c_str());
    return nullptr;
  }
  return std::make_unique<PosixStagedFile>(target, fd.Release(), name);
}

}  // namespace platform::posix
