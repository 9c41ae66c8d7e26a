// The library's location and the names of the files beside it and of the scratch file.
#include "LibraryFiles.h"

#include <cstddef>
#include <string_view>

#include "platform/AppData.h"
#include "platform/Env.h"
#include "platform/ON_wString.h"

namespace {

char FoldCase(char c) {
  return platform::kNamesIgnoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool LibraryLocation(ON_wString& path) {
  if (!platform::UserAppDataFolder(path).ok()) return false;
  path += platform::kPathSeparator;
  path.Append(u"Veltrana", 8);
  path += platform::kPathSeparator;
  path.Append(u"materials.txt", 13);
  return path.size() + 1 <= static_cast<std::size_t>(platform::kMaxPath);
}

std::string ScratchName(int attempt) { return attempt == 0 ? "temp.txt" : "temp-" + std::to_string(attempt) + ".txt"; }

bool IsScratchName(const std::string& name) {
  std::string folded;
  for (char c : name) folded += FoldCase(c);
  if (folded == "temp.txt") return true;
  constexpr std::string_view kPrefix = "temp-";
  constexpr std::string_view kSuffix = ".txt";
  if (folded.size() <= kPrefix.size() + kSuffix.size() || folded.compare(0, kPrefix.size(), kPrefix) != 0 ||
      folded.compare(folded.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  for (std::size_t i = kPrefix.size(); i < folded.size() - kSuffix.size(); ++i) {
    if (folded[i] < '0' || folded[i] > '9') return false;
  }
  return true;
}

LibraryFile LibraryFileAt(platform::Env& env, const std::string& path, const std::string& library) {
  if (library.empty()) return LibraryFile::None;
  if (env.SameFile(path, library)) return LibraryFile::Library;
  std::string folder, name, libraryFolder, libraryName;
  if (!env.Locate(path, folder, name) || !env.Locate(library, libraryFolder, libraryName) ||
      !env.SameFile(folder, libraryFolder))
    return LibraryFile::None;
  const std::string prefix = "." + libraryName + ".veltrana-";
  if (name.size() < prefix.size()) return LibraryFile::None;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldCase(name[i]) != FoldCase(prefix[i])) return LibraryFile::None;
  }
  return LibraryFile::KeptBeside;
}
