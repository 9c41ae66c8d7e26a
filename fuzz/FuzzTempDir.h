// A private temporary folder for one fuzz process, removed when the process ends normally.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// Created on first use under $TMPDIR (or /tmp); every call returns the same folder. The path is
// never destroyed, so the exit handler that removes the folder can still read it.
inline const std::filesystem::path& TempDir() {
  static const std::filesystem::path* const dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/veltrana-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    auto* path = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TempDir(), ignored);
    });
    return path;
  }();
  return *dir;
}

inline void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// A materials library for the conversion to find (XDG_DATA_HOME points at it) and a working folder
// (the current folder) for its scratch file, both inside TempDir; set up once per process.
struct Places {
  std::filesystem::path library;
  std::filesystem::path work;
};

inline const Places& LibraryPlaces() {
  static const Places places = [] {
    Places p;
    const std::filesystem::path root = TempDir();
    std::filesystem::create_directories(root / "data" / "Veltrana");
    std::filesystem::create_directories(root / "work");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    if (::chdir((root / "work").c_str()) != 0) std::abort();
    p.library = root / "data" / "Veltrana" / "materials.txt";
    p.work = root / "work";
    return p;
  }();
  return places;
}

}  // namespace fuzzsupport
