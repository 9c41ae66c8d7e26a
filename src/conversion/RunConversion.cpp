// The conversion run: the stages in order, with their status texts and progress positions.
#include "RunConversion.h"

#include <chrono>
#include <optional>
#include <string>

#include "ImportOutcome.h"
#include "LibraryLock.h"
#include "MaterialConverter.h"
#include "ProgressReporter.h"
#include "StatusLog.h"
#include "UndoKeeper.h"
#include "UndoState.h"
#include "platform/Env.h"
#include "platform/ON_String.h"

namespace {

const char16_t kLibraryNotFound[] =
    u"\r\nERROR: There was an error reading your Veltrana material file. Please make \r\n"
    u" sure that you have Veltrana properly installed.";
const char16_t kSourceFailed[] =
    u"\r\nERROR: There was an error reading your SolidWorks \r\n"
    u"material file. Please make sure that the file location you provided is correct, \r\n"
    u"and that the file is not corrupt or damaged.";
const char16_t kDuplicatesFailed[] =
    u"\r\nERROR:Oops! Something went wrong in removing duplicate \r\n"
    u"materials from your file. Please try again.";
const char16_t kWriteFailed[] = u"\r\nERROR:Couldn't write to materials file. Please try again.";
const char16_t kRepairFailed[] =
    u"\r\nERROR:Oops! Something went wrong in repairing the densities \r\n"
    u"in your materials file. Please try again.";
const char16_t kLockFailed[] =
    u"\r\nERROR:Couldn't lock the materials file against other conversions. Nothing was changed.";

// "\r\n" + count + suffix: plain decimal digits, as a default narrow stream writes an int.
ON_wString CountLine(int count, const char* suffix) {
  std::string text = "\r\n" + std::to_string(count) + suffix;
  ON_wString wide;
  wide = text.c_str();
  return wide;
}

// The line after "Done." that names the unit the densities were read in.
ON_wString DensityUnitLine(const DensityReading& reading) {
  const std::string text = std::string("\r\nDensities read as ") + reading.unit +
                           (reading.forced ? ", as asked." : ", as this file stores them.");
  ON_wString wide;
  wide = text.c_str();
  return wide;
}

// Records, at the end of a run however it ends, what an undo of it would take back.
class UndoFinisher {
 public:
  UndoFinisher(UndoKeeper* keeper, const MaterialConverter& job) : keeper_(keeper), job_(job) {}
  ~UndoFinisher() { Finish(); }
  // Once; from the destructor too, should the run end by an exception.
  void Finish() {
    if (!keeper_ || finished_) return;
    finished_ = true;
    // Without a commit, duplicate removal took nothing back out of the library.
    keeper_->Finish(job_.Results().appendedCount - (committed ? job_.Results().duplicateCount : 0));
  }
  bool committed = false;

