// The host seam on POSIX systems (Linux): file descriptors, flock on the library's folder,
// unnamed files for the replacement and extended attributes for marks and the append journal.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AppendJournal.h"
#include "Env.h"

namespace platform {
namespace {

// While a row that crosses a page boundary is written, this attribute of the library holds its
// journal entry (AppendJournal.h). Only such a row can be cut short by a kill: the kernel copies a
// write into the file a page at a time and stops between pages for a fatal signal.
constexpr char kAppendJournal[] = "user.veltrana.append-row";
// An earlier version's journal held only a size; a tail past it cannot be proved ours, so it stays.
constexpr char kOldAppendJournal[] = "user.veltrana.append-start";
// Set on every new library file before it gets a name: the leftover clean-up removes only files
// that carry it and the name pattern below.
constexpr char kReplaceMark[] = "user.veltrana.replacement";
constexpr char kReplaceMarkValue[] = "1";
// ".materials.txt.veltrana-XXXXXX": a name no other program chooses.
constexpr char kReplaceInfix[] = ".veltrana-";
constexpr int kReplaceRandomLetters = 6;
// Start the write-back of the new library every few megabytes while it is copied, so that the
// closing fsync has less left to wait for.
constexpr std::uint64_t kWritebackStep = 8 << 20;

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

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// write(2) of all of data; false on an error or a write that makes no progress (a full disk).
bool WriteAll(int fd, const char* data, std::size_t size, std::uint64_t* written = nullptr) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (written) *written += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file path finally names: a symbolic link is followed. A file that does not exist resolves to
// the path itself; a dangling link or an unreadable path gives false.
bool Resolve(const std::string& path, std::string& target) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
    return true;
  }
  if (errno != ENOENT) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return false;
  target = path;
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool IsReplaceLeftoverName(const char* name, const std::string& base) {
  const std::string prefix = "." + base + kReplaceInfix;
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = name + prefix.size();
  for (int i = 0; i < kReplaceRandomLetters; ++i) {
    const char c = suffix[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return suffix[kReplaceRandomLetters] == '\0';
}

std::string RandomReplaceName(const std::string& folder, const std::string& base) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = folder + "/." + base + kReplaceInfix;
  for (int i = 0; i < kReplaceRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

bool HasReplaceMark(int fd) {
  char value[8];
  const ssize_t length = ::fgetxattr(fd, kReplaceMark, value, sizeof value);
  return length == static_cast<ssize_t>(sizeof kReplaceMarkValue - 1) &&
         std::memcmp(value, kReplaceMarkValue, sizeof kReplaceMarkValue - 1) == 0;
}

// ---------------------------------------------------------------------------------------------

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::ptrdiff_t Read(char* data, std::size_t size) override {
    ssize_t got;
    do {
      got = ::read(fd_.get(), data, size);
    } while (got < 0 && errno == EINTR);
    return got;
  }
  bool SeekTo(std::uint64_t offset) override {
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }
  std::uint64_t Size() const override { return size_; }

 private:
  Descriptor fd_;
  std::uint64_t size_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  bool Append(std::string_view data) override { return fd_ && WriteAll(fd_.get(), data.data(), data.size()); }
  bool Sync() override { return fd_ && ::fsync(fd_.get()) == 0; }
  bool Close() override { return fd_.Close(); }

 private:
  Descriptor fd_;
};

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, const std::string& path) : fd_(fd), path_(path), pageSize_(PageSize()) {}
  ~PosixAppendFile() override {
    // Every row is whole now (or was cut back): nothing for a later appender to repair.
    if (journaled_) ::fremovexattr(fd_.get(), kAppendJournal);
  }

  bool EndsInsideLine() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
    // The appending descriptor is write-only, so the last byte is read through a second one.
    Descriptor reader(OpenRetrying(path_.c_str(), O_RDONLY));
    if (!reader) return false;
    char last = '\n';
    return ::pread(reader.get(), &last, 1, info.st_size - 1) == 1 && last != '\n';
  }

