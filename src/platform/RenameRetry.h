// How the Windows host's commit tries its rename over the library, apart from the calls that make
// it, so that every host's tests can run the cases Wine cannot show (a volume without the newer
// rename, a library another program holds open).
#pragma once

namespace platform {

// What one rename attempt answered.
enum class RenameAnswer {
  Done,
  Unsupported,  // this volume or system does not offer that way of renaming (error 87 and kin)
  Busy,         // another program holds the target or the file for a moment
  Failed,       // anything else: no retry helps
};

// Tries byHandle (the rename that replaces a library other programs hold open) and, from the first
// time it answers Unsupported, byName instead, for that attempt and every later one. A Busy answer
// is tried again after pause(), up to attempts attempts in all. True once a rename was Done.
template <class ByHandle, class ByName, class Pause>
bool RenameWithRetries(ByHandle&& byHandle, ByName&& byName, Pause&& pause, int attempts) {
  bool handleWorks = true;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) pause();
    RenameAnswer answer = RenameAnswer::Unsupported;
    if (handleWorks) {
      answer = byHandle();
      handleWorks = answer != RenameAnswer::Unsupported;
    }
    if (!handleWorks) answer = byName();
    if (answer == RenameAnswer::Done) return true;
    if (answer != RenameAnswer::Busy) return false;
  }
  return false;
}

}  // namespace platform
