// The conversion job: library lookup, the import wiring, duplicate removal and the commit.
#include "MaterialConverter.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "DuplicateForecast.h"
#include "KeySet.h"
#include "LibraryAppender.h"
#include "LibraryRow.h"
#include "LineFile.h"
#include "Plausibility.h"
#include "RowColumns.h"
#include "StoredRow.h"
#include "UndoState.h"
#include "model/KV_MaterialProperties.h"
#include "platform/AppData.h"
#include "platform/Numbers.h"
#include "platform/Path.h"
#include "readers/MaterialSources.h"

namespace {

constexpr int kHeaderLines = 5;
// Scratch names tried after "temp.txt" before duplicate removal gives up.
constexpr int kScratchNameAttempts = 1000;
// A row as this system writes it (kRowBytes, with its CR LF): the library's size over this
// estimates its rows.

// The table starts at the size for at most this many keys (2^21 slots, 16 MiB) and grows as keys
// come: a huge library with few distinct keys must not take a huge table.
constexpr std::size_t kMaxExpectedKeys = std::size_t{1} << 20;

// The key table is sized once for half the rows being distinct (a library that has taken many
// imports repeats many keys); it grows, rarely, when more are.
std::size_t ExpectedKeys(const platform::SequentialFile& library) {
  const std::uint64_t keys = library.Size() / kRowBytes / 2;
  return keys < kMaxExpectedKeys ? keys : kMaxExpectedKeys;
}

// Builds one record per scanned element, classifies it and counts or appends it. Without an
// appender (a dry run) a valid record is only counted; with a forecast its duplicate fate is told.
class ImportSink : public MaterialSink {
 public:
  ImportSink(MaterialConverter& job, LibraryAppender* appender, DuplicateForecast* forecast)
      : job_(job), appender_(appender), forecast_(forecast) {}

  void OnMaterial(const ScannedMaterial& material) override {
    // One record for every material: building it fills every field a row or the observer reads, and
    // a record is costly to construct.
    KV_MaterialProperties& record = record_;
    const unsigned missing = BuildImportRecord(material, record);
    if (missing != 0) {
      ++job_.invalidCount;
      if (job_.observer) job_.observer->OnMaterial(record, ImportOutcome::LeftOut, missing, nullptr);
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
    if (appender_) ++job_.appendedCount;
    if (record.density > kDensestPlausible) ++job_.denseRowCount;
    if (!PlausibilityWarnings(record).empty()) ++job_.implausibleCount;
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
        if (job_.replaceClashes && keptInLibrary) {
          const std::string_view line = row.substr(0, row.size() - 2);  // without its CR LF
          if (job_.replacements.emplace(line.substr(0, KeySet::kKeyLength), line).second) {
            outcome = ImportOutcome::Replaced;
            ++job_.replacedCount;
          }
        }
      }
      if (outcome == ImportOutcome::Clash) ++job_.clashCount;
      job_.forecastVerdicts.push_back(verdict != DuplicateForecast::Verdict::Kept);
    }
    if (job_.observer) job_.observer->OnMaterial(record, outcome, 0, keptRecord ? &*keptRecord : nullptr);
  }

  bool writeFailed = false;
  int rowsAppended = 0;

 private:
  MaterialConverter& job_;
  LibraryAppender* appender_;
  DuplicateForecast* forecast_;
  KV_MaterialProperties record_;
  std::string row_;
  std::string keptRow_;
  bool undoTried_ = false;
};

std::string ScratchName(int attempt) { return attempt == 0 ? "temp.txt" : "temp-" + std::to_string(attempt) + ".txt"; }

// Creates a new, empty scratch file in the current directory. Anything already at a name (a file,
// a folder, a symbolic link, even a dangling one) moves on to the next name, and the host's
// creation itself refuses an entry that appeared in between: no existing file is ever touched.
platform::Status CreateScratchHere(platform::Env& env, std::string& name,
                                   std::unique_ptr<platform::ScratchFile>& file) {
  platform::Status created;
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    name = ScratchName(attempt);
    if (env.EntryExists(name)) continue;
    created = env.CreateScratchFile(name, file);
    if (created.ok() || created.code() != platform::Status::Code::Exists) return created;
  }
  return created.ok() ? platform::Status(platform::Status::Code::Exists, name, "every scratch name is taken") : created;
}

