// The physics thread record.
#include "engine/physics/core/qv_PhysicsThread.h"

#include "engine/physics/core/qv_PhysicsState.h"

#include <thread>

void qv_Physics_RecordThread() {
    qv_Physics_State().thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void qv_Physics_ForgetThread() { qv_Physics_State().thread.store(std::thread::id{}, std::memory_order_relaxed); }

bool qv_Physics_IsPhysicsThread() {
    const std::thread::id recorded = qv_Physics_State().thread.load(std::memory_order_relaxed);
    return recorded == std::thread::id{} || recorded == std::this_thread::get_id();
}
