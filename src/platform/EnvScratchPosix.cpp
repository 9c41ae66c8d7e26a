// The scratch file on POSIX hosts: held open from its creation, read back through the same
// descriptor, removed only while its name still leads to it; beside the library, an unnamed one.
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

// Reads a descriptor that someone else owns from its start, at an offset of its own (pread), so
// that writes through the same descriptor go on where they were.
class PosixReadBack final : public SequentialFile {
 public:
  explicit PosixReadBack(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override {
    ssize_t got;
    do {
      got = ::pread(fd_, data, size, static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got > 0) offset_ += static_cast<std::uint64_t>(got);
    return got;
  }
  bool SeekTo(std::uint64_t offset) override {
    offset_ = offset;
    return true;
  }
  std::uint64_t Size() const override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  bool State(FileState& state) const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return false;
    state = StateOf(info);
    return true;
  }

 private:
  int fd_;
  std::uint64_t offset_ = 0;
};

// The scratch file: open for reading and writing from its creation on. path is empty for an
// unnamed one, which goes with its descriptor.
class PosixScratchFile final : public ScratchFile {
 public:
  // where names the file in failures: its path, or the folder of an unnamed one.
  PosixScratchFile(int fd, std::string path, std::string where = std::string())
      : fd_(fd), path_(std::move(path)), where_(where.empty() ? path_ : std::move(where)) {}

  bool Append(std::string_view data) override {
    return fd_ && (WriteAll(fd_.get(), data.data(), data.size()) || Failed());
  }
  bool Finish() override { return static_cast<bool>(fd_); }
  bool Restart() override {
    return fd_ && ((::ftruncate(fd_.get(), 0) == 0 && ::lseek(fd_.get(), 0, SEEK_SET) == 0) || Failed());
  }
  Status Failure() const override { return failure_; }
  std::unique_ptr<SequentialFile> ReadBack() override {
    if (!fd_) return nullptr;
    return std::make_unique<PosixReadBack>(fd_.get());
  }
  bool Remove() override {
    bool removed = false;
    struct stat mine {
    }, named{};
    // Only while the name still leads to this very file: another program may have put its own file
    // there (a rename over it, or a delete and a new file of that name).
    if (fd_ && !path_.empty() && ::fstat(fd_.get(), &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        SameInode(mine, named)) {
      removed = ::unlink(path_.c_str()) == 0;
    }
    fd_.Close();
    return removed;
  }
  bool Lasting() const override { return !path_.empty(); }

 private:
  bool Failed() {
    failure_ = Status::FromErrno(where_, errno);
    return false;
  }

  Descriptor fd_;
  std::string path_;
  std::string where_;
  Status failure_;
};

}  // namespace

Status PosixEnv::CreateScratchFile(const std::string& path, std::unique_ptr<ScratchFile>& file) {
  const int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return Status::FromErrno(path, errno);
  file = std::make_unique<PosixScratchFile>(fd, path);
  return Status();
}

Status PosixEnv::CreateScratchBeside(const std::string& libraryPath, std::unique_ptr<ScratchFile>& file) {
  std::string target;
  if (libraryPath.empty()) return Status::FromErrno(libraryPath, ENOENT);
  if (!Resolve(libraryPath, target)) return Status::FromErrno(libraryPath, errno);
  // Unnamed, so nothing is left behind whatever ends the process; a file system without unnamed
  // files gives no scratch place here.
  const std::string folder = FolderOf(target);
  const int fd = OpenUnnamed(folder, O_RDWR, 0600);
  if (fd < 0) return Status::FromErrno(folder, errno);
  file = std::make_unique<PosixScratchFile>(fd, std::string(), folder);
  return Status();
}

}  // namespace platform::posix
