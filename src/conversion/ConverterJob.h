// The conversion job's state and its stages' steps, behind MaterialConverter: included only by the
// files that implement the job (MaterialConverter.cpp and Converter*.cpp), one stage to a file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ContentCheck.h"
#include "FailureReason.h"
#include "MaterialConverter.h"
#include "ProgressReporter.h"
#include "platform/Env.h"
#include "platform/ON_String.h"
#include "source/DensityReading.h"

// The job's scratch file, open from its creation to the end of the commit, with what was written
// to it. Removed when the job ends (only while its name still leads to it), unless kept.
struct HeldScratch {
  HeldScratch() = default;
  HeldScratch(HeldScratch&&) = default;
  HeldScratch& operator=(HeldScratch&&) = delete;
  ~HeldScratch() { Drop(); }
  void Drop() {
    if (file && !keep) file->Remove();
    file.reset();
  }

  std::unique_ptr<platform::ScratchFile> file;
  ContentHash written;
  bool keep = false;
};

// Reachable only through MaterialConverter, whose public calls it carries out; its members are
// therefore open to the stages' files.
class MaterialConverter::Job {
 public:
  Job(const ON_wString& source, const ConverterOptions& options);

  // --- Construction and library lookup (MaterialConverter.cpp) ---
  // Why the library is not where the constructor looked (location: the path it built).
  void NoteMissingLibrary(bool named, const ON_wString& location);
  // Keeps the first failure; false, for the failing step to return.
  bool Fail(FailedStep step, platform::Status status);
  platform::Status LibraryChanged() const;
  platform::Status LibraryUnreadable() const;
  platform::Status ScratchChanged() const;

  // --- Import (ConverterImport.cpp) ---
  class ImportSink;
  bool Import(ProgressReporter& progress);
  // The source could not be opened or read as a material file.
  bool FailSource();
  // The one place that chooses whether the import writes its rows on a second thread: only for a
  // source large enough (ConverterOptions::writerThreadFrom) that the thread saves more than it costs.
  bool WriterThreadPays();

  // --- Duplicate removal (ConverterDuplicates.cpp) ---
  bool RemoveDuplicates(ProgressReporter& progress);
  // One pass of duplicate removal into the scratch file, from its start.
  bool Deduplicate();
  // Notes the library as a pass read it (before: its state when opened, when stateKnown), which the
  // commit then requires unchanged; a library written while it was read is known changed at once.
  void NoteLibraryRead(bool stateKnown, const platform::FileState& before, const ChecksumInput& library);
  // The file the import appended its rows to. Another program that saves the library anew (a new
  // file renamed over it) while rows are appended leaves those rows in the old file: duplicate
  // removal must then not take the new file for the one with the rows.
  bool LibraryIsStill(const platform::FileState& file);

  // --- Density repair (ConverterRepair.cpp) ---
  bool RepairDensities(ProgressReporter& progress, DensityRepairObserver* repairObserver);
  // One pass of the density repair into the scratch file (a dry run: none), from its start.
  bool RepairPass();
  // Tells repairObserver the rows the last repair pass changed.
  void ReportRepairedRows();

  // --- Commit (ConverterCommit.cpp) ---
  enum class CommitStep { Done, Failed, LibraryChanged };
  bool Commit();
  CommitStep CommitOnce();
  // Reads the whole scratch file back and compares it with what was written.
  bool ScratchIntact();

  // --- Scratch file (ConverterScratch.cpp) ---
  bool OpenScratch();
  // Gives up the scratch file and its name; false, for the failing pass to return.
  bool DropScratch();

  // What the job was asked.
  ConverterOptions options;
  platform::Env& env;
  UndoKeeper* undo = nullptr;

  ON_String sourcePath;
  ON_String libraryPath;
  ON_String scratchPath;

  ConverterResults results;
  RunFailure failure;

  // Key (40 bytes) to the new row, without its line end, that takes its place (--replace); filled
  // by Import.
  std::unordered_map<std::string, std::string> replacements;
  // Import's forecast, when it made one: the rows it foresaw duplicate removal dropping (the
  // library's own included), the line where the new rows begin, and its verdict for each new row in
  // order (true: a duplicate; one bit a row).
  bool forecastMade = false;
  int forecastDuplicates = 0;
  std::size_t firstNewLine = 0;
  std::vector<bool> forecastVerdicts;

  HeldScratch heldScratch;
  // The library as the last pass of duplicate removal read it; unknown where the host cannot tell.
  platform::FileState libraryRead;
  bool libraryReadKnown = false;
  bool libraryChangedWhileRead = false;
  // The library file Import appended to, where the host can tell.
  platform::FileState appendedTo;
  bool appendedToKnown = false;
  // The library as the last pass read it, hashed in two parts: before and after the size it had
  // before this run's first row (a repair: all of it in the first).
  SplitHash libraryReadSplit;
  // What the last pass added to the counts, taken back when it runs again.
  int passDropped = 0;
  int passNewDropped = 0;
  // A density repair: the commit's re-runs repeat the repair, not duplicate removal.
  bool repairing = false;
  DensityRepairObserver* repairObserver = nullptr;
  struct RepairedRow {
    std::string name;
    std::string oldDensity;
    std::string newDensity;
    std::string skipped;  // the reason the row was left alone; empty when repaired
  };
  // The rows the last repair pass changed or left alone (kept only when an observer asks).
  std::vector<RepairedRow> repairedRows;
};