// The commit's output on its way into the library, counted: the copy only ever adds bytes (a
// carriage return before a lone line feed, a last line's end), so as many bytes out as in means the
// library got exactly the bytes read back, whose hash then stands for the library's new content too.
class CountingOutput : public platform::OutputFile {
 public:
  explicit CountingOutput(platform::OutputFile& out) : out_(out) {}
  bool Append(std::string_view data) override {
    if (!out_.Append(data)) return false;
    written_ += data.size();
    return true;
  }
  std::uint64_t Written() const { return written_; }

 private:
  platform::OutputFile& out_;
  std::uint64_t written_ = 0;
};

char FoldCase(char c) {
  return platform::kNamesIgnoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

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

// Paths go narrow through the path form, so a name that is not UTF-8 opens the very same file.
MaterialConverter::MaterialConverter(const ON_wString& source, platform::Env& hostEnv)
    : sourcePath(platform::NarrowPath(source)), env(hostEnv) {
  ON_wString location;
  const bool named = LibraryLocation(location);
  if (named && platform::PathExists(location)) {
    libraryPath = platform::NarrowPath(location);
  } else {
    NoteMissingLibrary(named, location);
  }
}

void MaterialConverter::NoteMissingLibrary(bool named, const ON_wString& location) {
  using platform::Status;
  ON_wString appData;
  if (Status made = platform::UserAppDataFolder(appData); !made.ok()) {
    Fail(FailedStep::AppData, std::move(made));
    return;
  }
  const std::string where = platform::NarrowPath(location).str();
  if (!named) {
    Fail(FailedStep::LibraryLookup, Status(Status::Code::IoError, where, "path too long"));
    return;
  }
  // The product makes its folder when it first runs.
  ON_wString folder = appData;
  folder += platform::kPathSeparator;
  folder.Append(u"Veltrana", 8);
  if (!platform::PathIsFolder(folder)) {
    Fail(FailedStep::LibraryLookup,
         Status(Status::Code::NoFolder, platform::NarrowPath(folder).str(), "no such folder"));
    return;
  }
  Fail(FailedStep::LibraryLookup, Status(Status::Code::NotFound, where, "no such file"));
}

bool MaterialConverter::FailSource() {
  using platform::Status;
  const std::string& path = sourcePath.str();
  return Fail(FailedStep::Source, env.EntryExists(path)
                                      ? Status(Status::Code::IoError, path, "not a readable SolidWorks material file")
                                      : Status(Status::Code::NotFound, path, "no such file"));
}

platform::Status MaterialConverter::LibraryChanged() const {
  return platform::Status(platform::Status::Code::Changed, libraryPath.str(), "changed by another program");
}

platform::Status MaterialConverter::LibraryUnreadable() const {
  return platform::Status(platform::Status::Code::IoError, libraryPath.str(), "cannot be read");
}

platform::Status MaterialConverter::ScratchChanged() const {
  const std::string where = scratchPath.IsEmpty() ? libraryPath.str() : scratchPath.str();
  return platform::Status(platform::Status::Code::Changed, where, "the scratch file was changed by another program");
}

bool MaterialConverter::Fail(FailedStep step, platform::Status status) {
  if (!failure.failed()) failure = RunFailure{step, std::move(status)};
  return false;
}

MaterialConverter::MaterialConverter(const ON_wString& source, const ON_wString& libraryLocation,
                                     platform::Env& hostEnv)
    : sourcePath(platform::NarrowPath(source)), env(hostEnv) {
  if (platform::PathExists(libraryLocation)) {
    libraryPath = platform::NarrowPath(libraryLocation);
  } else {
    Fail(FailedStep::GivenLibrary, platform::Status(platform::Status::Code::NotFound,
                                                    platform::NarrowPath(libraryLocation).str(), "no such file"));
  }
}

bool MaterialConverter::LibraryLocation(ON_wString& path) {
  if (!platform::UserAppDataFolder(path).ok()) return false;
  path += platform::kPathSeparator;
  path.Append(u"Veltrana", 8);
  path += platform::kPathSeparator;
  path.Append(u"materials.txt", 13);
  return path.size() + 1 <= static_cast<std::size_t>(platform::kMaxPath);
}

MaterialConverter::LibraryFile MaterialConverter::LibraryFileAt(platform::Env& env, const std::string& path,
                                                                const std::string& library) {
  if (library.empty()) return LibraryFile::None;
  if (env.SameFile(path, library)) return LibraryFile::Library;
  std::string folder, name, libraryFolder, libraryName;
  if (!env.Locate(path, folder, name) || !env.Locate(library, libraryFolder, libraryName) ||
      !env.SameFile(folder, libraryFolder))
    return LibraryFile::None;
  const std::string prefix = "." + libraryName + ".veltrana-";
  if (name.size() < prefix.size()) return LibraryFile::None;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldCase(name[i]) != FoldCase(prefix[i])) return LibraryFile::None;
  }
  return LibraryFile::KeptBeside;
}

