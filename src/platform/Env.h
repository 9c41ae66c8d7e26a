// The host seam: every file operation the reader and the conversion need, named for what it
// promises. Each host supplies one implementation (EnvPosix.cpp, EnvWindows.cpp), chosen when the
// program is built; tests wrap the default one in a host that fails on purpose.
//
// Paths are narrow strings as the conversion holds them: on POSIX hosts the bytes of the name, on
// Windows UTF-8 (converted to wide text here, at the seam).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Status.h"

namespace platform {

// Which file, and in what state: the same file however it is reached (links, hard links, spelling),
// its size and its last write time, in the host's own units. Two states are equal only when the
// file is the same and nothing was written to it in between.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const FileState&) const = default;
  // The same file, whatever became of its content.
  bool SameFileAs(const FileState& other) const { return device == other.device && file == other.file; }
};

// Whether the host's file system takes names that differ only in letter case for one name.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// A file read from its start towards its end, with moves to any position.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to size bytes: the count read, 0 at the end of the file, -1 on a read error.
  // Interrupted reads are retried.
  virtual std::ptrdiff_t Read(char* data, std::size_t size) = 0;
  // Moves the read position to offset bytes from the start. False when that failed.
  virtual bool SeekTo(std::uint64_t offset) = 0;
  // Reads up to size bytes from offset on, as SeekTo and Read would, in one call where the host
  // has a positional read; where later Reads go on from is then not said. -1 on a read error.
  virtual std::ptrdiff_t ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    return SeekTo(offset) ? Read(data, size) : -1;
  }
  // The file's size when it was opened; 0 when the host cannot tell.
  virtual std::uint64_t Size() const = 0;
  // The open file's identity, size and last write time now. False when the host cannot tell.
  virtual bool State(FileState& state) const {
    (void)state;
    return false;
  }
  // The file's bytes from offset on, seen in place without a copy where the host can map the file:
  // data points at the byte at offset, and the count returned (at least want, fewer only at the end
  // of the file as it was when opened, 0 past it) are readable until the next View or the file's
  // destruction. -1 when the host cannot view this file (a pipe, a device, a host without views: read
  // it instead) or on an error, the file having shrunk under the view among them; the bytes of the
  // last view then stay readable. Bytes appended after the opening are not viewed. The read position
  // is not moved.
  virtual std::ptrdiff_t View(std::uint64_t offset, std::size_t want, const unsigned char*& data) {
    (void)offset;
    (void)want;
    (void)data;
    return -1;
  }
};

// Where bytes go: a new file, or the new content of a replaced one.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of data at the end of what was written before, retrying interrupted and short
  // writes. False when the host reported an error or wrote nothing (a full disk).
  virtual bool Append(std::string_view data) = 0;
  // Why the last call of this file that returned false failed (Append, and the subclass's
  // finishing step: Sync, Close, Finish, Publish, Commit); success while none has.
  virtual Status Failure() const { return Status(); }
};

// A file this run created. The destructor closes it; close errors are lost then (call Close).
class WritableFile : public OutputFile {
 public:
  // Makes everything appended so far durable.
  virtual bool Sync() = 0;
  // Closes now; false when the host reports a late write error.
  virtual bool Close() = 0;
};

// The library opened for adding rows at its end. The destructor closes it.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // True when the file is not empty and its last byte is not a line feed.
  virtual bool EndsInsideLine() = 0;
  // Appends row at the end of the file, whole or not at all: true when all of it is in the file. A
  // write that fails or stops short is cut back to where the row began. A process killed while it
  // writes leaves at most part of this one row, which the next OpenForAppend removes when it can
  // prove the part is this row's.
  virtual bool AppendWhole(std::string_view row) = 0;
  // Why the last AppendWhole that returned false failed; success while none has.
  virtual Status Failure() const { return Status(); }
};

