// What a front end says and does while a conversion waits for another one's lock on the library
// (LibraryLock.h): apart from the lock itself, so that a front end that only sets these does not
// depend on the host seam.
#pragma once

#include <functional>

// Called once, on the thread that waits, when the lock is busy and the conversion is about to block
// until the other one ends. An empty function (the default) says nothing. Process-wide; set it before
// a run starts.
void SetLibraryLockWaitNotifier(std::function<void()> notifier);

// Called again and again, on the thread that waits, for as long as the lock stays busy after the
// notifier, so that a window can keep painting and moving meanwhile. With a pump set, the host's
// blocking wait runs on a thread of its own, which holds the lock until it is released (and gives it
// back on the thread that took it, which a host's lock may require). An empty function (the default) blocks without
// one. Process-wide; set it before a run starts.
void SetLibraryLockWaitPump(std::function<void()> pump);