 private:
  UndoKeeper* keeper_;
  const MaterialConverter& job_;
  bool finished_ = false;
};

std::int64_t SecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The failure text, then the line that says why, each as the run's log shows it.
void Fail(StatusLog& log, ProgressReporter& progress, const char16_t* text, const RunFailure& failure,
          RunFailure& reported) {
  reported = failure;
  ON_wString lines(text);
  lines.Append(ON_wString(u"\r\n"));
  lines.Append(ON_wString(FailureReason(failure)));
  log.Append(lines);
  progress.SetPosition(0);
}

// Says that the undo state was given up because another program changed the library meanwhile:
// the log's line, the summary, and the observer.
void TellUndoNotKept(const UndoKeeper* keeper, StatusLog& log, ImportObserver* observer, bool& told) {
  if (!keeper || !keeper->GaveUpForChange() || told) return;
  told = true;
  ON_wString text;
  text = (std::string("\r\n") + kUndoNotKept).c_str();
  log.Append(text);
  if (observer) observer->OnUndoNotKept();
}

void Run(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress, const ConversionOptions& options,
         platform::Env& env, ConversionSummary& summary) {
  ConverterOptions asked;
  asked.dryRun = options.dryRun;
  asked.reader = options.reader;
  asked.observer = options.observer;
  asked.replaceClashes = options.replaceClashes;
  if (options.dryRun) asked.carriedForecast = options.dryRunForecast;
  asked.env = &env;
  MaterialConverter job = options.libraryPath.IsEmpty() ? MaterialConverter(sourcePath, asked)
                                                        : MaterialConverter(sourcePath, options.libraryPath, asked);
  if (job.LibraryPath().IsEmpty()) return Fail(log, progress, kLibraryNotFound, job.Failure(), summary.failure);
  const bool dryRun = options.dryRun;

  progress.SetPosition(10);
  log.SetText(ON_wString(u"Converting:"));

  // From the first appended row to the commit, another conversion of this library would lose rows.
  // A dry run only reads, and holds the lock just for that.
  LibraryLock lock(job.LibraryPath(), env, !dryRun);
  // Never unguarded: two conversions at once lose rows. A dry run reads only, and may read without it.
  if (!lock.IsHeld() && !dryRun) {
    return Fail(log, progress, kLockFailed, RunFailure{FailedStep::Lock, lock.Refusal()}, summary.failure);
  }
  // What the run changes can be undone: the library's state is kept beside it until the next change.
  std::optional<UndoKeeper> keeper;
  UndoKeeper* undo = nullptr;
  if (!dryRun) {
    DropStaleUndoState(job.LibraryPath().str(), env);
    undo = &keeper.emplace(env, job.LibraryPath().str(), job.SourcePath().str(), SecondsSince1970());
    job.KeepUndo(undo);
  }
  UndoFinisher finisher(undo, job);
  // A failure after rows may have been appended: the undo state is settled before the log says so.
  const auto failAfterImport = [&](const char16_t* text) {
    finisher.Finish();
    Fail(log, progress, text, job.Failure(), summary.failure);
    TellUndoNotKept(undo, log, options.observer, summary.undoNotKept);
  };
  // An exception out of the import fails it as an unreadable source.
  const bool imported = job.Import(progress);
  const ConverterResults& found = job.Results();
  if (dryRun) lock.Release();
  summary.denseRows = found.denseRowCount;
  summary.densities = found.densitiesRead;
  summary.clashes = found.clashCount;
  summary.replaced = found.replacedCount;
  summary.implausible = found.implausibleCount;
  if (!imported) {
    // Valid materials that never reached the library are a write failure, not a bad source file.
    return failAfterImport(found.libraryWriteFailed ? kWriteFailed : kSourceFailed);
  }

  ON_wString text = CountLine(found.invalidCount, " invalid materials not included. ");
  text.Append(ON_wString(u"\r\nRemoving duplicates..."));
  log.Append(text);
  if (!job.RemoveDuplicates(progress)) return failAfterImport(kDuplicatesFailed);
  if (!dryRun && !found.forecastConfirmed) summary.outcomesConfirmed = false;

  text = CountLine(found.duplicateCount, " duplicate materials removed. ");
  text.Append(ON_wString(u"\r\nTask completed.\r\nWriting to V&T materials file..."));
  log.Append(text);
  if (!job.Commit()) return failAfterImport(kWriteFailed);
  finisher.committed = true;
  finisher.Finish();

  log.Append(ON_wString(u"\r\nTask completed.\r\nDone."));
  // Rows from such a file differ from what earlier versions wrote: say why.
  if (found.densitiesRead.tell) log.Append(DensityUnitLine(found.densitiesRead));
  // What was kept or replaced in place of a material, and values no material has, are easily missed
  // in the details: one short line each (the log shows about 60 characters).
  const std::string seeMore = options.seeMore ? options.seeMore : "";
  if (found.replacedCount > 0) {
    log.Append(CountLine(found.replacedCount, found.replacedCount == 1 ? " row of the library replaced."
                                                                       : " rows of the library replaced."));
  }
  if (found.clashCount > 0) {
    const std::string clash =
        found.clashCount == 1 ? " material clashes with a row kept; " : " materials clash with rows kept; ";
    log.Append(CountLine(found.clashCount, (clash + seeMore).c_str()));
  }
  if (found.implausibleCount > 0) {
    const std::string implausible =
        found.implausibleCount == 1 ? " material has implausible values; " : " materials have implausible values; ";
    log.Append(CountLine(found.implausibleCount, (implausible + seeMore).c_str()));
  }
  TellUndoNotKept(undo, log, options.observer, summary.undoNotKept);
  progress.SetPosition(100);
}

void Repair(StatusLog& log, ProgressReporter& progress, const RepairOptions& options, platform::Env& env,
            RepairSummary& summary) {
  const ON_wString noSource;
  ConverterOptions asked;
  asked.dryRun = options.dryRun;
  asked.env = &env;
  MaterialConverter job = options.libraryPath.IsEmpty() ? MaterialConverter(noSource, asked)
                                                        : MaterialConverter(noSource, options.libraryPath, asked);
  if (job.LibraryPath().IsEmpty()) return Fail(log, progress, kLibraryNotFound, job.Failure(), summary.failure);
  const bool dryRun = options.dryRun;

  progress.SetPosition(10);
  log.SetText(ON_wString(u"Repairing densities:"));
  // The same lock as a conversion: a conversion's rows must not go missing under the rewrite.
  LibraryLock lock(job.LibraryPath(), env, !dryRun);
  if (!lock.IsHeld() && !dryRun) {
    return Fail(log, progress, kLockFailed, RunFailure{FailedStep::Lock, lock.Refusal()}, summary.failure);
  }
  // Whatever killed runs of ours left beside the library goes, even when nothing is repaired.
  if (!dryRun) DropStaleUndoState(job.LibraryPath().str(), env);
  if (!job.RepairDensities(progress, options.observer)) {
    // A library this user may not write is the write failure that a conversion reports too.
    return Fail(log, progress, job.Results().libraryWriteFailed ? kWriteFailed : kRepairFailed, job.Failure(),
                summary.failure);
  }
  if (dryRun) lock.Release();
  const int repaired = job.Results().repairedCount;
  summary.repairedRows = repaired;
  log.Append(CountLine(repaired, " densities above 30,000 kg/m3 divided by 1000."));
  bool undoNotKept = false;
  if (repaired > 0) {
    log.Append(ON_wString(u"\r\nWriting to V&T materials file..."));
    // A repair can be undone as a conversion can: the library as it was is kept beside it.
    std::optional<UndoKeeper> keeper;
    UndoKeeper* undo = nullptr;
    if (!dryRun) {
      undo = &keeper.emplace(env, job.LibraryPath().str(), std::string(), SecondsSince1970());
      undo->Begin();
    }
    job.KeepUndo(undo);
    const bool committed = job.Commit();
    // A repair that did not commit changed nothing: there is nothing of it to undo.
    if (undo && committed) undo->Finish(0, repaired);
    if (undo && !committed) undo->Drop();
    job.KeepUndo(nullptr);
    if (!committed) return Fail(log, progress, kWriteFailed, job.Failure(), summary.failure);
    log.Append(ON_wString(u"\r\nDone."));
    TellUndoNotKept(keeper ? &*keeper : nullptr, log, nullptr, undoNotKept);
    progress.SetPosition(100);
    return;
  }
  log.Append(ON_wString(u"\r\nDone."));
  progress.SetPosition(100);
}

}  // namespace

