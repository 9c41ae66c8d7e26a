// The undo: the record read back, the library put back, and what killed runs left cleaned up.
#include "UndoState.h"

#include <cstdint>
#include <memory>

#include "ContentHash.h"
#include "LibraryLock.h"
#include "UndoFiles.h"
#include "platform/Env.h"
#include "platform/ON_String.h"

using undofiles::EarlierPathOf;
using undofiles::KeptPathOf;
using undofiles::ReadLibrary;
using undofiles::ReadThrough;
using undofiles::RecordPathOf;
using undofiles::Target;
using undofiles::WriteRecord;

const char kUndoNotKept[] = "Undo not kept: the library changed meanwhile.";

std::string UndoRecordPath(const std::string& libraryPath) {
  return UndoRecordPath(libraryPath, platform::Env::Default());
}

std::string UndoKeptPath(const std::string& libraryPath) { return UndoKeptPath(libraryPath, platform::Env::Default()); }

bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record) {
  return ReadUndoRecord(libraryPath, record, platform::Env::Default());
}

void DropStaleUndoState(const std::string& libraryPath) { DropStaleUndoState(libraryPath, platform::Env::Default()); }

UndoResult UndoLastChange(const std::string& libraryPath, UndoRecord& record) {
  return UndoLastChange(libraryPath, record, platform::Env::Default());
}

std::string UndoRecordPath(const std::string& libraryPath, platform::Env& env) {
  return RecordPathOf(Target(env, libraryPath));
}
std::string UndoKeptPath(const std::string& libraryPath, platform::Env& env) {
  return KeptPathOf(Target(env, libraryPath));
}

namespace {

// What the record's change was, as the refusals name it: "the last conversion (FILE, converted
// TIME, N rows added)", "the last density repair (run TIME, N densities divided by 1000)".
std::string LastChange(const UndoRecord& record) {
  if (record.densitiesRepaired > 0) {
    return "the last density repair (run " + FormatUndoTime(record.time) + ", " +
           std::to_string(record.densitiesRepaired) + (record.densitiesRepaired == 1 ? " density" : " densities") +
           " divided by 1000)";
  }
  return "the last conversion (" + DescribeUndo(record) + ")";
}

// Room left beside the library below which a failed write is taken for a full disk.
constexpr std::uint64_t kRecordRoom = 64 * 1024;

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
      return "Nothing to undo: " + LastChange(record) + " has already been undone.";
    case UndoResult::Unfinished:
      return "Cannot undo: the last conversion of this library did not finish. The library was not changed.";
    case UndoResult::ChangedSince:
      return "Cannot undo: the library was changed after " + LastChange(record) +
             ", by another program or by hand. The library was not changed.";
    case UndoResult::StateDamaged:
      return "Cannot undo: the earlier state of the library kept beside it is missing or damaged. The library was "
             "not changed.";
    case UndoResult::WriteFailed:
      return "Cannot undo: couldn't write to materials file. The library was not changed.";
    case UndoResult::NoSpace:
      return "Cannot undo: not enough free space to write the earlier library beside it (" +
             std::to_string(record.beforeSize) + " bytes). The library was not changed.";
    case UndoResult::LockFailed:
      return "Cannot undo: couldn't lock the materials file against other conversions. The library was not "
             "changed.";
  }
  return {};
}

bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record, platform::Env& env) {
  try {
    return undofiles::ReadRecord(env, Target(env, libraryPath), record);
  } catch (...) {
    return false;
  }
}

void DropStaleUndoState(const std::string& libraryPath, platform::Env& env) {
  try {
    const std::string target = Target(env, libraryPath);
    // A record's rewrite killed in the instant between naming its new file and the rename.
    env.RemoveReplaceLeftovers(RecordPathOf(target));
    // Only a run holding the lock sets an earlier state aside: one found now was a killed run's.
    env.RemoveFile(EarlierPathOf(target));
    const std::string kept = KeptPathOf(target);
    if (!env.EntryExists(kept)) return;
    UndoRecord record;
    if (ReadUndoRecord(target, record, env) && record.state == UndoRecord::State::Done && record.committed) {
      const std::unique_ptr<platform::SequentialFile> library = env.OpenSequential(target);
      if (!library || library->Size() == record.afterSize) return;
    }
    env.RemoveFile(kept);
  } catch (...) {
  }
}

