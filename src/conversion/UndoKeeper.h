// Keeping the earlier state of a library while a conversion or a density repair changes it, so that
// an undo (UndoState.h) can put it back. Used by the conversion run only.
//
// Beside the library (beside the file a symbolic link leads to: the file that is replaced) two
// files of ours: ".<name>.veltrana-undo", the record (UndoRecord.h), and
// ".<name>.veltrana-undo-before", the library as it was. The conversion only appends to the library
// and its commit puts a new file in its place, so the old state is the old file: a second name for
// it (a hard link) taken right before the commit's rename costs no copy; only where the host cannot
// link is it a copy. Its first beforeSize bytes are the library as it was, which the commit proves
// before it keeps the file: the old file must be those bytes followed by exactly the bytes this run
// appended, nobody else's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ContentHash.h"
#include "UndoRecord.h"
#include "platform/Env.h"

// Keeps the state of one library for the conversion under way. Used by the conversion run while it
// holds the library's lock; every step is best effort: a state that cannot be kept costs the
// conversion nothing, there is then simply nothing to undo. Kill-safe at every step: the record is
// "pending" (refused by undo) from before the first row until the run's end is recorded. Without a
// commit (the run failed after appending) no old file is needed: the library's own first
// beforeSize bytes are the earlier state, once they are proven followed by this run's rows alone.
class UndoKeeper {
 public:
  UndoKeeper(platform::Env& env, std::string libraryPath, std::string source, std::int64_t time);

  // Before the first row: records the library's size now. The earlier state is set aside, not yet
  // dropped: a run that leaves the library as the earlier change left it gives it back.
  void Begin();
  bool Begun() const { return begun_; }
  std::uint64_t BeforeSize() const { return record_.beforeSize; }
  // The file the rows go to, and each piece of bytes this run appended to it, in order.
  void AppendingTo(const platform::FileState& file);
  void Appended(std::string_view bytes) { appended_.Update(bytes); }
  // The commit is about to rename a new file over the library, which the commit requires to be
  // exactly the file a pass read (readKnown: the host could tell); prefix and tail: what that pass
  // read before and after BeforeSize(). Keeps the old file under a second name (a hard link; a copy
  // of its first part where the host cannot link) once proven to be the earlier state followed by
  // this run's own bytes only; otherwise gives the state up as changed by another program.
  void KeepOldFile(bool readKnown, const ContentHash& prefix, const ContentHash& tail);
  // The commit rewrites the library in place (no new file could be made beside it): the kept
  // second name would see the new content, so the state is dropped.
  void Drop();
  // Another program changed the library during the run: the state is dropped, and that is told.
  void DropChanged();
  // The commit put the new content in place; content: its hash, as the commit copied it.
  void Committed(const ContentHash& content) {
    newContent_ = content;
    committed_ = true;
  }
  // The run has ended, whatever happened: records the state as done. densitiesRepaired: the rows a
  // density repair changed (0 for a conversion).
  void Finish(int rowsAdded, int densitiesRepaired = 0);
  // True once the state was given up because another program changed the library meanwhile.
  bool GaveUpForChange() const { return changed_; }

 private:
  void GiveBackEarlier();
  void DropEarlier();

  platform::Env& env_;
  std::string library_;  // the file the library's path leads to
  UndoRecord record_;
  ContentHash newContent_;
  ContentHash appended_;
  platform::FileState appendingTo_;
  bool appendingToKnown_ = false;
  bool begun_ = false;
  bool kept_ = false;
  bool committed_ = false;
  bool changed_ = false;
  // The state of the change before this run, set aside by Begin (its kept file under a third name).
  bool haveEarlier_ = false;
  bool earlierFileHeld_ = false;
  UndoRecord earlier_;
};
