// qv_PhysicsState: the physics library's process-wide state, in one record.
//
// The physics module keeps state between calls (the thread it runs on, the worlds, the step context,
// the tick's flags and hooks ...). It lives in this one record rather than in file-scope variables, so
// that it has one owner and one way back to its starting values: qv_Physics_Init starts from it and
// qv_Physics_Shutdown resets it (a game restarts races, and tests start every case afresh).
//
// Threads: the physics thread, but for `thread` itself (atomic: any thread may ask whether it is the one).
#pragma once

#include <atomic>
#include <thread>

struct qvPhysicsState {
    std::atomic<std::thread::id> thread{};  // the game-update thread that started the module
};

qvPhysicsState& qv_Physics_State();
// Puts every field back to its starting value (what the module needs released is released first by
// qv_Physics_Shutdown).
void qv_Physics_ResetState();