  bool AppendWhole(std::string_view row) override {
    if (row.empty()) return true;
    // The end of the file is asked once and then followed, which saves a call per row; should
    // another program append meanwhile, the journal names the wrong offset and the next appender
    // simply cuts nothing.
    if (!endKnown_) {
      struct stat info {};
      if (::fstat(fd_.get(), &info) != 0) return false;
      regular_ = S_ISREG(info.st_mode);
      end_ = static_cast<std::uint64_t>(info.st_size);
      endKnown_ = true;
    }
    const std::uint64_t start = end_;
    if (regular_ && start / pageSize_ != (start + row.size() - 1) / pageSize_) Journal(start, row);

    ssize_t written;
    do {
      written = ::write(fd_.get(), row.data(), row.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(row.size())) {
      end_ += row.size();
      return true;
    }
    endKnown_ = false;
    if (written > 0) {
      // With O_APPEND the offset now sits right after our partial bytes: cut them off again.
      const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
      if (end >= written && ::ftruncate(fd_.get(), end - written) != 0) {
        // Nothing more can be done here; the journal still names the row for the next appender.
      }
    }
    return false;
  }

 private:
  static std::uint64_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
  }

  void Journal(std::uint64_t start, std::string_view row) {
    const std::string entry = AppendJournalEntry(start, row);
    // Without user extended attributes (or for a row too long for one) the append goes on without
    // a journal: a row a kill then cuts short stays, ended by the next appender.
    if (::fsetxattr(fd_.get(), kAppendJournal, entry.data(), entry.size(), 0) == 0) {
      journaled_ = true;
    } else if (journaled_) {
      ::fremovexattr(fd_.get(), kAppendJournal);
      journaled_ = false;
    }
  }

  Descriptor fd_;
  std::string path_;
  std::uint64_t pageSize_;
  bool journaled_ = false;
  bool endKnown_ = false;
  bool regular_ = false;
  std::uint64_t end_ = 0;
};

// Cuts the part of a row that an appender killed during its write left, when the file's tail is a
// strict prefix of the journalled row at the journalled offset; clears the journal in any case.
void RepairInterruptedAppend(int appendFd, const std::string& path) {
  ::fremovexattr(appendFd, kOldAppendJournal);
  const ssize_t length = ::fgetxattr(appendFd, kAppendJournal, nullptr, 0);
  if (length <= 0) return;
  std::string entry(static_cast<std::size_t>(length), '\0');
  const ssize_t got = ::fgetxattr(appendFd, kAppendJournal, entry.data(), entry.size());
  struct stat info {};
  if (got > 0 && ::fstat(appendFd, &info) == 0 && S_ISREG(info.st_mode)) {
    entry.resize(static_cast<std::size_t>(got));
    // The appending descriptor is write-only, so the tail is read through a second one.
    Descriptor reader(OpenRetrying(path.c_str(), O_RDONLY));
    const auto cut = PartRowToCut(entry, static_cast<std::uint64_t>(info.st_size),
                                  [&](std::uint64_t offset, std::size_t count, std::string& bytes) {
                                    bytes.resize(count);
                                    return reader && ::pread(reader.get(), bytes.data(), count,
                                                             static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
                                  });
    if (cut && ::ftruncate(appendFd, static_cast<off_t>(*cut)) != 0) return;  // keep the journal: try again
  }
  ::fremovexattr(appendFd, kAppendJournal);
}

// The new content goes to a new file beside the library, which reaches the disk and then takes the
// library's place in one rename: a crash or a full disk halfway never costs the library. Where no
// file can be made there, the library itself is emptied and rewritten.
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
    const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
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
      return false;
    }
    // Without user extended attributes the file simply carries no mark; a leftover of it then stays.
    ::fsetxattr(fresh_.get(), kReplaceMark, kReplaceMarkValue, sizeof kReplaceMarkValue - 1, 0);
    // The library keeps its owner and group; where a new file cannot be given them (the library
    // belongs to someone else), it is rewritten in place rather than silently taken over.
    if (existed && ::fchown(fresh_.get(), old.st_uid, old.st_gid) != 0) {
      Abandon();
      return StartInPlace();
    }
    return ::fchmod(fresh_.get(), mode) == 0;
  }

  bool Append(std::string_view data) override {
    const int fd = inPlace_ ? targetFd_.get() : fresh_.get();
    if (fd < 0 || !WriteAll(fd, data.data(), data.size(), &written_)) return false;
    if (written_ - writebackFrom_ >= kWritebackStep) {
      // Only a hint: the fsync in Commit is what makes the content durable.
      ::sync_file_range(fd, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                        SYNC_FILE_RANGE_WRITE);
      writebackFrom_ = written_;
    }
    return true;
  }

  bool Commit() override {
    if (inPlace_) return targetFd_ && ::fsync(targetFd_.get()) == 0 && targetFd_.Close();
    if (!fresh_ || ::fsync(fresh_.get()) != 0) return false;
    if (unnamed_) {
      if (!NameUnnamedFile()) return false;
      // Renamed at once, so the named file exists only for this instant; the content is already
      // durable, so a late close error cannot undo it.
      if (::rename(name_.c_str(), target_.c_str()) != 0) return false;
      fresh_.Close();
    } else {
      if (!fresh_.Close()) return false;
      if (::rename(name_.c_str(), target_.c_str()) != 0) return false;
    }
    name_.clear();
    // Make the rename itself durable; the library is already replaced, so a failure here changes
    // nothing about the result.
    Descriptor directory(OpenRetrying(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY));
    if (directory) ::fsync(directory.get());
    return true;
  }

  bool InPlace() const override { return inPlace_; }

 private:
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
    if (!targetFd_ || ::ftruncate(targetFd_.get(), 0) != 0) return false;
    inPlace_ = true;
    return true;
  }

  std::string target_;
  Descriptor targetFd_;
  Descriptor fresh_;
  std::string name_;  // the named new file while it exists
  bool unnamed_ = false;
  bool inPlace_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
};