// A scratch file this run created, held open from its creation until the run is done with it:
// written once, then read back through the same handle, so a program that writes another file
// under its name meanwhile is never read. Destroyed, it is closed and stays (unless !Lasting).
class ScratchFile : public OutputFile {
 public:
  // Everything appended so far is handed to the file. False when the host reports a write error.
  virtual bool Finish() = 0;
  // Empties the file to be written again from its start.
  virtual bool Restart() = 0;
  // Reads the file from its start through this handle. Null when it cannot. Lives no longer than
  // this file.
  virtual std::unique_ptr<SequentialFile> ReadBack() = 0;
  // Removes the file's name only while it still names this file (another program's file that took
  // the name stays), and closes it. False when nothing was removed.
  virtual bool Remove() = 0;
  // False when the file goes with its last handle (or has no name at all): it cannot keep a result
  // once this run ends.
  virtual bool Lasting() const = 0;
};

// A new file that takes the place of a path once it is complete: written beside it under a name of
// its own, then renamed over it, so a failed or killed writer never leaves half a file at the path.
// A symbolic link at the path stays, and its target gets the new file. Destroyed without Publish,
// the new file is removed and the path keeps what it held.
class StagedFile : public OutputFile {
 public:
  // Makes the content durable and renames it over the path. False when that failed; the path then
  // keeps what it held.
  virtual bool Publish() = 0;
};

// New content for an existing file. Commit puts it in place of the old content; destroyed without
// a successful Commit, the file keeps its old content (unless InPlace).
class Replacement : public OutputFile {
 public:
  // Makes the new content durable and puts it in place of the old, in one step unless InPlace.
  // The file keeps its owner, group and permissions. False when that failed; the old content is
  // then untouched (unless InPlace).
  virtual bool Commit() = 0;
  // True when no new file could be made beside the target (a folder this user may not write, an
  // owner that a new file could not be given): the target itself was emptied at the start and is
  // written directly. A failure then leaves it incomplete, so its caller must keep the content
  // elsewhere until Commit succeeds.
  virtual bool InPlace() const = 0;
  // From now on the target is replaced only while it is still exactly in state (the same file, not
  // written since): checked on an open handle right before the rename, or before an in-place
  // rewrite first empties it. Otherwise Append or Commit fails, TargetChanged becomes true, and the
  // target keeps every byte it has.
  virtual void RequireUnchanged(const FileState& state) = 0;
  virtual bool TargetChanged() const = 0;
};

// Held while a conversion of one library runs; released by the destructor or when the process ends.
class LibraryLock {
 public:
  virtual ~LibraryLock() = default;
  // True when another holder had the lock at first and this one waited for it.
  virtual bool Waited() const = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The host's implementation; lives as long as the process.
  static Env& Default();

