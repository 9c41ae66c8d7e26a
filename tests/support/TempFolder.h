// Byte-exact fixture files for the readers' tests, written to a private temp folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() / ("veltrana-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Writes bytes exactly as given (no line-end translation) and returns the file's path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / Utf8Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return PathOf(name);
  }
  // The narrow (UTF-8) path of name in this folder, or of the folder itself, as the reader takes it.
  std::string PathOf(const std::string& name) const { return Narrow(path_ / Utf8Path(name)); }
  std::string Path() const { return Narrow(path_); }

 private:
  static std::filesystem::path Utf8Path(const std::string& s) { return std::u8string(s.begin(), s.end()); }
  static std::string Narrow(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  std::filesystem::path path_;
};
