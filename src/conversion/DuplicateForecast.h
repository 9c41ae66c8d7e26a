// Tells, before any row is written, which new rows duplicate removal will drop: the library's keys
// are read once, and each new row is checked against them and against the new rows before it,
// exactly as duplicate removal will meet them (five header lines that are no keys, then every line
// by its first 40 characters). Used for the per-material report and for a dry run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "KeySet.h"
#include "platform/Env.h"

class DuplicateForecast {
 public:
  DuplicateForecast() = default;
  DuplicateForecast(const DuplicateForecast&) = delete;
  DuplicateForecast& operator=(const DuplicateForecast&) = delete;

  // Reads the library's lines; its own duplicate rows count in Duplicates(). Read only: nothing is
  // written, created or locked. False when the library cannot be read.
  bool ReadLibrary(const std::string& libraryPath, platform::Env& env);
  // ReadLibrary succeeded.
  bool IsRead() const { return read_; }

  // A row that is to follow the library (its line end may be included). True when duplicate removal
  // will drop it.
  bool AddRow(std::string_view row);

  // The library's own duplicate rows plus the new rows that AddRow found duplicates.
  int Duplicates() const { return duplicates_; }
  // Lines the library held when it was read: the index of the first new row's line.
  std::size_t LibraryLines() const { return libraryLines_; }

 private:
  bool AddLine(std::string_view line);

  KeySet keys_;
  std::size_t libraryLines_ = 0;
  std::size_t lines_ = 0;
  int duplicates_ = 0;
  bool read_ = false;
};
