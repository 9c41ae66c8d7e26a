// What a replacement's new file takes over from the library on POSIX hosts: its access-control list
// and the user's extended attributes.
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// This program's attributes never travel to the new library; the user's own ones do.
constexpr char kOwnAttributePrefix[] = "user.veltrana.";
constexpr char kUserAttributePrefix[] = "user.";
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of attribute name of fd; false when it is gone or cannot be read.
bool ReadAttribute(int fd, const char* name, std::string& value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
  return false;
}

}  // namespace

bool CarryAttributes(int from, int to) {
  std::string names;
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE || attempt == 8) return false;
  }
  bool hasAcl = false;
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    const bool acl = name == kAccessAcl;
    if (!acl && (name.rfind(kUserAttributePrefix, 0) != 0 || name.rfind(kOwnAttributePrefix, 0) == 0)) continue;
    if (!ReadAttribute(from, name.c_str(), value)) {
      if (errno == ENODATA) continue;  // removed since the list was read
      return false;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    hasAcl = hasAcl || acl;
  }
  // A new file may have got an ACL from the folder's default ACL that the library does not have.
  if (!hasAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
  return true;
}

}  // namespace platform::posix
