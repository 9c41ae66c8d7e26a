// Undo of the last change a conversion made to a library: what is kept to do it, and the undo.
//
// Beside the library two files of ours: ".<name>.veltrana-undo", a short text record (the source,
// the time, the rows added, the library's size and a hash of its content before and after), and
// ".<name>.veltrana-undo-before", the library as it was. The conversion only appends to the
// library and its commit puts a new file in its place, so the old state is the old file: a second
// name for it (a hard link) taken right before the commit's rename costs no copy; only where the
// host cannot link is it a copy. Its first beforeSize bytes are the library as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Env.h"

// A 64-bit hash of a byte stream, fed in pieces of any size: tells whether a file still holds what
// it held. Not a defence against someone who wants to fool it.
class ContentHash {
 public:
  void Update(std::string_view bytes);
  std::uint64_t Value() const;
  std::uint64_t Size() const { return size_; }

 private:
  void Block(const unsigned char* p);

  std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                             0x85EBCA77C2B2AE63ULL};
  unsigned char pending_[32] = {};
  std::size_t pendingSize_ = 0;
  std::uint64_t size_ = 0;
};

// What the record says about the last change.
struct UndoRecord {
  enum class State { Pending, Done, Undone };
  State state = State::Pending;
  std::string source;         // the material file as the run was given it
  std::int64_t time = 0;      // when it ran, seconds since 1970 (UTC)
  int rowsAdded = 0;          // rows the library gained (its rows after less its rows before)
  int densitiesRepaired = 0;  // a density repair: the rows it changed (0: a conversion)
  bool committed = false;     // the commit put a new file in place (else only rows were appended)
  std::uint64_t beforeSize = 0;
  std::uint64_t beforeHash = 0;
  bool beforeHashKnown = false;
  std::uint64_t afterSize = 0;
  std::uint64_t afterHash = 0;
  // The kept second name's file as the commit left it (identity, size, last write): an undo puts
  // back only that file, not whatever was put under the name since.
  bool keptStateKnown = false;
  platform::FileState keptState;

  std::string Format() const;
  bool Parse(std::string_view text);
};

std::string UndoRecordPath(const std::string& libraryPath);
std::string UndoKeptPath(const std::string& libraryPath);

// "2026-12-17 11:40 UTC"
std::string FormatUndoTime(std::int64_t secondsSince1970);
// What would be undone: "FILE, converted TIME, N rows added", or for a density repair "the density
// repair, run TIME, N densities divided by 1000".
std::string DescribeUndo(const UndoRecord& record);

// Keeps the state of one library for the conversion under way. Used by the conversion run while it
// holds the library's lock; every step is best effort: a state that cannot be kept costs the
// conversion nothing, there is then simply nothing to undo. Kill-safe at every step: the record is
// "pending" (refused by undo) from before the first row until the run's end is recorded. Without a
// commit (the run failed after appending) no old file is needed: the library's own first
// beforeSize bytes are the earlier state.
class UndoKeeper {
 public:
  UndoKeeper(platform::Env& env, std::string libraryPath, std::string source, std::int64_t time);

  // Before the first row: drops the earlier state and records the library's size now.
  void Begin();
  bool Begun() const { return begun_; }
  // The commit is about to rename a new file over the library: keeps the old file under a second
  // name (a hard link; a copy of its first part where the host cannot link).
  void KeepOldFile();
  // The commit's new content passes through this on its way into the library.
  ContentHash& NewContent() { return newContent_; }
  // The commit rewrites the library in place (no new file could be made beside it): the kept
  // second name would see the new content, so the state is dropped.
  void Drop();
  // The commit put the new content in place.
  void Committed() { committed_ = true; }
  // The run has ended, whatever happened: records the state as done. densitiesRepaired: the rows a
  // density repair changed (0 for a conversion).
  void Finish(int rowsAdded, int densitiesRepaired = 0);

 private:
  platform::Env& env_;
  std::string library_;
  UndoRecord record_;
  ContentHash newContent_;
  bool begun_ = false;
  bool kept_ = false;
  bool committed_ = false;
};

// Removes what a killed rewrite of the record left, and the kept earlier state when no undo can use
// it any more (no record, a conversion that did
// not finish, an undo done, or a library whose size is no longer what the last change left); the
// record stays, so an undo can still say why it refuses. Call it under the library's lock.
void DropStaleUndoState(const std::string& libraryPath, platform::Env& env = platform::Env::Default());

enum class UndoResult {
  Undone,         // the library is back as it was before the last change
  NoLibrary,      // no library at that path
  NothingToUndo,  // no change of this library is recorded
  AlreadyUndone,  // the last change was undone already
  Unfinished,     // the last conversion did not finish (killed): nothing can be proven
  ChangedSince,   // something else changed the library after the last change
  StateDamaged,   // the kept earlier state is missing or not what was kept
  WriteFailed,    // the library could not be replaced; it is as it was
  LockFailed,     // the conversions' lock could not be taken
};

// The system's text for a result; record names what was (or would have been) undone.
std::string UndoResultText(UndoResult result, const UndoRecord& record);

// Reads the record of the library's last change (for a confirmation). False when there is none.
bool ReadUndoRecord(const std::string& libraryPath, UndoRecord& record, platform::Env& env = platform::Env::Default());

// Puts the library back byte for byte as it was before its last change, under the conversions'
// lock and through the same commit (new file, flushed, renamed over the library). Refuses, changing
// nothing, unless the library holds exactly what that change left. record: what the record said.
// confirmed: the change the user agreed to undo (read before the lock was taken); a later change
// recorded since is refused as a change after it.
UndoResult UndoLastChange(const std::string& libraryPath, UndoRecord& record,
                          platform::Env& env = platform::Env::Default(), const UndoRecord* confirmed = nullptr);
