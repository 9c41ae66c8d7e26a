// Undo of the last change a conversion or a density repair made to a library: the record of it
// read back, the undo, its results and texts, and the clean-up of what killed runs left. What is
// kept during a run is UndoKeeper's (UndoKeeper.h); the record's text is UndoRecord.h's.
//
// Beside the library (beside the file a symbolic link leads to) lie ".<name>.veltrana-undo", the
// record, and ".<name>.veltrana-undo-before", the library's old file, whose first beforeSize bytes
// are the library as it was.
#pragma once

#include <string>

#include "UndoRecord.h"

namespace platform {
class Env;
}

// The paths of the record and of the kept file beside the file libraryPath leads to (a symbolic
// link followed, through env). Each function without an env uses the host's.
std::string UndoRecordPath(const std::string& libraryPath);
std::string UndoRecordPath(const std::string& libraryPath, platform::Env& env);
std::string UndoKeptPath(const std::string& libraryPath);
std::string UndoKeptPath(const std::string& libraryPath, platform::Env& env);

// The log's line when the state was given up for another program's change.
extern const char kUndoNotKept[];

// Removes what a killed run of ours left beside the library, as far as it can be proven ours: the
// marked new file of a killed rewrite of the record, an earlier state a killed run set aside, and
// the kept earlier state when no undo can use it any more (no record, a conversion that did not
// finish, an undo done, or a library whose size is no longer what the last change left); the record
// stays, so an undo can still say why it refuses. Call it under the library's lock.
void DropStaleUndoState(const std::string& libraryPath);
void DropStaleUndoState(const std::string& libraryPath, platform::Env& env);

enum class UndoResult {
  Undone,         // the library is back as it was before the last change
  NoLibrary,      // no library at that path
  NothingToUndo,  // no change of this library is recorded
  AlreadyUndone,  // the last change was undone already
  Unfinished,     // the last conversion did not finish (killed): nothing can be proven
  ChangedSince,   // something else changed the library after the last change
  StateDamaged,   // the kept earlier state is missing or not what was kept
  WriteFailed,    // the library could not be replaced; it is as it was
  NoSpace,        // not enough free space for the new library; it is as it was
  LockFailed,     // the conversions' lock could not be taken
};

// The system's text for a result; record names what was (or would have been) undone.
std::string UndoResultText(UndoResult result, const UndoRecord& record);

// Reads the record of the library's last change (for a confirmation). False when there is none.
bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record);
bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record, platform::Env& env);

// Puts the library back byte for byte as it was before its last change, under the conversions'
// lock and through the same commit (new file, flushed, renamed over the library). Refuses, changing
// nothing, unless the library holds exactly what that change left. record: what the record said.
// confirmed: the change the user agreed to undo (read before the lock was taken); a later change
// recorded since is refused as a change after it.
UndoResult UndoLastChange(const std::string& libraryPath, UndoRecord& record);
UndoResult UndoLastChange(const std::string& libraryPath, UndoRecord& record, platform::Env& env,
                          const UndoRecord* confirmed = nullptr);
