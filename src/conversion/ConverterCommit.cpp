// The commit: the scratch file's content checked and put in place of the library in one step,
// again over the library's new content where another program changed it meanwhile.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "ConverterJob.h"
#include "LineFile.h"
#include "UndoKeeper.h"

namespace {

// The commit's output on its way into the library, counted: the copy only ever adds bytes (a
// carriage return before a lone line feed, a last line's end), so as many bytes out as in means the
// library got exactly the bytes read back, whose hash then stands for the library's new content too.
class CountingOutput : public platform::OutputFile {
 public:
  explicit CountingOutput(platform::OutputFile& out) : out_(out) {}
  bool Append(std::string_view data) override {
    if (!out_.Append(data)) return false;
    written_ += data.size();
    return true;
  }
  std::uint64_t Written() const { return written_; }

 private:
  platform::OutputFile& out_;
  std::uint64_t written_ = 0;
};

}  // namespace

bool MaterialConverter::Job::ScratchIntact() {
  const std::unique_ptr<platform::SequentialFile> back = heldScratch.file->ReadBack();
  if (!back) return false;
  ContentHash seen;
  ChecksumInput in(*back, &seen);
  char buffer[64 * 1024];
  std::ptrdiff_t got;
  while ((got = in.Read(buffer, sizeof buffer)) > 0) {
  }
  return got == 0 && seen == heldScratch.written;
}

MaterialConverter::Job::Job::CommitStep MaterialConverter::Job::Job::CommitOnce() {
  if (libraryChangedWhileRead) return CommitStep::LibraryChanged;
  // Never rewrite the library in place where it can be avoided: a crash or a full disk halfway
  // would lose it. The host writes a new file beside it, makes it durable and renames it over the
  // library in one step; where it must rewrite in place, the scratch file keeps the whole result
  // until that has succeeded.
  std::unique_ptr<platform::Replacement> library;
  if (platform::Status begun = env.BeginReplace(libraryPath.str(), library); !library) {
    Fail(FailedStep::Library, std::move(begun));
    return CommitStep::Failed;
  }
  if (libraryReadKnown) library->RequireUnchanged(libraryRead);
  // A rewrite in place is only as safe as the copy that outlives it: checked whole before the
  // library is emptied.
  if (library->InPlace() && !heldScratch.file->Lasting()) {
    Fail(FailedStep::Scratch, platform::Status(platform::Status::Code::AccessDenied, libraryPath.str(),
                                               "no lasting scratch file for a rewrite in place"));
    return CommitStep::Failed;
  }
  if (library->InPlace() && !ScratchIntact()) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  const std::unique_ptr<platform::SequentialFile> back = heldScratch.file->ReadBack();
  if (!back) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  ContentHash seen;
  ChecksumInput in(*back, &seen);
  // Rewritten in place, the library's old file gets the new content: no earlier state is left.
  // Renamed over, the old file is freed by the rename unless it is kept for an undo now: only once
  // this commit has chosen to rename, as a library with a second name is rewritten in place.
  if (undo && library->InPlace()) undo->Drop();
  if (undo && !library->InPlace()) undo->KeepOldFile(libraryReadKnown, libraryReadSplit.head, libraryReadSplit.tail);
  CountingOutput out(*library);
  if (!CopyAsCrLfLines(in, out)) {
    if (library->TargetChanged()) return CommitStep::LibraryChanged;
    // A write of the new library failed, or the scratch file could not be read back.
    Fail(library->Failure().ok() ? FailedStep::Scratch : FailedStep::Library,
         library->Failure().ok() ? ScratchChanged() : library->Failure());
    return CommitStep::Failed;
  }
  // Another program wrote the scratch file (truncated it, wrote its own text): the library stays.
  // One hash over the bytes read back checks them, and, copied unchanged, is the undo's proof of
  // what the library now holds.
  if (in.Moved() || !(seen == heldScratch.written) || out.Written() != in.BytesRead()) {
    Fail(FailedStep::Scratch, ScratchChanged());
    return CommitStep::Failed;
  }
  if (!library->Commit()) {
    if (library->TargetChanged()) return CommitStep::LibraryChanged;
    Fail(FailedStep::Library, library->Failure());
    return CommitStep::Failed;
  }
  if (undo) undo->Committed(seen);
  return CommitStep::Done;
}

bool MaterialConverter::Job::Commit() {
  if (options.dryRun) return true;
  try {
    if (!heldScratch.file || libraryPath.IsEmpty()) return Fail(FailedStep::Scratch, ScratchChanged());
    for (int attempt = 1;; ++attempt) {
      switch (CommitOnce()) {
        case CommitStep::Done:
          heldScratch.Drop();
          if (repairing) ReportRepairedRows();
          return true;
        case CommitStep::Failed:
          // The scratch file holds the whole result: it stays for the user.
          heldScratch.keep = heldScratch.file->Lasting();
          return false;
        case CommitStep::LibraryChanged:
          break;
      }
      // Another program changed the library during this run: what it was before the first row is
      // no longer the one earlier state of what gets committed, and an undo would take the other
      // program's lines away too. The kept second name goes before the next attempt, which would
      // otherwise find the library hard-linked and rewrite it in place.
      if (undo) undo->DropChanged();
      // Lines another program added since duplicate removal (or the repair) read the library are
      // never dropped: run that pass again over what the library holds now, or give up with every
      // line kept.
      if (attempt == kCommitAttempts) Fail(FailedStep::Library, LibraryChanged());
      if (attempt == kCommitAttempts || !(repairing ? RepairPass() : Deduplicate())) {
        return DropScratch();
      }
    }
  } catch (...) {
    if (heldScratch.file) heldScratch.keep = heldScratch.file->Lasting();
    return false;
  }
}
