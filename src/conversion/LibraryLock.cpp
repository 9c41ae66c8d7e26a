// Advisory folder lock around one conversion of a library.
#include "LibraryLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "LibraryFiles.h"

namespace {

std::mutex& NotifierMutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& Notifier() {
  static std::function<void()> fn;
  return fn;
}

// A commit names its new library ".<name>.XXXXXX" in the library's folder and renames it over the
// library: right before the rename where unnamed files exist, from the start of the copy where they
// do not. A conversion killed in between leaves that file behind. Only the lock holder can be inside
// a commit, so under the lock every such file is a leftover.
void RemoveCommitLeftovers(int folderFd, const std::string& libraryName) {
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!libraryfiles::IsCommitTemporary(name, libraryName)) continue;
    struct stat info;
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(folderFd, name, 0);
  }
  ::closedir(dir);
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
  // The commit follows a symbolic library to its target and writes its temporary file next to that
  // target, so the lock and the clean-up belong there too.
  std::string target;
  if (!libraryfiles::ResolveLibrary(libraryPath, target)) target = libraryPath.str();
  const std::string folder = libraryfiles::FolderOf(target);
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
  RemoveCommitLeftovers(folderFd_, libraryfiles::BaseNameOf(target));
}

LibraryLock::~LibraryLock() { Release(); }

void LibraryLock::Release() {
  if (folderFd_ < 0) return;
  // Closing the only descriptor of this open file description drops the flock with it.
  ::close(folderFd_);
  folderFd_ = -1;
}
