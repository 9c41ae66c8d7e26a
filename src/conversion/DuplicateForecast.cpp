// The duplicate forecast: the library's keys, read with the line rule of duplicate removal.
#include "DuplicateForecast.h"

#include <memory>

#include "LineFile.h"

namespace {

constexpr std::size_t kHeaderLines = 5;

}  // namespace

bool DuplicateForecast::ReadLibrary(const std::string& libraryPath, platform::Env& env) {
  const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath);
  if (!library) return false;
  // The same line rule as duplicate removal, which reads the library through LineSource too.
  LineSource in(*library);
  std::string_view line;
  while (in.Next(line)) AddLine(line);
  if (in.Failed()) return false;
  libraryLines_ = lines_;
  read_ = true;
  return true;
}

bool DuplicateForecast::AddRow(std::string_view row) {
  if (row.size() >= 2 && row.substr(row.size() - 2) == "\r\n") {
    row.remove_suffix(2);
  } else if (!row.empty() && row.back() == '\n') {
    row.remove_suffix(1);
  }
  return AddLine(row);
}

bool DuplicateForecast::AddLine(std::string_view line) {
  // The header lines are copied as they are and are no keys.
  if (lines_++ < kHeaderLines) return false;
  if (keys_.Insert(line)) return false;
  ++duplicates_;
  return true;
}
