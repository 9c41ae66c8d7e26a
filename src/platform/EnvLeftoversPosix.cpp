// The names and marks of the new files a replacement puts beside the library on POSIX hosts, and
// the clean-up that removes only those a killed run left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// ".materials.txt.veltrana-XXXXXX": a name no other program chooses.
constexpr char kReplaceInfix[] = ".veltrana-";
constexpr int kReplaceRandomLetters = 6;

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

// True when the file open at fd carries the replacement mark set on this very file.
bool HasOwnReplaceMark(int fd, const struct stat& info) {
  char value[64];
  const ssize_t length = ::fgetxattr(fd, kReplaceMark, value, sizeof value);
  return length > 0 && std::string(value, static_cast<std::size_t>(length)) == IdentityOf(info);
}

}  // namespace

std::string RandomReplaceName(const std::string& folder, const std::string& base) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = folder + "/." + base + kReplaceInfix;
  for (int i = 0; i < kReplaceRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

std::string IdentityOf(const struct stat& info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

void PosixEnv::RemoveReplaceLeftovers(const std::string& path) {
  std::string target;
  if (path.empty()) return;
  if (!Resolve(path, target)) target = path;
  const std::string base = BaseNameOf(target);
  {
    // A commit that died right after its rename left the mark on the library: clear it.
    Descriptor library(OpenRetrying(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (library && ::fgetxattr(library.get(), kReplaceMark, nullptr, 0) >= 0) {
      ::fremovexattr(library.get(), kReplaceMark);
    }
  }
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
    // Only a regular file whose mark names that very file was made by a replacement; anything
    // else with a name like it belongs to someone else and stays.
    Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !HasOwnReplaceMark(file.get(), info)) {
      continue;
    }
    // Unlinked only while the name still leads to the file that was checked.
    struct stat named {};
    if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(info, named)) continue;
    ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

}  // namespace platform::posix