  // Opens path for reading from its start. Null when it cannot be opened or is a folder.
  virtual std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) = 0;

  enum class CreateResult { Created, Exists, Failed };
  // Creates path as a new, empty file for writing. Anything already at path (a file, a folder, a
  // symbolic link, even a dangling one) gives Exists and is never touched, however it appeared.
  virtual CreateResult CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) = 0;

  // True when anything at all, even a dangling symbolic link, is at path.
  virtual bool EntryExists(const std::string& path) = 0;

  // Removes a file that this run created. False when it could not be removed.
  virtual bool RemoveFile(const std::string& path) = 0;

  // Creates path as a new, empty scratch file, open for writing and reading back (as CreateNewFile:
  // anything already at path is Status::Code::Exists and never touched). On Windows no other
  // program may write or remove it while it is open.
  virtual Status CreateScratchFile(const std::string& path, std::unique_ptr<ScratchFile>& file) = 0;
  // Creates a scratch file in the folder of the library at libraryPath (a symbolic link followed),
  // that the host removes when it is closed or the process ends, however it ends (POSIX: an unnamed
  // file; Windows: ".materials.txt.veltrana-scratch-" and 16 hex digits, hidden and system, deleted
  // on close). file stays null when none can be made there, and the status says why.
  virtual Status CreateScratchBeside(const std::string& libraryPath, std::unique_ptr<ScratchFile>& file) = 0;

  // Starts a new file for path, written beside it and renamed over it by Publish. Null when none
  // can be made there, path names a folder, or a file at path may not be written by this user. A
  // pipe or device at path (POSIX) is written directly, as it keeps no earlier content.
  virtual std::unique_ptr<StagedFile> BeginNewFile(const std::string& path) = 0;

  // True when a and b name the same file: when both exist, the same file however each is reached
  // (links, hard links, "./" and "..", letter case where the file system ignores it); otherwise the
  // same name in the same folder.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // The folder that holds the file path leads to (symbolic links followed), as a path, and the
  // file's name in it. False when that folder cannot be found.
  virtual bool Locate(const std::string& path, std::string& folder, std::string& name) = 0;

  // Whether BeginReplace of path would be refused for the library itself (a library this user may
  // not write, a read-only attribute, something that is not a file): asked before the first row is
  // appended, so that a refusal leaves the library untouched. Changes nothing. Success when it would
  // not be refused; else why (AccessDenied for a library this user may not write).
  virtual Status MayReplace(const std::string& path) = 0;

  // Opens the library for appending rows, creating the file when missing (never its folder). First
  // removes the part of a row that an appender killed in the middle of a write left, when it can
  // prove the part is that row's; any other unfinished last line is kept. Null when the file cannot
  // be opened for appending.
  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) {
    std::unique_ptr<AppendFile> file;
    (void)OpenForAppend(path, file);
    return file;
  }
  // The same, with why it failed (file then stays null).
  virtual Status OpenForAppend(const std::string& path, std::unique_ptr<AppendFile>& file) = 0;

  // Starts replacing the content of the file path names; a symbolic link is followed, so the link
  // stays and its target gets the new content. Null when that file cannot be opened for writing by
  // this user (a read-only library stays as it is), or is a dangling link.
  std::unique_ptr<Replacement> BeginReplace(const std::string& path) {
    std::unique_ptr<Replacement> replacement;
    (void)BeginReplace(path, replacement);
    return replacement;
  }
  // The same, with why it failed (replacement then stays null).
  virtual Status BeginReplace(const std::string& path, std::unique_ptr<Replacement>& replacement) = 0;

  // Takes the lock that keeps two conversions of the library at path apart (the Veltrana product
  // and other programs are never blocked by it). When another holder has it, calls onWait once and
  // waits. One lock per library file, however path reaches it. Null when the host cannot take it
  // (the file is missing or cannot be opened, locks are not supported): no conversion may go on.
  std::unique_ptr<LibraryLock> LockLibrary(const std::string& path, const std::function<void()>& onWait) {
    std::unique_ptr<LibraryLock> lock;
    (void)LockLibrary(path, onWait, lock);
    return lock;
  }
  // The same, with why it could not be taken (lock then stays null).
  virtual Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                             std::unique_ptr<LibraryLock>& lock) = 0;

  // Gives the file at existing a second name, newPath, in the same folder, so that it lives on after
  // existing is replaced: no copy of its bytes is made. A symbolic link at existing is followed.
  // False where the host or its file system cannot (the caller then copies), or when anything is at
  // newPath already.
  virtual bool LinkFile(const std::string& existing, const std::string& newPath) {
    (void)existing;
    (void)newPath;
    return false;
  }

  // Removes what a killed BeginReplace of the library at path left beside it: only files that carry
  // this program's mark. Call it only while holding the library's lock.
  virtual void RemoveReplaceLeftovers(const std::string& path) = 0;

  // The bytes this user may still write on the file system of the folder that holds the file path
  // leads to (quotas included where the host tells them). False where the host cannot tell.
  virtual bool FreeSpace(const std::string& path, std::uint64_t& bytes) {
    (void)path;
    (void)bytes;
    return false;
  }
};

}  // namespace platform
