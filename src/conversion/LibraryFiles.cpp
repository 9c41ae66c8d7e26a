// Library paths and the names of the commit's temporary files.
#include "LibraryFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace libraryfiles {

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

bool ResolveLibrary(const char* libraryPath, std::string& target) {
  if (char* real = realpath(libraryPath, nullptr)) {
    target = real;
    std::free(real);
    return true;
  }
  if (errno != ENOENT) return false;
  struct stat info {};
  if (lstat(libraryPath, &info) == 0) return false;
  target = libraryPath;
  return true;
}

std::string CommitTemporaryTemplate(const std::string& base) { return "." + base + ".XXXXXX"; }

bool IsCommitTemporary(const char* name, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = name + prefix.size();
  for (int i = 0; i < 6; ++i) {
    const char c = suffix[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return suffix[6] == '\0';
}

}  // namespace libraryfiles