void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress) noexcept {
  RunConversion(sourcePath, log, progress, ConversionOptions(), platform::Env::Default());
}

void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                   platform::Env& env) noexcept {
  RunConversion(sourcePath, log, progress, ConversionOptions(), env);
}

ConversionSummary RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                                const ConversionOptions& options) noexcept {
  return RunConversion(sourcePath, log, progress, options, platform::Env::Default());
}

ConversionSummary RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                                const ConversionOptions& options, platform::Env& env) noexcept {
  ConversionSummary summary;
  try {
    Run(sourcePath, log, progress, options, env, summary);
  } catch (...) {
    // Only the sinks or memory exhaustion outside the import stage get here; the job is already
    // destroyed. Leave the bar at 0 so the run does not look successful.
    try {
      progress.SetPosition(0);
    } catch (...) {
    }
  }
  return summary;
}

RepairSummary RunDensityRepair(StatusLog& log, ProgressReporter& progress, const RepairOptions& options) noexcept {
  return RunDensityRepair(log, progress, options, platform::Env::Default());
}

RepairSummary RunDensityRepair(StatusLog& log, ProgressReporter& progress, const RepairOptions& options,
                               platform::Env& env) noexcept {
  RepairSummary summary;
  try {
    Repair(log, progress, options, env, summary);
  } catch (...) {
    try {
      progress.SetPosition(0);
    } catch (...) {
    }
  }
  return summary;
}
