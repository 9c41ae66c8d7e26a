// Test helpers: sandbox folders, whole files, a small tmpfs.
#include "TestFiles.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testfiles {

namespace {

// Builds the path from a u8string, so the bytes are taken as UTF-8 on every platform rather than
// in the narrow code page Windows would otherwise use.
std::filesystem::path Native(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// Copies the path's UTF-8 bytes into a plain std::string, so helpers and tests can pass and
// compare paths as ordinary strings.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

#ifdef _WIN32
// A new folder of a name nobody used, in the temporary folder.
std::string MakeRoot() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // A name that is already taken only costs one more draw from the 64-bit generator; after 100
  // failed tries the constructor gets an exception.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("veltrana-test-" + std::to_string(random()));
    std::error_code ec;
    // create_directory returns true only when it made the folder itself, so an existing folder or
    // an error both lead to another name.
    if (std::filesystem::create_directory(candidate, ec)) return Utf8(candidate);
  }
  throw std::runtime_error("cannot make a temporary folder");
}
#endif

}  // namespace

std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF pairs as written, which the tests compare byte for byte.
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened also fails here, because the stream is already failed by then,
  // so both cases throw.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status counts a dangling link as present; any error reading the status counts as
  // absent.
  return std::filesystem::symlink_status(Native(path), ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  // directory_iterator throws on a missing folder; the names are sorted afterwards so tests can
  // compare against a fixed list.
  for (const auto& entry : std::filesystem::directory_iterator(Native(folder))) {
    names.push_back(Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListFolderButUndoState(const std::string& folder) {
  std::vector<std::string> names = ListFolder(folder);
  // rfind with position 0 is a prefix test: every name starting with the undo-state prefix is
  // dropped.
  std::erase_if(names, [](const std::string& name) { return name.rfind(".materials.txt.veltrana-undo", 0) == 0; });
  return names;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets CR LF, the last one included; an empty list gives an empty string.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

#ifdef _WIN32
namespace {

std::string AppDataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE)) throw std::runtime_error("no %APPDATA%");
  return Utf8(std::filesystem::path(buffer));
}

// Beside the library folder while a sandbox has it, so that one a killed test left can be told
// from a user's.
std::filesystem::path SandboxMark(const std::string& dataHome) { return Native(dataHome) / "Veltrana.test-sandbox"; }

}  // namespace

Sandbox::Sandbox() {
  // The named mutex is held from here until the destructor, so sandboxes in other processes that
  // use the same %APPDATA% library folder wait their turn.
  appDataMutex_ = CreateMutexW(nullptr, FALSE, L"Local\\VeltranaTestSandbox");
  if (!appDataMutex_) throw std::runtime_error("CreateMutexW failed");
  WaitForSingleObject(appDataMutex_, INFINITE);
  dataHome_ = AppDataFolder();
  // A library folder without the mark belongs to a user, not to a killed test, and is never
  // removed.
  if (Exists(libraryFolder()) && !std::filesystem::exists(SandboxMark(dataHome_))) {
    ReleaseMutex(appDataMutex_);
    CloseHandle(appDataMutex_);
    throw std::runtime_error("refusing to run: " + libraryFolder() +
                             " exists and would be removed (run the suites in a throwaway Wine prefix)");
  }
  // The mark is written before the folder is cleared, so a run killed after this point leaves a
  // state the next run may clean up.
  WriteFile(Utf8(SandboxMark(dataHome_)), "");
  std::filesystem::remove_all(Native(libraryFolder()));
  root_ = MakeRoot();
  std::filesystem::create_directories(Native(work()));
  previousDirectory_ = Utf8(std::filesystem::current_path());
  // Relative paths used by the code under test now land in the sandbox; the destructor restores
  // the old folder.
  std::filesystem::current_path(Native(work()));
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // The error_code overloads keep the destructor from throwing. The working folder is restored
  // before root_ is removed, because it lies inside root_.
  std::filesystem::current_path(Native(previousDirectory_), ignored);
  std::filesystem::remove_all(Native(libraryFolder()), ignored);
  std::filesystem::remove(SandboxMark(dataHome_), ignored);
  std::filesystem::remove_all(Native(root_), ignored);
  ReleaseMutex(appDataMutex_);
  CloseHandle(appDataMutex_);
}
#else
Sandbox::Sandbox() {
  char pattern[] = "/tmp/veltrana-test-XXXXXX";
  // mkdtemp replaces the X's in place with a unique name and creates that folder.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  dataHome_ = root_ + "/data";
  std::filesystem::create_directories(work());
  std::filesystem::create_directories(dataHome());
  previousDirectory_ = std::filesystem::current_path();
  // The old value is saved so the destructor can restore it, or unset the variable if there was
  // none.
  if (const char* home = std::getenv("XDG_DATA_HOME")) {
    hadDataHome_ = true;
    previousDataHome_ = home;
  }
  // The library is looked up under XDG_DATA_HOME, which now points inside root_.
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  if (chdir(work().c_str()) != 0) throw std::runtime_error("chdir failed");
}

Sandbox::~Sandbox() {
  if (chdir(previousDirectory_.c_str()) != 0) {
    // The folder may be gone; the test is over either way.
  }
  if (hadDataHome_) {
    setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

#endif

void Sandbox::CreateLibrary(std::string_view text) const {
  // WriteFile makes no parent folders, so the library folder is created first.
  std::filesystem::create_directories(Native(libraryFolder()));
  WriteFile(library(), text);
}

std::string Sandbox::WriteSource(const std::string& name, std::string_view bytes) const {
  // Source files go in root_, beside the work folder and not inside it.
  const std::string path = root_ + "/" + name;
  WriteFile(path, bytes);
  return path;
}

#ifdef _WIN32
// No small file system to mount here: the tests that fill one skip.
SmallFileSystem::SmallFileSystem(const std::string& folder, std::size_t) : folder_(folder) {
  // problem_ is what tells the tests to skip.
  problem_ = "this host mounts no small file system for a test";
}

SmallFileSystem::~SmallFileSystem() = default;

void SmallFileSystem::Fill() const {}
#else
SmallFileSystem::SmallFileSystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
  // Static, so the mount namespace is unshared once per process and later instances reuse it.
  // Without privileges the failure is kept in problem_ instead of thrown.
  static bool privateNamespace = false;
  if (!privateNamespace) {
    if (unshare(CLONE_NEWNS) != 0) {
      problem_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    // Making every mount private keeps the tmpfs from showing up in the host's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      problem_ = std::string("making mounts private: ") + std::strerror(errno);
      return;
    }
    privateNamespace = true;
  }
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes);
  // size= caps the tmpfs at the given number of bytes.
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    problem_ = std::string("mounting tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts even while files inside are still open.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill() const {
  const std::string path = folder_ + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create filler");
  const std::string chunk(4096, 'x');
  for (;;) {
    // Writes 4096-byte chunks until a write returns 0 or -1, for example when the space runs out,
    // so the file system is left full with the filler in place.
    ssize_t written = write(fd, chunk.data(), chunk.size());
    if (written <= 0) break;
  }
  close(fd);
}

#endif

}  // namespace testfiles
