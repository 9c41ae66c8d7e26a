// Test hosts: files held in memory, and a host that wraps the real one and fails on purpose at a
// chosen operation, so that every failure path of the stages can be reached without root or a
// mounted file system.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Env.h"

namespace testenv {

// Bytes read from memory; a read error on demand after failAfter bytes.
class StringFile : public platform::SequentialFile {
 public:
  explicit StringFile(std::string bytes, std::size_t failAfter = std::string::npos)
      : bytes_(std::move(bytes)), failAfter_(failAfter) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override;
  bool SeekTo(std::uint64_t offset) override;
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t failAfter_;
  std::size_t position_ = 0;
};

// Bytes collected in memory; refuses every write once full is set.
class StringOutput : public platform::OutputFile {
 public:
  bool Append(std::string_view data) override {
    if (full) return false;
    bytes.append(data);
    return true;
  }
  std::string bytes;
  bool full = false;
};

// The real host, with failures on demand. A counter of 0 never fails; n fails the n-th call of that
// operation (counted over the whole life of the host) and every later one.
class FaultyEnv : public platform::Env {
 public:
  explicit FaultyEnv(platform::Env& real = platform::Env::Default()) : real_(real) {}

  int failRowAppend = 0;      // AppendFile::AppendWhole: nothing is written
  int failScratchWrite = 0;   // WritableFile::Append of a created file, ScratchFile::Append
  int failScratchClose = 0;   // WritableFile::Close, ScratchFile::Finish
  int failReplaceWrite = 0;   // Replacement::Append
  int failReplaceCommit = 0;  // Replacement::Commit: flush or rename refused; nothing replaced
  bool failBeginReplace = false;
  bool failLock = false;
  bool failCreate = false;         // CreateNewFile and CreateScratchFile: no file in that folder
  bool failScratchBeside = false;  // CreateScratchBeside: none in the library's folder either
  bool failMayReplace = false;     // MayReplace: the library would be refused
  bool heldOpen = false;           // MayReplace: another program holds the library open
  bool failOpenForAppend = false;
  bool failLink = false;           // LinkFile: as on a file system without links
  std::string failOpenSequential;  // a path that cannot be opened for reading
  // FreeSpace: when set, what the host answers (a full disk: bytes 0), instead of the real host.
  std::function<bool(std::uint64_t&)> freeSpace;
  // Replacement::Commit refused while a file this host opened for reading is still open on the
  // library: a rename by name (Wine, FAT, Windows before 10 1607) fails over a file held open.
  bool renameByName = false;
  // OpenSequential's files are read, never viewed in place (SequentialFile::View), as a pipe is;
  // or their views fail from the N-th View call of each file on (1: all), as when no more could be
  // mapped.
  bool readOnly = false;
  int failViewsFrom = 0;
  // The cause every failure above reports (Fault), as a system would for that path.
  platform::Status::Code faultCode = platform::Status::Code::IoError;
  platform::Status Fault(const std::string& path) const;

  int lockCalls = 0;
  int leftoverCalls = 0;

  // Hooks where another program could act: right before BeginReplace (duplicate removal is done,
  // the scratch file complete), and right before each Replacement::Commit (the content is written,
  // the rename comes next). Called with the count of such calls so far, from 1.
  std::function<void(int)> beforeBeginReplace;
  std::function<void(int)> beforeReplaceCommit;
  // Right after each row the import appended whole (another program appending, or saving the
  // library anew, while rows go in), with the count of rows appended so far.
  std::function<void(int)> afterRowAppend;

  std::unique_ptr<platform::SequentialFile> OpenSequential(const std::string& path) override;
  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<platform::WritableFile>& file) override;
  bool EntryExists(const std::string& path) override { return real_.EntryExists(path); }
  bool RemoveFile(const std::string& path) override { return real_.RemoveFile(path); }
  bool LinkFile(const std::string& existing, const std::string& newPath) override {
    return !failLink && real_.LinkFile(existing, newPath);
  }
  platform::Status CreateScratchFile(const std::string& path, std::unique_ptr<platform::ScratchFile>& file) override;
  platform::Status CreateScratchBeside(const std::string& libraryPath,
                                       std::unique_ptr<platform::ScratchFile>& file) override;
  std::unique_ptr<platform::StagedFile> BeginNewFile(const std::string& path) override {
    return real_.BeginNewFile(path);
  }
  bool SameFile(const std::string& a, const std::string& b) override { return real_.SameFile(a, b); }
  bool Locate(const std::string& path, std::string& folder, std::string& name) override {
    return real_.Locate(path, folder, name);
  }
  platform::Status MayReplace(const std::string& path) override;
  using platform::Env::BeginReplace;
  using platform::Env::LockLibrary;
  using platform::Env::OpenForAppend;
  platform::Status OpenForAppend(const std::string& path, std::unique_ptr<platform::AppendFile>& file) override;
  platform::Status BeginReplace(const std::string& path, std::unique_ptr<platform::Replacement>& replacement) override;
  platform::Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                               std::unique_ptr<platform::LibraryLock>& lock) override;
  void RemoveReplaceLeftovers(const std::string& path) override;
  bool FreeSpace(const std::string& path, std::uint64_t& bytes) override {
    return freeSpace ? freeSpace(bytes) : real_.FreeSpace(path, bytes);
  }

  // Calls so far; the wrappers count through these.
  int rowAppends = 0;
  int scratchWrites = 0;
  int scratchCloses = 0;
  int replaceWrites = 0;
  int replaceCommits = 0;
  int beginReplaces = 0;
  // The files opened through OpenSequential that are still open (for renameByName).
  std::vector<std::string> openForReading;

 private:
  platform::Env& real_;
};

}  // namespace testenv
