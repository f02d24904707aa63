/*
 * Turns a part's detach, put-back and joint change into small items, and plays those items again
 * in either direction. The recording functions fill an item and hand it to DamageRecording_Record
 * with its type; the callbacks given to the replay at registration get the same bytes back, with
 * the part as the object. Forward play, backward play and the two undo functions meet in the same
 * helpers, which detach the part, put it back or change its joint. The type handles live in the
 * vehicles' shared record, so registration has to come before the first lookup.
 */
#include "game/vehicles/structure/actions/PartEvents.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A part replayed off the car comes off whatever its welds say.
constexpr float kReplayDetachSeverity = 100000.0f;
// The replay stores items in 4-byte blocks and copies a whole block: a detach item is written from a
// zero-padded buffer of that size (the network log takes its 2 bytes).
constexpr std::size_t kPartDetachRecordBytes = 4;
// The detach mode of a part that comes off at rest (it went back from rest).
constexpr std::int32_t kReplayDetachAtRestMode = 2;
// The level a replayed put-back is re-attached at (its crumple kept).
constexpr std::int32_t kReplayPutBackLevel = 1;

CVehicle* VehicleOf(const CVehiclePart* part) { return part && part->structure ? part->structure->vehicle : nullptr; }

// The event is posted only when VehiclePart_Detach reports success, so a refused detach announces
// nothing.
void ReplayDetach(CVehiclePart* part, std::int32_t mode) {
    if (VehiclePart_Detach(part, nullptr, nullptr, false, mode, kReplayDetachSeverity)) {
        VehiclePart_PostEvent(part, kPartEvent_Detached, 0);
    }
}

// An immediate repair puts the part back in its first return step.
void ReplayPutBack(CVehiclePart* part) { VehiclePart_RepairAndReattachFromFree(part, kReplayPutBackLevel); }

// An index of 0 or more selects that joint of the set. A negative one means no joint was in use,
// so the set is released first and the part then goes back as repaired with its crumple kept. For
// an item with previous -1 and next 2, forward play selects joint 2 and backward play puts the
// part back.
void ReplayJointIndex(CVehiclePart* part, WeldJointSet* set, std::int32_t index) {
    if (index >= 0) {
        JointSet_Select(set, index, true);
        return;
    }
    JointSet_Release(set, part);
    Part_PutBack(part, true, true);
}

void Detaching_Forward(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                       float direction) {
    (void)type;
    (void)blend;
    (void)direction;
    auto* part = static_cast<CVehiclePart*>(object);
    if (!part || !payload) return;
    const auto* item = static_cast<const std::uint8_t*>(payload);
    // Going forward only byte 0 counts; the rest flag in byte 1 is read when a put-back is undone.
    if (item[0] == 1) {
        ReplayDetach(part, 0);
    } else {
        ReplayPutBack(part);
    }
}

void Detaching_Backward(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                        float direction) {
    (void)type;
    (void)blend;
    (void)direction;
    auto* part = static_cast<CVehiclePart*>(object);
    if (!part || !payload) return;
    PartEvents_UndoDetach(part, static_cast<const std::uint8_t*>(payload));
}

void Jointing_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                     float direction) {
    (void)type;
    (void)blend;
    auto* part = static_cast<CVehiclePart*>(object);
    if (!part || !payload) return;
    PartJointingItem item;
    // The payload is untyped bytes, so the item is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&item, payload, sizeof item);
    if (!item.set) return;
    // One callback serves both directions: a negative direction takes the index before the change,
    // zero or above the index after it.
    ReplayJointIndex(part, item.set, direction < 0.0f ? item.previous : item.next);
}

void Record(int type_index, int log_kind, CVehiclePart* part, const void* item, std::uint32_t size) {
    DamageRecording_Record(PartEvents_GetType(type_index), log_kind, VehicleOf(part), part, item, size);
}

}  // namespace

void PartEvents_UndoDetach(CVehiclePart* part, const std::uint8_t* item) {
    QV_ASSERT_MSG(item, "PartEvents_UndoDetach needs its item");
    if (item[0] == 0) {
        ReplayDetach(part, item[1] ? kReplayDetachAtRestMode : 0);
    } else {
        ReplayPutBack(part);
    }
}

void PartEvents_UndoJointing(CVehiclePart* part, const PartJointingItem& item) {
    if (item.set) ReplayJointIndex(part, item.set, item.previous);
}

void PartEvents_Register() {
    auto& types = Vehicles_GetShared().partEventTypes;
    types[kPartEventType_Detaching] =
        qv_AR_RegisterSessionType(kPartDetachItemSize, nullptr, nullptr, Detaching_Forward, 0,
                                  kDamageRecordReverse_Undo, Detaching_Backward, "Detaching", kDamageRecordSearchLimitMs);
    types[kPartEventType_Jointing] =
        qv_AR_RegisterSessionType(kPartJointingItemSize, nullptr, nullptr, Jointing_Replay, 0,
                                  kDamageRecordReverse_Undo, Jointing_Replay, "Jointing", kDamageRecordSearchLimitMs);
}

void PartEvents_Unregister() {
    // The loop variable is a reference to the pointer, so the null lands in the shared record and
    // PartEvents_GetType returns null from then on.
    for (qvARSessionType*& type : Vehicles_GetShared().partEventTypes) {
        if (type) qv_AR_UnregisterSessionType(type);
        type = nullptr;
    }
}

qvARSessionType* PartEvents_GetType(int index) {
    const auto& types = Vehicles_GetShared().partEventTypes;
    if (index < 0 || index >= static_cast<int>(types.size())) return nullptr;
    return types[static_cast<std::size_t>(index)];
}

void PartEvents_RecordPutBack(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartEvents_RecordPutBack needs its part");
    // This has to run while the body still has its state from the world, which is why Part_PutBack
    // records before it returns the lump. A part without a lump or body is recorded as not at
    // rest.
    const qvPhysicsObject* body = part->lump ? part->lump->physicsObject : nullptr;
    // The body's rest is what a backward replay restores when it takes the part off again.
    const std::uint8_t item[kPartDetachRecordBytes] = {0, static_cast<std::uint8_t>(body && body->frozen ? 1 : 0)};
    Record(kPartEventType_Detaching, kDamageLogKind_Detach, part, item, kPartDetachItemSize);
}

void PartEvents_RecordDetach(CVehiclePart* part) {
    const std::uint8_t item[kPartDetachRecordBytes] = {1, 0};
    Record(kPartEventType_Detaching, kDamageLogKind_Detach, part, item, kPartDetachItemSize);
}

void PartEvents_RecordJointing(CVehiclePart* part, WeldJointSet* set, std::int32_t previous, std::int32_t next) {
    // The item carries the set's address, not a copy, so the set must still exist when the item is
    // played or undone.
    const PartJointingItem item{set, previous, next};
    Record(kPartEventType_Jointing, kDamageLogKind_Jointing, part, &item, kPartJointingItemSize);
}
