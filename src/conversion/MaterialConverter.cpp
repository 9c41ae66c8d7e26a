// The conversion job: library lookup, the import wiring, duplicate removal and the commit.
#include "MaterialConverter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "KeySet.h"
#include "LibraryAppender.h"
#include "LibraryFiles.h"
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
std::size_t ExpectedKeys(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return 0;
  const std::size_t keys = static_cast<std::size_t>(info.st_size) / kRowBytes / 2;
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
  CreatedFile() = default;
  ~CreatedFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  void Set(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Creates a new, empty scratch file in the current directory. Anything already at a name (a file,
// a folder, a symbolic link, even a dangling one) moves on to the next name, and O_EXCL makes the
// creation itself refuse an entry that appeared in between: no existing file is ever touched.
bool CreateScratchFile(CreatedFile& created, FileDescriptor& fd) {
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    std::string name = attempt == 0 ? "temp.txt" : "temp-" + std::to_string(attempt) + ".txt";
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0) continue;
    if (errno != ENOENT) return false;
    int opened = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (opened >= 0) {
      created.Set(std::move(name));
      fd.Reset(opened);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the unnamed file fd the commit's temporary name in folder (the pattern mkstemp gives the
// fallback, so that the library lock's clean-up knows both). False when no free name can be linked.
bool NameUnnamedFile(int fd, const std::string& folder, const std::string& base, std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "/" + libraryfiles::CommitTemporaryTemplate(base);
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Copies the scratch file's lines to fd, each ending CR LF, and makes them durable.
bool WriteScratchTo(const char* scratchPath, int fd) {
  FileDescriptor scratch(open(scratchPath, O_RDONLY | O_CLOEXEC));
  if (!scratch) return false;
  return CopyAsCrLfLines(scratch.get(), fd) && fsync(fd) == 0;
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
MaterialConverter::MaterialConverter(const ON_wString& source) : sourcePath(platform::NarrowPath(source)) {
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
  TextLineReader reader;
  if (!reader.Open(sourcePath) || !reader.DetectEncoding()) {
    reader.Close();
    return false;
  }
  bool writeFailed;
  {
    LibraryAppender appender(libraryPath);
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
    FileDescriptor library(open(libraryPath, O_RDONLY | O_CLOEXEC));
    if (!library) return false;
    CreatedFile created;
    FileDescriptor scratch;
    if (!CreateScratchFile(created, scratch)) return false;

    LineSource in(library.get());
    LineSink out(scratch.get());
    std::string_view line;
    // The header lines are copied as they are and are no keys: a row equal to one stays.
    for (int copied = 0; copied < kHeaderLines && in.Next(line); ++copied) out.WriteLine(line);
    KeySet keys(ExpectedKeys(library.get()));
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
    if (in.Failed() || !out.Flush() || !scratch.Close()) return false;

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
    // Never rewrite the library in place: a crash or a full disk halfway would lose it. The new
    // content goes to a new file in the library's own folder, reaches the disk, and then takes the
    // library's place in one rename.
    std::string target;
    if (!libraryfiles::ResolveLibrary(libraryPath, target)) return false;
    const std::string folder = libraryfiles::FolderOf(target);

    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

    // Preferably an unnamed file: a conversion killed while it is written leaves nothing behind. It
    // is named only right before the rename. File systems without unnamed files get a mkstemp name,
    // which the library lock's clean-up removes should a killed conversion leave it.
    const std::string base = libraryfiles::BaseNameOf(target);
    std::string name;
    CreatedFile created;
    FileDescriptor fresh(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = static_cast<bool>(fresh);
    if (!unnamed) {
      name = folder + "/" + libraryfiles::CommitTemporaryTemplate(base);
      fresh.Reset(mkostemp(name.data(), O_CLOEXEC));
      if (!fresh) return false;
      created.Set(name);
    }

    // Keep the library's owner where we may (a conversion run by root must not take the user's
    // library away from them); otherwise the new file is ours, as any newly written file is.
    if (existed && fchown(fresh.get(), old.st_uid, old.st_gid) != 0) {
      // Not permitted: the file stays ours.
    }
    if (fchmod(fresh.get(), mode) != 0) return false;
    if (!WriteScratchTo(scratchPath, fresh.get())) return false;
    if (unnamed) {
      if (!NameUnnamedFile(fresh.get(), folder, base, name)) return false;
      created.Set(name);
    }
    if (unnamed) {
      // Renamed at once, so a named temporary exists only for this instant; the content is already
      // durable (fsync), so a late close error cannot undo it.
      if (rename(name.c_str(), target.c_str()) != 0) return false;
      fresh.Close();
    } else {
      if (!fresh.Close()) return false;
      if (rename(name.c_str(), target.c_str()) != 0) return false;
    }
    created.Keep();

    // Make the rename itself durable; the library is already replaced, so a failure here changes
    // nothing about the result.
    FileDescriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) fsync(directory.get());
    unlink(scratchPath);
    return true;
  } catch (...) {
    return false;
  }
}
