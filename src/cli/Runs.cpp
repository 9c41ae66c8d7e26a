// The runs of veltrana-import: their sinks bound to the terminal, their reports, their warnings.
#include "Runs.h"

#include <cstdio>
#include <string>

#include "CsvReport.h"
#include "ReportOutput.h"
#include "TerminalLog.h"
#include "conversion/DuplicateForecast.h"
#include "conversion/LibraryLock.h"
#include "conversion/LibraryFiles.h"
#include "conversion/RunConversion.h"
#include "conversion/UndoState.h"
#include "platform/Path.h"

namespace {

// The one-line warning when rows denser than any element were added: how many, and what to do about
// them given how the file's densities were read.
std::string DenseRowsWarning(int rows, const DensityReading& reading) {
  std::string text = "Warning: " + std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
                     " a density above 30,000 kg/m3, denser than any element";
  if (std::string(reading.unit) != "g/cm3") return text + ".";
  if (reading.forced)
    return text + ": the file probably stores kg/m3 (veltrana-import --density-unit kg/m3 reads it so).";
  // Most of the file's values are g/cm3, these few kg/m3: the repair divides exactly these rows.
  return text + ": the file mixes kg/m3 with g/cm3 (veltrana-import --fix-densities divides them by 1000).";
}

// After a failed run, beside the log's reason line: the path concerned and the system's own words.
void PrintCause(const RunFailure& failure) {
  if (!failure.failed() || failure.status.ok()) return;
  std::fprintf(stderr, "veltrana-import: %s\n", failure.status.ToString().c_str());
}

const std::string* Given(const std::optional<std::string>& value) { return value ? &*value : nullptr; }

}  // namespace

int ConvertFiles(const CommandLine& line, const ON_wString& library) {
  ConversionOptions conversion;
  conversion.libraryPath = library;
  conversion.dryRun = line.dryRun;
  conversion.replaceClashes = line.replace;
  // The same log with a report or without (scripts compare logs): the option that lists them.
  conversion.seeMore = "see --report.";
  if (line.densityUnit) conversion.reader.densityUnit = *line.densityUnit;
  // Dry runs of several files count as the conversions one after another would.
  DuplicateForecast dryRunForecast;
  if (line.dryRun) conversion.dryRunForecast = &dryRunForecast;

  // The report is written as the conversions go, to a new file beside its path that takes the
  // path's place only once it is complete; a report that cannot be made stops before any conversion.
  platform::Env& env = platform::Env::Default();
  ReportOutput reportOutput;
  int status = 0;
  if (!OpenReport(Given(line.report), library, line.files, env, reportOutput, status)) return status;
  CsvReport report(reportOutput.out, line.files.size() > 1);
  if (reportOutput.out) {
    report.WriteHeader();
    conversion.observer = &report;
  }

  TerminalProgress progress;
  StdoutLog log(progress, reportOutput.ToStandardOutput() ? stderr : stdout);
  SayWhenWaitingForTheLock(progress);
  bool allDone = true;
  for (const std::string& file : line.files) {
    // The argument's bytes, whatever they are, must name the same file again.
    const ON_wString path = platform::WidePath(file.c_str());
    progress.StartRun();
    report.StartFile(file);
    const ConversionSummary summary = RunConversion(path, log, progress, conversion);
    report.Flush();
    log.EndRun();
    progress.EndRun();
    if (progress.LastPosition() != 100) allDone = false;
    PrintCause(summary.failure);
    if (summary.denseRows > 0) {
      const std::string warning = DenseRowsWarning(summary.denseRows, summary.densities);
      std::fprintf(stderr, "veltrana-import: %s: %s\n", file.c_str(), warning.c_str());
    }
    if (!summary.outcomesConfirmed) {
      std::fprintf(stderr,
                   "veltrana-import: %s: the library changed during the conversion: the report's duplicates "
                   "may not be the rows that were removed\n",
                   file.c_str());
    }
  }
  if (!CloseReport(Given(line.report), reportOutput, report.Flush())) allDone = false;
  if (line.dryRun) std::fputs("veltrana-import: dry run: no file was changed\n", stderr);
  return allDone ? 0 : 1;
}

int FixDensities(const CommandLine& line, const ON_wString& library) {
  platform::Env& env = platform::Env::Default();
  ReportOutput reportOutput;
  int status = 0;
  if (!OpenReport(Given(line.report), library, {}, env, reportOutput, status)) return status;
  RepairReport report(reportOutput.out);
  RepairOptions repair;
  repair.libraryPath = library;
  repair.dryRun = line.dryRun;
  if (reportOutput.out) {
    report.WriteHeader();
    repair.observer = &report;
  }
  TerminalProgress progress;
  StdoutLog log(progress, reportOutput.ToStandardOutput() ? stderr : stdout);
  SayWhenWaitingForTheLock(progress);
  progress.StartRun();
  const RepairSummary summary = RunDensityRepair(log, progress, repair);
  log.EndRun();
  progress.EndRun();
  PrintCause(summary.failure);
  bool done = progress.LastPosition() == 100;
  if (!CloseReport(Given(line.report), reportOutput, report.Flush())) done = false;
  if (line.dryRun) std::fputs("veltrana-import: dry run: no file was changed\n", stderr);
  return done ? 0 : 1;
}

int Undo(ON_wString library) {
  if (library.IsEmpty() && !LibraryLocation(library)) {
    std::fputs("veltrana-import: no application-data folder: set XDG_DATA_HOME or HOME\n", stderr);
    return 1;
  }
  SetLibraryLockWaitNotifier(
      [] { std::fputs("Waiting for another conversion of this library to finish...\n", stderr); });
  UndoRecord record;
  const UndoResult result = UndoLastChange(platform::NarrowPath(library).str(), record);
  const std::string text = UndoResultText(result, record);
  if (result == UndoResult::Undone) {
    std::printf("%s\n", text.c_str());
    return 0;
  }
  std::fprintf(stderr, "veltrana-import: %s\n", text.c_str());
  return 1;
}
