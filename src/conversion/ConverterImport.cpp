// The import: each scanned element built into a record, classified, counted, and appended to the
// library (or, in a dry run, only counted), with its duplicate fate foretold.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ConverterJob.h"
#include "DuplicateForecast.h"
#include "ImportOutcome.h"
#include "KeySet.h"
#include "LibraryAppender.h"
#include "LibraryRow.h"
#include "Plausibility.h"
#include "RowColumns.h"
#include "RowWriterThread.h"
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
// With a row writer the rows are written on its thread; each material is counted and told here,
// in order, once its row is written, exactly as on one thread.
class MaterialConverter::Job::ImportSink : public MaterialSink {
 public:
  ImportSink(Job& job, LibraryAppender* appender, DuplicateForecast* forecast)
      : job_(job), appender_(appender), forecast_(forecast) {}

  void StartWriter(std::size_t capacity) {
    try {
      writer_.emplace(*appender_, job_.undo, capacity < 1 ? 1 : capacity);
    } catch (const std::system_error&) {
      writer_.reset();  // no thread to be had: this one writes, as for a small source
    }
  }

  void OnMaterial(const ScannedMaterial& material) override {
    if (writer_) {
      QueuedMaterial& queued = writer_->Claim([this](QueuedMaterial& done) { Take(done); });
      queued.missing = BuildImportRecord(material, queued.record);
      if (queued.missing == 0) BeginUndo();
      writer_->Publish();
      return;
    }
    // One record for every material: building it fills every field a row or the observer reads, and
    // a record is costly to construct.
    KV_MaterialProperties& record = record_;
    const unsigned missing = BuildImportRecord(material, record);
    if (missing != 0) return LeftOut(record, missing);
    BeginUndo();
    std::string_view row;
    if (appender_) {
      if (!appender_->AppendRow(record)) {
        writeFailed = true;
        return;
      }
      // What this run added, and nothing else, is what an undo may take back.
      if (job_.undo && job_.undo->Begun()) job_.undo->Appended(appender_->LastWritten());
      row = appender_->LastRow();
    }
    Added(record, appender_ != nullptr, row);
  }

  // After the last material: the writer's remaining rows counted and told.
  void Finish() {
    if (writer_) writer_->Finish([this](QueuedMaterial& done) { Take(done); });
  }
  // The read ended by an exception: the writer ends once it has written what it was handed, and its
  // rows are counted (and told, unless telling is what failed), so the counts match the library.
  void Abandon() {
    if (!writer_) return;
    writer_->Close();
    if (telling_) {
      countOnly_ = true;
      telling_ = false;
    }
    writer_->TakeWritten([this](QueuedMaterial& done) { Take(done); });
  }

  bool writeFailed = false;
  int rowsAppended = 0;

 private:
  // The library as it is before the first row (any cut row of a killed conversion already gone)
  // is what an undo puts back; a run that appends nothing leaves the earlier conversion's state.
  void BeginUndo() {
    if (appender_ && job_.undo && !job_.undo->Begun() && !undoTried_) {
      undoTried_ = true;
      job_.undo->Begin();
    }
  }

  // A material back from the writer.
  void Take(QueuedMaterial& material) {
    if (material.missing != 0) return LeftOut(material.record, material.missing);
    // A valid material that does not reach the library must not end in "Done."; nor is it reported.
    if (!material.written) {
      writeFailed = true;
      return;
    }
    Added(material.record, true, material.row);
  }

  void LeftOut(const KV_MaterialProperties& record, unsigned missing) {
    ++job_.results.invalidCount;
    if (countOnly_ || !job_.options.observer) return;
    telling_ = true;
    job_.options.observer->OnMaterial(record, ImportOutcome::LeftOut, missing, nullptr);
    telling_ = false;
  }

  // A valid record, appended (row: as written) or, in a dry run, only counted.
  void Added(const KV_MaterialProperties& record, bool appended, std::string_view row) {
    if (appended) ++rowsAppended;
    ++job_.results.appendedCount;
    if (record.density > kDensestPlausible) ++job_.results.denseRowCount;
    if (!PlausibilityWarnings(record).empty()) ++job_.results.implausibleCount;
    if (countOnly_) return;
    ImportOutcome outcome = ImportOutcome::Added;
    std::optional<KV_MaterialProperties> keptRecord;
    if (forecast_) {
      // The row as appended, written once; a dry run writes it here.
      if (!appended) {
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
    if (job_.options.observer) {
      telling_ = true;
      job_.options.observer->OnMaterial(record, outcome, 0, keptRecord ? &*keptRecord : nullptr);
      telling_ = false;
    }
  }

  Job& job_;
  LibraryAppender* appender_;
  DuplicateForecast* forecast_;
  std::optional<RowWriterThread> writer_;
  KV_MaterialProperties record_;
  std::string row_;
  std::string keptRow_;
  bool undoTried_ = false;
  // The observer is being told (an exception then came from it), and after that only counts.
  bool telling_ = false;
  bool countOnly_ = false;
};

bool MaterialConverter::Job::FailSource() {
  using platform::Status;
  const std::string& path = sourcePath.str();
  return Fail(FailedStep::Source, env.EntryExists(path)
                                      ? Status(Status::Code::IoError, path, "not a readable SolidWorks material file")
                                      : Status(Status::Code::NotFound, path, "no such file"));
}

bool MaterialConverter::Job::WriterThreadPays() {
  if (options.writerThreadFrom == 0) return true;
  const std::unique_ptr<platform::SequentialFile> source = env.OpenSequential(sourcePath.str());
  return source && source->Size() >= options.writerThreadFrom;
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
    if (appender && appender->IsOpen() && WriterThreadPays()) sink.StartWriter(options.writerQueue);
    try {
      reader->ReadMaterials(sink);
      sink.Finish();
    } catch (...) {
      sink.Abandon();
      throw;
    }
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
