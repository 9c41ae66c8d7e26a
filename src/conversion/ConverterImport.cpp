// The import: each scanned element built into a record, classified, counted, and appended to the
// library (or, in a dry run, only counted), with its duplicate fate foretold.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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

namespace {

// A material between the reading thread and the row writer: its record, and the row as written.
struct QueuedMaterial {
  KV_MaterialProperties record;
  unsigned missing = 0;  // not 0: left out, never written
  bool written = false;
  std::string row;  // the row itself, its CR LF included
};

// The row writer's thread and the bounded queue of materials it takes from the reading thread, in
// source order: it formats each valid one's row, writes it (one write a row, each whole, from this
// one thread, as kill safety requires) and hashes it for the undo. The reading thread claims a slot,
// fills it, publishes it, and takes each slot back once its row is written, to count it and tell the
// observer there. A row that cannot be written fails the appender, which then writes no later row.
class RowWriterThread {
 public:
  RowWriterThread(LibraryAppender& appender, UndoKeeper* undo, std::size_t capacity)
      : appender_(appender),
        undo_(undo),
        slots_(std::make_unique<QueuedMaterial[]>(capacity)),
        capacity_(capacity),
        // Each side sleeps until the other has done a good part of the queue, not one material:
        // a wake-up per material would cost more than the write it hands over.
        readerBatch_(std::max<std::size_t>(1, capacity / 2)),
        writerBatch_(std::max<std::size_t>(1, capacity / 2)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~RowWriterThread() { Close(); }
  RowWriterThread(const RowWriterThread&) = delete;
  RowWriterThread& operator=(const RowWriterThread&) = delete;

  // The next slot to fill, after handing taken each slot the writer is done with. While the queue
  // is full it waits for the writer. Rethrows what ended the writer.
  template <typename Taken>
  QueuedMaterial& Claim(Taken&& taken) {
    if (produced_.load() - taken_ == capacity_) {
      const std::uint64_t target = taken_ + readerBatch_;
      std::unique_lock<std::mutex> lock(mutex_);
      readerWaitsFor_.store(target);
      toReader_.wait(lock, [&] { return written_.load() >= target || ended_.load(); });
      readerWaitsFor_.store(0);
    }
    writerEnded_ = ended_.load();  // before written_: once ended, written_ is final
    writtenSeen_ = written_.load();
    TakeWritten(taken);
    // The writer ended by an exception: rows after it would never be written.
    if (writerEnded_ && error_) std::rethrow_exception(error_);
    return slots_[produced_.load() % capacity_];
  }
  // The claimed slot is filled: the writer may take it.
  void Publish() {
    const std::uint64_t produced = produced_.load() + 1;
    produced_.store(produced);
    const std::uint64_t wanted = writerWaitsFor_.load();
    if (wanted != 0 && produced >= wanted) {
      std::lock_guard<std::mutex> lock(mutex_);
      toWriter_.notify_one();
    }
  }
  // No more materials: waits until the writer has taken every one published and ends its thread,
  // then hands the rest to taken. Rethrows what ended the writer, once the slots before it are taken.
  template <typename Taken>
  void Finish(Taken&& taken) {
    Close();
    TakeWritten(taken);
    if (error_) std::rethrow_exception(error_);
  }
  // Ends the thread once it has taken every material published (what the reading thread handed over
  // before an exception still gets its row, as on one thread). Idempotent.
  void Close() noexcept {
    if (!thread_.joinable()) return;
    done_.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      toWriter_.notify_one();
    }
    thread_.join();
    writerEnded_ = true;
    writtenSeen_ = written_.load();
  }
  // Hands taken each slot written (as last seen) and not yet taken back.
  template <typename Taken>
  void TakeWritten(Taken&& taken) {
    while (taken_ < writtenSeen_) taken(slots_[taken_++ % capacity_]);
  }

 private:
  void Run() {
    std::uint64_t next = 0;
    try {
      for (;;) {
        const std::uint64_t end = produced_.load();
        if (end == next) {
          // Every material published before done_ was set is seen once done_ is.
          if (done_.load()) {
            if (produced_.load() == next) break;
            continue;
          }
          const std::uint64_t target = next + writerBatch_;
          std::unique_lock<std::mutex> lock(mutex_);
          writerWaitsFor_.store(target);
          toWriter_.wait(lock, [&] { return produced_.load() >= target || done_.load(); });
          writerWaitsFor_.store(0);
          continue;
        }
        for (; next < end; ++next) {
          Write(slots_[next % capacity_]);
          written_.store(next + 1);
          const std::uint64_t wanted = readerWaitsFor_.load();
          if (wanted != 0 && next + 1 >= wanted) {
            std::lock_guard<std::mutex> lock(mutex_);
            toReader_.notify_one();
          }
        }
      }
    } catch (...) {
      error_ = std::current_exception();
    }
    ended_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    toReader_.notify_one();
  }

  void Write(QueuedMaterial& material) {
    material.written = false;
    if (material.missing != 0 || !appender_.AppendRow(material.record)) return;
    material.written = true;
    material.row.assign(appender_.LastRow());
    // What this run added, and nothing else, is what an undo may take back.
    if (undo_ && undo_->Begun()) undo_->Appended(appender_.LastWritten());
  }

  LibraryAppender& appender_;
  UndoKeeper* undo_;
  std::unique_ptr<QueuedMaterial[]> slots_;
  const std::size_t capacity_;
  const std::size_t readerBatch_;
  const std::size_t writerBatch_;
  // The reading thread's own: slots taken back, the last written_ and ended_ it saw.
  std::uint64_t taken_ = 0;
  std::uint64_t writtenSeen_ = 0;
  bool writerEnded_ = false;

  // Slots published by the reading thread, and those the writer is done with (in order).
  std::atomic<std::uint64_t> produced_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> done_{false};   // no more will be published
  std::atomic<bool> ended_{false};  // the writer's thread is ending; error_ is set before
  std::exception_ptr error_;
  // The count the sleeping side waits for (0: awake). Each side stores its own before it looks at
  // the other's count, and the other looks at it after storing its count (all sequentially
  // consistent), so a wake-up is never lost; the notification goes under mutex_.
  std::atomic<std::uint64_t> writerWaitsFor_{0};
  std::atomic<std::uint64_t> readerWaitsFor_{0};
  std::mutex mutex_;
  std::condition_variable toWriter_;
  std::condition_variable toReader_;
  std::thread thread_;
};

}  // namespace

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
