// The body list's reader count and writer mark.
#include "engine/physics/core/qv_BodyList.h"

#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <atomic>
#include <sched.h>
#include <thread>

namespace {

struct BodyListCounter {
    std::atomic<int> readers{0};
    std::atomic<std::thread::id> writer{std::thread::id()};
    int writeDepth = 0;  // nested write holds of the writer's thread (touched only by it)
};

BodyListCounter& Counter() {
    static BodyListCounter counter;
    return counter;
}

// A default thread id stands for no writer, and the caller's own mark doesn't count, which lets
// the writing thread read.
bool WrittenElsewhere(const BodyListCounter& c) {
    const std::thread::id writer = c.writer.load();
    return writer != std::thread::id() && writer != std::this_thread::get_id();
}

}  // namespace

bool qv_BodyList_TryShared() {
    BodyListCounter& c = Counter();
    // Counting in must come before the look at the mark; the other way round, a writer could see a
    // zero count in between and both would go on.
    c.readers.fetch_add(1);
    if (!WrittenElsewhere(c)) return true;
    // Backing out lets a writer that waits for zero readers proceed.
    c.readers.fetch_sub(1);
    return false;
}

void qv_BodyList_WaitShared() {
    while (!qv_BodyList_TryShared()) sched_yield();
}

void qv_BodyList_ReleaseShared() { Counter().readers.fetch_sub(1); }

void qv_BodyList_BeginWrite() {
    BodyListCounter& c = Counter();
    const std::thread::id self = std::this_thread::get_id();
    if (c.writer.load() == self) {
        ++c.writeDepth;
        return;
    }
    std::thread::id none;
    while (!c.writer.compare_exchange_weak(none, self)) {
        // A failed exchange stores the current writer in the expected value; without this reset
        // the next try could replace another thread's mark.
        none = std::thread::id();
        sched_yield();
    }
    // The mark is already set, so new readers back out while the remaining ones drain.
    c.writeDepth = 1;
    while (c.readers.load() != 0) sched_yield();
}

void qv_BodyList_EndWrite() {
    BodyListCounter& c = Counter();
    if (c.writer.load() != std::this_thread::get_id()) return;
    // Two nested begins need two ends: the first takes the depth from 2 to 1 and keeps the mark.
    if (--c.writeDepth == 0) c.writer.store(std::thread::id());
}

bool qv_BodyList_IsWrittenElsewhere() { return WrittenElsewhere(Counter()); }

QV::Lump* qv_BodyList_First() {
    const qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    return world ? world->bodies : nullptr;
}
