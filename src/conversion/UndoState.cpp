// The kept earlier state of a library, its record, and the undo.
#include "UndoState.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "ImportDetails.h"
#include "LibraryLock.h"
#include "platform/AppData.h"

namespace {

constexpr char kRecordMagic[] = "veltrana-undo 1";
constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint64_t kLatestTime = 253402300799;  // 9999-12-31 23:59:59 UTC

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

std::uint64_t Rotate(std::uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

std::uint64_t Word(const unsigned char* p) {
  // Little-endian whatever the host, so a record means the same everywhere.
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

// Reads up to limit bytes of file through hash (and into out, when given). False when it cannot be
// read, or when out refused a write.
bool ReadThrough(platform::SequentialFile& file, std::uint64_t limit, ContentHash& hash,
                 platform::OutputFile* out = nullptr, ContentHash* prefix = nullptr, std::uint64_t prefixSize = 0) {
  std::string buffer(kChunk, '\0');
  std::uint64_t done = 0;
  while (done < limit) {
    const std::uint64_t want = limit - done < kChunk ? limit - done : kChunk;
    const std::ptrdiff_t got = file.Read(buffer.data(), static_cast<std::size_t>(want));
    if (got < 0) return false;
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    hash.Update(piece);
    if (prefix && done < prefixSize) {
      const std::uint64_t take = prefixSize - done < piece.size() ? prefixSize - done : piece.size();
      prefix->Update(piece.substr(0, static_cast<std::size_t>(take)));
    }
    if (out && !out->Append(piece)) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return limit == kWholeFile || done == limit;
}

// The same for the file at path; false too when it cannot be opened.
bool ReadThrough(platform::Env& env, const std::string& path, std::uint64_t limit, ContentHash& hash,
                 platform::OutputFile* out = nullptr, ContentHash* prefix = nullptr, std::uint64_t prefixSize = 0) {
  const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(path);
  return file && ReadThrough(*file, limit, hash, out, prefix, prefixSize);
}

// Reads all of the library through hash; *stateKnown tells whether *state is the file as read
// (nothing written to it while it was read), which a later replacement can then require.
bool ReadLibrary(platform::Env& env, const std::string& path, ContentHash& hash, platform::FileState& state,
                 bool& stateKnown) {
  const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(path);
  if (!file) return false;
  platform::FileState before;
  stateKnown = file->State(before);
  if (!ReadThrough(*file, kWholeFile, hash)) return false;
  stateKnown = stateKnown && file->State(state) && state == before && state.size == hash.Size();
  return true;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view code = text.substr(i + 1, 2);
      if (code == "25" || code == "0D" || code == "0A") {
        out.push_back(code == "25" ? '%' : code == "0D" ? '\r' : '\n');
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base) return false;
    v = v * base + static_cast<std::uint64_t>(digit);
  }
  value = v;
  return true;
}

// "DEVICE FILE SIZE MODIFIED", the last signed.
bool ParseFileState(std::string_view text, platform::FileState& state) {
  std::uint64_t numbers[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::size_t space = i < 3 ? text.find(' ') : text.size();
    if (space == std::string_view::npos) return false;
    std::string_view field = text.substr(0, space);
    const bool negative = i == 3 && !field.empty() && field[0] == '-';
    if (negative) field.remove_prefix(1);
    if (!ParseUnsigned(field, numbers[i])) return false;
    if (i == 3) {
      if (numbers[3] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      state.modified = negative ? -static_cast<std::int64_t>(numbers[3]) : static_cast<std::int64_t>(numbers[3]);
    }
    text.remove_prefix(i < 3 ? space + 1 : space);
  }
  state.device = numbers[0];
  state.file = numbers[1];
  state.size = numbers[2];
  return true;
}

std::string Hex(std::uint64_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return out;
}

std::string TwoDigits(unsigned v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + char('0' + v % 10); }

bool WriteRecord(platform::Env& env, const std::string& library, const UndoRecord& record) {
  return WriteWholeFile(UndoRecordPath(library), record.Format(), env);
}

// Where the name of the library starts in its path.
std::size_t NameStart(const std::string& path) {
  const char separators[] = {'/', static_cast<char>(platform::kPathSeparator), '\0'};
  const std::size_t slash = path.find_last_of(separators);
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string SidePath(const std::string& library, const char* suffix) {
  const std::size_t start = NameStart(library);
  return library.substr(0, start) + "." + library.substr(start) + suffix;
}

}  // namespace

// --- ContentHash: four independent lanes over 32-byte blocks, then a final mix with the length.

void ContentHash::Block(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) lanes_[i] = Rotate(lanes_[i] + Word(p + 8 * i) * kPrime2, 31) * kPrime1;
}

void ContentHash::Update(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  size_ += n;
  if (pendingSize_ > 0) {
    const std::size_t take = n < 32 - pendingSize_ ? n : 32 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < 32) return;
    Block(pending_);
    pendingSize_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) Block(p);
  std::memcpy(pending_, p, n);
  pendingSize_ = n;
}

std::uint64_t ContentHash::Value() const {
  std::uint64_t h = Rotate(lanes_[0], 1) + Rotate(lanes_[1], 7) + Rotate(lanes_[2], 12) + Rotate(lanes_[3], 18);
  h ^= size_ * kPrime3;
  for (std::size_t i = 0; i < pendingSize_; ++i) h = Rotate(h ^ (pending_[i] * kPrime1), 11) * kPrime2;
  return Mix(h);
}

// --- The record: one "key value" line each, after a first line that names the format.

std::string UndoRecord::Format() const {
  const char* states[] = {"pending", "done", "undone"};
  std::string out = kRecordMagic;
  out += "\nstate ";
  out += states[static_cast<int>(state)];
  out += "\nsource " + Escape(source);
  out += "\ntime " + std::to_string(time);
  out += "\nrows-added " + std::to_string(rowsAdded);
  if (densitiesRepaired > 0) out += "\ndensities-repaired " + std::to_string(densitiesRepaired);
  out += std::string("\ncommitted ") + (committed ? "1" : "0");
  out += "\nbefore-size " + std::to_string(beforeSize);
  if (beforeHashKnown) out += "\nbefore-hash " + Hex(beforeHash);
  out += "\nafter-size " + std::to_string(afterSize);
  out += "\nafter-hash " + Hex(afterHash);
  if (keptStateKnown) {
    out += "\nkept-file " + std::to_string(keptState.device) + " " + std::to_string(keptState.file) + " " +
           std::to_string(keptState.size) + " " + std::to_string(keptState.modified);
  }
  out += "\n";
  return out;
}

bool UndoRecord::Parse(std::string_view text) {
  UndoRecord parsed;
  bool haveState = false, haveTime = false, haveRows = false, haveBefore = false, haveAfter = false;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A record cut short by a crash lacks its last line end: it is no record.
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kRecordMagic) return false;
      first = false;
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    std::uint64_t number = 0;
    if (key == "state") {
      if (value == "pending") {
        parsed.state = State::Pending;
      } else if (value == "done") {
        parsed.state = State::Done;
      } else if (value == "undone") {
        parsed.state = State::Undone;
      } else {
        return false;
      }
      haveState = true;
    } else if (key == "source") {
      parsed.source = Unescape(value);
    } else if (key == "time") {
      const bool negative = !value.empty() && value[0] == '-';
      // No further from 1970 than the end of the year 9999 either way: the time is shown as a date,
      // and the calendar arithmetic overflows on times far beyond any year.
      if (!ParseUnsigned(negative ? value.substr(1) : value, number) || number > kLatestTime) return false;
      parsed.time = negative ? -static_cast<std::int64_t>(number) : static_cast<std::int64_t>(number);
      haveTime = true;
    } else if (key == "rows-added") {
      const bool negative = !value.empty() && value[0] == '-';
      if (!ParseUnsigned(negative ? value.substr(1) : value, number) ||
          number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
      parsed.rowsAdded = negative ? -static_cast<int>(number) : static_cast<int>(number);
      haveRows = true;
    } else if (key == "densities-repaired") {
      if (!ParseUnsigned(value, number) || number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
      parsed.densitiesRepaired = static_cast<int>(number);
    } else if (key == "committed") {
      if (value != "0" && value != "1") return false;
      parsed.committed = value == "1";
    } else if (key == "before-size") {
      if (!ParseUnsigned(value, parsed.beforeSize)) return false;
      haveBefore = true;
    } else if (key == "before-hash") {
      if (!ParseUnsigned(value, parsed.beforeHash, 16)) return false;
      parsed.beforeHashKnown = true;
    } else if (key == "after-size") {
      if (!ParseUnsigned(value, parsed.afterSize)) return false;
    } else if (key == "after-hash") {
      if (!ParseUnsigned(value, parsed.afterHash, 16)) return false;
      haveAfter = true;
    } else if (key == "kept-file") {
      if (!ParseFileState(value, parsed.keptState)) return false;
      parsed.keptStateKnown = true;
    }
    // Other keys are from a later version and are passed over.
  }
  if (first || !haveState || !haveTime || !haveRows || !haveBefore) return false;
  if (parsed.state != State::Pending && !haveAfter) return false;
  *this = std::move(parsed);
  return true;
}

std::string UndoRecordPath(const std::string& libraryPath) { return SidePath(libraryPath, ".veltrana-undo"); }
std::string UndoKeptPath(const std::string& libraryPath) { return SidePath(libraryPath, ".veltrana-undo-before"); }

std::string FormatUndoTime(std::int64_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds when{seconds{secondsSince1970}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{when - day};
  return std::to_string(static_cast<int>(date.year())) + "-" + TwoDigits(static_cast<unsigned>(date.month())) + "-" +
         TwoDigits(static_cast<unsigned>(date.day())) + " " + TwoDigits(static_cast<unsigned>(clock.hours().count())) +
         ":" + TwoDigits(static_cast<unsigned>(clock.minutes().count())) + " UTC";
}

std::string DescribeUndo(const UndoRecord& record) {
  if (record.densitiesRepaired > 0) {
    return "the density repair, run " + FormatUndoTime(record.time) + ", " + std::to_string(record.densitiesRepaired) +
           (record.densitiesRepaired == 1 ? " density" : " densities") + " divided by 1000";
  }
  const std::string rows = std::to_string(record.rowsAdded) + (record.rowsAdded == 1 ? " row" : " rows");
  return (record.source.empty() ? std::string("the last conversion") : record.source) + ", converted " +
         FormatUndoTime(record.time) + ", " + rows + " added";
}

// --- Keeping the state during a conversion.

UndoKeeper::UndoKeeper(platform::Env& env, std::string libraryPath, std::string source, std::int64_t time)
    : env_(env), library_(std::move(libraryPath)) {
  record_.source = std::move(source);
  record_.time = time;
}

void UndoKeeper::Begin() {
  try {
    const std::string record = UndoRecordPath(library_);
    const std::string kept = UndoKeptPath(library_);
    // The record goes first: at no moment does a record point at a state that is not its own.
    env_.RemoveFile(record);
    env_.RemoveFile(kept);
    if (env_.EntryExists(record) || env_.EntryExists(kept)) return;
    {
      const std::unique_ptr<platform::SequentialFile> library = env_.OpenSequential(library_);
      if (!library) return;
      record_.beforeSize = library->Size();
    }
    record_.state = UndoRecord::State::Pending;
    if (!WriteRecord(env_, library_, record_)) {
      env_.RemoveFile(record);
      return;
    }
    begun_ = true;
  } catch (...) {
  }
}

void UndoKeeper::KeepOldFile() {
  if (!begun_) return;
  try {
    const std::string kept = UndoKeptPath(library_);
    // Taken after the commit has chosen to rename (a library with a second name would be rewritten
    // in place), and before that rename frees the old file.
    if (env_.LinkFile(library_, kept)) {
      kept_ = true;
      return;
    }
    // No second name possible (a file system without links): a copy of the old content.
    std::unique_ptr<platform::WritableFile> copy;
    if (env_.CreateNewFile(kept, copy) != platform::Env::CreateResult::Created) return;
    ContentHash hash;
    const bool copied =
        ReadThrough(env_, library_, record_.beforeSize, hash, copy.get()) && copy->Sync() && copy->Close();
    copy.reset();
    if (!copied) {
      env_.RemoveFile(kept);
      return;
    }
    record_.beforeHash = hash.Value();
    record_.beforeHashKnown = true;
    kept_ = true;
  } catch (...) {
  }
}

void UndoKeeper::Drop() {
  if (!begun_) return;
  begun_ = false;
  env_.RemoveFile(UndoRecordPath(library_));
  env_.RemoveFile(UndoKeptPath(library_));
}

void UndoKeeper::Finish(int rowsAdded, int densitiesRepaired) {
  if (!begun_) return;
  begun_ = false;
  try {
    record_.rowsAdded = rowsAdded;
    record_.densitiesRepaired = densitiesRepaired;
    record_.committed = committed_;
    if (committed_ && !kept_) {
      // The old file is gone and nothing holds it: there is nothing to undo.
      env_.RemoveFile(UndoRecordPath(library_));
      return;
    }
    if (committed_) {
      record_.afterSize = newContent_.Size();
      record_.afterHash = newContent_.Value();
      if (!record_.beforeHashKnown) {
        // The second name is a file anyone may edit or replace: the undo puts back only this file as
        // it is now. Its identity rather than a hash of its content: hashing would read the whole
        // old library once more in every conversion.
        const std::unique_ptr<platform::SequentialFile> kept = env_.OpenSequential(UndoKeptPath(library_));
        record_.keptStateKnown = kept && kept->State(record_.keptState);
      }
    } else {
      // No commit: the library is what it was plus the rows appended, and its start is the earlier
      // state; the undo copies that start when it needs it, so the kept name can go.
      ContentHash whole;
      ContentHash before;
      if (!ReadThrough(env_, library_, kWholeFile, whole, nullptr, &before, record_.beforeSize)) return;
      if (whole.Size() < record_.beforeSize) return;  // shorter than before: not ours to undo
      record_.afterSize = whole.Size();
      record_.afterHash = whole.Value();
      record_.beforeHash = before.Value();
      record_.beforeHashKnown = true;
      env_.RemoveFile(UndoKeptPath(library_));
    }
    record_.state = UndoRecord::State::Done;
    WriteRecord(env_, library_, record_);
  } catch (...) {
  }
}

// --- The undo.

namespace {

// What the record's change was, as the refusals name it.
std::string LastChange(const UndoRecord& record) {
  return record.densitiesRepaired > 0 ? "the last density repair" : "the last conversion";
}

}  // namespace

std::string UndoResultText(UndoResult result, const UndoRecord& record) {
  switch (result) {
    case UndoResult::Undone:
      return "Undone: " + DescribeUndo(record) + ". The library is as it was before.";
    case UndoResult::NoLibrary:
      return "Nothing to undo: the materials library was not found.";
    case UndoResult::NothingToUndo:
      return "Nothing to undo: no conversion of this library is recorded.";
    case UndoResult::AlreadyUndone:
      return "Nothing to undo: " + LastChange(record) + " (" + DescribeUndo(record) + ") has already been undone.";
    case UndoResult::Unfinished:
      return "Cannot undo: the last conversion of this library did not finish. The library was not changed.";
    case UndoResult::ChangedSince:
      return "Cannot undo: the library was changed after " + LastChange(record) + " (" + DescribeUndo(record) +
             "), by another program or by hand. The library was not changed.";
    case UndoResult::StateDamaged:
      return "Cannot undo: the earlier state of the library kept beside it is missing or damaged. The library was "
             "not changed.";
    case UndoResult::WriteFailed:
      return "Cannot undo: couldn't write to materials file. The library was not changed.";
    case UndoResult::LockFailed:
      return "Cannot undo: couldn't lock the materials file against other conversions. The library was not "
             "changed.";
  }
  return {};
}

bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record, platform::Env& env) {
  try {
    std::string text;
    {
      const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(UndoRecordPath(libraryPath));
      if (!file) return false;
      char buffer[4096];
      std::ptrdiff_t got;
      while ((got = file->Read(buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > 64 * 1024) return false;  // no record of ours is that long
      }
      if (got < 0) return false;
    }
    return record.Parse(text);
  } catch (...) {
    return false;
  }
}

void DropStaleUndoState(const std::string& libraryPath, platform::Env& env) {
  try {
    // A record's rewrite killed in the instant between naming its new file and the rename.
    env.RemoveReplaceLeftovers(UndoRecordPath(libraryPath));
    const std::string kept = UndoKeptPath(libraryPath);
    if (!env.EntryExists(kept)) return;
    UndoRecord record;
    if (ReadUndoRecord(libraryPath, record, env) && record.state == UndoRecord::State::Done) {
      const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(libraryPath);
      if (!library || library->Size() == record.afterSize) return;
    }
    env.RemoveFile(kept);
  } catch (...) {
  }
}

namespace {

// Whether two records name one change, whatever became of it since (an undo records the state and
// the hash of what it puts back).
bool SameChange(UndoRecord a, const UndoRecord& b) {
  a.state = b.state;
  a.beforeHash = b.beforeHash;
  a.beforeHashKnown = b.beforeHashKnown;
  return a.Format() == b.Format();
}

UndoResult Undo(const std::string& libraryPath, UndoRecord& record, platform::Env& env, const UndoRecord* confirmed) {
  const std::string kept = UndoKeptPath(libraryPath);
  env.RemoveReplaceLeftovers(UndoRecordPath(libraryPath));
  if (!env.EntryExists(libraryPath)) return UndoResult::NoLibrary;
  if (!ReadUndoRecord(libraryPath, record, env)) return UndoResult::NothingToUndo;
  if (confirmed && !SameChange(record, *confirmed)) {
    record = *confirmed;
    return UndoResult::ChangedSince;
  }
  if (record.state == UndoRecord::State::Undone) return UndoResult::AlreadyUndone;
  if (record.state == UndoRecord::State::Pending) return UndoResult::Unfinished;

  ContentHash now;
  platform::FileState checked;
  bool checkedKnown = false;
  if (!ReadLibrary(env, libraryPath, now, checked, checkedKnown)) return UndoResult::WriteFailed;
  if (now.Size() != record.afterSize || now.Value() != record.afterHash) {
    // An undo killed right after its commit has put the library back already; only its record
    // still says done.
    if (record.beforeHashKnown && now.Size() == record.beforeSize && now.Value() == record.beforeHash) {
      record.state = UndoRecord::State::Undone;
      if (WriteRecord(env, libraryPath, record)) env.RemoveFile(kept);
      return UndoResult::AlreadyUndone;
    }
    return UndoResult::ChangedSince;
  }

  if (!record.committed) {
    // The earlier state is the start of the library itself. The commit may have to rewrite the
    // library in place, which would empty what it reads, so it reads a copy beside the library.
    env.RemoveFile(kept);
    std::unique_ptr<platform::WritableFile> copy;
    if (env.CreateNewFile(kept, copy) != platform::Env::CreateResult::Created) return UndoResult::WriteFailed;
    ContentHash copied;
    const bool ok =
        ReadThrough(env, libraryPath, record.beforeSize, copied, copy.get()) && copy->Sync() && copy->Close();
    copy.reset();
    if (!ok) {
      env.RemoveFile(kept);
      return UndoResult::WriteFailed;
    }
  }

  const std::unique_ptr<platform::SequentialFile> source = env.OpenSequential(kept);
  if (!source || source->Size() < record.beforeSize) return UndoResult::StateDamaged;
  platform::FileState keptNow;
  if (record.keptStateKnown && !(source->State(keptNow) && keptNow == record.keptState)) {
    return UndoResult::StateDamaged;
  }
  // A kept name that leads to the library itself (a link made by hand) keeps nothing: what it holds
  // is the converted library, and a rewrite in place would empty it while the undo reads it.
  if (env.SameFile(kept, libraryPath)) return UndoResult::StateDamaged;
  // The same commit as duplicate removal's: a new file beside the library, flushed, renamed over it.
  const std::unique_ptr<platform::Replacement> replacement = env.BeginReplace(libraryPath);
  if (!replacement) return UndoResult::WriteFailed;
  // A library that can only be rewritten in place (it gained a second name, its folder became read
  // only) would be neither the old nor the new one should the rewrite fail or be killed halfway.
  if (replacement->InPlace()) return UndoResult::WriteFailed;
  // The product takes no lock of ours: a row it adds from here on must not vanish under the rename.
  if (checkedKnown) replacement->RequireUnchanged(checked);
  ContentHash restored;
  if (!ReadThrough(*source, record.beforeSize, restored, replacement.get())) {
    return replacement->TargetChanged() ? UndoResult::ChangedSince : UndoResult::WriteFailed;
  }
  if (record.beforeHashKnown && restored.Value() != record.beforeHash) return UndoResult::StateDamaged;
  // Written before the commit, so that an undo killed right after it is known as done.
  record.beforeHash = restored.Value();
  record.beforeHashKnown = true;
  if (!WriteRecord(env, libraryPath, record)) return UndoResult::WriteFailed;
  if (!replacement->Commit()) return replacement->TargetChanged() ? UndoResult::ChangedSince : UndoResult::WriteFailed;
  record.state = UndoRecord::State::Undone;
  // The library is back; should this record not be written, the next undo recognises the library.
  WriteRecord(env, libraryPath, record);
  env.RemoveFile(kept);
  return UndoResult::Undone;
}

}  // namespace

UndoResult UndoLastChange(const std::string& libraryPath, UndoRecord& record, platform::Env& env,
                          const UndoRecord* confirmed) {
  try {
    // The conversions' own lock: no conversion appends while the library is put back.
    LibraryLock lock(ON_String(libraryPath.c_str()), env);
    // As a conversion, an undo never runs unguarded: another conversion could append meanwhile.
    if (!lock.IsHeld() && env.EntryExists(libraryPath)) return UndoResult::LockFailed;
    return Undo(libraryPath, record, env, confirmed);
  } catch (...) {
    return UndoResult::WriteFailed;
  }
}
