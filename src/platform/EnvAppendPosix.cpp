// The library opened for rows on POSIX hosts: each row whole or not at all, and the append journal
// in an extended attribute of the library, so that the next appender cuts a row a kill left
// unfinished only when it is provably that row's.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "AppendJournal.h"
#include "EnvPosix.h"

namespace platform::posix {
namespace {

// While a row that crosses a page boundary is written, this attribute of the library holds its
// journal entry (AppendJournal.h). Only such a row can be cut short by a kill: the kernel copies a
// write into the file a page at a time and stops between pages for a fatal signal. Once the row's
// write returned the entry is stored again with its state "whole", and the attribute is removed
// once, when the appender closes: on ext4 a removal waits for the file system's journal, which once
// per row made the import twice as slow, while storing a value does not wait.
constexpr char kAppendJournal[] = "user.veltrana.append-row";
// An earlier version's journal held only a size; a tail past it cannot be proved ours, so it stays.
constexpr char kOldAppendJournal[] = "user.veltrana.append-start";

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
      if (::fstat(fd_.get(), &info) != 0) {
        failure_ = Status::FromErrno(path_, errno);
        return false;
      }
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
    // A write that stops short without an error stopped at a full disk.
    if (written != static_cast<ssize_t>(row.size())) failure_ = Status::FromErrno(path_, written < 0 ? errno : ENOSPC);
    if (written == static_cast<ssize_t>(row.size())) {
      end_ += row.size();
      // The row is whole: a journal left naming it as being written would let a later appender take
      // it for a cut row once some program saved the library without its last line end.
      if (rowInJournal_) MarkRowWhole();
      return true;
    }
    endKnown_ = false;
    if (written > 0) {
      // With O_APPEND the offset now sits right after our partial bytes: cut them off again.
      const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
      if (end >= written && ::ftruncate(fd_.get(), end - written) != 0) {
        // Nothing more can be done here; the journal stays for the next appender to cut the part.
        journaled_ = false;
      }
    }
    // The entry stays as it is: it names a row the file no longer holds any part of, which proves
    // nothing, and the attribute goes when the appender closes.
    rowInJournal_ = false;
    return false;
  }
  Status Failure() const override { return failure_; }

 private:
  static std::uint64_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
  }

  void Journal(std::uint64_t start, std::string_view row) {
    entry_ = AppendJournalEntry(start, row);
    // Without user extended attributes (or for a row too long for one) the append goes on without
    // a journal: a row a kill then cuts short stays, ended by the next appender.
    if (::fsetxattr(fd_.get(), kAppendJournal, entry_.data(), entry_.size(), 0) == 0) {
      journaled_ = true;
      rowInJournal_ = true;
    } else if (journaled_) {
      // The last entry says its row is whole; removed all the same, as the attribute is no use now.
      if (::fremovexattr(fd_.get(), kAppendJournal) == 0) journaled_ = false;
    }
  }

  // The same entry, stored again with the state that says its row's write returned whole. Should
  // that fail, the entry goes: it must not go on naming a whole row as being written.
  void MarkRowWhole() {
    rowInJournal_ = false;
    entry_[kAppendJournalStateAt] = kAppendJournalRowWhole;
    if (::fsetxattr(fd_.get(), kAppendJournal, entry_.data(), entry_.size(), XATTR_REPLACE) == 0) return;
    if (::fremovexattr(fd_.get(), kAppendJournal) == 0 || errno == ENODATA) journaled_ = false;
  }

  Descriptor fd_;
  std::string path_;
  Status failure_;
  std::uint64_t pageSize_;
  std::string entry_;
  bool journaled_ = false;     // the attribute may be on the library (removed when closing)
  bool rowInJournal_ = false;  // it names the row being written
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

}  // namespace

Status PosixEnv::OpenForAppend(const std::string& path, std::unique_ptr<AppendFile>& file) {
  if (path.empty()) return Status::FromErrno(path, ENOENT);
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  // Created when missing: a missing name is its folder's.
  if (fd < 0) return Status::FromErrno(path, errno == ENOENT ? ENOTDIR : errno);
  RepairInterruptedAppend(fd, path);
  file = std::make_unique<PosixAppendFile>(fd, path);
  return Status();
}

}  // namespace platform::posix
