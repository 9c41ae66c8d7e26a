// Advisory folder lock around one conversion of a library.
#include "LibraryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex& NotifierMutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& Notifier() {
  static std::function<void()> fn;
  return fn;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int FlockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

void SetLibraryLockWaitNotifier(std::function<void()> notifier) {
  std::lock_guard<std::mutex> guard(NotifierMutex());
  Notifier() = std::move(notifier);
}

LibraryLock::LibraryLock(const ON_String& libraryPath) {
  if (libraryPath.IsEmpty()) return;
  const std::string folder = FolderOf(libraryPath.str());
  // O_RDONLY is all flock needs; a directory cannot be opened for writing anyway.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return;
    }
    waited_ = true;
    std::function<void()> notify;
    {
      std::lock_guard<std::mutex> guard(NotifierMutex());
      notify = Notifier();
    }
    if (notify) notify();
    if (FlockRetrying(fd, LOCK_EX) != 0) {
      ::close(fd);
      return;
    }
  }
  folderFd_ = fd;
}

LibraryLock::~LibraryLock() { Release(); }

void LibraryLock::Release() {
  if (folderFd_ < 0) return;
  // Closing the only descriptor of this open file description drops the flock with it.
  ::close(folderFd_);
  folderFd_ = -1;
}
