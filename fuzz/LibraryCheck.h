// What duplicate removal and commit must make of a library, computed the plain way: shared by the
// library fuzz target and the hardening tests as their reference.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace librarycheck {

// Lines as the conversion reads the library: a line ends at a line feed, and a carriage return right
// before that line feed is not part of it; a last line without a line feed is still a line.
inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// Duplicate rows share their first 40 bytes.
inline std::string Key(const std::string& line) { return line.substr(0, 40); }

constexpr std::size_t kHeaderLines = 5;

// The library after a successful duplicate removal and commit: the header lines unchanged, then the
// first row of every key, in order, every line ending in CR LF.
inline std::string ExpectedAfterCommit(std::string_view bytes, std::size_t* dropped = nullptr) {
  const std::vector<std::string> lines = SplitLines(bytes);
  std::string out;
  std::set<std::string> keys;
  std::size_t duplicates = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= kHeaderLines && !keys.insert(Key(lines[i])).second) {
      ++duplicates;
      continue;
    }
    out += lines[i];
    out += "\r\n";
  }
  if (dropped) *dropped = duplicates;
  return out;
}

// True when after is before followed by zero or more complete rows, each ending in CR LF: what a
// library may hold after an import that was cut short at any moment.
inline bool IsBeforePlusCompleteRows(std::string_view before, std::string_view after) {
  if (after.size() < before.size() || after.substr(0, before.size()) != before) return false;
  std::string_view rest = after.substr(before.size());
  // The appender ends a last line that had no line end before its first row.
  if (!before.empty() && before.back() != '\n' && !rest.empty()) {
    if (rest.substr(0, 2) != "\r\n") return false;
    rest.remove_prefix(2);
  }
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos || lf == 0 || rest[lf - 1] != '\r') return false;
    const std::string_view row = rest.substr(0, lf - 1);
    // Every row the tool writes ends its last field with "|".
    if (row.empty() || row.back() != '|') return false;
    rest.remove_prefix(lf + 1);
  }
  return true;
}

// True when after is what a commit may have made of before: the header unchanged, every key of
// before still present, the rows of before (duplicates dropped) first and in their order, then rows
// of new keys, all keys distinct, every line ending in CR LF.
inline bool IsCommittedFrom(std::string_view before, std::string_view after) {
  if (!after.empty() && (after.size() < 2 || after.substr(after.size() - 2) != "\r\n")) return false;
  const std::string expectedOld = ExpectedAfterCommit(before);
  if (after.substr(0, expectedOld.size()) != expectedOld) return false;
  const std::vector<std::string> lines = SplitLines(after);
  std::set<std::string> keys;
  for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
    if (!keys.insert(Key(lines[i])).second) return false;
  }
  for (std::size_t lf = after.find('\n'); lf != std::string_view::npos; lf = after.find('\n', lf + 1)) {
    if (lf == 0 || after[lf - 1] != '\r') return false;
  }
  return true;
}

}  // namespace librarycheck
