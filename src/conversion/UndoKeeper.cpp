// Keeping a library's earlier state through a conversion or a density repair.
#include "UndoKeeper.h"

#include <memory>
#include <utility>

#include "UndoFiles.h"
#include "UndoState.h"

using undofiles::EarlierPathOf;
using undofiles::KeptPathOf;
using undofiles::ReadLibrary;
using undofiles::ReadThrough;
using undofiles::RecordPathOf;
using undofiles::Target;
using undofiles::WriteRecord;

UndoKeeper::UndoKeeper(platform::Env& env, std::string libraryPath, std::string source, std::int64_t time)
    : env_(env), library_(Target(env, libraryPath)) {
  record_.source = std::move(source);
  record_.time = time;
}

void UndoKeeper::Begin() {
  try {
    const std::string record = RecordPathOf(library_);
    const std::string kept = KeptPathOf(library_);
    const std::string earlier = EarlierPathOf(library_);
    // The earlier change's state is set aside: should this run leave the library byte for byte as
    // that change left it (every row a duplicate), it is given back at the end.
    env_.RemoveFile(earlier);
    UndoRecord last;
    if (ReadUndoRecord(library_, last, env_) && last.state == UndoRecord::State::Done) {
      if (!last.committed) {
        haveEarlier_ = true;
      } else if (env_.EntryExists(kept) && !env_.EntryExists(earlier) && env_.LinkFile(kept, earlier)) {
        haveEarlier_ = earlierFileHeld_ = true;
      }
      if (haveEarlier_) earlier_ = last;
    }
    // The record goes first: at no moment does a record point at a state that is not its own.
    env_.RemoveFile(record);
    env_.RemoveFile(kept);
    if (env_.EntryExists(record) || env_.EntryExists(kept)) return DropEarlier();
    {
      const std::unique_ptr<platform::SequentialFile> library = env_.OpenSequential(library_);
      if (!library) return DropEarlier();
      record_.beforeSize = library->Size();
    }
    record_.state = UndoRecord::State::Pending;
    if (!WriteRecord(env_, library_, record_)) {
      env_.RemoveFile(record);
      return DropEarlier();
    }
    begun_ = true;
  } catch (...) {
  }
}

void UndoKeeper::AppendingTo(const platform::FileState& file) {
  appendingTo_ = file;
  appendingToKnown_ = true;
}

void UndoKeeper::KeepOldFile(bool readKnown, const ContentHash& prefix, const ContentHash& tail) {
  if (!begun_) return;
  try {
    // The old file must be the library as it was followed by this run's bytes and nobody else's:
    // rows another program appended meanwhile would otherwise go with an undo.
    if (!readKnown || prefix.Size() != record_.beforeSize || !(tail == appended_)) return DropChanged();
    record_.beforeHash = prefix.Value();
    const std::string kept = KeptPathOf(library_);
    // Taken after the commit has chosen to rename (a library with a second name would be rewritten
    // in place), and before that rename frees the old file. The commit requires the library to be
    // the file its pass read until the rename, so the second name holds what was proven.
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
    if (!copied || !(hash == prefix)) {
      env_.RemoveFile(kept);
      return;
    }
    kept_ = true;
  } catch (...) {
  }
}

void UndoKeeper::Drop() {
  if (!begun_) return;
  begun_ = false;
  env_.RemoveFile(RecordPathOf(library_));
  env_.RemoveFile(KeptPathOf(library_));
  DropEarlier();
}

void UndoKeeper::DropChanged() {
  if (!begun_) return;
  changed_ = true;
  Drop();
}

void UndoKeeper::DropEarlier() {
  if (earlierFileHeld_) env_.RemoveFile(EarlierPathOf(library_));
  haveEarlier_ = earlierFileHeld_ = false;
}

void UndoKeeper::GiveBackEarlier() {
  const std::string kept = KeptPathOf(library_);
  const std::string earlier = EarlierPathOf(library_);
  env_.RemoveFile(kept);
  bool back = !env_.EntryExists(kept);
  if (back && earlierFileHeld_) back = env_.LinkFile(earlier, kept);
  DropEarlier();
  if (!back || !WriteRecord(env_, library_, earlier_)) {
    env_.RemoveFile(RecordPathOf(library_));
    env_.RemoveFile(kept);
  }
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
      env_.RemoveFile(RecordPathOf(library_));
      return DropEarlier();
    }
    if (committed_) {
      record_.afterSize = newContent_.Size();
      record_.afterHash = newContent_.Value();
    } else {
      // No commit: the library should be what it was plus this run's rows, and its start is then
      // the earlier state. Whatever file the path names now is proven so first: another program
      // may have saved the library anew, or appended to it, while the run went on.
      ContentHash whole;
      ContentHash before;
      ContentHash tail;
      platform::FileState now;
      bool nowKnown = false;
      const bool read = ReadLibrary(env_, library_, whole, now, nowKnown, &before, record_.beforeSize, &tail);
      const bool same = !appendingToKnown_ || (nowKnown && now.SameFileAs(appendingTo_));
      if (!read || !same || before.Size() != record_.beforeSize || !(tail == appended_)) {
        changed_ = read;
        env_.RemoveFile(RecordPathOf(library_));
        env_.RemoveFile(KeptPathOf(library_));
        return DropEarlier();
      }
      record_.afterSize = whole.Size();
      record_.afterHash = whole.Value();
      record_.beforeHash = before.Value();
      // The undo copies that start from the library itself, so no kept name is needed.
      env_.RemoveFile(KeptPathOf(library_));
    }
    // A run that left the library exactly as the change before it left it (every row a duplicate
    // of one already there) changed nothing an undo could take back: the earlier state stays.
    if (haveEarlier_ && record_.afterSize == earlier_.afterSize && record_.afterHash == earlier_.afterHash) {
      return GiveBackEarlier();
    }
    DropEarlier();
    record_.state = UndoRecord::State::Done;
    WriteRecord(env_, library_, record_);
  } catch (...) {
  }
}
