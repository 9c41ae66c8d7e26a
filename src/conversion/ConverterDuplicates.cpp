// Duplicate removal: the library copied to the scratch file with the first row of each key only,
// the rows --replace asked for in their keys' places.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ConverterJob.h"
#include "KeySet.h"
#include "LineFile.h"
#include "RowColumns.h"
#include "StoredRow.h"
#include "UndoKeeper.h"

namespace {

// The table starts at the size for at most this many keys (2^21 slots, 16 MiB) and grows as keys
// come: a huge library with few distinct keys must not take a huge table.
constexpr std::size_t kMaxExpectedKeys = std::size_t{1} << 20;

// The key table is sized once for half the rows being distinct (a library that has taken many
// imports repeats many keys); it grows, rarely, when more are. A row as this system writes it
// (kRowBytes, with its CR LF): the library's size over this estimates its rows.
std::size_t ExpectedKeys(const platform::SequentialFile& library) {
  const std::uint64_t keys = library.Size() / kRowBytes / 2;
  return keys < kMaxExpectedKeys ? keys : kMaxExpectedKeys;
}

}  // namespace

bool MaterialConverter::Job::RemoveDuplicates(ProgressReporter& progress) {
  if (options.dryRun) {
    // Nothing is written: the forecast that the import made holds the count.
    if (!forecastMade) return Fail(FailedStep::Library, LibraryUnreadable());
    results.duplicateCount += forecastDuplicates;
    results.newRowsDropped += static_cast<int>(std::count(forecastVerdicts.begin(), forecastVerdicts.end(), true));
    progress.SetPosition(80);
    return true;
  }
  passDropped = 0;
  passNewDropped = 0;
  if (!Deduplicate()) return false;
  progress.SetPosition(80);
  return true;
}

void MaterialConverter::Job::NoteLibraryRead(bool stateKnown, const platform::FileState& before,
                                             const ChecksumInput& library) {
  platform::FileState after;
  libraryReadKnown = stateKnown && library.State(after);
  libraryChangedWhileRead = libraryReadKnown && (!after.SameFileAs(before) || after.modified != before.modified ||
                                                 after.size != library.BytesRead());
  libraryRead = after;
}

bool MaterialConverter::Job::LibraryIsStill(const platform::FileState& file) {
  if (!appendedToKnown) return true;
  const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath.str());
  platform::FileState now;
  if (!library || !library->State(now)) return true;  // the host cannot tell
  return now.SameFileAs(file);
}

bool MaterialConverter::Job::Deduplicate() {
  try {
    const std::unique_ptr<platform::SequentialFile> opened = env.OpenSequential(libraryPath.str());
    if (!opened) return Fail(FailedStep::Library, LibraryUnreadable());
    if (!OpenScratch()) return DropScratch();
    if (!heldScratch.file->Restart()) {
      Fail(FailedStep::Scratch, heldScratch.file->Failure());
      return DropScratch();
    }
    platform::FileState before;
    const bool stateKnown = opened->State(before);
    if (appendedToKnown && stateKnown && !before.SameFileAs(appendedTo)) {
      Fail(FailedStep::Library, LibraryChanged());
      return DropScratch();
    }
    // The library as read, split where this run's rows began: the undo's proof at the commit.
    // Hashed only for an undo that keeps a state: nothing else reads the hashes.
    const bool proving = undo && undo->Begun();
    libraryReadSplit = SplitHash(proving ? undo->BeforeSize() : 0);
    ChecksumInput library(*opened, nullptr, proving ? &libraryReadSplit : nullptr);
    heldScratch.written = ContentHash();
    ChecksumOutput scratch(*heldScratch.file, heldScratch.written);

    LineSource in(library);
    LineSink out(scratch);
    std::string_view line;
    // The header lines are copied as they are and are no keys: a row equal to one stays.
    for (std::size_t copied = 0; copied < kLibraryHeaderLines && in.Next(line); ++copied) out.WriteLine(line);
    KeySet keys(ExpectedKeys(library));
    // The rows still to take their key's place in this pass (a re-run starts over).
    std::unordered_map<std::string_view, std::string_view> pending;
    for (const auto& [key, row] : replacements) pending.emplace(key, row);
    int dropped = 0;
    int newDropped = 0;
    bool asForetold = true;
    std::size_t lineIndex = kLibraryHeaderLines;
    // Rows go to the key set a group at a time, which lets it fetch their slots together.
    constexpr std::size_t kGroup = 256;
    std::string_view rows[kGroup];
    bool added[kGroup];
    std::string_view lines;
    while (!out.Failed() && in.NextLines(lines)) {
      while (!lines.empty()) {
        std::size_t n = 0;
        while (n < kGroup && !lines.empty()) rows[n++] = TakeLine(lines);
        keys.Insert(rows, n, added);
        for (std::size_t k = 0; k < n; ++k) {
          const bool isNew = forecastMade && lineIndex >= firstNewLine;
          if (added[k]) {
            const auto replacing =
                pending.empty() ? pending.end() : pending.find(rows[k].substr(0, KeySet::kKeyLength));
            if (replacing != pending.end()) {
              // --replace: the kept row of this key is the conversion's; its own line, later, is dropped.
              out.WriteLine(replacing->second);
              pending.erase(replacing);
            } else {
              out.WriteLine(rows[k]);
            }
          } else {
            ++dropped;
            if (isNew) ++newDropped;
          }
          if (isNew) {
            const std::size_t newRow = lineIndex - firstNewLine;
            if (newRow >= forecastVerdicts.size() || forecastVerdicts[newRow] == added[k]) asForetold = false;
          }
          ++lineIndex;
        }
      }
    }
    if (in.Failed()) Fail(FailedStep::Library, LibraryUnreadable());
    if (in.Failed() || !out.Flush() || !heldScratch.file->Finish()) {
      Fail(FailedStep::Scratch, heldScratch.file->Failure());
      return DropScratch();
    }

    // What the commit must find the library to be: the file read, as long as was read, unwritten
    // since. A library that changed while it was read is known changed at once.
    NoteLibraryRead(stateKnown, before, library);

    results.duplicateCount += dropped - passDropped;
    results.newRowsDropped += newDropped - passNewDropped;
    results.libraryRows = static_cast<int>(lineIndex - kLibraryHeaderLines) - dropped;
    passDropped = dropped;
    passNewDropped = newDropped;
    // Rows that went missing after the import show only in the count of lines.
    const std::size_t expectedLines = firstNewLine + forecastVerdicts.size();
    if (forecastMade && lineIndex != (expectedLines > kLibraryHeaderLines ? expectedLines : kLibraryHeaderLines)) asForetold = false;
    if (forecastMade) results.forecastConfirmed = results.forecastConfirmed && asForetold;
    return true;
  } catch (...) {
    return DropScratch();
  }
}
