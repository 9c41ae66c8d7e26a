// Files and paths on POSIX hosts: a file read from its start, a new file, what is at a path, a
// second name, which file a path leads to, and the space left beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <string>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// Reads a file opened by OpenSequential; sequential reads and positioned reads share one
// descriptor, but only Read and SeekTo move its file position.
class PosixSequentialFile final : public SequentialFile {
 public:
  // The size is fixed at open and is 0 for anything but a regular file; views exist only for
  // regular files, so View on a pipe or device gives -1.
  PosixSequentialFile(int fd, std::uint64_t size, bool regular) : fd_(fd), size_(size) {
    if (regular) views_ = std::make_unique<FileViews>(fd_.get(), size);
  }

  std::ptrdiff_t Read(char* data, std::size_t size) override {
    ssize_t got;
    // A signal arriving before any byte is read restarts the read; any other failure gives -1 and
    // the end of the file gives 0.
    do {
      got = ::read(fd_.get(), data, size);
    } while (got < 0 && errno == EINTR);
    return got;
  }
  bool SeekTo(std::uint64_t offset) override {
    // True only when the position lands exactly on offset, so a failed seek, which lseek reports
    // as -1, is never taken for success.
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    // pread takes a signed off_t, so a larger offset is refused here rather than turned negative
    // by the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return -1;
    ssize_t got;
    do {
      got = ::pread(fd_.get(), data, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
  }
  std::uint64_t Size() const override { return size_; }
  // Each call runs fstat again, so the state is the file's state now, unlike Size.
  bool State(FileState& state) const override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return false;
    state = StateOf(info);
    return true;
  }
  std::ptrdiff_t View(std::uint64_t offset, std::size_t want, const unsigned char*& data) override {
    return views_ ? views_->View(offset, want, data) : -1;
  }

 private:
  Descriptor fd_;
  std::uint64_t size_;
  std::unique_ptr<FileViews> views_;  // declared after fd_: unmapped before it is closed
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  // After Close the descriptor is empty, so Append and Sync fail instead of using a closed
  // descriptor.
  bool Append(std::string_view data) override { return fd_ && WriteAll(fd_.get(), data.data(), data.size()); }
  bool Sync() override { return fd_ && ::fsync(fd_.get()) == 0; }
  bool Close() override { return fd_.Close(); }

 private:
  Descriptor fd_;
};

}  // namespace

std::unique_ptr<SequentialFile> PosixEnv::OpenSequential(const std::string& path) {
  Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (!fd) return nullptr;
  // A folder opens here but not on Windows; refuse it so that both behave alike.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
  const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return std::make_unique<PosixSequentialFile>(fd.Release(), size, S_ISREG(info.st_mode));
}

Env::CreateResult PosixEnv::CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) {
  // O_EXCL refuses anything at the name, a dangling symbolic link included.
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  // Only EEXIST gives Exists, so that a caller can try another name; every other error gives
  // Failed.
  if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
  file = std::make_unique<PosixWritableFile>(fd);
  return CreateResult::Created;
}

bool PosixEnv::EntryExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a dangling symbolic link counts as an entry.
  return ::lstat(path.c_str(), &info) == 0;
}

bool PosixEnv::RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixEnv::LinkFile(const std::string& existing, const std::string& newPath) {
  // AT_SYMLINK_FOLLOW links the file a symbolic link leads to, not the link itself.
  return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool PosixEnv::SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) return SameInode(first, second);
  std::string folderA, nameA, folderB, nameB;
  // When either path does not exist, both name the same file only if their names match and their
  // folders are one folder: "d/new" and "alias/new", with alias leading to d, compare equal.
  if (!Locate(a, folderA, nameA) || !Locate(b, folderB, nameB) || nameA != nameB) return false;
  return ::stat(folderA.c_str(), &first) == 0 && ::stat(folderB.c_str(), &second) == 0 && SameInode(first, second);
}

bool PosixEnv::Locate(const std::string& path, std::string& folder, std::string& name) {
  std::string target;
  if (path.empty() || !Resolve(path, target)) return false;
  name = BaseNameOf(target);
  folder = FolderOf(target);
  std::string real;
  if (Resolve(folder, real)) folder = real;
  // A path that cannot be resolved, or whose name is empty, "." or "..", locates nothing.
  return !name.empty() && name != "." && name != "..";
}

bool PosixEnv::FreeSpace(const std::string& path, std::uint64_t& bytes) {
  std::string target;
  if (path.empty()) return false;
  if (!Resolve(path, target)) target = path;
  struct statvfs info {};
  if (::statvfs(FolderOf(target).c_str(), &info) != 0) return false;
  // f_bavail: the blocks an unprivileged user may still take.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

}  // namespace platform::posix
