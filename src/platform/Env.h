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

namespace platform {

// A file read from its start towards its end, with moves to any position.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to size bytes: the count read, 0 at the end of the file, -1 on a read error.
  // Interrupted reads are retried.
  virtual std::ptrdiff_t Read(char* data, std::size_t size) = 0;
  // Moves the read position to offset bytes from the start. False when that failed.
  virtual bool SeekTo(std::uint64_t offset) = 0;
  // The file's size when it was opened; 0 when the host cannot tell.
  virtual std::uint64_t Size() const = 0;
};

// Where bytes go: a new file, or the new content of a replaced one.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of data at the end of what was written before, retrying interrupted and short
  // writes. False when the host reported an error or wrote nothing (a full disk).
  virtual bool Append(std::string_view data) = 0;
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

  // Opens the library for appending rows, creating the file when missing (never its folder). First
  // removes the part of a row that an appender killed in the middle of a write left, when it can
  // prove the part is that row's; any other unfinished last line is kept. Null when the file cannot
  // be opened for appending.
  virtual std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) = 0;

  // Starts replacing the content of the file path names; a symbolic link is followed, so the link
  // stays and its target gets the new content. Null when that file cannot be opened for writing by
  // this user (a read-only library stays as it is), or is a dangling link.
  virtual std::unique_ptr<Replacement> BeginReplace(const std::string& path) = 0;

  // Takes the lock that keeps two conversions of the library at path apart (the Veltrana product
  // and other programs are never blocked by it). When another holder has it, calls onWait once and
  // waits. Null when the host cannot take it: the conversion then goes on unguarded.
  virtual std::unique_ptr<LibraryLock> LockLibrary(const std::string& path, const std::function<void()>& onWait) = 0;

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
};

}  // namespace platform
