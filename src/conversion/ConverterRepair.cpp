// The density repair: the library copied to the scratch file with every density above the bound of
// plausible values divided by 1000, the rows it changed told to the observer.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ConverterJob.h"
#include "DensityRepairObserver.h"
#include "ImportOutcome.h"
#include "LineFile.h"
#include "StoredRow.h"
#include "platform/Numbers.h"

bool MaterialConverter::Job::RepairDensities(ProgressReporter& progress, DensityRepairObserver* observer) {
  repairing = true;
  repairObserver = observer;
  results.repairedCount = 0;
  // A library the commit would refuse fails before anything is written.
  if (!options.dryRun) {
    if (platform::Status replaceable = env.MayReplace(libraryPath.str()); !replaceable.ok()) {
      results.libraryWriteFailed = true;
      return Fail(FailedStep::Library, std::move(replaceable));
    }
  }
  if (!RepairPass()) return false;
  if (options.dryRun) {
    ReportRepairedRows();
  } else if (results.repairedCount == 0) {
    // Nothing to repair: the scratch file goes again and the commit has nothing to do.
    heldScratch.Drop();
    scratchPath = ON_String();
  }
  progress.SetPosition(80);
  return true;
}

bool MaterialConverter::Job::RepairPass() {
  try {
    const std::unique_ptr<platform::SequentialFile> opened = env.OpenSequential(libraryPath.str());
    if (!opened) return Fail(FailedStep::Library, LibraryUnreadable());
    if (!options.dryRun && !OpenScratch()) return DropScratch();
    if (!options.dryRun && !heldScratch.file->Restart()) {
      Fail(FailedStep::Scratch, heldScratch.file->Failure());
      return DropScratch();
    }
    platform::FileState before;
    const bool stateKnown = opened->State(before);
    // A repair's earlier state is the whole library as read, which the undo's proof needs.
    libraryReadSplit = SplitHash(std::numeric_limits<std::uint64_t>::max());
    // Its undo begins after this pass, once there is something to commit: always hashed.
    ChecksumInput library(*opened, nullptr, &libraryReadSplit);
    heldScratch.written = ContentHash();
    std::optional<ChecksumOutput> scratch;
    std::optional<LineSink> out;
    if (!options.dryRun) {
      scratch.emplace(*heldScratch.file, heldScratch.written);
      out.emplace(*scratch);
    }

    LineSource in(library);
    std::string_view line;
    for (std::size_t copied = 0; copied < kLibraryHeaderLines && in.Next(line); ++copied) {
      if (out) out->WriteLine(line);
    }
    repairedRows.clear();
    StoredRow row;
    while (!(out && out->Failed()) && in.Next(line)) {
      const StoredRow::Number* density = nullptr;
      if (ParseStoredRow(line, row) && row[StoredField::Density].valid) density = &row[StoredField::Density];
      if (!density || !(density->value > kDensestPlausible)) {
        if (out) out->WriteLine(line);
        continue;
      }
      const std::string_view name = row.name.text;
      // Divided by 1000 an infinite value stays infinite and would be written "inf", which no row
      // reader takes back: such a row stays as it is, and the report names it.
      if (!std::isfinite(density->value)) {
        if (out) out->WriteLine(line);
        if (repairObserver) {
          repairedRows.push_back(
              {std::string(name), std::string(density->field.text), std::string(), std::string(kSkippedNotFinite)});
        }
        continue;
      }
      const double value = density->value / 1000.0;
      if (out) out->WriteLine(WithStoredNumber(line, row, StoredField::Density, value));
      if (repairObserver) {
        repairedRows.push_back(
            {std::string(name), std::string(density->field.text), platform::FormatDouble(value), std::string()});
      }
      ++results.repairedCount;
    }
    if (in.Failed()) Fail(FailedStep::Library, LibraryUnreadable());
    if (in.Failed() || (out && (!out->Flush() || !heldScratch.file->Finish()))) {
      if (heldScratch.file) Fail(FailedStep::Scratch, heldScratch.file->Failure());
      return DropScratch();
    }

    // What the commit must find the library to be, as after duplicate removal.
    NoteLibraryRead(stateKnown, before, library);
    return true;
  } catch (...) {
    return DropScratch();
  }
}

void MaterialConverter::Job::ReportRepairedRows() {
  if (!repairObserver) return;
  for (const RepairedRow& row : repairedRows) {
    if (row.skipped.empty()) {
      repairObserver->OnRepairedRow(row.name, row.oldDensity, row.newDensity);
    } else {
      repairObserver->OnSkippedRow(row.name, row.oldDensity, row.skipped);
    }
  }
}
