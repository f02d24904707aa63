// Damage recording: the four damage record types of the action replay ("Crumpling",
// "WheelAndTyreDamage", "Smashing", "CarData"), the rule for when a damage change is recorded and logged,
// the damage rewind pass, the two task groups the damage code and the race share, and the damage switches.
//
// Every visible damage change is recorded twice: into the action replay, so that a replay shows it forwards
// and backwards, and, in a networked race, into the car's network damage log (IVehicleDamageLog). Nothing
// is recorded while a replay plays back, while the rewind pass runs or while the world re-simulates after a
// rollback: those changes are replays of changes already recorded.
//
// The state (type handles, task groups, switches) lives in the vehicles' one record (VehicleSharedState),
// reset by Vehicles_Startup/Vehicles_Shutdown. The record types and task groups live from the race's set-up
// (DamageRecording_SetUp) to its clean-up (VehicleDamage_ReleaseReplayTypes).
//
// Threads: the recorders run on whatever thread commits the damage, often a damage job; the replay and the
// logs serialise themselves. The switches are atomics read by the jobs; the rewind pass changes the
// multi-threaded switch only while it waits for its own jobs.
#pragma once

#include <cstdint>

#include "game/vehicles/car/DamageGates.h"

class CCarStructure;
class CComplicatedWheel;
class CCrumpleModel;
class CSmashGroup;
class CVehicle;
class CVehiclePart;
struct qvARSessionType;

// The replay's longest look-back for an earlier record of the same object.
inline constexpr std::int32_t kDamageRecordSearchLimitMs = 500000;
// Record flags: a skip over several frames applies only the record nearest the target, per object.
inline constexpr std::uint32_t kDamageRecordFlags_NearestOnly = 8 + 16;
inline constexpr int kDamageRecordReverse_Undo = 5;      // the backward handler undoes the record
inline constexpr int kDamageRecordReverse_Previous = 2;  // the forward handler re-applies the previous one
inline constexpr std::uint32_t kCrumpleChangeRecordSize = 32;
inline constexpr std::uint32_t kWheelDamageItemSize = 32;
inline constexpr std::uint32_t kSmashItemSize = 16;  // two floats and the part's reference
inline constexpr std::uint32_t kCarDataItemSize = 16;
inline constexpr std::uint32_t kDamageRewindGroupSlots = 64;
inline constexpr std::uint32_t kVehicleJobGroupSlots = 1024;
inline constexpr int kDamageJobQueue = 1;

// The "WheelAndTyreDamage" item: four (old, new) pairs.
struct WheelDamageItem {
    std::int32_t tyreState[2];
    std::int32_t wheelState[2];
    float wheelParameter[2];  // the axle's bend
    float tyreDamage[2];
};
static_assert(sizeof(WheelDamageItem) == kWheelDamageItemSize);

// The "Smashing" item.
struct SmashItem {
    float oldLevel;
    float newLevel;
    CVehiclePart* part;
};
static_assert(sizeof(SmashItem) == kSmashItemSize);

// ---- Set-up and release ----
// Registers the four record types (null handles when the action replay is not set up), clears the
// rewind-running flag and creates the rewind group and the vehicle job group.
void DamageRecording_SetUp();
// Unregisters the four record types and deletes both task groups after waiting for their jobs.
void VehicleDamage_ReleaseReplayTypes();
// The handles (null before the set-up or without an action replay).
qvARSessionType* DamageRecording_GetType(int index);
inline constexpr int kDamageType_Crumpling = 0;
inline constexpr int kDamageType_WheelAndTyre = 1;
inline constexpr int kDamageType_Smashing = 2;
inline constexpr int kDamageType_CarData = 3;
inline constexpr int kDamageTypeCount = 4;

// ---- The recording rule ----
// Damage_IsReplaySafe() (DamageGates.h): no replay playing back, no rewind pass, no re-simulation: a change
// made now is a live change.
// The gates of one damage change, and what the rule makes of them.
struct DamageRecordingGates {
    bool playingBack = false;
    bool rewindRunning = false;
    bool resimulating = false;
    bool networked = false;  // a race exists and runs over the network
    bool recoveringDesync = false;
    bool hasLog = false;
};
struct DamageRecordingDecision {
    bool record = false;  // into the action replay
    bool log = false;     // into the car's network damage log
};
DamageRecordingDecision DamageRecording_Decide(const DamageRecordingGates& gates);
// Records the item under the type and, when the rule says so, appends it to the vehicle's log (a null
// vehicle logs nothing).
void DamageRecording_Record(qvARSessionType* type, int log_kind, CVehicle* vehicle, void* object, const void* item,
                            std::uint32_t size);

// ---- Recorders ----
// A crumple commit's change buffer (its caller applies the rule).
void Crumpling_Record(CCrumpleModel* model, const void* change_buffer);
// The structure's animation state (16 bytes), unless a replay plays back.
void CarData_Record(CCarStructure* structure, const void* item);
void Smash_RecordLevelChange(CVehicle* vehicle, CSmashGroup* group, float old_level, float new_level,
                             CVehiclePart* part);
// Called before the wheel changes: the old halves come from the wheel.
void WheelDamage_Record(CComplicatedWheel* wheel, std::int32_t tyre_state, std::int32_t wheel_state,
                        float wheel_parameter, float tyre_damage);
// Puts the wheel into the recorded state: wheel state with its parameter, tyre state with its damage
// amount, the systems damage marked for re-evaluation in live play, then the wheel refreshed.
void WheelDamage_ApplyRecorded(CComplicatedWheel* wheel, std::int32_t tyre_state, std::int32_t wheel_state,
                               float wheel_parameter, float tyre_damage);

// ---- Rewind pass ----
// Steps every car's damage log back to the time: non-trailers first, then players of kind 5, with
// multi-threaded damage off for the duration.
void DamageRewind_Run(std::int32_t time_ms, std::int32_t step_count, std::int32_t step_index);
// Damage_IsRewindRunning() (DamageGates.h) tells whether it runs.

// ---- Switches ----
bool Damage_IsDisabled();
void Damage_Disable();
void Damage_Enable();
bool Damage_IsMultiThreaded();
void Damage_SetMultiThreaded(bool on);
// Flips damage on (with multi-threaded damage) or off; the text to announce.
const char* Damage_ToggleCheat();
