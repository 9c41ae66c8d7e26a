// The host seam on POSIX systems (Linux): file descriptors, a lock on the library file itself,
// unnamed files for the replacement and extended attributes for marks and the append journal. This
// file holds what the host's files share (EnvPosix.h) and the host itself; each operation lives in
// the file of its concern beside it.
#include "EnvPosix.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace posix {

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size, std::uint64_t* written) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;  // a write that makes no progress: the disk is full
      return false;
    }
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

FileState StateOf(const struct stat& info) {
  FileState state;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.file = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::uint64_t>(info.st_size);
  state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return state;
}

int OpenUnnamed(const std::string& folder, int access, mode_t mode) {
  return OpenRetrying(folder.c_str(), O_TMPFILE | access, mode);
}

}  // namespace posix

Env& Env::Default() {
  static posix::PosixEnv env;
  return env;
}

}  // namespace platform
