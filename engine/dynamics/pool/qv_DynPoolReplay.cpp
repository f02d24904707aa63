// The dynamics pool and the action replay: leaving the world, and the four session types through which
// binding, insertion into the level, leaving the world and re-parenting are recorded and played back.
//
// An item's object is its lump. "POOL_(UN)out of world" keeps its direction in bit 0 of that pointer
// (lumps are at least 8-byte aligned): clear for a departure, set for a return.
#include "engine/dynamics/pool/qv_DynPool.h"

#include <cstdint>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// How far a body parked out of the world is moved down.
constexpr float kQvPoolOutOfWorldDrop = 100000.0f;
// How far back a reverse step looks for earlier items of these types.
constexpr std::int32_t kQvPoolReplayWindowMs = 500000;
constexpr int kQvPoolReverseMode = 1;
constexpr std::uintptr_t kQvPoolReturnBit = 0x1;
// A "DynParentChange" item: the old parent, then the new one.
constexpr std::uint32_t kQvPoolParentItemBytes = 16;
// A joint type word whose high byte is 3 holds every rotation: the child keeps its matrix to the parent.
constexpr int kQvPoolRigidAngularState = 3;

qvDynPoolState& PoolReplayState() { return qv_Dynamics_PoolState(); }

bool PoolReplayElementEnabled(QV::Lump* lump) {
    return qv_DynController_GetElementState(qv_Physics_HolderOf(lump)) == 1;
}

// Brings a recorded bind back to life with the body it had, or puts the lump to sleep again.
void PoolReplayBind(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* lump = static_cast<QV::Lump*>(object);
    if (!lump || !payload) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    const bool bind = bytes[0] != 0;
    const bool was_relative = bytes[1] != 0;
    qvPhysicsObject* body = nullptr;
    QV::Lump* other = nullptr;
    std::memcpy(&body, bytes + 4, sizeof body);
    std::memcpy(&other, bytes + 12, sizeof other);
    if ((direction > 0.0f) == bind) {
        if (PoolReplayElementEnabled(lump) || lump->physicsObject) return;
        if (qv_DynPool_ActivateWith(lump, other, body) != kQvPoolActivated) return;
        if (was_relative) lump->MakeWorldAbsolute();
        qvM34 world;
        lump->GetWorldMatrix(&world);
        lump->physicsObject->worldMatrix = world;
        if (lump->dynamicsListener) lump->dynamicsListener->OnPoolReplayedLive(lump);
        // left out(audio): restarting the lump's own sound object here and stopping it on the way back to
        // sleep below (unless the lump is out of the world): lumps carry no sound object in this engine;
        // the sounds that follow a body are the audio library's attachments, which replay their own way.
        return;
    }
    if (!PoolReplayElementEnabled(lump) || !lump->physicsObject) return;
    if (lump->flags & QV::Lump::WORLD_ABSOLUTE) {
        lump->localMatrix = lump->physicsObject->worldMatrix;
        lump->MarkMatrixDirty();
    }
    qv_DynPool_Deactivate(lump);
    if (was_relative) lump->MakeParentRelative();
}

void PoolReplayInsert(qvARSessionType*, const void*, const qvARBlendContext*, void* object, float direction) {
    auto* lump = static_cast<QV::Lump*>(object);
    if (!lump) return;
    if (direction > 0.0f) {
        lump->flags |= kQvLumpInLevel;
    } else {
        lump->flags &= ~kQvLumpInLevel;
    }
}

// A departure replayed forwards leaves the world and backwards comes back; a return the other way round.
void PoolReplayOutOfWorld(qvARSessionType*, const void*, const qvARBlendContext*, void* object, float direction) {
    const auto word = reinterpret_cast<std::uintptr_t>(object);
    auto* lump = reinterpret_cast<QV::Lump*>(word & ~kQvPoolReturnBit);
    if (!lump) return;
    const bool returned = (word & kQvPoolReturnBit) != 0;
    if (returned != (direction > 0.0f)) {
        lump->poolFlags |= kQvLumpOutOfWorld;
    } else {
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpOutOfWorld);
    }
}

// Moves the lump's body (taken out of its parent) to hang from another parent with its own anchors.
void PoolReplayReparent(QV::Lump* lump, QV::Lump* parent) {
    qvPhysicsObject* body = lump->physicsObject;
    if (body) {
        qvPhysicsJoint* joint = body->joint;
        const qvV3 child_anchor = joint ? joint->anchorA : qvV3{0.0f, 0.0f, 0.0f};
        const qvV3 parent_anchor = joint ? joint->anchorB : qvV3{0.0f, 0.0f, 0.0f};
        const int type = joint ? joint->type : kQvJointTypeBall;
        qv_Physics_DetachChild(lump);
        if (parent && parent->physicsObject) {
            qv_Physics_AttachChild(parent, lump, &parent_anchor, &child_anchor, 0, type);
            if (body->joint && qv_Joint_AngularState(*body->joint) == kQvPoolRigidAngularState) {
                qvM34 inverse;
                qv_M34_Invert(&inverse, parent->physicsObject->worldMatrix);
                qv_M34_Mul(&body->localToParent, body->worldMatrix, inverse);
            }
        }
    }
    if (parent && lump->parent != parent) {
        lump->Detach();
        parent->AttachChild(lump);
    }
}

