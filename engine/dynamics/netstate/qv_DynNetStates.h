// Network dynamic states: the world's state at each of the last 60 mechanics times, so that a machine
// that hears late from another can roll back and simulate forward from exactly the quantised values
// every machine has.
//
// Storing a time asks every registered recorded object (qv_RecordedObjects) to store and every body
// with the record-state flag (0x8000) to record, through its recorded dynamic object. Restoring puts
// them back and moves the mechanics clock to the time. The earliest re-simulation time collects the
// oldest time that must be simulated again; the physics' network step reads it.
//
// The state lives in the dynamics state record (qv_DynamicsState.h) and is reset with it.
// Threads: the simulation thread.
#pragma once

#include <cstdint>

struct qvPhysicsObject;
struct qvDynVehicle;
namespace QV {
class Lump;
}

inline constexpr int kQvStoredTimes = 60;
inline constexpr std::int32_t kQvNoResimTime = 2147483647;

void qv_DynNetStates_Store(std::int32_t time);
// False when the time is not stored, lies before the oldest restorable time, or some recorded body holds
// no state for it (nothing is changed then).
bool qv_DynNetStates_Restore(std::int32_t time);
// Whether qv_DynNetStates_Restore would restore the time.
bool qv_DynNetStates_CanRestore(std::int32_t time);
bool qv_DynNetStates_IsStored(std::int32_t time);
// False with nothing stored.
bool qv_DynNetStates_NewestStoredTime(std::int32_t* time);
// Restores the body's record of the time; without one, the lump's listener hears of it and the present
// state is recorded for the time.
void qv_DynNetStates_RestoreOrRecord(qvPhysicsObject* body, std::int32_t time);
// Records the body's state at the time and restores it at once, so the body goes on from the values
// other machines receive.
void qv_DynNetStates_Quantise(qvPhysicsObject* body, std::int32_t time);
// The same at the current mechanics time for the lump's body (a body that starts recording). A static
// pool object's body lent asleep records that state for every stored time before too: it stood there.
void qv_Lump_RecordDynamicState(QV::Lump* lump);
// The body's recorded object forgets every record and starts again with the body's present state for the
// time (a body without one is given one first). Nothing before the time can be restored afterwards.
void qv_DynNetStates_RestartHistoryAt(qvPhysicsObject* body, std::int32_t time);
// Every body with the record-state flag restarts its history at the time and the stored times are
// forgotten: a world that was put right at the time rolls back to nothing older.
void qv_DynNetStates_ResetHistoryAt(std::int32_t time);

// ---- Re-simulation bookkeeping ----
// Earliest time = none, oldest restorable time = 0, mismatch masks cleared.
void qv_DynNetStates_ResetSync();
// The earliest re-simulation time becomes the time when it is earlier (never older than the oldest
// restorable time plus one step).
void qv_DynNetStates_LowerResimTime(std::int32_t time);
std::int32_t qv_DynNetStates_EarliestResimTime();
// No re-simulation is pending any more (the earliest time is none).
void qv_DynNetStates_ClearResimTime();
// A change filed for the time was sent or received: a time the mechanics clock has passed is simulated again
// from there (never from before the oldest restorable time); a time still to come needs nothing.
void qv_DynNetStates_NoteChangeAt(std::int32_t time);
// The physics' stored rewind request at the start of a frame: how many steps back the earliest
// re-simulation time lies (at most the stored ring's reach; 0 for none). The request is taken: the earliest
// time is none afterwards, so a settled world confirms and compares its times again.
std::int32_t qv_DynNetStates_TakeRewindSteps();
void qv_DynNetStates_SetOldestRestorableTime(std::int32_t time);
// Moves the oldest restorable time up to the time (never down): what happened then cannot be run again.
void qv_DynNetStates_RaiseOldestRestorableTime(std::int32_t time);
std::uint32_t qv_DynNetStates_PeerMismatchMask();
void qv_DynNetStates_SetDiagnostics(bool on);
bool qv_DynNetStates_GetDiagnostics();

// ---- The vehicles' driver inputs across the world's rewind ----
// A rewind runs past steps again, and each of them copies the inputs its controls held then into the
// vehicles. The vehicles simulated here (body in the default world, carrying kQvStateNew; every vehicle
// while the all-vehicles switch is on) keep their five present inputs: throttle, left, right, brake and hand
// brake, in records on the temporary memory stack (the engine heap without one), and get them back after.
inline constexpr int kQvKeptVehicleValues = 5;
// Returns the vehicles kept. A save not yet restored is restored first.
int qv_DynNetStates_SaveVehicleValues();
// Writes the kept values back (a vehicle destroyed meanwhile is skipped) and frees the records; returns the
// vehicles written.
int qv_DynNetStates_RestoreVehicleValues();
void qv_DynNetStates_SetAllVehicles(bool on);
bool qv_DynNetStates_AllVehicles();
// The five values in their kept order.
void qv_DynNetStates_GetVehicleValues(const qvDynVehicle* vehicle, float out[kQvKeptVehicleValues]);

// Once per process: the pool of 40-byte blocks (5 per bunch, 10 bunches at first) that the mechanics tick's
// handler-list nodes come from, and the lock its users take.
void qv_DynNetStates_Init();
// That pool's index (0 before qv_DynNetStates_Init).
int qv_DynNetStates_BlockPool();

// Gives the physics its network-step services (store, restore, the newest stored time, the lump record
// hook, the re-simulation time and its rewind request, the timed events and the undo of the history) and
// takes them back; the shut-down also releases the history's events and empties the event buffers.
void qv_DynNetStates_Startup();
void qv_DynNetStates_Shutdown();
