// The physics thread record.
#include "engine/physics/core/qv_PhysicsThread.h"

#include "engine/physics/core/qv_PhysicsState.h"

#include <thread>

// Stores the calling thread's id in the session and compares later callers with it; a session
// reset empties the id, so every thread passes again.
void qv_Physics_RecordThread() {
    qv_Physics_State().session.thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool qv_Physics_IsPhysicsThread() {
    const std::thread::id recorded = qv_Physics_State().session.thread.load(std::memory_order_relaxed);
    return recorded == std::thread::id{} || recorded == std::this_thread::get_id();
}
