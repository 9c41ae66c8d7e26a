// The conversion job: the source path, the library found at construction, and the three stages
// (import, duplicate removal, commit) with what the run reports. Its state is its own (ConverterJob.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "source/DensityReading.h"

class DensityRepairObserver;
class DuplicateForecast;
class ImportObserver;
class KV_MaterialProperties;
class ON_String;
class ON_wString;
class ProgressReporter;
class UndoKeeper;
struct RunFailure;
struct ScannedMaterial;
namespace platform {
class Env;
}

// The import's decision for one scanned element: record gets the name, the six properties and its
// failure criterion. Answers with the bits of KV_MaterialProperties::kRequiredProperties that are
// not defined: 0 when the record is valid, that is when it becomes a library row.
unsigned BuildImportRecord(const ScannedMaterial& material, KV_MaterialProperties& record);

// What a job is asked, once, when it is made.
struct ConverterOptions {
  // Reads, classifies and counts as a real conversion does, but writes nothing: Import appends no
  // row and opens the library only for reading, RemoveDuplicates counts without a scratch file,
  // Commit does nothing. The counts are those a real conversion would report.
  bool dryRun = false;
  // What the source's reader is asked: a unit for its densities, or (empty) its own choice.
  ReaderOptions reader{};
  // Told each element's outcome during Import, in file order; null when nobody asks.
  ImportObserver* observer = nullptr;
  // For a series of dry runs into one library: the forecast the earlier ones left, which already
  // holds the library's keys and the rows those runs would have kept, so that each run counts as it
  // would after the real conversions before it. Read from the library by the first run that gets it.
  // Only a dry run takes it.
  DuplicateForecast* carriedForecast = nullptr;
  // --replace: a new row whose key a library row already has takes that row's place (the first
  // such new row of a key; the library row keeps its position) instead of being dropped.
  bool replaceClashes = false;
  // Every file operation of the stages goes through it; null: the default host.
  platform::Env* env = nullptr;
  // A source of at least writerThreadFrom bytes has its rows formatted, hashed and written on a
  // second thread while the calling thread reads on (a smaller one: the thread costs more than it
  // saves; 0: every source), with at most writerQueue materials between the two. Observer calls and
  // counts stay on the calling thread, in source order. A dry run writes nothing and keeps one thread.
  std::uint64_t writerThreadFrom = kWriterThreadFrom;
  std::size_t writerQueue = 512;
  static constexpr std::uint64_t kWriterThreadFrom = 4 << 20;
};

// What a job counted and found; each stage adds to it. A dry run counts what the conversion would,
// so that a log line made from any of these says in a preview what the conversion then says.
struct ConverterResults {
  // The source's elements that are no valid material: left out of the library.
  int invalidCount = 0;
  // Rows appended to the library by Import (in a dry run: that it would append).
  int appendedCount = 0;
  // Rows duplicate removal dropped (or, in a dry run, would drop), the library's own included.
  int duplicateCount = 0;
  // Rows that RemoveDuplicates dropped (in a dry run: would drop) from among this import's new rows
  // (counted only when the import made its forecast, since only then is it known where the new rows
  // begin).
  int newRowsDropped = 0;
  // Rows after the header lines that the library holds once RemoveDuplicates wrote it (in a dry
  // run: would hold, after the dry runs before it in a series).
  int libraryRows = 0;
  // New rows (or, in a dry run, rows that would be) that duplicate removal drops though the kept row
  // of their key differs after it; replaced ones are not counted.
  int clashCount = 0;
  // The library rows replaced (each by its key's first clashing new row).
  int replacedCount = 0;
  // Valid materials whose values PlausibilityWarnings flags.
  int implausibleCount = 0;
  // Valid materials (rows appended, or that a dry run would append) with a density above
  // kDensestPlausible.
  int denseRowCount = 0;
  // Rows the density repair divided (in a dry run: would divide).
  int repairedCount = 0;
  // How Import's reader read the source's densities.
  DensityReading densitiesRead{};
  // Set by RemoveDuplicates when the import made its forecast: it dropped exactly the new rows
  // foretold, and no line came or went. False when another program changed the library in between.
  bool forecastConfirmed = true;
  // Set by Import when a valid material could not be written to the library: the library was not
  // open for appending, or a write failed (a full disk); by Import and RepairDensities when the
  // commit would refuse the library.
  bool libraryWriteFailed = false;
};

