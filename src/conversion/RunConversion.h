// The conversion run: one call converts a SolidWorks material file into the materials library and
// reports every step to the two sinks. It keeps no state between calls and raises nothing.
#pragma once

#include "FailureReason.h"
#include "platform/ON_wString.h"
#include "source/DensityReading.h"

class DensityRepairObserver;
class DuplicateForecast;
class ImportObserver;
class ProgressReporter;
class StatusLog;
namespace platform {
class Env;
}

// What a front end may ask of a run beyond the source path.
struct ConversionOptions {
  // The library to convert into; empty: the one in the per-user application-data folder.
  ON_wString libraryPath;
  // Reads and counts, writes the same log, changes no file (ConverterOptions::dryRun).
  bool dryRun = false;
  // What the source's reader is asked (ConverterOptions::reader): a density unit to read
  // the source in, or the reader's own choice.
  ReaderOptions reader;
  // Told every material element's outcome, in file order; may be null.
  ImportObserver* observer = nullptr;
  // A series of dry runs into one library passes the same forecast to each, so that the later runs
  // count as they would after the earlier conversions (ConverterOptions::carriedForecast).
  DuplicateForecast* dryRunForecast = nullptr;
  // --replace: a material that clashes with a library row takes that row's place instead of being
  // dropped (ConverterOptions::replaceClashes).
  bool replaceClashes = false;
  // Where the lines after "Done." about clashes and implausible values send the user (ASCII).
  const char* seeMore = "see Details.";
};

// What a run found besides its log.
struct ConversionSummary {
  // Rows appended (or, in a dry run, that would be) with a density above kDensestPlausible.
  int denseRows = 0;
  // How the source's densities were read (meaningful once the import has begun).
  DensityReading densities;
  // False when duplicate removal did not drop exactly the new rows that the outcomes told the
  // observer (another program changed the library meanwhile); true otherwise.
  bool outcomesConfirmed = true;
  // True when the run's undo state was given up because another program changed the library
  // meanwhile (the log then says kUndoNotKept after its last line).
  bool undoNotKept = false;
  // Why the run failed (step None after "Done."): the log's reason line comes from it, and a front
  // end may show its path and the system's message.
  RunFailure failure;
  // Materials that clash with a row kept, rows of the library replaced (--replace), and materials
  // whose values are implausible (Plausibility.h), as the lines after "Done." count them.
  int clashes = 0;
  int replaced = 0;
  int implausible = 0;
};

// sourcePath is used exactly as given (no trimming, no emptiness check). The outcome is what was
// written to log and the last position set: 100 after "Done.", 0 after any failure. Every failure
// text is followed by one more line, the cause's from FailureReason. An exception
// out of the import stage is reported as an unreadable source file. Every file operation goes
// through env (the host's when none is given).
void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress) noexcept;
void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                   platform::Env& env) noexcept;
// The same run with options; the log texts and positions are those of the plain run. After
// "Done." come one line each, when there is something to say: a source whose reader read its
// densities in another unit than its format always was (DensityReading::tell), the rows of the
// library replaced, the materials that clash with rows kept, the materials with implausible values,
// and an undo state given up.
ConversionSummary RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                                const ConversionOptions& options) noexcept;
ConversionSummary RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                                const ConversionOptions& options, platform::Env& env) noexcept;

// What a front end may ask of a density repair.
struct RepairOptions {
  // The library to repair; empty: the one in the per-user application-data folder.
  ON_wString libraryPath;
  // Counts and writes the same log, changes no file.
  bool dryRun = false;
  // Told every row the repair changes; may be null.
  DensityRepairObserver* observer = nullptr;
};

// What a repair found besides its log.
struct RepairSummary {
  // Rows repaired (in a dry run: that would be).
  int repairedRows = 0;
  // Why the repair failed, as for a conversion.
  RunFailure failure;
};

// Divides by 1000 the density of every library row above 30,000 kg/m3 (MaterialConverter::
// RepairDensities) under the same lock, scratch file and commit as a conversion, and reports it to
// the sinks as a conversion does: 100 after "Done.", 0 after a failure, whose texts are those of a
// conversion. A library without such rows is not written.
RepairSummary RunDensityRepair(StatusLog& log, ProgressReporter& progress, const RepairOptions& options) noexcept;
RepairSummary RunDensityRepair(StatusLog& log, ProgressReporter& progress, const RepairOptions& options,
                               platform::Env& env) noexcept;
