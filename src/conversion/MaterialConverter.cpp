// The conversion job: library lookup, the import wiring, duplicate removal and the commit.
#include "MaterialConverter.h"

#include <memory>
#include <string>
#include <string_view>

#include "KeySet.h"
#include "LibraryAppender.h"
#include "LineFile.h"
#include "model/KV_MaterialProperties.h"
#include "platform/AppData.h"
#include "platform/Path.h"
#include "sldmat/MaterialScanner.h"
#include "sldmat/TextLineReader.h"

namespace {

constexpr int kHeaderLines = 5;
// Mask bits of density, Poisson's ratio and elastic modulus; with yield strength; with tensile and
// compressive strength.
constexpr unsigned kBasicProperties = 0x34;
constexpr unsigned kVonMisesProperties = 0x74;
constexpr unsigned kCoulombMohrProperties = 0x334;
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

// Builds one record per scanned element, classifies it and counts or appends it.
class ImportSink : public MaterialSink {
 public:
  ImportSink(MaterialConverter& job, LibraryAppender& appender) : job_(job), appender_(appender) {}

  void OnMaterial(const ScannedMaterial& material) override {
    KV_MaterialProperties record;
    if (!BuildImportRecord(material, record)) {
      ++job_.invalidCount;
      return;
    }
    // A valid material that does not reach the library must not end in "Done.".
    if (!appender_.AppendRow(record)) writeFailed = true;
  }

  bool writeFailed = false;

 private:
  MaterialConverter& job_;
  LibraryAppender& appender_;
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

}  // namespace

bool BuildImportRecord(const ScannedMaterial& material, KV_MaterialProperties& record) {
  record.name = material.name.str();
  record.elasticModulus = material.elasticModulus;
  record.poissonRatio = material.poissonRatio;
  record.density = material.density;
  record.yieldStrength = material.yieldStrength;
  record.tensileStrength = material.tensileStrength;
  record.compressiveStrength = material.compressiveStrength;

  const unsigned mask = record.DefinedPropertyMask();
  if ((mask & kVonMisesProperties) == kVonMisesProperties) {
    record.failureCriterion = VonMises;
  } else if ((mask & kCoulombMohrProperties) == kCoulombMohrProperties) {
    record.failureCriterion = CoulombMohr;
  } else {
    record.failureCriterion = Unspecified;
  }
  return (mask & kBasicProperties) == kBasicProperties;
}

// Paths go narrow through the path form, so a name that is not UTF-8 opens the very same file.
MaterialConverter::MaterialConverter(const ON_wString& source, platform::Env& hostEnv)
    : sourcePath(platform::NarrowPath(source)), env(hostEnv) {
  ON_wString location;
  if (LibraryLocation(location) && platform::PathExists(location)) libraryPath = platform::NarrowPath(location);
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
    LibraryAppender appender(libraryPath, env);
    progress.SetPosition(20);
    ImportSink sink(*this, appender);
    ScanMaterials(reader, sink);
    progress.SetPosition(70);
    writeFailed = sink.writeFailed;
  }
  reader.Close();
  if (writeFailed) libraryWriteFailed = true;
  return !writeFailed;
}

bool MaterialConverter::RemoveDuplicates(ProgressReporter& progress) {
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
          if (added[k]) {
            out.WriteLine(rows[k]);
          } else {
            ++dropped;
          }
        }
      }
    }
    if (in.Failed() || !out.Flush() || !scratch->Close()) return false;

    scratchPath = created.Path().c_str();
    created.Keep();
    duplicateCount += dropped;
    progress.SetPosition(80);
    return true;
  } catch (...) {
    return false;
  }
}

bool MaterialConverter::Commit() {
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
    if (!CopyAsCrLfLines(*scratch, *library) || !library->Commit()) return false;
    env.RemoveFile(scratchPath.str());
    return true;
  } catch (...) {
    return false;
  }
}
