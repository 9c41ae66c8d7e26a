// Tells, before any row is written, which new rows duplicate removal will drop: the library's keys
// are read once, and each new row is checked against them and against the new rows before it,
// exactly as duplicate removal will meet them (five header lines that are no keys, then every line
// by its first 40 characters). A row it drops is a duplicate when it states the same values as the
// kept row (StoredRowsAgree), and a clash when not. Used for the per-material report and for a dry
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KeySet.h"
#include "platform/Env.h"

class DuplicateForecast {
 public:
  enum class Verdict { Kept, Duplicate, Clash };

  DuplicateForecast() = default;
  DuplicateForecast(const DuplicateForecast&) = delete;
  DuplicateForecast& operator=(const DuplicateForecast&) = delete;

  // Reads the library's lines; its own duplicate rows count in Duplicates(). Read only: nothing is
  // written, created or locked. False when the library cannot be read. rowsAppended: the new rows
  // are appended to the library right before AddRow is told of them (a real conversion), so a kept
  // new row is read back from there when a clash needs it; otherwise (a dry run) the kept new rows
  // are held in memory.
  bool ReadLibrary(const std::string& libraryPath, platform::Env& env, bool rowsAppended = false);
  // ReadLibrary succeeded.
  bool IsRead() const { return read_; }

  // A row that is to follow the library (its line end may be included). Kept: duplicate removal
  // keeps it; otherwise it drops it, and on a clash keptRow (may be null) gets the kept row's line,
  // without its line end (empty when it could not be read back), and keptInLibrary (may be null)
  // whether that row was in the library when it was read (not one of the new rows).
  Verdict AddRow(std::string_view row, std::string* keptRow = nullptr, bool* keptInLibrary = nullptr);

  // The library's own duplicate rows plus the new rows that AddRow found dropped.
  int Duplicates() const { return duplicates_; }
  // Lines the library held when it was read: the index of the first new row's line.
  std::size_t LibraryLines() const { return libraryLines_; }
  // Rows after the header lines that duplicate removal keeps of every line told so far: what the
  // library holds after the conversions this forecast was told of.
  std::size_t KeptRows() const;

 private:
  // Adds a line at byte offset at (in the library, or past its end for a new row); false when its
  // key was there, with the kept line's record number in kept.
  bool AddLine(std::string_view line, std::uint64_t at, std::uint32_t& kept);
  // The kept line of record number; false when it cannot be read.
  bool KeptLine(std::uint32_t number, std::string& line);

  KeySet keys_;
  // By key record number: the byte offset of the line that holds the key first.
  std::vector<std::uint64_t> keptAt_;
  // A dry run's kept new rows, by offset (only those rows are not in the library file).
  std::unordered_map<std::uint64_t, std::string> heldRows_;
  std::string libraryPath_;
  platform::Env* env_ = nullptr;
  std::unique_ptr<platform::SequentialFile> reread_;
  bool rowsAppended_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t libraryBytes_ = 0;
  std::size_t libraryLines_ = 0;
  std::size_t lines_ = 0;
  int duplicates_ = 0;
  bool read_ = false;
};