void PoolReplayParentChange(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                            float direction) {
    auto* lump = static_cast<QV::Lump*>(object);
    if (!lump || !payload) return;
    QV::Lump* old_parent = nullptr;
    QV::Lump* new_parent = nullptr;
    std::memcpy(&old_parent, payload, sizeof old_parent);
    std::memcpy(&new_parent, static_cast<const std::uint8_t*>(payload) + 8, sizeof new_parent);
    PoolReplayReparent(lump, direction > 0.0f ? new_parent : old_parent);
}

void PoolReplayRecord(qvARSessionType* type, void* object, const void* payload) {
    if (type && qv_AR_IsRecording()) qv_AR_RecordEvent(type, object, payload);
}

}  // namespace

// ---- Session types ---------------------------------------------------------------------------------------------

void qv_DynPool_RegisterSessionTypes() {
    if (!qv_AR_IsInitialised()) return;
    qvDynPoolState& s = PoolReplayState();
    const struct {
        qvARSessionType** slot;
        std::uint32_t size;
        qvARApplyCallback apply;
        const char* name;
    } rows[] = {{&s.bindType, kQvPoolBindItemBytes, PoolReplayBind, "POOL_(UN)BIND_OBJECT"},
                {&s.insertType, 0, PoolReplayInsert, "POOL_(UN)Insert into level"},
                {&s.outOfWorldType, 0, PoolReplayOutOfWorld, "POOL_(UN)out of world"},
                {&s.parentType, kQvPoolParentItemBytes, PoolReplayParentChange, "DynParentChange"}};
    for (const auto& row : rows) {
        if (*row.slot) continue;
        *row.slot = qv_AR_RegisterSessionType(row.size, nullptr, nullptr, row.apply, 0, kQvPoolReverseMode, nullptr,
                                              row.name, kQvPoolReplayWindowMs);
    }
}

void qv_DynPool_UnregisterSessionTypes() {
    qvDynPoolState& s = PoolReplayState();
    for (qvARSessionType** slot : {&s.bindType, &s.insertType, &s.outOfWorldType, &s.parentType}) {
        if (*slot && qv_AR_IsInitialised()) qv_AR_UnregisterSessionType(*slot);
        *slot = nullptr;
    }
}

void qv_DynPool_RecordInsertIntoLevel(QV::Lump* lump) {
    const qvDynPoolEntry* entry = lump ? qv_DynPool_GetEntry(lump->poolIndex) : nullptr;
    if (!entry || !(entry->flags & kQvPoolEntryRecorded)) return;
    PoolReplayRecord(PoolReplayState().insertType, lump, nullptr);
}

void qv_DynPool_RecordParentChange(QV::Lump* lump, QV::Lump* new_parent, QV::Lump* old_parent) {
    if (!lump) return;
    std::uint8_t payload[kQvPoolParentItemBytes];
    std::memcpy(payload, &old_parent, sizeof old_parent);
    std::memcpy(payload + 8, &new_parent, sizeof new_parent);
    PoolReplayRecord(PoolReplayState().parentType, lump, payload);
}

void qv_DynPool_RecordOutOfWorld(QV::Lump* lump) {
    if (!lump) return;
    std::uintptr_t word = reinterpret_cast<std::uintptr_t>(lump);
    if (!(lump->poolFlags & kQvLumpOutOfWorld)) word |= kQvPoolReturnBit;
    PoolReplayRecord(PoolReplayState().outOfWorldType, reinterpret_cast<void*>(word), nullptr);
}

// ---- Leaving the world -------------------------------------------------------------------------------------------

void qv_Physics_SendOutOfWorld(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    body->worldMatrix.m[3][1] -= kQvPoolOutOfWorldDrop;
    lump->localMatrix.m[3][1] -= kQvPoolOutOfWorldDrop;
    if (body->storedJoint) body->worldAnchor.y -= kQvPoolOutOfWorldDrop;
    lump->MarkMatrixDirty();
    body->impactCount = 0;
    body->restCount = 0;
    qv_Physics_Freeze(body);
    if (!(lump->poolFlags & kQvLumpOutOfWorld)) {
        lump->poolFlags |= kQvLumpOutOfWorld;
        qv_DynPool_RecordOutOfWorld(lump);
        body->delegate->OnSentOutOfWorld(body);
    }
    body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
    body->velocityChange = body->omegaChange = {0.0f, 0.0f, 0.0f};
    body->freezeTime = qv_Time_GetMechanicsMs();
    // Sent away while the step runs: the step ends with it frozen, whatever the pass did with it.
    if (qv_Physics_IsStepRunning()) body->stateFlags |= kQvStateFreezeAtEnd;
}

bool qv_DynPool_LeaveWorld(QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "qv_DynPool_LeaveWorld needs its lump");
    if (lump->physicsObject) {
        qv_DynPool_Deactivate(lump);
        return false;
    }
    return (lump->poolFlags & kQvPoolStatic) && lump->GetObject();
}

void qv_DynPool_SetOutOfWorld(QV::Lump* lump, bool out) {
    if (!lump || ((lump->poolFlags & kQvLumpOutOfWorld) != 0) == out) return;
    if (out) {
        lump->poolFlags |= kQvLumpOutOfWorld;
    } else {
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpOutOfWorld);
    }
    qv_DynPool_RecordOutOfWorld(lump);
}