bool MaterialConverter::IsScratchName(const std::string& name) {
  std::string folded;
  for (char c : name) folded += FoldCase(c);
  if (folded == "temp.txt") return true;
  constexpr std::string_view kPrefix = "temp-";
  constexpr std::string_view kSuffix = ".txt";
  if (folded.size() <= kPrefix.size() + kSuffix.size() || folded.compare(0, kPrefix.size(), kPrefix) != 0 ||
      folded.compare(folded.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  for (std::size_t i = kPrefix.size(); i < folded.size() - kSuffix.size(); ++i) {
    if (folded[i] < '0' || folded[i] > '9') return false;
  }
  return true;
}

bool MaterialConverter::OpenScratch() {
  if (scratch_.file) return true;
  std::string name;
  std::unique_ptr<platform::ScratchFile> file;
  if (!CreateScratchHere(env, name, file).ok()) {
    // A current folder this user may not write (the window started in the installation folder,
    // /proc): the library's own folder, where the commit writes anyway.
    name.clear();
    file.reset();
    platform::Status beside = env.CreateScratchBeside(libraryPath.str(), file);
    if (!file) return Fail(FailedStep::Scratch, std::move(beside));
  }
  scratch_.file = std::move(file);
  scratch_.keep = false;
  scratchPath = name.c_str();
  return true;
}

bool MaterialConverter::Import(ProgressReporter& progress) {
  std::unique_ptr<MaterialReader> reader = ReaderFor(sourcePath.str(), env);
  if (!reader || !reader->Open(sourcePath.str(), readerOptions)) return FailSource();
  densitiesRead = reader->Densities();
  // Rows appended that the commit then could not take in would stay as duplicates, and every
  // "try again" would append them once more: whatever can be known to fail, fails now.
  if (!dryRun) {
    platform::Status replaceable = env.MayReplace(libraryPath.str());
    if (!replaceable.ok()) Fail(FailedStep::Library, std::move(replaceable));
    if (!replaceable.ok() || !OpenScratch()) {
      libraryWriteFailed = true;
      return false;
    }
  }
  if (observer) observer->OnDensityUnit(densitiesRead.unit);
  bool writeFailed;
  {
    std::optional<LibraryAppender> appender;
    if (!dryRun) {
      appender.emplace(libraryPath, env);
      const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath.str());
      appendedToKnown_ = library && library->State(appendedTo_);
      if (undo && appendedToKnown_) undo->AppendingTo(appendedTo_);
    }
    progress.SetPosition(20);
    // Read after the appender has cut any row a killed conversion left incomplete, and before the
    // first new row, so the forecast sees the library as duplicate removal will, new rows aside.
    std::optional<DuplicateForecast> ownForecast;
    DuplicateForecast* forecast = nullptr;
    int duplicatesBefore = 0;
    // Always: the log tells clashes apart from duplicates, and --replace needs to know them.
    {
      forecast = dryRun && carriedForecast ? carriedForecast : &ownForecast.emplace();
      if (forecast->IsRead()) {
        duplicatesBefore = forecast->Duplicates();
      } else if (!forecast->ReadLibrary(libraryPath.str(), env, !dryRun)) {
        forecast = nullptr;
        forecastFailed = true;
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
    if (!dryRun && sink.rowsAppended > 0 && !LibraryIsStill(appendedTo_)) {
      writeFailed = true;
      Fail(FailedStep::Library, LibraryChanged());
    }
    if (forecast) forecastDuplicates = forecast->Duplicates() - duplicatesBefore;
  }
  reader.reset();
  if (writeFailed) libraryWriteFailed = true;
  return !writeFailed;
}

bool MaterialConverter::RemoveDuplicates(ProgressReporter& progress) {
  if (dryRun) {
    // Nothing is written: the forecast that the import made holds the count.
    if (!forecastMade) return Fail(FailedStep::Library, LibraryUnreadable());
    duplicateCount += forecastDuplicates;
    progress.SetPosition(80);
    return true;
  }
  passDropped_ = 0;
  passNewDropped_ = 0;
  if (!Deduplicate()) return false;
  progress.SetPosition(80);
  return true;
}

bool MaterialConverter::DropScratch() {
  scratch_.Drop();
  scratchPath = ON_String();
  return false;
}

void MaterialConverter::NoteLibraryRead(bool stateKnown, const platform::FileState& before,
                                        const ChecksumInput& library) {
  platform::FileState after;
  libraryReadKnown_ = stateKnown && library.State(after);
  libraryChangedWhileRead_ = libraryReadKnown_ && (!after.SameFileAs(before) || after.modified != before.modified ||
                                                   after.size != library.BytesRead());
  libraryRead_ = after;
}

bool MaterialConverter::LibraryIsStill(const platform::FileState& file) {
  if (!appendedToKnown_) return true;
  const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath.str());
  platform::FileState now;
  if (!library || !library->State(now)) return true;  // the host cannot tell
  return now.SameFileAs(file);
}

bool MaterialConverter::Deduplicate() {
  try {
    const std::unique_ptr<platform::SequentialFile> opened = env.OpenSequential(libraryPath.str());
    if (!opened) return Fail(FailedStep::Library, LibraryUnreadable());
    if (!OpenScratch()) return DropScratch();
    if (!scratch_.file->Restart()) {
      Fail(FailedStep::Scratch, scratch_.file->Failure());
      return DropScratch();
    }
    platform::FileState before;
    const bool stateKnown = opened->State(before);
    if (appendedToKnown_ && stateKnown && !before.SameFileAs(appendedTo_)) {
      Fail(FailedStep::Library, LibraryChanged());
      return DropScratch();
    }
    // The library as read, split where this run's rows began: the undo's proof at the commit.
    // Hashed only for an undo that keeps a state: nothing else reads the hashes.
    const bool proving = undo && undo->Begun();
    libraryReadSplit_ = SplitHash(proving ? undo->BeforeSize() : 0);
    ChecksumInput library(*opened, nullptr, proving ? &libraryReadSplit_ : nullptr);
    scratch_.written = ContentHash();
    ChecksumOutput scratch(*scratch_.file, scratch_.written);

    LineSource in(library);
    LineSink out(scratch);
    std::string_view line;
    // The header lines are copied as they are and are no keys: a row equal to one stays.
    for (int copied = 0; copied < kHeaderLines && in.Next(line); ++copied) out.WriteLine(line);
    KeySet keys(ExpectedKeys(library));
    // The rows still to take their key's place in this pass (a re-run starts over).
    std::unordered_map<std::string_view, std::string_view> pending;
    for (const auto& [key, row] : replacements) pending.emplace(key, row);
    int dropped = 0;
    int newDropped = 0;
    bool asForetold = true;
    std::size_t lineIndex = kHeaderLines;
    // Rows go to the key set a group at a time, which lets it fetch their slots together.
    constexpr std::size_t kGroup = 256;
    std::string_view rows[kGroup];
    bool added[kGroup];
    std::string_view lines;
    while (!out.Failed() && in.NextLines(lines)) {
      while (!lines.empty()) {
        std::size_t n = 0;
        while (n < kGroup && !lines.empty()) rows[n++] = TakeLine(lines);
        keys.Insert(rows, n, added);
        for (std::size_t k = 0; k < n; ++k) {
          const bool isNew = forecastMade && lineIndex >= firstNewLine;
          if (added[k]) {
            const auto replacing =
                pending.empty() ? pending.end() : pending.find(rows[k].substr(0, KeySet::kKeyLength));
            if (replacing != pending.end()) {
              // --replace: the kept row of this key is the conversion's; its own line, later, is dropped.
              out.WriteLine(replacing->second);
              pending.erase(replacing);
            } else {
              out.WriteLine(rows[k]);
            }
          } else {
            ++dropped;
            if (isNew) ++newDropped;
          }
          if (isNew) {
            const std::size_t newRow = lineIndex - firstNewLine;
            if (newRow >= forecastVerdicts.size() || forecastVerdicts[newRow] == added[k]) asForetold = false;
          }
          ++lineIndex;
        }
      }
    }
    if (in.Failed()) Fail(FailedStep::Library, LibraryUnreadable());
    if (in.Failed() || !out.Flush() || !scratch_.file->Finish()) {
      Fail(FailedStep::Scratch, scratch_.file->Failure());
      return DropScratch();
    }

    // What the commit must find the library to be: the file read, as long as was read, unwritten
    // since. A library that changed while it was read is known changed at once.
    NoteLibraryRead(stateKnown, before, library);

    duplicateCount += dropped - passDropped_;
    newRowsDropped += newDropped - passNewDropped_;
    passDropped_ = dropped;
    passNewDropped_ = newDropped;
    // Rows that went missing after the import show only in the count of lines.
    const std::size_t expectedLines = firstNewLine + forecastVerdicts.size();
    if (forecastMade && lineIndex != (expectedLines > kHeaderLines ? expectedLines : kHeaderLines)) asForetold = false;
    if (forecastMade) forecastConfirmed = forecastConfirmed && asForetold;
    return true;
  } catch (...) {
    return DropScratch();
  }
}

bool MaterialConverter::RepairDensities(ProgressReporter& progress, DensityRepairObserver* repairObserver) {
  repairing_ = true;
  repairObserver_ = repairObserver;
  repairedCount = 0;
  // A library the commit would refuse fails before anything is written.
  if (!dryRun) {
    if (platform::Status replaceable = env.MayReplace(libraryPath.str()); !replaceable.ok()) {
      libraryWriteFailed = true;
      return Fail(FailedStep::Library, std::move(replaceable));
    }
  }
  if (!RepairPass()) return false;
  if (dryRun) {
    ReportRepairedRows();
  } else if (repairedCount == 0) {
    // Nothing to repair: the scratch file goes again and the commit has nothing to do.
    scratch_.Drop();
    scratchPath = ON_String();
  }
  progress.SetPosition(80);
  return true;
}

bool MaterialConverter::RepairPass() {
  try {
    const std::unique_ptr<platform::SequentialFile> opened = env.OpenSequential(libraryPath.str());
    if (!opened) return Fail(FailedStep::Library, LibraryUnreadable());
    if (!dryRun && !OpenScratch()) return DropScratch();
    if (!dryRun && !scratch_.file->Restart()) {
      Fail(FailedStep::Scratch, scratch_.file->Failure());
      return DropScratch();
    }
    platform::FileState before;
    const bool stateKnown = opened->State(before);
    // A repair's earlier state is the whole library as read, which the undo's proof needs.
    libraryReadSplit_ = SplitHash(std::numeric_limits<std::uint64_t>::max());
    // Its undo begins after this pass, once there is something to commit: always hashed.
    ChecksumInput library(*opened, nullptr, &libraryReadSplit_);
    scratch_.written = ContentHash();
    std::optional<ChecksumOutput> scratch;
    std::optional<LineSink> out;
    if (!dryRun) {
      scratch.emplace(*scratch_.file, scratch_.written);
      out.emplace(*scratch);
    }

    LineSource in(library);
    std::string_view line;
    for (int copied = 0; copied < kHeaderLines && in.Next(line); ++copied) {
      if (out) out->WriteLine(line);
    }
    repairedRows_.clear();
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
        if (repairObserver_) {
          repairedRows_.push_back(
              {std::string(name), std::string(density->field.text), std::string(), std::string(kSkippedNotFinite)});
        }
        continue;
      }
      const double value = density->value / 1000.0;
      if (out) out->WriteLine(WithStoredNumber(line, row, StoredField::Density, value));
      if (repairObserver_) {
        repairedRows_.push_back(
            {std::string(name), std::string(density->field.text), platform::FormatDouble(value), std::string()});
      }
      ++repairedCount;
    }
    if (in.Failed()) Fail(FailedStep::Library, LibraryUnreadable());
    if (in.Failed() || (out && (!out->Flush() || !scratch_.file->Finish()))) {
      if (scratch_.file) Fail(FailedStep::Scratch, scratch_.file->Failure());
      return DropScratch();
    }

    // What the commit must find the library to be, as after duplicate removal.
    NoteLibraryRead(stateKnown, before, library);
    return true;
  } catch (...) {
    return DropScratch();
  }
}

