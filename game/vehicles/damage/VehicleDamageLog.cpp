#include "game/vehicles/damage/VehicleDamageLog.h"

#include <algorithm>
#include <cstring>

#include "engine/files/io/qv_ValueIO.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// The kinds whose undo runs in the second pass: the collision state, once the structure is back.
bool RunsInSecondPass(std::int32_t kind) { return kind == kDamageLogKind_CollisionState; }

// A collision state payload begins with its counted shape.
qvShape* CountedShapeOf(const VehicleDamageLogEntry& entry) {
    if (entry.kind != kDamageLogKind_CollisionState || !entry.payload || entry.payload->size < sizeof(qvShape*)) {
        return nullptr;
    }
    qvShape* shape = nullptr;
    std::memcpy(&shape, entry.payload->bytes.data(), sizeof shape);
    return shape;
}

void TakeReference(const VehicleDamageLogEntry& entry) {
    if (!entry.payload) return;
    ++entry.payload->references;
    if (qvShape* shape = CountedShapeOf(entry)) shape->AddRef();
}

void DropReference(VehicleDamageLogEntry* entry) {
    if (!entry->payload) return;
    if (qvShape* shape = CountedShapeOf(*entry)) shape->Release();
    if (--entry->payload->references == 0) delete entry->payload;
    entry->payload = nullptr;
}

template <class T>
bool ReadPayload(const VehicleDamageLogEntry& entry, T* out) {
    if (!entry.payload || entry.payload->size < sizeof(T)) return false;
    std::memcpy(out, entry.payload->bytes.data(), sizeof(T));
    return true;
}

const std::uint8_t* Bytes(const VehicleDamageLogEntry& entry, std::uint32_t at_least) {
    return entry.payload && entry.payload->size >= at_least ? entry.payload->bytes.data() : nullptr;
}