class MaterialConverter {
 public:
  static constexpr int kCommitAttempts = 3;

  // Looks the library up in the per-user application-data folder (LibraryLocation); LibraryPath
  // stays empty when it does not exist there. sourcePath is the wide path's bytes as
  // platform::NarrowPath gives them.
  explicit MaterialConverter(const ON_wString& sourcePath, const ConverterOptions& options = {});
  // Converts into the library at libraryLocation instead; LibraryPath stays empty when nothing
  // exists there.
  MaterialConverter(const ON_wString& sourcePath, const ON_wString& libraryLocation,
                    const ConverterOptions& options = {});
  MaterialConverter(MaterialConverter&&) noexcept;
  MaterialConverter& operator=(MaterialConverter&&) = delete;
  ~MaterialConverter();

  // Keeps the library's state for an undo: told before the first row is appended, and given the
  // commit's new content. Null (as made): nothing is kept. Set before Import, or for a repair
  // before Commit.
  void KeepUndo(UndoKeeper* undo);

  // Reads the source file and appends its usable materials to the library. False when the source
  // cannot be opened or its encoding detected (nothing else has happened then), and false when a
  // valid material could not be written to the library (LibraryWriteFailed is then set; every
  // earlier row stays, no partial row is left). Before the first row it makes sure the commit can
  // follow: a library the commit would refuse, or no place for the scratch file, fails with
  // LibraryWriteFailed and the library untouched, before position 20. Sets positions 20 and 70
  // unless it fails before them. Raises nothing: an exception out of the reader or the observer
  // fails the import as an unreadable source (unless an earlier failure was noted).
  bool Import(ProgressReporter& progress);
  // Writes the library without duplicate rows to the scratch file and sets 80 on success. The
  // scratch file is a new file in the current directory ("temp.txt", or "temp-1.txt", ... when that
  // name is taken: an existing file is never touched; ScratchPath names it), or, where none can be
  // made there, one in the library's own folder that goes when the job ends (ScratchPath stays
  // empty). On failure the scratch file is gone again.
  bool RemoveDuplicates(ProgressReporter& progress);
  // The repair of rows that earlier versions stored with densities 1000 times too large, used
  // instead of Import and RemoveDuplicates: writes the library to the held scratch file as duplicate
  // removal does, with the density of every row above kDensestPlausible divided by 1000, and sets
  // RepairedCount; Commit then puts it in place with the same checks (the scratch file read back,
  // the library still the file this pass read, or the repair run again over its new content). The
  // header lines, every other row and every other byte of a repaired row stay. A library the commit
  // would refuse fails before anything is written, with LibraryWriteFailed set. A dry run only
  // counts; so does a run that finds nothing to repair (no scratch file then). repairObserver (may be
  // null) is told the repaired rows once they are in the library (a dry run: once counted).
  bool RepairDensities(ProgressReporter& progress, DensityRepairObserver* repairObserver);
  // Puts the scratch file's content in place of the library and deletes the scratch file. The
  // content is read back through the handle that wrote it and must match what was written (length
  // and checksum), and the library must still be exactly the file duplicate removal read (checked
  // right before the rename): where another program appended to it or replaced it, duplicate
  // removal runs again over the new content, up to kCommitAttempts times in all, and then the
  // commit fails with the library keeping every line. The library is replaced in one step (new
  // file in its folder, flushed, renamed over it): on failure it is byte for byte as before and the
  // scratch file stays. A library this user may not write fails. Where no new file can take the
  // library's place (a folder this user may not write, a library owned by another user), the
  // library is rewritten in place; a failure then keeps the scratch file, which holds the whole
  // result (a scratch file that cannot outlast the job refuses the rewrite in place instead).
  bool Commit();

  // The paths, narrow as the host takes them; the library's and the scratch file's empty when there
  // is none (see the constructors and RemoveDuplicates).
  const ON_String& SourcePath() const;
  const ON_String& LibraryPath() const;
  const ON_String& ScratchPath() const;

  // What the stages counted and found, as they left it.
  const ConverterResults& Results() const;

  // Whether Import foresaw what duplicate removal would drop (it always tries; false when it could
  // not read the library).
  bool ForecastMade() const;
  // The first failure of any stage, the library lookup included: where, and the host's status.
  const RunFailure& Failure() const;

 private:
  class Job;
  std::unique_ptr<Job> job_;
};
