// The duplicate forecast: the library's keys, read with the line rule of duplicate removal.
#include "DuplicateForecast.h"

#include <memory>

#include "LineFile.h"
#include "RowColumns.h"
#include "StoredRow.h"

namespace {

// A kept line longer than this is not read back (no row is anywhere near it).
constexpr std::size_t kLongestLineReadBack = 1 << 20;

}  // namespace

bool DuplicateForecast::ReadLibrary(const std::string& libraryPath, platform::Env& env, bool rowsAppended) {
  const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath);
  if (!library) return false;
  libraryPath_ = libraryPath;
  env_ = &env;
  rowsAppended_ = rowsAppended;
  // The same line rule as duplicate removal, which reads the library through LineSource too, and
  // its keys a group at a time, which lets the set fetch their slots together.
  LineSource in(*library);
  std::string_view lines;
  constexpr std::size_t kGroup = 256;
  std::string_view rows[kGroup];
  std::uint64_t offsets[kGroup];
  bool added[kGroup];
  while (in.NextLines(lines)) {
    while (!lines.empty()) {
      std::size_t n = 0;
      while (n < kGroup && !lines.empty()) {
        const std::size_t before = lines.size();
        const std::string_view line = TakeLine(lines);
        const std::uint64_t at = bytes_;
        bytes_ += before - lines.size();
        // The header lines are copied as they are and are no keys.
        if (lines_ < kLibraryHeaderLines) {
          ++lines_;
          continue;
        }
        rows[n] = line;
        offsets[n++] = at;
      }
      keys_.Insert(rows, n, added);
      for (std::size_t k = 0; k < n; ++k) {
        ++lines_;
        if (added[k]) {
          keptAt_.push_back(offsets[k]);
        } else {
          ++duplicates_;
        }
      }
    }
  }
  if (in.Failed()) return false;
  libraryLines_ = lines_;
  libraryBytes_ = bytes_;
  read_ = true;
  return true;
}

std::size_t DuplicateForecast::KeptRows() const {
  const std::size_t rows = lines_ > kLibraryHeaderLines ? lines_ - kLibraryHeaderLines : 0;
  return rows - static_cast<std::size_t>(duplicates_);
}

DuplicateForecast::Verdict DuplicateForecast::AddRow(std::string_view row, std::string* keptRow, bool* keptInLibrary) {
  const std::size_t size = row.size();
  if (row.size() >= 2 && row.substr(row.size() - 2) == "\r\n") {
    row.remove_suffix(2);
  } else if (!row.empty() && row.back() == '\n') {
    row.remove_suffix(1);
  }
  const std::uint64_t at = bytes_;
  bytes_ += size;
  std::uint32_t kept = 0;
  if (AddLine(row, at, kept)) {
    if (!rowsAppended_) heldRows_.emplace(at, std::string(row));
    return Verdict::Kept;
  }
  if (keptInLibrary) *keptInLibrary = kept < keptAt_.size() && keptAt_[kept] < libraryBytes_;
  std::string line;
  // A line read back that does not hold the key is not the kept row (the library moved under us).
  if (!KeptLine(kept, line) || line.compare(0, KeySet::kKeyLength, row.substr(0, KeySet::kKeyLength)) != 0) {
    // Nothing to compare with: the row cannot be said to repeat the kept one.
    if (keptRow) keptRow->clear();
    return Verdict::Clash;
  }
  // Whether the two state the same material is the stored-row parser's to say: rows of different
  // layouts can agree though their bytes differ.
  if (StoredRowsAgree(row, line)) return Verdict::Duplicate;
  if (keptRow) *keptRow = std::move(line);
  return Verdict::Clash;
}

bool DuplicateForecast::AddLine(std::string_view line, std::uint64_t at, std::uint32_t& kept) {
  // The header lines are copied as they are and are no keys.
  if (lines_++ < kLibraryHeaderLines) return true;
  bool added;
  kept = keys_.InsertNumbered(line, added);
  if (added) {
    keptAt_.push_back(at);
    return true;
  }
  ++duplicates_;
  return false;
}

bool DuplicateForecast::KeptLine(std::uint32_t number, std::string& line) {
  if (number >= keptAt_.size()) return false;
  const std::uint64_t at = keptAt_[number];
  if (const auto held = heldRows_.find(at); held != heldRows_.end()) {
    line = held->second;
    return true;
  }
  // Read back from the library: a row of the library itself, or one this conversion appended.
  if (!reread_) reread_ = env_ ? env_->OpenSequential(libraryPath_) : nullptr;
  if (!reread_) return false;
  line.clear();
  char buffer[4096];
  // A row and its line end first, which is all a kept row needs; a longer line in bigger pieces.
  // Each piece is one positional read: thousands of clashes re-read a row each.
  std::size_t piece = kRowBytes + 2;
  for (std::uint64_t from = at; line.size() < kLongestLineReadBack; piece = sizeof buffer) {
    const std::ptrdiff_t got = reread_->ReadAt(from, buffer, piece);
    if (got < 0) return false;
    if (got == 0) break;
    from += static_cast<std::uint64_t>(got);
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    const std::size_t end = chunk.find('\n');
    line.append(chunk.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
