// The lock around one conversion of a library.
#include "LibraryLock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "LockWait.h"
#include "platform/Env.h"
#include "platform/ON_String.h"

namespace {

std::mutex& NotifierMutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& Notifier() {
  static std::function<void()> fn;
  return fn;
}

std::function<void()>& Pump() {
  static std::function<void()> fn;
  return fn;
}

// How often the waiting thread runs the pump while the lock is busy: often enough for a window to
// repaint and follow a move smoothly.
constexpr std::chrono::milliseconds kPumpInterval(20);

// The host's lock taken and held by a thread of its own, so that the caller's thread can pump while
// the host blocks. Releasing ends that thread, which lets the host's lock go where it was taken.
class ThreadHeldLock final : public platform::LibraryLock {
 public:
  // Blocks until the host's lock is held or refused; meanwhile, once the host reports it busy, calls
  // notify once and then pump every kPumpInterval, both on the calling thread. Null when refused,
  // and refusal then says why.
  static std::unique_ptr<platform::LibraryLock> Take(platform::Env& env, const std::string& path,
                                                     const std::function<void()>& notify,
                                                     const std::function<void()>& pump, platform::Status& refusal) {
    auto lock = std::unique_ptr<ThreadHeldLock>(new ThreadHeldLock);
    ThreadHeldLock& self = *lock;
    try {
      self.holder_ = std::thread([&self, &env, path] {
        std::unique_ptr<platform::LibraryLock> held;
        platform::Status status = env.LockLibrary(
            path,
            [&self] {
              std::lock_guard<std::mutex> guard(self.mutex_);
              self.busy_ = true;
              self.changed_.notify_all();
            },
            held);
        std::unique_lock<std::mutex> guard(self.mutex_);
        self.refusal_ = std::move(status);
        self.answered_ = true;
        self.held_ = held != nullptr;
        self.waited_ = held && held->Waited();
        self.changed_.notify_all();
        self.changed_.wait(guard, [&self] { return self.released_; });
        guard.unlock();
        held.reset();  // on this thread, where the host took it
      });
    } catch (const std::system_error&) {
      std::unique_ptr<platform::LibraryLock> held;  // no thread to be had: wait without pumping
      refusal = env.LockLibrary(path, notify, held);
      return held;
    }

    bool notified = false;
    std::unique_lock<std::mutex> guard(self.mutex_);
    while (!self.answered_) {
      if (self.busy_ && !notified) {
        notified = true;
        guard.unlock();
        if (notify) notify();
        guard.lock();
        continue;
      }
      if (notified) {
        guard.unlock();
        if (pump) pump();
        guard.lock();
        if (self.answered_) break;
      }
      self.changed_.wait_for(guard, kPumpInterval);
    }
    // The host answered before its wait was seen: the notifier still belongs before the run goes on.
    if (self.busy_ && !notified) {
      guard.unlock();
      if (notify) notify();
      guard.lock();
    }
    if (!self.held_) {
      refusal = self.refusal_;
      guard.unlock();
      return nullptr;  // the destructor ends the thread
    }
    return lock;
  }

  ~ThreadHeldLock() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    if (holder_.joinable()) holder_.join();
  }

  bool Waited() const override { return waited_; }

 private:
  ThreadHeldLock() = default;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
  bool answered_ = false;
  bool held_ = false;
  bool waited_ = false;
  bool released_ = false;
  platform::Status refusal_;
  std::thread holder_;
};

}  // namespace

void SetLibraryLockWaitNotifier(std::function<void()> notifier) {
  std::lock_guard<std::mutex> guard(NotifierMutex());
  Notifier() = std::move(notifier);
}

void SetLibraryLockWaitPump(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(NotifierMutex());
  Pump() = std::move(pump);
}

LibraryLock::LibraryLock(const ON_String& libraryPath) : LibraryLock(libraryPath, platform::Env::Default()) {}

LibraryLock::LibraryLock(const ON_String& libraryPath, platform::Env& env, bool removeLeftovers) {
  if (libraryPath.IsEmpty()) return;
  std::function<void()> notify;
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> guard(NotifierMutex());
    notify = Notifier();
    pump = Pump();
  }
  if (pump)
    held_ = ThreadHeldLock::Take(env, libraryPath.str(), notify, pump, refusal_);
  else
    refusal_ = env.LockLibrary(libraryPath.str(), notify, held_);
  // Only the holder can be inside a commit, so under the lock a marked commit file is a leftover.
  if (held_ && removeLeftovers) env.RemoveReplaceLeftovers(libraryPath.str());
}

LibraryLock::~LibraryLock() { Release(); }

bool LibraryLock::Waited() const { return held_ && held_->Waited(); }

void LibraryLock::Release() { held_.reset(); }