namespace {

// Whether two records name one change, whatever became of it since.
bool SameChange(UndoRecord a, const UndoRecord& b) {
  a.state = b.state;
  return a.Format() == b.Format();
}

// Whether the folder that holds target has less than bytes free (false where the host cannot tell).
bool LessFreeThan(platform::Env& env, const std::string& target, std::uint64_t bytes) {
  std::uint64_t free = 0;
  return env.FreeSpace(target, free) && free < bytes;
}

UndoResult Undo(const std::string& libraryPath, UndoRecord& record, platform::Env& env, const UndoRecord* confirmed) {
  const std::string target = Target(env, libraryPath);
  const std::string kept = KeptPathOf(target);
  env.RemoveReplaceLeftovers(RecordPathOf(target));
  env.RemoveFile(EarlierPathOf(target));
  if (!env.EntryExists(libraryPath)) return UndoResult::NoLibrary;
  if (!ReadUndoRecord(target, record, env)) return UndoResult::NothingToUndo;
  if (confirmed && !SameChange(record, *confirmed)) {
    record = *confirmed;
    return UndoResult::ChangedSince;
  }
  if (record.state == UndoRecord::State::Undone) {
    // An undo killed between recording its end and removing the kept file left it: no later undo
    // can use it.
    env.RemoveFile(kept);
    return UndoResult::AlreadyUndone;
  }
  if (record.state == UndoRecord::State::Pending) return UndoResult::Unfinished;

  ContentHash now;
  platform::FileState checked;
  bool checkedKnown = false;
  if (!ReadLibrary(env, target, now, checked, checkedKnown)) return UndoResult::WriteFailed;
  if (now.Size() != record.afterSize || now.Value() != record.afterHash) {
    // An undo killed right after its commit has put the library back already; only its record
    // still says done.
    if (now.Size() == record.beforeSize && now.Value() == record.beforeHash) {
      record.state = UndoRecord::State::Undone;
      if (WriteRecord(env, target, record)) env.RemoveFile(kept);
      return UndoResult::AlreadyUndone;
    }
    return UndoResult::ChangedSince;
  }

  // The earlier state: the kept old file's start, or, where the conversion did not commit, the
  // library's own start (read while a new file is written beside it: a library that could only be
  // rewritten in place is refused below, before anything is written).
  const std::string& from = record.committed ? kept : target;
  // A kept name that leads to the library itself (a link made by hand) keeps nothing: what it holds
  // is the converted library.
  if (record.committed && (!env.EntryExists(kept) || env.SameFile(kept, target))) return UndoResult::StateDamaged;
  {
    // Proven before anything is written: the first beforeSize bytes hash as they did.
    const std::unique_ptr<platform::SequentialFile> source = env.OpenSequential(from);
    ContentHash prefix;
    if (!source || !ReadThrough(*source, record.beforeSize, prefix) || prefix.Value() != record.beforeHash) {
      return UndoResult::StateDamaged;
    }
  }
  // The new library is written beside the old one before it replaces it.
  if (LessFreeThan(env, target, record.beforeSize + kRecordRoom)) return UndoResult::NoSpace;
  std::unique_ptr<platform::SequentialFile> source = env.OpenSequential(from);
  if (!source) return UndoResult::StateDamaged;
  // The same commit as duplicate removal's: a new file beside the library, flushed, renamed over it.
  const std::unique_ptr<platform::Replacement> replacement = env.BeginReplace(target);
  if (!replacement) return UndoResult::WriteFailed;
  // A library that can only be rewritten in place (it gained a second name, its folder became read
  // only) would be neither the old nor the new one should the rewrite fail or be killed halfway.
  if (replacement->InPlace()) return UndoResult::WriteFailed;
  // The product takes no lock of ours: a row it adds from here on must not vanish under the rename.
  if (checkedKnown) replacement->RequireUnchanged(checked);
  const auto failed = [&] {
    if (replacement->TargetChanged()) return UndoResult::ChangedSince;
    return LessFreeThan(env, target, kRecordRoom) ? UndoResult::NoSpace : UndoResult::WriteFailed;
  };
  ContentHash restored;
  if (!ReadThrough(*source, record.beforeSize, restored, replacement.get())) return failed();
  // Changed between the two reads: never written into the library.
  if (restored.Value() != record.beforeHash) return UndoResult::StateDamaged;
  // Closed before the rename: without a commit to undo the source is the library itself, and a
  // rename by name (Wine, FAT, Windows before 10 1607) fails while any handle holds the file it
  // replaces open, ours too.
  source.reset();
  if (!replacement->Commit()) return failed();
  record.state = UndoRecord::State::Undone;
  // The library is back; should this record not be written, the next undo recognises the library.
  WriteRecord(env, target, record);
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