void MaterialConverter::ReportRepairedRows() {
  if (!repairObserver_) return;
  for (const RepairedRow& row : repairedRows_) {
    if (row.skipped.empty()) {
      repairObserver_->OnRepairedRow(row.name, row.oldDensity, row.newDensity);
    } else {
      repairObserver_->OnSkippedRow(row.name, row.oldDensity, row.skipped);
    }
  }
}

bool MaterialConverter::ScratchIntact() {
  const std::unique_ptr<platform::SequentialFile> back = scratch_.file->ReadBack();
  if (!back) return false;
  ContentHash seen;
  ChecksumInput in(*back, &seen);
  char buffer[64 * 1024];
  std::ptrdiff_t got;
  while ((got = in.Read(buffer, sizeof buffer)) > 0) {
  }
  return got == 0 && seen == scratch_.written;
}

MaterialConverter::CommitStep MaterialConverter::CommitOnce() {
  if (libraryChangedWhileRead_) return CommitStep::LibraryChanged;
  // Never rewrite the library in place where it can be avoided: a crash or a full disk halfway
  // would lose it. The host writes a new file beside it, makes it durable and renames it over the
  // library in one step; where it must rewrite in place, the scratch file keeps the whole result
  // until that has succeeded.
  std::unique_ptr<platform::Replacement> library;
  if (platform::Status begun = env.BeginReplace(libraryPath.str(), library); !library) {
    Fail(FailedStep::Library, std::move(begun));
    return CommitStep::Failed;
  }
  if (libraryReadKnown_) library->RequireUnchanged(libraryRead_);
  // A rewrite in place is only as safe as the copy that outlives it: checked whole before the
  // library is emptied.
  if (library->InPlace() && !scratch_.file->Lasting()) {
    Fail(FailedStep::Scratch, platform::Status(platform::Status::Code::AccessDenied, libraryPath.str(),
                                               "no lasting scratch file for a rewrite in place"));
    return CommitStep::Failed;
  }
  if (library->InPlace() && !ScratchIntact()) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  const std::unique_ptr<platform::SequentialFile> back = scratch_.file->ReadBack();
  if (!back) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  ContentHash seen;
  ChecksumInput in(*back, &seen);
  // Rewritten in place, the library's old file gets the new content: no earlier state is left.
  // Renamed over, the old file is freed by the rename unless it is kept for an undo now: only once
  // this commit has chosen to rename, as a library with a second name is rewritten in place.
  if (undo && library->InPlace()) undo->Drop();
  if (undo && !library->InPlace()) undo->KeepOldFile(libraryReadKnown_, libraryReadSplit_.head, libraryReadSplit_.tail);
  CountingOutput out(*library);
  if (!CopyAsCrLfLines(in, out)) {
    if (library->TargetChanged()) return CommitStep::LibraryChanged;
    // A write of the new library failed, or the scratch file could not be read back.
    Fail(library->Failure().ok() ? FailedStep::Scratch : FailedStep::Library,
         library->Failure().ok() ? ScratchChanged() : library->Failure());
    return CommitStep::Failed;
  }
  // Another program wrote the scratch file (truncated it, wrote its own text): the library stays.
  // One hash over the bytes read back checks them, and, copied unchanged, is the undo's proof of
  // what the library now holds.
  if (in.Moved() || !(seen == scratch_.written) || out.Written() != in.BytesRead()) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  if (!library->Commit()) {
    if (library->TargetChanged()) return CommitStep::LibraryChanged;
    Fail(FailedStep::Library, library->Failure());
    return CommitStep::Failed;
  }
  if (undo) undo->Committed(seen);
  return CommitStep::Done;
}

