// Test hosts in memory and with failures on demand.
#include "FaultyEnv.h"

#include <algorithm>
#include <cstring>

namespace testenv {
namespace {

// The counter goes up on every call, even when failAt is 0, so the tallies count all calls. With
// failAt 2, call 1 gives 1 (false), call 2 gives 2 (true) and call 3 gives 3 (true). failAt 0
// never fails.
bool Hits(int& calls, int failAt) { return ++calls >= failAt && failAt > 0; }

// Shares the scratchWrites and scratchCloses tallies with FaultyScratch, so one failScratchWrite
// count runs across both kinds of file. It keeps no Status and reports an injected fault only as
// false.
class FaultyWritable : public platform::WritableFile {
 public:
  FaultyWritable(std::unique_ptr<platform::WritableFile> real, FaultyEnv& env) : real_(std::move(real)), env_(env) {}
  bool Append(std::string_view data) override {
    // An injected write failure never reaches the real file, so none of the data is written.
    if (Hits(env_.scratchWrites, env_.failScratchWrite)) return false;
    return real_->Append(data);
  }
  bool Sync() override { return real_->Sync(); }
  bool Close() override {
    // The real file is closed first, even when a fault is injected, so it is not left open.
    const bool closed = real_->Close();
    // Hits is evaluated before the real result, so the close tally advances even when the real
    // close failed.
    return !Hits(env_.scratchCloses, env_.failScratchClose) && closed;
  }

 private:
  std::unique_ptr<platform::WritableFile> real_;
  // A reference, so the wrapper must not outlive the FaultyEnv that made it.
  FaultyEnv& env_;
};

// A failure a wrapper made up, or else the real file's.
class FaultMemory {
 protected:
  // Stores the fault for a later Failure() and always returns false, so callers can write "return
  // Injected(...)" as their failing result.
  bool Injected(const FaultyEnv& env, const std::string& path) {
    injected_ = env.Fault(path);
    return false;
  }
  // While no fault is stored, the real file's status shows through. Once one is stored, nothing
  // resets it, and it masks the real status from then on.
  platform::Status Or(const platform::Status& real) const { return injected_.ok() ? real : injected_; }

 private:
  platform::Status injected_;
};

// Keeps the Status of its last injected fault in the private FaultMemory base.
class FaultyScratch : public platform::ScratchFile, FaultMemory {
 public:
  FaultyScratch(std::unique_ptr<platform::ScratchFile> real, FaultyEnv& env, std::string path)
      : real_(std::move(real)), env_(env), path_(std::move(path)) {}
  bool Append(std::string_view data) override {
    if (Hits(env_.scratchWrites, env_.failScratchWrite)) return Injected(env_, path_);
    return real_->Append(data);
  }
  // The real Finish runs first, so the real file is complete. An injected close fault then
  // replaces its result.
  bool Finish() override {
    const bool finished = real_->Finish();
    if (Hits(env_.scratchCloses, env_.failScratchClose)) return Injected(env_, path_);
    return finished;
  }
  platform::Status Failure() const override { return Or(real_->Failure()); }
  // Passed straight through. Restart does not clear a stored fault.
  bool Restart() override { return real_->Restart(); }
  std::unique_ptr<platform::SequentialFile> ReadBack() override { return real_->ReadBack(); }
  bool Remove() override { return real_->Remove(); }
  bool Lasting() const override { return real_->Lasting(); }

 private:
  std::unique_ptr<platform::ScratchFile> real_;
  FaultyEnv& env_;
  std::string path_;
};

class FaultyAppend : public platform::AppendFile, FaultMemory {
 public:
  FaultyAppend(std::unique_ptr<platform::AppendFile> real, FaultyEnv& env, std::string path)
      : real_(std::move(real)), env_(env), path_(std::move(path)) {}
  bool EndsInsideLine() override { return real_->EndsInsideLine(); }
  // An injected fault comes before the real call, so none of the row reaches the file. The hook
  // runs only after a real success and receives the tally, which also counts earlier failed calls.
  bool AppendWhole(std::string_view row) override {
    if (Hits(env_.rowAppends, env_.failRowAppend)) return Injected(env_, path_);
    if (!real_->AppendWhole(row)) return false;
    if (env_.afterRowAppend) env_.afterRowAppend(env_.rowAppends);
    return true;
  }
  platform::Status Failure() const override { return Or(real_->Failure()); }

