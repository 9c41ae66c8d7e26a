// The conversion job: library lookup, the import wiring, duplicate removal and the commit.
#include "MaterialConverter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DuplicateForecast.h"
#include "KeySet.h"
#include "LibraryAppender.h"
#include "LibraryRow.h"
#include "LineFile.h"
#include "UndoState.h"
#include "model/KV_MaterialProperties.h"
#include "platform/AppData.h"
#include "platform/Path.h"
#include "sldmat/MaterialScanner.h"
#include "sldmat/TextLineReader.h"

namespace {

constexpr int kHeaderLines = 5;
// Scratch names tried after "temp.txt" before duplicate removal gives up.
constexpr int kScratchNameAttempts = 1000;
// A row as this system writes it, with its CR LF: the library's size over this estimates its rows.
constexpr std::size_t kRowBytes = 134;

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
    KV_MaterialProperties record;
    const unsigned missing = BuildImportRecord(material, record);
    if (missing != 0) {
      ++job_.invalidCount;
      if (job_.observer) job_.observer->OnMaterial(record, ImportOutcome::LeftOut, missing);
      return;
    }
    // A valid material that does not reach the library must not end in "Done."; nor is it reported.
    // The library as it is before the first row (any cut row of a killed conversion already gone)
    // is what an undo puts back; a run that appends nothing leaves the earlier conversion's state.
    if (appender_ && job_.undo && !job_.undo->Begun() && !undoTried_) {
      undoTried_ = true;
      job_.undo->Begin();
    }
    if (appender_ && !appender_->AppendRow(record)) {
      writeFailed = true;
      return;
    }
    if (appender_) ++job_.appendedCount;
    if (record.density > kDensestPlausible) ++job_.denseRowCount;
    ImportOutcome outcome = ImportOutcome::Added;
    if (forecast_) {
      row_.clear();
      AppendLibraryRow(row_, record);
      const bool duplicate = forecast_->AddRow(row_);
      if (duplicate) outcome = ImportOutcome::Duplicate;
      job_.forecastVerdicts.push_back(duplicate);
    }
    if (job_.observer) job_.observer->OnMaterial(record, outcome, 0);
  }

  bool writeFailed = false;

 private:
  MaterialConverter& job_;
  LibraryAppender* appender_;
  DuplicateForecast* forecast_;
  std::string row_;
  bool undoTried_ = false;
};

// Removes a file this stage created unless it is kept.
class CreatedFile {
 public:
  explicit CreatedFile(platform::Env& env) : env_(env) {}
  ~CreatedFile() {
    if (!path_.empty()) env_.RemoveFile(path_);
  }
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  void Set(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  platform::Env& env_;
  std::string path_;
};

// Creates a new, empty scratch file in the current directory. Anything already at a name (a file,
// a folder, a symbolic link, even a dangling one) moves on to the next name, and the host's
// creation itself refuses an entry that appeared in between: no existing file is ever touched.
bool CreateScratchFile(platform::Env& env, CreatedFile& created, std::unique_ptr<platform::WritableFile>& file) {
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    std::string name = attempt == 0 ? "temp.txt" : "temp-" + std::to_string(attempt) + ".txt";
    if (env.EntryExists(name)) continue;
    switch (env.CreateNewFile(name, file)) {
      case platform::Env::CreateResult::Created:
        created.Set(std::move(name));
        return true;
      case platform::Env::CreateResult::Exists:
        continue;
      case platform::Env::CreateResult::Failed:
        return false;
    }
  }
  return false;
}

// The commit's output on its way into the library, hashed for the undo's later proof that the
// library still holds exactly this.
class HashingOutput : public platform::OutputFile {
 public:
  HashingOutput(platform::OutputFile& out, UndoKeeper* undo) : out_(out), hash_(undo ? &undo->NewContent() : nullptr) {}
  bool Append(std::string_view data) override {
    if (hash_) hash_->Update(data);
    return out_.Append(data);
  }

 private:
  platform::OutputFile& out_;
  ContentHash* hash_;
};

}  // namespace

unsigned BuildImportRecord(const ScannedMaterial& material, KV_MaterialProperties& record) {
  record.name = material.name.str();
  record.elasticModulus = material.elasticModulus;
  record.poissonRatio = material.poissonRatio;
  record.density = material.density;
  record.yieldStrength = material.yieldStrength;
  record.tensileStrength = material.tensileStrength;
  record.compressiveStrength = material.compressiveStrength;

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
  if (LibraryLocation(location) && platform::PathExists(location)) libraryPath = platform::NarrowPath(location);
}

MaterialConverter::MaterialConverter(const ON_wString& source, const ON_wString& libraryLocation,
                                     platform::Env& hostEnv)
    : sourcePath(platform::NarrowPath(source)), env(hostEnv) {
  if (platform::PathExists(libraryLocation)) libraryPath = platform::NarrowPath(libraryLocation);
}

