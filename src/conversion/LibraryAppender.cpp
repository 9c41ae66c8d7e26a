// Appending rows to the materials library.
#include "LibraryAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

LibraryAppender::LibraryAppender(const char* libraryPath) {
  if (libraryPath == nullptr || *libraryPath == '\0') return;
  fd_ = open(libraryPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) endLastLine_ = LastLineIsOpen(libraryPath, fd_);
}

LibraryAppender::~LibraryAppender() {
  if (fd_ >= 0) close(fd_);
}

bool LibraryAppender::AppendRow(const KV_MaterialProperties& record) {
  if (fd_ < 0 || failed_) return false;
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
