// qv_MechanicsClock: the mechanics clock and the fixed tick.
//
// The mechanics run in fixed steps of whole milliseconds (40 by default) on the engine's mechanics timer:
// each frame the timer calls the begin callback once, the step callback for each step that fell due (at
// most 10) and the end callback. Each step is one tick, in a fixed order: handler list 0 and tick hook 2,
// the network inputs, the tick's pending lists and handler lists 1 and 2, the volumes, the per-body
// request and force passes and the joint pass, the rig and accessory work, tick hook 3, the world steps
// (with the physics scratch), the deferred calls, the rigs' after-step pass, contact processing, the
// rigs' final pass, tick hook 5, and a "DynObject" replay record for every body.
//
// Between ticks, the lumps of bodies with flag 0x4000 are placed back along their velocity by the draw
// offset (how far the last tick lies ahead of the frame), so that drawing is smooth.
//
// The mechanics time and the step length are the engine timer's (qv_TimerMechanics.h); this module keeps
// the tick's flags, the draw offset, the tick hooks and the replay record types.
//
// Threads: the game-update thread. The only parallel work of a tick is the rig and accessory batches,
// which the tick waits for.
#pragma once

#include "engine/physics/step/qv_PhysicsStep.h"

#include <cstdint>

struct qvARSessionType;
struct qvDynControllerClass;
struct qvPhysicsObject;

// Refuses a length outside (0, 1] s with a log (a zero step would make the timer spin) and returns 0;
// otherwise stops the clock, stores the length and creates the clock and its record types again.
int qv_Physics_SetStepLength(float seconds);
// Registers the mechanics timer with the tick's callbacks, and the replay record types.
int qv_Physics_CreateClock();
// Stops the timer and unregisters the record types.
void qv_Physics_DestroyClock();
// The body attributes with the controller, and the "DynObject" record type.
int qv_Physics_RegisterAttributes(qvDynControllerClass* body_class);

// The per-frame entry.
void qv_Physics_FrameUpdate();
// The timer's callbacks.
void qv_Physics_BeginFrame(std::int32_t step_ms, std::int32_t time_ms);
// The world's rewind pending at the frame's time (a network game's): the time the steps were run again
// from, or the time itself when none ran.
std::int32_t qv_Physics_RunPendingRewind(std::int32_t step_ms, std::int32_t time_ms);
bool qv_Physics_RunStep(std::int32_t step_ms, std::int32_t time_ms);
int qv_Physics_EndFrame(std::int32_t ahead_ms, bool first_frame);
bool qv_Physics_AdjustForPause(std::int32_t previous_ms, std::int32_t new_ms);
int qv_Physics_Tick(std::int32_t step_ms, std::int32_t time_ms);
// Rewinds n steps before time; returns how many steps' stored states were re-applied (0 when none).
int qv_Physics_Rewind(std::int32_t time_ms, std::int32_t steps);
// Rounded up to a multiple of the step.
void qv_Physics_SetMechanicsTime(std::int32_t ms);
void qv_Physics_PlaceLump(QV::Lump* lump);
void qv_Physics_StepLiveWorlds();
void qv_Physics_StepWorldOf(qvPhysicsWorld* world);
void qv_Physics_RunListPasses(std::int32_t step_ms);
void qv_Physics_RefreshActiveBounds();
void qv_Physics_MarkRewinding();
void qv_Physics_EndRewinding();
// After the frame: the flush's pending lists and handler list 3. Returns 0.
int qv_DynCallbacks_Flush();
// The system's frame tick runs the frame-tick call-back lists, its real-clock update the clock lists, and
// its clocks step the flush above while a physics frame has run since the last flush. Installed by the
// dynamics start-up (the call-backs exist while the dynamics run), removed by its shut-down.
void qv_Physics_InstallFrameHooks();
void qv_Physics_RemoveFrameHooks();

void qv_Physics_SetTickHooks(const qvPhysicsTickHooks* hooks);

float qv_Physics_GetMechanicsSeconds();
float qv_Physics_GetDrawOffset();
std::int32_t qv_Physics_GetLastSteppedTime();
std::int32_t qv_Physics_GetNetworkTime();
bool qv_Physics_IsInMechanics();
bool qv_Physics_IsInTick();
bool qv_Physics_IsInWorldStep();
void qv_Physics_SetWorldStepping(bool on);
bool qv_Physics_IsFrameRunning();
bool qv_Physics_IsRewinding();
// Sets the mode for one body's own re-run of rewound ticks outside the clock's (a network vehicle's); the
// previous mode, which the caller puts back.
int qv_Physics_SetResimulationMode(int mode);
// The mechanics time the latest re-simulation went back to (its re-run ticks follow it); objects that keep
// state outside the dynamics layer compare their own times with it.
std::int32_t qv_Physics_GetResimulationStartTime();
void qv_Physics_SetResimulationStartTime(std::int32_t time_ms);
qvARSessionType* qv_Physics_GetMechanicsRecordType();
qvARSessionType* qv_Physics_GetDynObjectRecordType();

// The replay's recorded look-ahead of a body: from now + start seconds (the sign flipped while the replay
// runs backward) walks the body's recorded states in the playback direction for at most window seconds,
// and keeps the world position (its centre of mass placed by the recorded matrix) and time of each state
// within radius of centre, stopping at the first state outside it. Without such a state (or without a
// replay) out_position is the body's current position and out_time_ms now. Either out may be null.
void qv_AR_LastPositionWithin(float radius_squared, qvPhysicsObject* body, const qvV3& centre, float start_seconds,
                              float window_seconds, qvV3* out_position, std::int32_t* out_time_ms);

// Sets the 16-bit world collision mask (qv_StepRecords.h reads it).
void qv_Physics_SetWorldCollisionMask();
// The light-body speed clamp of the island solve: speed, its square, and the mass below which it applies.
void qv_Physics_SetLightBodySpeedLimit(float speed);
void qv_Physics_GetLightBodySpeedLimit(float* speed, float* speed_squared, float* mass_bound);
float qv_Physics_GetSpareSetting();
void qv_Physics_SetSpareSetting(float value);

qvPhysicsObject* qv_Physics_GetInWaterList();
