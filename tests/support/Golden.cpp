/*
 * Compares a test's log with a golden file byte for byte, after each run-specific text in the log
 * has been turned back into its placeholder. When VELTRANA_REGENERATE_GOLDEN is exactly "1",
 * MatchesFile writes the file instead of comparing. It leaves an equal file as it is, and it fails
 * when one process gives the same path two different texts. On a mismatch it reports the first
 * differing line and both texts, with CR and LF made visible.
 */
#include "Golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace testgolden {
namespace {

bool Regenerating() {
  const char* value = std::getenv("VELTRANA_REGENERATE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

std::string WithPlaceholders(std::string_view text, const Placeholders& placeholders) {
  std::string out(text);
  for (const auto& [placeholder, value] : placeholders) {
    if (value.empty()) continue;
    // Searching on past the inserted placeholder keeps it from being matched again. For example,
    // value "/tmp/x" and placeholder "<T>" turn "a/tmp/xb" into "a<T>b", and the next search
    // starts at index 4. The pairs are applied in vector order.
    for (std::size_t at = 0; (at = out.find(value, at)) != std::string::npos; at += placeholder.size()) {
      out.replace(at, value.size(), placeholder);
    }
  }
  return out;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Line ends shown, so that a CR LF against an LF is seen.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      // The real newline is kept after the escape, so the shown text still breaks into lines.
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The 1-based line where a and b first differ.
std::size_t FirstDifferentLine(std::string_view a, std::string_view b) {
  std::size_t line = 1;
  // The loop stops at the first unequal byte or at the end of the shorter text. "a\nb" against
  // "a\nc" gives 2.
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\n') ++line;
  }
  return line;
}

}  // namespace

::testing::AssertionResult MatchesFile(std::string_view text, const std::string& path,
                                       const Placeholders& placeholders) {
  const std::string actual = WithPlaceholders(text, placeholders);
  if (Regenerating()) {
    // One name, two texts in one run: the tests disagree about that file, and the last would win.
    static std::map<std::string, std::string> written;
    const auto [it, first] = written.emplace(path, actual);
    if (!first && it->second != actual) {
      return ::testing::AssertionFailure() << path << " is given two different logs in this run:\n"
                                           << Shown(it->second) << "\nand\n"
                                           << Shown(actual);
    }
    std::string stored;
    if (ReadWhole(path, stored) && stored == actual) return ::testing::AssertionSuccess();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    out.close();
    // The stream is closed before its state is checked, so a failed final flush also counts as a
    // failed write.
    if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  std::string expected;
  if (!ReadWhole(path, expected)) {
    return ::testing::AssertionFailure() << "no golden file " << path
                                         << " (bash scripts/regenerate-expected.sh writes it); the log:\n"
                                         << Shown(actual);
  }
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the log differs from " << path << " at line "
                                       << FirstDifferentLine(actual, expected) << "; the log:\n"
                                       << Shown(actual) << "\nthe file:\n"
                                       << Shown(expected)
                                       << "\n(a deliberate change: bash scripts/regenerate-expected.sh)";
}

}  // namespace testgolden
