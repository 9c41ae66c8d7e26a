// The lock around one conversion of a library.
#include "LibraryLock.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& NotifierMutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& Notifier() {
  static std::function<void()> fn;
  return fn;
}

}  // namespace

void SetLibraryLockWaitNotifier(std::function<void()> notifier) {
  std::lock_guard<std::mutex> guard(NotifierMutex());
  Notifier() = std::move(notifier);
}

LibraryLock::LibraryLock(const ON_String& libraryPath, platform::Env& env, bool removeLeftovers) {
  if (libraryPath.IsEmpty()) return;
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> guard(NotifierMutex());
    notify = Notifier();
  }
  held_ = env.LockLibrary(libraryPath.str(), notify);
  // Only the holder can be inside a commit, so under the lock a marked commit file is a leftover.
  if (held_ && removeLeftovers) env.RemoveReplaceLeftovers(libraryPath.str());
}

LibraryLock::~LibraryLock() { Release(); }

void LibraryLock::Release() { held_.reset(); }
