// The runs of veltrana-import: their sinks bound to the terminal, their reports, their warnings.
#include "Runs.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CsvReport.h"
#include "ReportOutput.h"
#include "TerminalLog.h"
#include "conversion/DuplicateForecast.h"
#include "conversion/LibraryFiles.h"
#include "conversion/LockWait.h"
#include "conversion/RunConversion.h"
#include "conversion/UndoState.h"
#include "platform/Env.h"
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

// What a conversion and a repair share on the terminal: the report's file, opened before the first
// run (a report refused stops there) and put in place after the last; the log on standard output
// (standard error when the report takes it), the bar, the notice while the lock is awaited; each
// run's end with its cause; the dry run's closing notice.
class TerminalRuns {
 public:
  explicit TerminalRuns(const CommandLine& line) : line_(line) {}

  // False, with status the exit status, when the report is refused or cannot be made.
  bool Open(const ON_wString& library, const std::vector<std::string>& files, int& status) {
    if (!OpenReport(Given(line_.report), library, files, platform::Env::Default(), output_, status)) return false;
    log_.emplace(progress_, output_.ToStandardOutput() ? stderr : stdout);
    SayWhenWaitingForTheLock(progress_);
    return true;
  }
  // Where the report's rows go; null when none was asked for.
  platform::OutputFile* ReportFile() const { return output_.out; }
  // Writes the report's header when a report was asked for, and answers the observer the runs get
  // (null: none).
  template <class Report>
  Report* StartReport(Report& report) {
    if (!output_.out) return nullptr;
    report.WriteHeader();
    return &report;
  }

  StatusLog& Log() { return *log_; }
  ProgressReporter& Progress() { return progress_; }
  void StartRun() { progress_.StartRun(); }
  // True when the run ended with "Done."; otherwise the cause goes to standard error.
  bool EndRun(const RunFailure& failure) {
    log_->EndRun();
    progress_.EndRun();
    PrintCause(failure);
    return progress_.LastPosition() == 100;
  }
  // Puts the report in place (flushed: every write of its rows succeeded). False when it could not
  // be written whole.
  bool Close(bool flushed) {
    const bool closed = CloseReport(Given(line_.report), output_, flushed);
    if (line_.dryRun) std::fputs("veltrana-import: dry run: no file was changed\n", stderr);
    return closed;
  }

 private:
  const CommandLine& line_;
  ReportOutput output_;
  TerminalProgress progress_;
  std::optional<StdoutLog> log_;
};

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
  TerminalRuns runs(line);
  int status = 0;
  if (!runs.Open(library, line.files, status)) return status;
  CsvReport report(runs.ReportFile(), line.files.size() > 1);
  conversion.observer = runs.StartReport(report);

  bool allDone = true;
  for (const std::string& file : line.files) {
    // The argument's bytes, whatever they are, must name the same file again.
    const ON_wString path = platform::WidePath(file.c_str());
    runs.StartRun();
    report.StartFile(file);
    const ConversionSummary summary = RunConversion(path, runs.Log(), runs.Progress(), conversion);
    report.Flush();
    if (!runs.EndRun(summary.failure)) allDone = false;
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
  if (!runs.Close(report.Flush())) allDone = false;
  return allDone ? 0 : 1;
}

int FixDensities(const CommandLine& line, const ON_wString& library) {
  TerminalRuns runs(line);
  int status = 0;
  if (!runs.Open(library, {}, status)) return status;
  RepairReport report(runs.ReportFile());
  RepairOptions repair;
  repair.libraryPath = library;
  repair.dryRun = line.dryRun;
  repair.observer = runs.StartReport(report);
  runs.StartRun();
  const RepairSummary summary = RunDensityRepair(runs.Log(), runs.Progress(), repair);
  bool done = runs.EndRun(summary.failure);
  if (!runs.Close(report.Flush())) done = false;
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
