// The conversion run: one call converts a SolidWorks material file into the materials library and
// reports every step to the two sinks. It keeps no state between calls and raises nothing.
#pragma once

#include "ImportOutcome.h"
#include "ProgressReporter.h"
#include "StatusLog.h"
#include "platform/Env.h"
#include "platform/ON_wString.h"

class DuplicateForecast;

// What a front end may ask of a run beyond the source path.
struct ConversionOptions {
  // The library to convert into; empty: the one in the per-user application-data folder.
  ON_wString libraryPath;
  // Reads and counts, writes the same log, changes no file (MaterialConverter::dryRun).
  bool dryRun = false;
  // How the source's DENS values are read (MaterialConverter::densityFactor).
  double densityFactor = kDensityGramsPerCubicCentimetre;
  // Told every material element's outcome, in file order; may be null.
  ImportObserver* observer = nullptr;
  // A series of dry runs into one library passes the same forecast to each, so that the later runs
  // count as they would after the earlier conversions (MaterialConverter::carriedForecast).
  DuplicateForecast* dryRunForecast = nullptr;
};

// What a run found besides its log.
struct ConversionSummary {
  // Rows appended (or, in a dry run, that would be) with a density above kDensestPlausible.
  int denseRows = 0;
  // False when duplicate removal did not drop exactly the new rows that the outcomes told the
  // observer (another program changed the library meanwhile); true otherwise.
  bool outcomesConfirmed = true;
};

// sourcePath is used exactly as given (no trimming, no emptiness check). The outcome is what was
// written to log and the last position set: 100 after "Done.", 0 after any failure. An exception
// out of the import stage is reported as an unreadable source file. Every file operation goes
// through env.
void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                   platform::Env& env = platform::Env::Default()) noexcept;
// The same run with options; the log texts and positions are those of the plain run.
ConversionSummary RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                                const ConversionOptions& options,
                                platform::Env& env = platform::Env::Default()) noexcept;
