// Test helpers for the conversion job and the tool: a sandbox folder that is the current directory
// and the application-data folder, whole-file reads and writes, and a small file system to fill.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testfiles {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);  // lstat: a dangling link exists too
// Paths are UTF-8 narrow strings, as the program holds them, on every host.
// Names of the entries of folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// The same without the undo state that a conversion keeps beside the library
// (".materials.txt.veltrana-undo", ".materials.txt.veltrana-undo-before").
std::vector<std::string> ListFolderButUndoState(const std::string& folder);

// Lines joined, each followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

// A fresh folder under /tmp with work/ as the current directory (where the scratch file goes) and
// data/ as XDG_DATA_HOME. The destructor restores the directory and the variable and removes it all.
// Windows names the application-data folder itself: there the library folder is the real
// %APPDATA%\Veltrana, so the sandbox refuses to start where one exists that it did not make (run the
// suites in a throwaway Wine prefix), keeps test processes from sharing it through a named mutex,
// and removes it at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string root() const { return root_; }
  std::string work() const { return root_ + "/work"; }
  std::string dataHome() const { return dataHome_; }
  // Spelt as the program spells it, with the host's separator.
  std::string libraryFolder() const { return dataHome() + kSeparator + "Veltrana"; }
  std::string library() const { return libraryFolder() + kSeparator + "materials.txt"; }
  // Creates the Veltrana folder (when missing) and the library with text.
  void CreateLibrary(std::string_view text) const;
  // Writes a file in the root folder and returns its path.
  std::string WriteSource(const std::string& name, std::string_view bytes) const;

 private:
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
  void* appDataMutex_ = nullptr;
#else
  static constexpr char kSeparator = '/';
#endif
  std::string root_;
  std::string dataHome_;
  std::string previousDirectory_;
  std::string previousDataHome_;
  bool hadDataHome_ = false;
};

// A tmpfs of a few pages mounted at folder in a mount namespace of this process alone, so nothing
// outside the test sees it. Mounting needs CAP_SYS_ADMIN; without it Mounted() is false and
// Problem() says why.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Problem() const { return problem_; }
  // Takes every free page with a filler file, so that any write needing a new page fails.
  void Fill() const;

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace testfiles
