// Appending rows to the materials library.
#include "LibraryAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "LibraryRow.h"

namespace {

// Whether a non-empty file's last byte is something other than a line feed. The appender's own
// descriptor is write-only, so the byte is read through a second one.
bool LastLineIsOpen(const char* path, int appendFd) {
  struct stat info {};
  if (fstat(appendFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char last = '\n';
  ssize_t got = pread(fd, &last, 1, info.st_size - 1);
  close(fd);
  return got == 1 && last != '\n';
}

// Where the last line that ends in a line feed stops, searching back from size but not before
// start: the new size that drops an incomplete last line lying past start.
off_t EndOfLastCompleteLine(int fd, off_t start, off_t size) {
  std::vector<char> block(64 * 1024);
  off_t end = size;
  while (end > start) {
    const off_t begin = end - start > static_cast<off_t>(block.size()) ? end - static_cast<off_t>(block.size()) : start;
    const ssize_t got = pread(fd, block.data(), static_cast<std::size_t>(end - begin), begin);
    if (got != end - begin) return size;  // unreadable: leave the file as it is
    for (ssize_t i = got; i > 0; --i) {
      if (block[static_cast<std::size_t>(i - 1)] == '\n') return begin + i;
    }
    end = begin;
  }
  return start;
}

// Cuts the incomplete row that an appender killed during a write left behind its journal.
void RepairInterruptedAppend(const char* path, int appendFd) {
  char text[32];
  const ssize_t length = fgetxattr(appendFd, LibraryAppender::kAppendJournal, text, sizeof text);
  if (length <= 0) return;
  long long start = -1;
  const auto parsed = std::from_chars(text, text + length, start);
  struct stat info {};
  if (parsed.ec == std::errc() && parsed.ptr == text + length && start >= 0 && fstat(appendFd, &info) == 0 &&
      S_ISREG(info.st_mode) && info.st_size > start) {
    const int readFd = open(path, O_RDONLY | O_CLOEXEC);
    if (readFd >= 0) {
      const off_t end = EndOfLastCompleteLine(readFd, static_cast<off_t>(start), info.st_size);
      close(readFd);
      if (end < info.st_size && ftruncate(appendFd, end) != 0) return;  // keep the journal: try again next time
    }
  }
  fremovexattr(appendFd, LibraryAppender::kAppendJournal);
}

}  // namespace

LibraryAppender::LibraryAppender(const char* libraryPath) {
  if (libraryPath == nullptr || *libraryPath == '\0') return;
  fd_ = open(libraryPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  RepairInterruptedAppend(libraryPath, fd_);
  endLastLine_ = LastLineIsOpen(libraryPath, fd_);
}

LibraryAppender::~LibraryAppender() {
  if (fd_ < 0) return;
  // Every row is whole now (or was cut back): nothing for a later appender to repair.
  if (journaled_) fremovexattr(fd_, kAppendJournal);
  close(fd_);
}

bool LibraryAppender::AppendRow(const KV_MaterialProperties& record) {
  if (fd_ < 0 || failed_) return false;
  if (!journalTried_) {
    journalTried_ = true;
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      const std::string size = std::to_string(static_cast<long long>(info.st_size));
      journaled_ = fsetxattr(fd_, kAppendJournal, size.data(), size.size(), 0) == 0;
    }
  }
  row_.clear();
  if (endLastLine_) row_.append("\r\n");
  AppendLibraryRow(row_, record);

  ssize_t written;
  do {
    written = write(fd_, row_.data(), row_.size());
  } while (written < 0 && errno == EINTR);

  if (written == static_cast<ssize_t>(row_.size())) {
    endLastLine_ = false;
    return true;
  }
  failed_ = true;
  if (written > 0) {
    // With O_APPEND the offset now sits right after our partial bytes: cut them off again.
    off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end >= written && ftruncate(fd_, end - written) != 0) {
      // Nothing more can be done: the appender is failed and writes nothing further.
    }
  }
  return false;
}