// The structure settles on what was undone. The collisions still queued are the next step's to process (a
// rewind puts back the queue of the step it returns to), never the undo's: processed here, they dented the
// car during the rewind, unlogged, and the re-run steps started from that dent.
void SettleUndoneChange(CVehicle* vehicle) {
    if (vehicle) VehicleDamage_Update(vehicle, true);
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------------------

VehicleDamageLogEntry::VehicleDamageLogEntry(const VehicleDamageLogEntry& other)
    : kind(other.kind), subject(other.subject), payload(other.payload) {
    TakeReference(*this);
}

VehicleDamageLogEntry& VehicleDamageLogEntry::operator=(const VehicleDamageLogEntry& other) {
    if (this != &other) VehicleDamageLogEntry_Copy(this, other);
    return *this;
}

VehicleDamageLogEntry::VehicleDamageLogEntry(VehicleDamageLogEntry&& other) noexcept
    : kind(other.kind), subject(other.subject), payload(other.payload) {
    other.payload = nullptr;
}

VehicleDamageLogEntry& VehicleDamageLogEntry::operator=(VehicleDamageLogEntry&& other) noexcept {
    if (this != &other) {
        DropReference(this);
        kind = other.kind;
        subject = other.subject;
        payload = other.payload;
        other.payload = nullptr;
    }
    return *this;
}

VehicleDamageLogEntry::~VehicleDamageLogEntry() { DropReference(this); }

void VehicleDamageLogEntry_SetPayload(VehicleDamageLogEntry* entry, const void* bytes, std::uint32_t size) {
    QV_ASSERT_MSG(entry, "VehicleDamageLogEntry_SetPayload needs its entry");
    DropReference(entry);
    auto* holder = new VehicleDamagePayload;
    holder->size = size;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    if (from && size > 0) holder->bytes.assign(from, from + size);
    holder->size = static_cast<std::uint32_t>(holder->bytes.size());
    entry->payload = holder;
}

void VehicleDamageLogEntry_Copy(VehicleDamageLogEntry* to, const VehicleDamageLogEntry& from) {
    QV_ASSERT_MSG(to, "VehicleDamageLogEntry_Copy needs its vehicle damage log entry");
    TakeReference(from);
    DropReference(to);
    to->kind = from.kind;
    to->subject = from.subject;
    to->payload = from.payload;
}

void VehicleDamageLogEntry_Destroy(VehicleDamageLogEntry* entry) {
    QV_ASSERT_MSG(entry, "VehicleDamageLogEntry_Destroy needs its entry");
    DropReference(entry);
    entry->kind = -1;
    entry->subject = nullptr;
}

bool VehicleDamageLogEntry_Undo(const VehicleDamageLogEntry& entry, CVehicle* vehicle) {
    // The subjects carry their own way back to the vehicle; the vehicle is the one whose damage update
    // follows an undone detach, put-back or joint change (none without one).
    // Parts, welds and their records live as long as their vehicle: a subject is never gone inside the
    // log's window.
    QV_ASSERT(entry.subject != nullptr);
    if (!entry.subject) return false;
    switch (entry.kind) {
        case kDamageLogKind_Crumple: {
            const std::uint8_t* bytes = Bytes(entry, 1);
            if (!bytes) return false;
            auto* model = static_cast<CCrumpleModel*>(entry.subject);
            model->BeginReplayFrame();
            model->ApplyChangesBackward(bytes, entry.payload->size);
            model->changed = true;
            return true;
        }
        case kDamageLogKind_WheelAndTyre: {
            WheelDamageItem item;
            if (!ReadPayload(entry, &item)) return false;
            WheelDamage_ApplyRecorded(static_cast<CComplicatedWheel*>(entry.subject), item.tyreState[0],
                                      item.wheelState[0], item.wheelParameter[0], item.tyreDamage[0]);
            return true;
        }
        case kDamageLogKind_Smash: {
            SmashItem item;
            if (!ReadPayload(entry, &item)) return false;
            // Back to the old level, silently.
            SmashGroup_Apply(static_cast<CSmashGroup*>(entry.subject), item.oldLevel, 0, item.part, -1);
            return false;
        }
        case kDamageLogKind_Detach: {
            const std::uint8_t* item = Bytes(entry, kPartDetachItemSize);
            if (!item) return false;
            PartEvents_UndoDetach(static_cast<CVehiclePart*>(entry.subject), item);
            // A part taken off or put back changes the part lists, welds and requests that the older
            // entries of the step are undone against: the car settles before the next one.
            SettleUndoneChange(vehicle);
            return true;
        }
        case kDamageLogKind_Jointing: {
            PartJointingItem item;
            if (!ReadPayload(entry, &item)) return false;
            PartEvents_UndoJointing(static_cast<CVehiclePart*>(entry.subject), item);
            SettleUndoneChange(vehicle);
            return true;
        }
        case kDamageLogKind_Repair: {
            const std::uint8_t* record = Bytes(entry, kPartRepairRecordSize);
            if (!record) return false;
            // The state before the change; the repair mark is the body's collision flag word, as forwards.
            VehiclePart_ApplyRepairState(static_cast<CVehiclePart*>(entry.subject), record, false);
            return false;
        }
        case kDamageLogKind_WeldState: {
            const std::uint8_t* bytes = Bytes(entry, kWeldStateEntrySize);
            if (!bytes) return false;
            bool broken = false;
            float severity = 0.0f;
            WeldStateEntry_Read(bytes, &broken, &severity);
            auto* weld = static_cast<CWeld*>(entry.subject);
            if (broken) {
                Weld_Restore(weld);
            } else {
                // The entry restored the weld: it fails again, quietly.
                Weld_Fail(weld, severity, true);
            }
            return true;
        }
        case kDamageLogKind_BodyState:
            if (!entry.payload) return false;
            static_cast<CCarStructure*>(entry.subject)->ApplyStateRecord(entry.payload->bytes.data(), entry.payload->size);
            return false;
        case kDamageLogKind_CollisionState: {
            // Posted on the vehicle: its structure puts the collision state back (shape, box, mass, wheels).
            auto* subject = static_cast<CVehicle*>(entry.subject);
            if (!entry.payload) return false;
            Vehicle_Car(subject)->GetStructure().ApplyShapeChange(entry.payload->bytes.data(), entry.payload->size);
            return false;
        }
        case kDamageLogKind_TrackSection:
            if (!entry.payload || entry.payload->size < kTrackDamageItemSize) return false;
            TrackDamage_UndoLogEntry(entry.payload->bytes.data());
            // A section thrown off or taken out changes the car: the step's damage update follows.
            return true;
        case kDamageLogKind_Split: {
            // Posted on the twin: the car's record (the twin's partner) takes the opposite of the item.
            const std::uint8_t* item = Bytes(entry, kSplitCarItemSize);
            auto* subject = static_cast<CVehicle*>(entry.subject);
            if (!item || !subject) return false;
            CVehicleSplit* split = VehicleSplit_Of(subject);
            VehicleSplit_ApplyReplayItem(split->partner ? VehicleSplit_Of(split->partner) : nullptr,
                                         SplitCarItem_Read(item));
            return true;
        }
        case kDamageLogKind_PartSplitState: {
            const std::uint8_t* item = Bytes(entry, kSplitPartLogSize);
            if (!item) return false;
            const std::uint8_t* cursor = item;
            std::int32_t old_state = 0;
            qv_MemReadInt32s(&cursor, &old_state, 1);
            static_cast<CVehiclePart*>(entry.subject)->split.state = old_state;
            return false;
        }
        case kDamageLogKind_Meld: {
            const std::uint8_t* item = Bytes(entry, kSplitMeldLogSize);
            if (item) VehicleSplit_UndoMeldEntry(static_cast<CVehicle*>(entry.subject), item);
            return false;
        }
        default:
            return false;
    }
}

// ---- Steps --------------------------------------------------------------------------------------------

void VehicleDamageLogStep_Construct(VehicleDamageLogStep* step) {
    QV_ASSERT_MSG(step, "VehicleDamageLogStep_Construct needs its step");
    step->stamp = 0;
    step->entries.clear();
}

void VehicleDamageLogStep_Reset(VehicleDamageLogStep* step, std::int32_t stamp) {
    QV_ASSERT_MSG(step, "VehicleDamageLogStep_Reset needs its step");
    step->stamp = stamp;
    step->entries.clear();  // the capacity stays for the step's next use
}

void VehicleDamageLogStep_Append(VehicleDamageLogStep* step, std::int32_t kind, void* subject, const void* bytes,
                                 std::uint32_t size) {
    QV_ASSERT_MSG(step, "VehicleDamageLogStep_Append needs its step");
    VehicleDamageLogEntry& entry = step->entries.emplace_back(kind, subject);
    VehicleDamageLogEntry_SetPayload(&entry, bytes, size);
    // A collision state's shape is counted by the entry from here on (a refused post holds nothing).
    if (qvShape* shape = CountedShapeOf(entry)) shape->AddRef();
}

bool VehicleDamageLogStep_Undo(VehicleDamageLogStep* step, CVehicle* vehicle) {
    QV_ASSERT_MSG(step, "VehicleDamageLogStep_Undo needs its step");
    bool changed = false;
    for (auto at = step->entries.rbegin(); at != step->entries.rend(); ++at) {
        if (!RunsInSecondPass(at->kind) && VehicleDamageLogEntry_Undo(*at, vehicle)) changed = true;
    }
    if (changed) SettleUndoneChange(vehicle);
    bool second = false;
    for (auto at = step->entries.rbegin(); at != step->entries.rend(); ++at) {
        if (RunsInSecondPass(at->kind) && VehicleDamageLogEntry_Undo(*at, vehicle)) second = true;
    }
    return changed || second;
}

// ---- The log ------------------------------------------------------------------------------------------

VehicleDamageLog::VehicleDamageLog(CVehicle* owner) : vehicle(owner) {
    for (VehicleDamageLogStep& step : steps) VehicleDamageLogStep_Construct(&step);
}

void VehicleDamageLog::Add(int kind, void* object, const void* item, std::uint32_t size) {
    // The network game runs exactly while the race is networked (the race attaches to it then), so the race's
    // flag answers for the network game's active byte; a log exists only in such a race.
    if (!Damage_IsNetworkRace()) return;
    // Entries undone by a rewind add nothing: the step being walked must not grow under its walk.
    if (Damage_IsRewindRunning()) return;
    qvLockGuard<qvMutex> hold(lock);
    if (current < 0 || current >= kDamageLogSteps) return;
    VehicleDamageLogStep_Append(&steps[static_cast<std::size_t>(current)], kind, object, item, size);
}

std::int32_t VehicleDamageLog::GetTime() const {
    qvLockGuard<qvMutex> hold(lock);
    return lastAdvance;
}

void VehicleDamageLog::Rewind(std::int32_t time_ms) { VehicleDamageLog_Rewind(this, time_ms); }

void VehicleDamageLog::Advance() { VehicleDamageLog_Advance(this); }

int VehicleDamageLog::Replay(std::int32_t time_ms) { return VehicleDamageLog_Replay(this, time_ms); }

std::unique_ptr<IVehicleDamageLog> VehicleDamageLog_Construct(CVehicle* vehicle) {
    return std::make_unique<VehicleDamageLog>(vehicle);
}

void VehicleDamageLog_Destroy(std::unique_ptr<IVehicleDamageLog>& log) { log.reset(); }

void VehicleDamageLog_Advance(VehicleDamageLog* log) {
    QV_ASSERT_MSG(log, "VehicleDamageLog_Advance needs its log");
    const std::int32_t now = qv_Time_GetMechanicsMs();
    qvLockGuard<qvMutex> hold(log->lock);
    log->current = (log->current + 1) % kDamageLogSteps;
    VehicleDamageLogStep_Reset(&log->steps[static_cast<std::size_t>(log->current)], now);
    log->lastAdvance = now;
}

namespace {

// The newest step's stamp and place, read together under the log's lock.
struct LogPosition {
    std::int32_t time = 0;
    int current = 0;
};
LogPosition PositionOf(VehicleDamageLog* log) {
    qvLockGuard<qvMutex> hold(log->lock);
    return {log->lastAdvance, log->current};
}

}  // namespace

int VehicleDamageLog_Rewind(VehicleDamageLog* log, std::int32_t time_ms) {
    const auto [logTime, current] = PositionOf(log);
    if (logTime == 0) return 0;
    // The world goes back one step per call, newest first: each call takes back the steps stamped after
    // its time and leaves the log there, so that the next call goes on from the step before them (a step
    // undone twice takes its increments back twice) and the steps run next are logged after the one kept.
    // The steps are walked by their stamps: after an earlier rewind the steps it re-ran left no steps of
    // their own, so the stamps need not be 40 ms apart.
    bool changed = false;
    int undone = 0;
    int index = current;
    while (undone < kDamageLogSteps) {
        VehicleDamageLogStep& step = log->steps[static_cast<std::size_t>(index)];
        if (step.stamp == 0 || step.stamp - time_ms <= 0) break;
        if (VehicleDamageLogStep_Undo(&step, log->vehicle)) changed = true;
        VehicleDamageLogStep_Reset(&step, 0);
        ++undone;
        index = (index - 1 + kDamageLogSteps) % kDamageLogSteps;
    }
    if (changed && log->vehicle) {
        VehicleDamage_UpdateStructure(VehicleDamage_Of(log->vehicle), false, false);
        // The car's mass is what its parts leave it (a part that comes off carries its own): a part put
        // back gives its share back before the re-run steps, or the machine that rewound re-ran them with
        // the lighter car of the newest step.
        Vehicle_Car(log->vehicle)->GetStructure().RedistributeBodyMass();
    }
    if (undone > 0) {
        qvLockGuard<qvMutex> hold(log->lock);
        log->current = index;
        log->lastAdvance = log->steps[static_cast<std::size_t>(index)].stamp;
    }
    return undone;
}

int VehicleDamageLog_Replay(VehicleDamageLog* log, std::int32_t time_ms) {
    const auto [pending, current] = PositionOf(log);
    if (pending == 0 || pending <= time_ms) return 0;
    CVehicle* vehicle = log->vehicle;
    // The undone entries run at the time being returned to, on whole steps, as they ran the first time.
    const std::int32_t savedClock = qv_Time_GetMechanicsMs();
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    std::int32_t clock = time_ms;
    if (step > 0 && clock % step != 0) clock += step - ((clock % step) + step) % step;
    qv_Time_SetMechanicsMs(clock);
    if (vehicle) Vehicle_Car(vehicle)->GetStructure().ResetPartSeeds();
    const int count = std::min((pending - time_ms) / kDamageLogStepMs, kDamageLogSteps);
    const bool wasRunning = Damage_IsRewindRunning();
    Damage_SetRewindRunning(true);
    bool changed = false;
    for (int undone = 0; undone < count; ++undone) {
        const int index = (current - undone + kDamageLogSteps) % kDamageLogSteps;
        if (VehicleDamageLogStep_Undo(&log->steps[static_cast<std::size_t>(index)], vehicle)) changed = true;
    }
    Damage_SetRewindRunning(wasRunning);
    if (changed && vehicle) {
        VehicleDamage_UpdateStructure(VehicleDamage_Of(vehicle), false, false);
        // left out(game/vehicles): the loose parts' body shapes rebuilt and the rig told of the new mass: no
        // text asks a re-run for more than the structure's refresh, so only the mass is shared out again.
        Vehicle_Car(vehicle)->GetStructure().RedistributeBodyMass();
    }
    if (vehicle) Vehicle_Car(vehicle)->StepMotionHistoryBack();
    {
        qvLockGuard<qvMutex> hold(log->lock);
        log->current = (current - count + kDamageLogSteps) % kDamageLogSteps;
        log->lastAdvance = pending - kDamageLogStepMs;
    }
    qv_Time_SetMechanicsMs(savedClock);
    return count;
}
