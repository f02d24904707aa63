// VehicleDamageLog: a car's network damage log. In a networked race every damage change made to the car's
// structure is also added here as a small entry, so that the car can be rewound to an earlier moment when
// a correction arrives: a ring of 60 steps, one per 40 ms of mechanics time, each holding its entries in
// the order they were added. Rewinding walks the ring backwards and undoes the entries of each step,
// newest first.
//
//   entry   kind (0-12, below), subject (the object changed), a shared payload holder (reference counted;
//           for kind 8 the payload begins with a counted shape, which every copy of the entry holds too)
//   step    a stamp (mechanics ms) and its entries; undone in two passes (every kind but 8, then 8), with
//           one damage update between them when anything in the first pass changed the structure (and
//           one after each undone detach, put-back or joint change, before the older entries)
//   log     the last advance time (0: nothing logged), the current step, the 60 steps
//
// Payloads never leave the process: pointer fields take their native width (the joint set of kind 4, the
// part of kind 2, the shape of kind 8).
//
// Ownership: the vehicle's damage object owns its log (in a networked race only). Threads: Add takes the
// log's lock (damage may be committed by damage jobs); Advance runs on the game-update thread; Rewind runs
// in the vehicle's rewind job, where the rewind-running flag keeps every recorder from adding entries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"

class CVehicle;

// The log's ring and the time a step stands for.
inline constexpr int kDamageLogSteps = 60;
inline constexpr std::int32_t kDamageLogStepMs = 40;

// A shared copy of what a poster handed over: freed with its last reference.
struct VehicleDamagePayload {
    std::int32_t references = 1;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
};

// One change. Copying adds a reference to the payload (and, for kind 8, to its shape); destroying removes
// them. Copies are made and destroyed under the log's lock, or by the one rewind job of the vehicle.
class VehicleDamageLogEntry {
public:
    VehicleDamageLogEntry() = default;
    VehicleDamageLogEntry(std::int32_t entry_kind, void* entry_subject) : kind(entry_kind), subject(entry_subject) {}
    VehicleDamageLogEntry(const VehicleDamageLogEntry& other);
    VehicleDamageLogEntry& operator=(const VehicleDamageLogEntry& other);
    VehicleDamageLogEntry(VehicleDamageLogEntry&& other) noexcept;
    VehicleDamageLogEntry& operator=(VehicleDamageLogEntry&& other) noexcept;
    ~VehicleDamageLogEntry();

    std::int32_t kind = -1;
    void* subject = nullptr;
    VehicleDamagePayload* payload = nullptr;
};

// A fresh holder with a copy of the bytes (the old payload let go). A kind-8 payload's shape is the
// poster's reference, handed over: it is not raised here.
void VehicleDamageLogEntry_SetPayload(VehicleDamageLogEntry* entry, const void* bytes, std::uint32_t size);
void VehicleDamageLogEntry_Copy(VehicleDamageLogEntry* to, const VehicleDamageLogEntry& from);
void VehicleDamageLogEntry_Destroy(VehicleDamageLogEntry* entry);
// Undoes the entry on the vehicle; true when it changed the structure (the step then runs one damage
// update). An undone detach, put-back or joint change runs the vehicle's damage update at once as well.
bool VehicleDamageLogEntry_Undo(const VehicleDamageLogEntry& entry, CVehicle* vehicle);

struct VehicleDamageLogStep {
    std::int32_t stamp = 0;
    std::vector<VehicleDamageLogEntry> entries;
};
void VehicleDamageLogStep_Construct(VehicleDamageLogStep* step);
// The stamp set, every entry destroyed; the storage kept for reuse.
void VehicleDamageLogStep_Reset(VehicleDamageLogStep* step, std::int32_t stamp);
// A copy of the bytes; a collision state (kind 8) adds its own reference to the shape its payload begins with.
void VehicleDamageLogStep_Append(VehicleDamageLogStep* step, std::int32_t kind, void* subject, const void* bytes,
                                 std::uint32_t size);
// Pass 1 newest first (every kind but 8), the vehicle's damage update once when any of it changed the
// structure, pass 2 newest first (kind 8). Whether any entry changed the structure. The entries stay.
bool VehicleDamageLogStep_Undo(VehicleDamageLogStep* step, CVehicle* vehicle);

class VehicleDamageLog : public IVehicleDamageLog {
public:
    explicit VehicleDamageLog(CVehicle* owner);

    // Nothing unless a network game runs, nor while a rewind runs; appended to the current step.
    void Add(int kind, void* object, const void* item, std::uint32_t size) override;
    // The last advance time: 0 while nothing has been logged.
    std::int32_t GetTime() const override;
    // VehicleDamageLog_Rewind.
    void Rewind(std::int32_t time_ms) override;
    // VehicleDamageLog_Advance.
    void Advance() override;
    // VehicleDamageLog_Replay.
    int Replay(std::int32_t time_ms) override;

    CVehicle* vehicle;
    mutable qvMutex lock;
    // Written by Advance and Add under the lock; read without it only by the vehicle's rewind job, which
    // runs while nothing is added or advanced.
    std::int32_t lastAdvance = 0;
    std::int32_t current = 0;
    std::array<VehicleDamageLogStep, kDamageLogSteps> steps;
};

// The log of a vehicle built in a networked race, and its destruction.
std::unique_ptr<IVehicleDamageLog> VehicleDamageLog_Construct(CVehicle* vehicle);
void VehicleDamageLog_Destroy(std::unique_ptr<IVehicleDamageLog>& log);
// The next step of the ring (59 wraps to 0), reset with the current mechanics time as its stamp.
void VehicleDamageLog_Advance(VehicleDamageLog* log);
// Steps back towards the time, one logged step at a time and at most 60 steps, undoing each step stamped
// after the time and emptying it; the log then stands at the newest step kept (its stamp the log time, 0
// when none is left), where the next advance follows on. When a step changed the structure, the vehicle's
// structure and wheels are brought up to date once at the end. A log time of 0 means nothing was logged:
// nothing is done. The number of steps undone.
int VehicleDamageLog_Rewind(VehicleDamageLog* log, std::int32_t time_ms);
// The re-simulation's roll-back of one step (it calls this for each step it takes back, newest first).
// When the pending time (the newest step's stamp) is later than the time: the mechanics clock is set to
// the time rounded up to a whole mechanics step and the structure's part seeds are reset; min((pending -
// time) / 40, 60) steps are undone going backwards from the current one (0 followed by 59) and the log's
// current step moves back past them, so the steps re-run afterwards are logged in their place; when any
// changed the structure, the structure is brought up to date and the body's mass and the dynamics set-up
// given again; the vehicle's motion history steps back one sample, the pending time goes back 40 ms and
// the mechanics clock is restored. Entries undone add nothing (the rewind-running flag is held). The
// number of steps undone; nothing when nothing was logged.
int VehicleDamageLog_Replay(VehicleDamageLog* log, std::int32_t time_ms);
