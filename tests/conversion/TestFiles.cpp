// Test helpers: sandbox folders, whole files, a small tmpfs.
#include "TestFiles.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testfiles {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Sandbox::Sandbox() {
  char pattern[] = "/tmp/veltrana-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(work());
  std::filesystem::create_directories(dataHome());
  previousDirectory_ = std::filesystem::current_path();
  if (const char* home = std::getenv("XDG_DATA_HOME")) {
    hadDataHome_ = true;
    previousDataHome_ = home;
  }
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

void Sandbox::CreateLibrary(std::string_view text) const {
  std::filesystem::create_directories(libraryFolder());
  WriteFile(library(), text);
}

std::string Sandbox::WriteSource(const std::string& name, std::string_view bytes) const {
  const std::string path = root_ + "/" + name;
  WriteFile(path, bytes);
  return path;
}

SmallFileSystem::SmallFileSystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
  static bool privateNamespace = false;
  if (!privateNamespace) {
    if (unshare(CLONE_NEWNS) != 0) {
      problem_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      problem_ = std::string("making mounts private: ") + std::strerror(errno);
      return;
    }
    privateNamespace = true;
  }
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    problem_ = std::string("mounting tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill() const {
  const std::string path = folder_ + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create filler");
  const std::string chunk(4096, 'x');
  for (;;) {
    ssize_t written = write(fd, chunk.data(), chunk.size());
    if (written <= 0) break;
  }
  close(fd);
}

}  // namespace testfiles
