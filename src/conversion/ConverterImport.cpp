// The import: each scanned element built into a record, classified, counted, and appended to the
// library (or, in a dry run, only counted), with its duplicate fate foretold.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ConverterJob.h"
#include "DuplicateForecast.h"
#include "ImportOutcome.h"
#include "KeySet.h"
#include "LibraryAppender.h"
#include "LibraryRow.h"
#include "Plausibility.h"
#include "RowColumns.h"
#include "StoredRow.h"
#include "UndoKeeper.h"
#include "model/KV_MaterialProperties.h"
#include "readers/MaterialSources.h"

unsigned BuildImportRecord(const ScannedMaterial& material, KV_MaterialProperties& record) {
  record.name = material.name.str();
  for (const RowColumn& column : kRowColumns) {
    if (column.kind == ColumnKind::Number) record.*column.recordField = material.*column.sourceField;
  }

  using Mask = KV_MaterialProperties;
  const unsigned mask = record.DefinedPropertyMask();
  if ((mask & Mask::kVonMisesProperties) == Mask::kVonMisesProperties) {
    record.failureCriterion = VonMises;
  } else if ((mask & Mask::kCoulombMohrProperties) == Mask::kCoulombMohrProperties) {
    record.failureCriterion = CoulombMohr;
  } else {
    record.failureCriterion = Unspecified;
  }
  return Mask::kRequiredProperties & ~mask;
}

// Builds one record per scanned element, classifies it and counts or appends it. Without an
// appender (a dry run) a valid record is only counted; with a forecast its duplicate fate is told.
class MaterialConverter::Job::ImportSink : public MaterialSink {
 public:
  ImportSink(Job& job, LibraryAppender* appender, DuplicateForecast* forecast)
      : job_(job), appender_(appender), forecast_(forecast) {}

  void OnMaterial(const ScannedMaterial& material) override {
    // One record for every material: building it fills every field a row or the observer reads, and
    // a record is costly to construct.
    KV_MaterialProperties& record = record_;
    const unsigned missing = BuildImportRecord(material, record);
    if (missing != 0) {
      ++job_.results.invalidCount;
      if (job_.options.observer) job_.options.observer->OnMaterial(record, ImportOutcome::LeftOut, missing, nullptr);
      return;
    }
    // A valid material that does not reach the library must not end in "Done."; nor is it reported.
    // The library as it is before the first row (any cut row of a killed conversion already gone)
    // is what an undo puts back; a run that appends nothing leaves the earlier conversion's state.
    if (appender_ && job_.undo && !job_.undo->Begun() && !undoTried_) {
      undoTried_ = true;
      job_.undo->Begin();
    }
    if (appender_) {
      if (!appender_->AppendRow(record)) {
        writeFailed = true;
        return;
      }
      ++rowsAppended;
      // What this run added, and nothing else, is what an undo may take back.
      if (job_.undo && job_.undo->Begun()) job_.undo->Appended(appender_->LastWritten());
    }
    ++job_.results.appendedCount;
    if (record.density > kDensestPlausible) ++job_.results.denseRowCount;
    if (!PlausibilityWarnings(record).empty()) ++job_.results.implausibleCount;
    ImportOutcome outcome = ImportOutcome::Added;
    std::optional<KV_MaterialProperties> keptRecord;
    if (forecast_) {
      // The row as appended, written once; a dry run writes it here.
      std::string_view row;
      if (appender_) {
        row = appender_->LastRow();
      } else {
        row_.clear();
        AppendLibraryRow(row_, record);
        row = row_;
      }
      bool keptInLibrary = false;
      const DuplicateForecast::Verdict verdict = forecast_->AddRow(row, &keptRow_, &keptInLibrary);
      if (verdict == DuplicateForecast::Verdict::Duplicate) outcome = ImportOutcome::Duplicate;
      if (verdict == DuplicateForecast::Verdict::Clash) {
        outcome = ImportOutcome::Clash;
        StoredRow kept;
        if (ParseStoredRow(keptRow_, kept)) StoredRowRecord(kept, keptRecord.emplace());
        // The first of this conversion's rows for a key the library held takes that row's place.
        if (job_.options.replaceClashes && keptInLibrary) {
          const std::string_view line = row.substr(0, row.size() - 2);  // without its CR LF
          if (job_.replacements.emplace(line.substr(0, KeySet::kKeyLength), line).second) {
            outcome = ImportOutcome::Replaced;
            ++job_.results.replacedCount;
          }
        }
      }
      if (outcome == ImportOutcome::Clash) ++job_.results.clashCount;
      job_.forecastVerdicts.push_back(verdict != DuplicateForecast::Verdict::Kept);
    }
    if (job_.options.observer) job_.options.observer->OnMaterial(record, outcome, 0, keptRecord ? &*keptRecord : nullptr);
  }

