// The undo record: what is kept beside a library about its last change, the one writer and the one
// parser of its stored text (every version ever written), and the record told in the user's words.
//
// The text is LF-ended lines. The first names the version, "veltrana-undo 2"; then one "key value"
// line each, in this order: state (pending, done or undone), source (the material file, "%", CR
// and LF written as %25, %0D and %0A), time (seconds since 1970, UTC), rows-added,
// densities-repaired (only for a density repair), committed (0 or 1), before-size, and, once the
// run has ended, before-hash, after-size and after-hash: numbers in decimal, hashes as 16
// lowercase hex digits. Last, "record-hash" and the hash (ContentHash.h) of every byte before
// that line, so that a record edited or cut anywhere is none. Version 1 (first line
// "veltrana-undo 1", its hashes of an earlier kind, no hash of its own) is known and not read: a
// record of it is no record, so there is nothing to undo. A change of the text is a new version
// here, never an edit of this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  std::uint64_t afterSize = 0;
  std::uint64_t afterHash = 0;

  // The record's text in the newest version, ending in a line with the hash of all before it.
  std::string Format() const;
  // True, filling this record, for a whole record of a version that is read, whose own hash holds
  // and whose time is no further from 1970 than the end of the year 9999 either way (it is shown
  // as a date). False, leaving this record as it was, for anything else: a version not read, a
  // later one, a record cut short or edited.
  bool Parse(std::string_view text);
};

// "2026-12-17 11:40 UTC", for any time a record that parses holds.
std::string FormatUndoTime(std::int64_t secondsSince1970);
// What would be undone: "FILE, converted TIME, N rows added", or for a density repair "the density
// repair, run TIME, N densities divided by 1000".
std::string DescribeUndo(const UndoRecord& record);