 private:
  std::unique_ptr<platform::AppendFile> real_;
  FaultyEnv& env_;
  std::string path_;
};

// A file open for reading, known to its host for as long as it is open.
class TrackedFile : public platform::SequentialFile {
 public:
  TrackedFile(std::unique_ptr<platform::SequentialFile> real, FaultyEnv& env, std::string path)
      : real_(std::move(real)), env_(env), path_(std::move(path)) {
    // Each open adds one entry, so the same path opened twice appears twice.
    env_.openForReading.push_back(path_);
  }
  ~TrackedFile() override {
    auto& open = env_.openForReading;
    // Removes one matching entry, so the other opens of the same path stay listed.
    open.erase(std::find(open.begin(), open.end(), path_));
  }
  std::ptrdiff_t Read(char* data, std::size_t size) override { return real_->Read(data, size); }
  bool SeekTo(std::uint64_t offset) override { return real_->SeekTo(offset); }
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return real_->ReadAt(offset, data, size);
  }
  std::uint64_t Size() const override { return real_->Size(); }
  bool State(platform::FileState& state) const override { return real_->State(state); }
  // Each file keeps its own views_ tally. With failViewsFrom 3, views 1 and 2 of each file succeed
  // and later ones return -1. With readOnly, every view returns -1 and the real view is never
  // called.
  std::ptrdiff_t View(std::uint64_t offset, std::size_t want, const unsigned char*& data) override {
    ++views_;
    if (env_.readOnly || (env_.failViewsFrom > 0 && views_ >= env_.failViewsFrom)) return -1;
    return real_->View(offset, want, data);
  }

 private:
  std::unique_ptr<platform::SequentialFile> real_;
  FaultyEnv& env_;
  std::string path_;
  int views_ = 0;
};

class FaultyReplacement : public platform::Replacement, FaultMemory {
 public:
  FaultyReplacement(std::unique_ptr<platform::Replacement> real, FaultyEnv& env, std::string path)
      : real_(std::move(real)), env_(env), path_(std::move(path)) {}
  bool Append(std::string_view data) override {
    if (Hits(env_.replaceWrites, env_.failReplaceWrite)) return Injected(env_, path_);
    return real_->Append(data);
  }
  // Checks run in order: the commit tally, then a reader still open on the same file when
  // renameByName is set. The hook runs only once both have passed, right before the real rename.
  bool Commit() override {
    if (Hits(env_.replaceCommits, env_.failReplaceCommit)) return Injected(env_, path_);
    if (env_.renameByName) {
      for (const std::string& open : env_.openForReading) {
        if (env_.SameFile(open, path_)) return Injected(env_, path_);
      }
    }
    if (env_.beforeReplaceCommit) env_.beforeReplaceCommit(env_.replaceCommits);
    return real_->Commit();
  }
  platform::Status Failure() const override { return Or(real_->Failure()); }
  bool InPlace() const override { return real_->InPlace(); }
  void RequireUnchanged(const platform::FileState& state) override { real_->RequireUnchanged(state); }
  bool TargetChanged() const override { return real_->TargetChanged(); }

 private:
  std::unique_ptr<platform::Replacement> real_;
  FaultyEnv& env_;
  std::string path_;
};

}  // namespace

// Every injected failure carries faultCode and the path. A fault already stored keeps the code it
// had when it was made.
platform::Status FaultyEnv::Fault(const std::string& path) const {
  return platform::Status(faultCode, path, "injected fault");
}