class PosixLibraryLock final : public LibraryLock {
 public:
  PosixLibraryLock(int fd, bool waited) : fd_(fd), waited_(waited) {}
  // Closing the only descriptor of this open file description drops the flock with it.
  bool Waited() const override { return waited_; }

 private:
  Descriptor fd_;
  bool waited_;
};

int FlockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    Descriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
    if (!fd) return nullptr;
    // A folder opens here but not on Windows; refuse it so that both behave alike.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return std::make_unique<PosixSequentialFile>(fd.Release(), size);
  }

  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) override {
    // O_EXCL refuses anything at the name, a dangling symbolic link included.
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    file = std::make_unique<PosixWritableFile>(fd);
    return CreateResult::Created;
  }

  bool EntryExists(const std::string& path) override {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }

  bool RemoveFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool LinkFile(const std::string& existing, const std::string& newPath) override {
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
    if (path.empty()) return nullptr;
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    RepairInterruptedAppend(fd, path);
    return std::make_unique<PosixAppendFile>(fd, path);
  }

  std::unique_ptr<Replacement> BeginReplace(const std::string& path) override {
    std::string target;
    if (path.empty() || !Resolve(path, target)) return nullptr;
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    Descriptor targetFd;
    if (existed) {
      // The library must be writable by this user, as when it is rewritten in place: a rename in a
      // writable folder would otherwise replace a read-only library, and take it over.
      if (!S_ISREG(old.st_mode)) return nullptr;
      targetFd.Reset(OpenRetrying(target.c_str(), O_WRONLY | O_NOCTTY));
      if (!targetFd) return nullptr;
    }
    auto replacement = std::make_unique<PosixReplacement>(target, targetFd.Release());
    if (!replacement->Start(existed, old)) return nullptr;
    return replacement;
  }

  std::unique_ptr<LibraryLock> LockLibrary(const std::string& path, const std::function<void()>& onWait) override {
    // flock on the folder, not on the library: the replacement renames a new file over the library,
    // which a lock on the old file would not survive, and no lock file is left behind. The folder is
    // that of the file a symbolic library names, where the replacement works.
    std::string target;
    if (path.empty()) return nullptr;
    if (!Resolve(path, target)) target = path;
    Descriptor fd(OpenRetrying(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd) return nullptr;
    bool waited = false;
    if (FlockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return nullptr;
      waited = true;
      if (onWait) onWait();
      if (FlockRetrying(fd.get(), LOCK_EX) != 0) return nullptr;
    }
    return std::make_unique<PosixLibraryLock>(fd.Release(), waited);
  }

  void RemoveReplaceLeftovers(const std::string& path) override {
    std::string target;
    if (path.empty()) return;
    if (!Resolve(path, target)) target = path;
    const std::string base = BaseNameOf(target);
    Descriptor folder(OpenRetrying(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY));
    if (!folder) return;
    const int listFd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
      ::close(listFd);
      return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
      if (IsReplaceLeftoverName(entry->d_name, base)) leftovers.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : leftovers) {
      // Only a regular file that carries the mark was made by a replacement; anything else with a
      // name like it belongs to someone else and stays.
      Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat info {};
      if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !HasReplaceMark(file.get())) continue;
      ::unlinkat(folder.get(), name.c_str(), 0);
    }
  }
};

}  // namespace

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

}  // namespace platform