bool MaterialConverter::Commit() {
  if (dryRun) return true;
  try {
    if (!scratch_.file || libraryPath.IsEmpty()) return Fail(FailedStep::Scratch, ScratchChanged());
    for (int attempt = 1;; ++attempt) {
      switch (CommitOnce()) {
        case CommitStep::Done:
          scratch_.Drop();
          if (repairing_) ReportRepairedRows();
          return true;
        case CommitStep::Failed:
          // The scratch file holds the whole result: it stays for the user.
          scratch_.keep = scratch_.file->Lasting();
          return false;
        case CommitStep::LibraryChanged:
          break;
      }
      // Another program changed the library during this run: what it was before the first row is
      // no longer the one earlier state of what gets committed, and an undo would take the other
      // program's lines away too. The kept second name goes before the next attempt, which would
      // otherwise find the library hard-linked and rewrite it in place.
      if (undo) undo->DropChanged();
      // Lines another program added since duplicate removal (or the repair) read the library are
      // never dropped: run that pass again over what the library holds now, or give up with every
      // line kept.
      if (attempt == kCommitAttempts) Fail(FailedStep::Library, LibraryChanged());
      if (attempt == kCommitAttempts || !(repairing_ ? RepairPass() : Deduplicate())) {
        return DropScratch();
      }
    }
  } catch (...) {
    if (scratch_.file) scratch_.keep = scratch_.file->Lasting();
    return false;
  }
}