// With bytes "abcdef", failAfter 4 and size 10, end = min(6, 4, 10) = 4, so 4 bytes are returned.
// The next call starts at position 4 ≥ 4 and returns -1. Without failAfter, reading at the end
// returns 0.
std::ptrdiff_t StringFile::Read(char* data, std::size_t size) {
  if (position_ >= failAfter_) return -1;
  const std::size_t end = std::min({bytes_.size(), failAfter_, position_ + size});
  // The count is 0 when nothing remains, so the subtraction cannot wrap.
  const std::size_t count = end > position_ ? end - position_ : 0;
  if (count) std::memcpy(data, bytes_.data() + position_, count);
  position_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

bool StringFile::SeekTo(std::uint64_t offset) {
  // Seeking exactly to the end is allowed. Beyond it, the call fails and the position is left as
  // it was.
  if (offset > bytes_.size()) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

std::unique_ptr<platform::SequentialFile> FaultyEnv::OpenSequential(const std::string& path) {
  // An empty failOpenSequential matches no path. The refusal is a null file with no Status.
  if (!failOpenSequential.empty() && path == failOpenSequential) return nullptr;
  std::unique_ptr<platform::SequentialFile> real = real_.OpenSequential(path);
  // Only wraps the file when a setting needs open-file tracking or view failures. Otherwise
  // openForReading stays empty.
  if (!real || !(renameByName || readOnly || failViewsFrom > 0)) return real;
  return std::make_unique<TrackedFile>(std::move(real), *this, path);
}

platform::Env::CreateResult FaultyEnv::CreateNewFile(const std::string& path,
                                                     std::unique_ptr<platform::WritableFile>& file) {
  // The real host is not called, and file is left as the caller passed it.
  if (failCreate) return CreateResult::Failed;
  std::unique_ptr<platform::WritableFile> real;
  const CreateResult result = real_.CreateNewFile(path, real);
  // Wraps the file only when it was created. Other results pass through unchanged.
  if (result == CreateResult::Created) file = std::make_unique<FaultyWritable>(std::move(real), *this);
  return result;
}

platform::Status FaultyEnv::CreateScratchFile(const std::string& path, std::unique_ptr<platform::ScratchFile>& file) {
  if (failCreate) return Fault(path);
  std::unique_ptr<platform::ScratchFile> real;
  const platform::Status status = real_.CreateScratchFile(path, real);
  // Wraps whatever file the real host returned, whatever its status.
  if (real) file = std::make_unique<FaultyScratch>(std::move(real), *this, path);
  return status;
}

platform::Status FaultyEnv::CreateScratchBeside(const std::string& libraryPath,
                                                std::unique_ptr<platform::ScratchFile>& file) {
  if (failScratchBeside) return Fault(libraryPath);
  std::unique_ptr<platform::ScratchFile> real;
  const platform::Status status = real_.CreateScratchBeside(libraryPath, real);
  // Faults from this file report the library's path, not the scratch file's own path.
  if (real) file = std::make_unique<FaultyScratch>(std::move(real), *this, libraryPath);
  return status;
}

platform::Status FaultyEnv::MayReplace(const std::string& path) {
  // Checked before failMayReplace, and always reports Busy whatever faultCode is set.
  if (heldOpen) return platform::Status(platform::Status::Code::Busy, path, "held open by another program");
  if (failMayReplace) return Fault(path);
  return real_.MayReplace(path);
}

platform::Status FaultyEnv::OpenForAppend(const std::string& path, std::unique_ptr<platform::AppendFile>& file) {
  if (failOpenForAppend) return Fault(path);
  std::unique_ptr<platform::AppendFile> real;
  const platform::Status status = real_.OpenForAppend(path, real);
  if (real) file = std::make_unique<FaultyAppend>(std::move(real), *this, path);
  return status;
}

platform::Status FaultyEnv::BeginReplace(const std::string& path, std::unique_ptr<platform::Replacement>& replacement) {
  // The count and the hook come before the injected failure, so the hook runs even on a call that
  // then fails.
  ++beginReplaces;
  if (beforeBeginReplace) beforeBeginReplace(beginReplaces);
  if (failBeginReplace) return Fault(path);
  std::unique_ptr<platform::Replacement> real;
  const platform::Status status = real_.BeginReplace(path, real);
  if (real) replacement = std::make_unique<FaultyReplacement>(std::move(real), *this, path);
  return status;
}

platform::Status FaultyEnv::LockLibrary(const std::string& path, const std::function<void()>& onWait,
                                        std::unique_ptr<platform::LibraryLock>& lock) {
  // Counted even when failLock refuses the call.
  ++lockCalls;
  if (failLock) return Fault(path);
  return real_.LockLibrary(path, onWait, lock);
}

void FaultyEnv::RemoveReplaceLeftovers(const std::string& path) {
  // Counted, then passed through. This operation never fails by injection.
  ++leftoverCalls;
  real_.RemoveReplaceLeftovers(path);
}

}  // namespace testenv