  bool writeFailed = false;
  int rowsAppended = 0;

 private:
  Job& job_;
  LibraryAppender* appender_;
  DuplicateForecast* forecast_;
  KV_MaterialProperties record_;
  std::string row_;
  std::string keptRow_;
  bool undoTried_ = false;
};

bool MaterialConverter::Job::FailSource() {
  using platform::Status;
  const std::string& path = sourcePath.str();
  return Fail(FailedStep::Source, env.EntryExists(path)
                                      ? Status(Status::Code::IoError, path, "not a readable SolidWorks material file")
                                      : Status(Status::Code::NotFound, path, "no such file"));
}

bool MaterialConverter::Job::Import(ProgressReporter& progress) {
  std::unique_ptr<MaterialReader> reader = ReaderFor(sourcePath.str(), env);
  if (!reader || !reader->Open(sourcePath.str(), options.reader)) return FailSource();
  results.densitiesRead = reader->Densities();
  // Rows appended that the commit then could not take in would stay as duplicates, and every
  // "try again" would append them once more: whatever can be known to fail, fails now.
  if (!options.dryRun) {
    platform::Status replaceable = env.MayReplace(libraryPath.str());
    if (!replaceable.ok()) Fail(FailedStep::Library, std::move(replaceable));
    if (!replaceable.ok() || !OpenScratch()) {
      results.libraryWriteFailed = true;
      return false;
    }
  }
  if (options.observer) options.observer->OnDensityUnit(results.densitiesRead.unit);
  bool writeFailed;
  {
    std::optional<LibraryAppender> appender;
    if (!options.dryRun) {
      appender.emplace(libraryPath, env);
      const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath.str());
      appendedToKnown = library && library->State(appendedTo);
      if (undo && appendedToKnown) undo->AppendingTo(appendedTo);
    }
    progress.SetPosition(20);
    // Read after the appender has cut any row a killed conversion left incomplete, and before the
    // first new row, so the forecast sees the library as duplicate removal will, new rows aside.
    std::optional<DuplicateForecast> ownForecast;
    DuplicateForecast* forecast = nullptr;
    int duplicatesBefore = 0;
    // Always: the log tells clashes apart from duplicates, and --replace needs to know them.
    {
      forecast = options.dryRun && options.carriedForecast ? options.carriedForecast : &ownForecast.emplace();
      if (forecast->IsRead()) {
        duplicatesBefore = forecast->Duplicates();
      } else if (!forecast->ReadLibrary(libraryPath.str(), env, !options.dryRun)) {
        forecast = nullptr;
      }
      if (forecast) {
        forecastMade = true;
        firstNewLine = forecast->LibraryLines();
      }
    }
    ImportSink sink(*this, appender ? &*appender : nullptr, forecast);
    reader->ReadMaterials(sink);
    progress.SetPosition(70);
    writeFailed = sink.writeFailed;
    if (writeFailed) Fail(FailedStep::Library, appender->Failure());
    // Rows that went into a file no longer named the library are lost to it: not a success.
    if (!options.dryRun && sink.rowsAppended > 0 && !LibraryIsStill(appendedTo)) {
      writeFailed = true;
      Fail(FailedStep::Library, LibraryChanged());
    }
    if (forecast) forecastDuplicates = forecast->Duplicates() - duplicatesBefore;
    // A dry run writes no library: what it would hold is the forecast's, earlier runs' rows included.
    if (forecast && options.dryRun) results.libraryRows = static_cast<int>(forecast->KeptRows());
  }
  reader.reset();
  if (writeFailed) results.libraryWriteFailed = true;
  return !writeFailed;
}