bool MaterialConverter::LibraryLocation(ON_wString& path) {
  if (!platform::UserAppDataFolder(path)) return false;
  path += platform::kPathSeparator;
  path.Append(u"Veltrana", 8);
  path += platform::kPathSeparator;
  path.Append(u"materials.txt", 13);
  return path.size() + 1 <= static_cast<std::size_t>(platform::kMaxPath);
}

bool MaterialConverter::Import(ProgressReporter& progress) {
  TextLineReader reader(env);
  if (!reader.Open(sourcePath) || !reader.DetectEncoding()) {
    reader.Close();
    return false;
  }
  bool writeFailed;
  {
    std::optional<LibraryAppender> appender;
    if (!dryRun) appender.emplace(libraryPath, env);
    progress.SetPosition(20);
    // Read after the appender has cut any row a killed conversion left incomplete, and before the
    // first new row, so the forecast sees the library as duplicate removal will, new rows aside.
    std::optional<DuplicateForecast> ownForecast;
    DuplicateForecast* forecast = nullptr;
    int duplicatesBefore = 0;
    if (dryRun || observer) {
      forecast = carriedForecast ? carriedForecast : &ownForecast.emplace();
      if (forecast->IsRead()) {
        duplicatesBefore = forecast->Duplicates();
      } else if (!forecast->ReadLibrary(libraryPath.str(), env)) {
        forecast = nullptr;
        forecastFailed = true;
      }
      if (forecast) {
        forecastMade = true;
        firstNewLine = forecast->LibraryLines();
      }
    }
    ImportSink sink(*this, appender ? &*appender : nullptr, forecast);
    ScanMaterials(reader, sink, densityFactor);
    progress.SetPosition(70);
    writeFailed = sink.writeFailed;
    if (forecast) forecastDuplicates = forecast->Duplicates() - duplicatesBefore;
  }
  reader.Close();
  if (writeFailed) libraryWriteFailed = true;
  return !writeFailed;
}

bool MaterialConverter::RemoveDuplicates(ProgressReporter& progress) {
  if (dryRun) {
    // Nothing is written: the forecast that the import made holds the count.
    if (!forecastMade) return false;
    duplicateCount += forecastDuplicates;
    progress.SetPosition(80);
    return true;
  }
  try {
    const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath.str());
    if (!library) return false;
    CreatedFile created(env);
    std::unique_ptr<platform::WritableFile> scratch;
    if (!CreateScratchFile(env, created, scratch)) return false;

    LineSource in(*library);
    LineSink out(*scratch);
    std::string_view line;
    // The header lines are copied as they are and are no keys: a row equal to one stays.
    for (int copied = 0; copied < kHeaderLines && in.Next(line); ++copied) out.WriteLine(line);
    KeySet keys(ExpectedKeys(*library));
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
            out.WriteLine(rows[k]);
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
    if (in.Failed() || !out.Flush() || !scratch->Close()) return false;

    scratchPath = created.Path().c_str();
    created.Keep();
    duplicateCount += dropped;
    newRowsDropped += newDropped;
    // Rows that went missing after the import show only in the count of lines.
    const std::size_t expectedLines = firstNewLine + forecastVerdicts.size();
    if (forecastMade && lineIndex != (expectedLines > kHeaderLines ? expectedLines : kHeaderLines)) asForetold = false;
    if (forecastMade) forecastConfirmed = asForetold;
    progress.SetPosition(80);
    return true;
  } catch (...) {
    return false;
  }
}

bool MaterialConverter::Commit() {
  if (dryRun) return true;
  try {
    if (scratchPath.IsEmpty() || libraryPath.IsEmpty()) return false;
    const std::unique_ptr<platform::SequentialFile> scratch = env.OpenSequential(scratchPath.str());
    if (!scratch) return false;
    // Never rewrite the library in place where it can be avoided: a crash or a full disk halfway
    // would lose it. The host writes a new file beside it, makes it durable and renames it over the
    // library in one step; where it must rewrite in place, the scratch file keeps the whole result
    // until that has succeeded.
    const std::unique_ptr<platform::Replacement> library = env.BeginReplace(libraryPath.str());
    if (!library) return false;
    // Rewritten in place, the library's old file gets the new content: no earlier state is left.
    // Renamed over, the old file is freed by the rename unless it is kept for an undo now.
    if (undo && library->InPlace()) undo->Drop();
    if (undo && !library->InPlace()) undo->KeepOldFile();
    HashingOutput out(*library, undo);
    if (!CopyAsCrLfLines(*scratch, out) || !library->Commit()) return false;
    if (undo) undo->Committed();
    env.RemoveFile(scratchPath.str());
    return true;
  } catch (...) {
    return false;
  }
}
