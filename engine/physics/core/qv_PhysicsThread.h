// qv_PhysicsThread: the thread that runs the physics, recorded when the module starts.
//
// Bodies, worlds, the step context and the tick's flags carry no lock: they belong to the game-update
// thread, which starts the module (qv_Physics_Init) and then runs every tick and step. Checking builds
// assert that the step entries are called on that thread; until the module has started (and after it
// shuts down) no thread is recorded and the check passes.
#pragma once

#include "engine/system/diag/qv_Assert.h"

// Records the calling thread (qv_Physics_Init; qv_Physics_Shutdown's reset forgets it).
void qv_Physics_RecordThread();
// True on the recorded thread, or when none is recorded.
bool qv_Physics_IsPhysicsThread();

// Where the physics runs: the tick, the world and body steps.
#define QV_ASSERT_PHYSICS_THREAD() \
    QV_ASSERT_MSG(qv_Physics_IsPhysicsThread(), "physics runs on the thread that started the physics module")
