// What the POSIX host's files share: the descriptor they hold, the calls several of them make, the
// mark of a replacement's new file, and the host's Env, whose operations are defined each in the file
// of its concern (EnvFilesPosix.cpp, EnvScratchPosix.cpp, ...). Internal to this host.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Env.h"

namespace platform::posix {

// Set on every new library file before it gets a name, holding that file's own identity (device and
// inode): the leftover clean-up (EnvLeftoversPosix.cpp) removes only files of its name pattern whose
// mark names the file itself, so a copy that kept the attribute (cp -a) is never taken for a
// leftover. Removed again right after the rename, so the library does not keep it.
constexpr char kReplaceMark[] = "user.veltrana.replacement";

// Owns one file descriptor.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_ = -1;
};

// In EnvPosix.cpp.

int OpenRetrying(const char* path, int flags, mode_t mode = 0);

// write(2) of all of data; false on an error or a write that makes no progress (a full disk).
bool WriteAll(int fd, const char* data, std::size_t size, std::uint64_t* written = nullptr);

std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The file path finally names: a symbolic link is followed. A file that does not exist resolves to
// the path itself; a dangling link or an unreadable path gives false.
bool Resolve(const std::string& path, std::string& target);

mode_t CurrentUmask();

inline bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileState StateOf(const struct stat& info);

// A new file in folder that has no name until it is given one (O_TMPFILE); -1 where the file
// system cannot make one.
int OpenUnnamed(const std::string& folder, int access, mode_t mode);

// In EnvLeftoversPosix.cpp, beside the clean-up that knows them: the replacement's new files. A new
// name in folder for a file beside base, "." + base + ".veltrana-" and six random letters or digits;
// and what a file is, whatever its name: the replacement mark holds it.
std::string RandomReplaceName(const std::string& folder, const std::string& base);
std::string IdentityOf(const struct stat& info);

// In EnvAttributesPosix.cpp: what the new file takes over from the library.

// Gives file to the access-control list and the user's extended attributes of from, so a library
// shared through an ACL stays shared and tags other programs set stay. The system's other
// namespaces (security labels, trusted.*) are the system's to set. False when one could not be read
// or given; a file system without extended attributes has nothing to carry.
bool CarryAttributes(int from, int to);

// In EnvViewPosix.cpp: a regular file's bytes seen in place, a window of the file mapped at a
// time, for SequentialFile::View. A file that shrinks under a window does not end the process: the
// window's pages past the new end read as zeros from then on, and the next View reports the error.
class FileViews {
 public:
  // fd stays the caller's; size: the file's size when it was opened.
  FileViews(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileViews();
  FileViews(const FileViews&) = delete;
  FileViews& operator=(const FileViews&) = delete;

  std::ptrdiff_t View(std::uint64_t offset, std::size_t want, const unsigned char*& data);

 private:
  void Unmap();

  int fd_;
  std::uint64_t size_;
  unsigned char* map_ = nullptr;
  std::size_t mapLength_ = 0;
  std::uint64_t mapOffset_ = 0;
  int slot_ = -1;  // where the bus-error handler finds this window; -1 before the first
  bool failed_ = false;
};

// The host's Env. Each operation is defined in the file of its concern.
class PosixEnv final : public Env {
 public:
  using Env::BeginReplace;
  using Env::LockLibrary;
  using Env::OpenForAppend;

  // Files and paths (EnvFilesPosix.cpp).
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) override;
  bool EntryExists(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool LinkFile(const std::string& existing, const std::string& newPath) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Locate(const std::string& path, std::string& folder, std::string& name) override;
  bool FreeSpace(const std::string& path, std::uint64_t& bytes) override;

  // The scratch file (EnvScratchPosix.cpp).
  Status CreateScratchFile(const std::string& path, std::unique_ptr<ScratchFile>& file) override;
  Status CreateScratchBeside(const std::string& libraryPath, std::unique_ptr<ScratchFile>& file) override;

  // A new file renamed over its path when complete: the report (EnvStagedFilePosix.cpp).
  std::unique_ptr<StagedFile> BeginNewFile(const std::string& path) override;

  // Appending rows, and the journal that proves a cut one (EnvAppendPosix.cpp).
  Status OpenForAppend(const std::string& path, std::unique_ptr<AppendFile>& file) override;

  // The commit's replacement of the library (EnvReplacePosix.cpp).
  Status MayReplace(const std::string& path) override;
  Status BeginReplace(const std::string& path, std::unique_ptr<Replacement>& replacement) override;

  // What a killed replacement left (EnvLeftoversPosix.cpp).
  void RemoveReplaceLeftovers(const std::string& path) override;

  // The conversions' lock (EnvLockPosix.cpp).
  Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                     std::unique_ptr<LibraryLock>& lock) override;
};

}  // namespace platform::posix
