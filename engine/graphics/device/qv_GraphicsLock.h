// The process-wide graphics-device lock: recursive, with its owner thread and depth recorded.
//
// Engine start-up holds it for its whole length (taking it only when nobody owns it), and the job
// system's end-of-frame flip and immediate-queue run hold it while they run jobs. The owner and the
// depth are atomics so that any thread may ask who holds the lock without taking it.
#pragma once

#include <thread>

// Enters the lock (created on first use), records the calling thread as owner and adds one to the depth.
int qv_Graphics_Lock();

// Releases one level of the calling thread's hold: subtracts one from the depth, clears the owner when
// the depth reaches 0 and leaves the lock. Returns the depth before the release. Does nothing and returns
// 0 when the calling thread does not hold the lock (releasing another thread's hold is never allowed).
int qv_Graphics_Unlock();

// Releases every level of the calling thread's hold (the graphics shut-down, which leaves nothing held
// for the services that go after it); returns how many were released (0 when it held none).
int qv_Graphics_UnlockAll();

// The thread that holds the lock, or a default-constructed id when nobody does.
std::thread::id qv_Graphics_LockOwner();
bool qv_Graphics_LockIsOwned();
// The current depth of the owner's hold (0 when nobody holds the lock).
int qv_Graphics_LockDepth();

// Holds the graphics-device lock for a scope: taken at construction, released (as qv_Graphics_Unlock
// does) at destruction.
class qvGraphicsLockScope {
public:
    qvGraphicsLockScope() { qv_Graphics_Lock(); }
    ~qvGraphicsLockScope() { qv_Graphics_Unlock(); }
    qvGraphicsLockScope(const qvGraphicsLockScope&) = delete;
    qvGraphicsLockScope& operator=(const qvGraphicsLockScope&) = delete;
};
