// qv_DynamicsStartup: the dynamics layer's start-up and shut-down, run once each by engine start-up and
// shut-down (unless the application asked for no dynamics).
//
// Start-up brings the layer up in a fixed order: the dynamics controller (with the bodies' controlled
// attributes), the physics module (default world, mechanics clock and their replay records), the motion
// request pools, the pending-callback pools, then the registered callback lists, classes and bindings
// that the tick runs, and the substances; then it fills the physics' hooks into the layers above it (the
// rig passes and the rigs' replayed step). The first initialiser that fails ends start-up with its code,
// and the layer is then not started. Shut-down undoes it in the reverse order, and does nothing when the
// layer has not started.
//
// Threads: main thread, during engine start-up and shut-down only.
#pragma once

// 0, or the first non-zero code of an initialiser. A second call while started does nothing.
// (qv_Dynamics_Start, as engine start-up calls it.)
int qv_Dynamics_Startup();
// 0 at once when not started; otherwise the first non-zero code of a shut-down step, or 0.
int qv_Dynamics_Shutdown();
// Set by a successful start-up, cleared by shut-down.
bool qv_Dynamics_IsStarted();

struct qvPhysicsObject;
// The physics' leave hook, which start-up installs: a root body leaves its world's active tree. Nothing while
// an action replay plays; otherwise the body's impact count is cleared and, outside a world step and a
// rewind, the body leaves its contact ring (its contact marks cleared, at most 500 ring links followed).
void qv_Physics_LeaveHook(qvPhysicsObject* body);
