// qv_DynRigPasses: the passes over the global rig chain, the rig tasks, the deferred-call queue and the
// rig's action-replay record "DynRigGeneral".
//
// Once per frame of live play the delegates write the driver's inputs into the controls
// (UpdateControls); once per mechanics step every rig processes its dynamics (ProcessDynamics, one
// "RigProcessDynamics" task per rig), then the main thread runs the deferred calls, the post-dynamics
// pass and the record, and the end-of-step pass; once per rendered frame every rig prepares its
// graphics (Prerender: one "RigPrerender" task per rig by delegate priority), and FinishPrerender waits
// for them, runs every rig's non-peer work in chain order on the calling thread (after the per-rig tasks,
// not beside them: the non-peer work reads the scene those tasks move, a car's shadow ray meeting the
// other cars' wheels) and calls each delegate's PostPrerender.
//
// Tasks go into one task group of 128 slots on job queue 1, made by the first pre-render pass and kept
// until qv_DynRigs_Shutdown. Waiting for it runs the tasks no worker has started yet on the waiting
// thread, so a pass may run some or all rigs on the main thread. Before the first pre-render pass the
// dynamics pass runs every rig inline, in chain order.
//
// Threads: every pass starts and waits on the game-update thread; the task bodies run on workers, one
// rig each. The deferred-call queue is the one
// structure the tasks write together; its lock serialises the inserts. Chain changes happen outside
// the passes (asserted in debug builds); unlinking a rig waits for pending rig tasks first.
//
// Record layout ("DynRigGeneral" item payload, little-endian; the recorder stores the rig in front):
//   0  u16  x of the rig lump's world position, clamped to ±10000, stored trunc((x + 10000)·0.00005·65534 + 0.5)
//   2  u16  y, the same way
//   4  u16  z, the same way
//   6  u8   0
//   7  u8   the body's status byte
//   8  ...  the attachments' records, first attachment first, each GetRecordSize bytes
#pragma once

#include <cstdint>
#include <functional>

class qvDynRig;

// ---- Passes --------------------------------------------------------------------------------------------------

void qv_DynRigs_Prerender();
void qv_DynRigs_FinishPrerender();
void qv_DynRigs_ProcessDynamics();
void qv_DynRigs_PostDynamics();
void qv_DynRigs_EndStep();
void qv_DynRigs_UpdateControls();
// Sets the mechanics time, then every rig's ReplayStep in chain order.
void qv_DynRigs_ReplayStep(std::int32_t mechanics_ms);
// While raised, the pre-render pass does nothing.
void qv_DynRigs_SetPrerenderSuspended(bool suspended);

// ---- Deferred calls ------------------------------------------------------------------------------------------

// Queues a call for the main thread at the end of the dynamics pass; calls run in key order, equal keys
// in queue order. An empty callable is refused (logged, false).
bool qv_DynRigs_QueueDeferredCall(std::function<void()> call, std::uint32_t key);
// Runs and empties the queue (the end of the dynamics pass does this). A call that throws is logged and
// the others still run.
void qv_DynRigs_RunDeferredCalls();
// While this thread runs a rig's part of the dynamics pass: true, and the rig's place in the chain (0 the
// first), the key under which what it defers runs after what the rigs before it deferred.
bool qv_DynRigs_CurrentDynamicsPlace(std::uint32_t* place);

// ---- Record --------------------------------------------------------------------------------------------------

// One "DynRigGeneral" block per mechanics step while the recorder records (state 4).
void qv_DynRigs_Record();
// 8 plus the attachments' record sizes.
int qv_DynRigs_RecordSize(const qvDynRig* rig);
// Writes the record of qv_DynRigs_RecordSize bytes.
void qv_DynRigs_WriteRecord(const qvDynRig* rig, std::uint8_t* out);
// The status byte and the attachments' parts of a record (the position bytes are not applied).
void qv_DynRigs_ApplyRecord(const std::uint8_t* payload, qvDynRig* rig);
// A world coordinate as the record stores it.
std::uint16_t qv_DynRigs_PackCoordinate(float value);

// ---- Life cycle ------------------------------------------------------------------------------------------------

// Installs the record callbacks on the recorder's "DynRigGeneral" type, and the rig passes and the replay
// step into the physics' dynamics services. The dynamics start-up calls it.
void qv_DynRigs_Startup();
// Waits for the rig tasks, frees the task group and the order array, empties the deferred queue and
// empties the physics' rig slots.
void qv_DynRigs_Shutdown();
// Waits for the rig task group when it has pending tasks (a rig about to leave the chain).
void qv_DynRigs_WaitForTasks();
// Debug builds: asserts that no pass is running (chain and attachment changes happen outside them).
void qv_DynRigs_AssertOutsidePasses();
