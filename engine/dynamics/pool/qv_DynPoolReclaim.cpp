// The per-step reclaim of resting pool bodies: a lent body that has come to rest, with nothing awake
// touching it, goes back to its pool, so that a pool of a few hundred bodies can serve a level of
// thousands of lumps. A body touched by an awake body is left for 60 more steps; a body resting on other
// resting bodies wakes the last of them, so that a heap settles before its bodies are taken back.
//
// The check runs after the world steps of every tick, as a pending call-back that never finishes.
// Cost: for each lent root body at rest, a walk of its world's free bodies.
#include "engine/dynamics/pool/qv_DynPool.h"

#include <cstdint>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// The state bits the reclaim reads: a body the physics owns (kQvStatePhysicsOwned) is never reclaimed; one
// that keeps its freeze time (kQvStateKeepFreezeTime) counts as resting and is never an awake neighbour.
// A recorded body is kept at least this many steps after its stamp, and a touched one this many more.
constexpr std::int32_t kQvReclaimSteps = 60;
// Longer contact chains are not followed: they count as at rest.
constexpr int kQvReclaimChainLinks = 500;
// The pending-call-back list that runs after the world steps.
constexpr int kQvReclaimList = 2;

bool ReclaimResting(const qvPhysicsObject* body) {
    return body->frozen || body->atRest || (body->stateFlags & kQvStateKeepFreezeTime);
}

bool ReclaimChainResting(qvPhysicsObject* body) {
    int links = 0;
    bool resting = true;
    qv_Physics_ForEachInRing(body, [&](qvPhysicsObject* member) {
        if (++links > kQvReclaimChainLinks) return false;
        if (!ReclaimResting(member)) {
            resting = false;
            return false;
        }
        return true;
    });
    return resting;
}

// The body's world box: its shape's box where the body stands, else the box the step last gave it.
qvBox ReclaimBox(const qvPhysicsObject* body) {
    if (!body->shape) return body->worldBounds;
    qvBox box;
    qv_Box_Transform(&box, body->shape->bounds, body->worldMatrix);
    return box;
}

bool ReclaimBoxesMeet(const qvBox& a, const qvBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

void ReclaimOne(qvPhysicsObject* body, std::int32_t now, std::int32_t hold_ms) {
    QV::Lump* lump = body->lump;
    if (!lump || !lump->poolIndex || body->parentLump || !body->world) return;
    if (body->stateFlags & kQvStatePhysicsOwned) return;
    if (!(body->stateFlags & kQvStateKeepFreezeTime) && !(ReclaimResting(body) && ReclaimChainResting(body))) return;
    if ((body->flags & kQvPhysRecordState) && body->freezeTime + hold_ms > now) return;
    const qvBox box = ReclaimBox(body);
    qvPhysicsObject* last_resting = nullptr;
    for (QV::Lump* at = body->world->bodies; at; at = at->physicsObject ? at->physicsObject->nextLump : nullptr) {
        qvPhysicsObject* other = at->physicsObject;
        if (!other || other == body || !ReclaimBoxesMeet(box, ReclaimBox(other))) continue;
        if (!ReclaimResting(other)) {
            // Something awake is near: look again later.
            if (!body->frozen) body->freezeTime = now + hold_ms;
            return;
        }
        last_resting = other;
    }
    if (last_resting) {
        // The heap settles again from the neighbour woken: what this body's contact group held each other
        // with last is forgotten, so that its next solve starts from the heap as it lies now.
        qv_Physics_Wake(last_resting, last_resting);
        qv_Physics_ForEachInRing(body, [](qvPhysicsObject* member) {
            qv_PhysForce_ForgetNextStart(member);
            return true;
        });
        return;
    }
    qv_DynPool_Deactivate(lump);
}

bool ReclaimRun(void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
    qv_DynPool_ReclaimResting();
    return false;  // every step, until the pool stops it
}

}  // namespace

void qv_DynPool_ReclaimResting() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t hold_ms = kQvReclaimSteps * qv_Time_GetMechanicsStepMs();
    for (int n = qv_DynPool_FirstPool(); n; n = qv_DynPool_NextPool(n)) {
        // A copy: returning a body may evict or grow through the pool's list.
        const std::vector<qvPhysicsObject*> bodies = qv_DynPool_GetBodyPool(n)->bodies;
        for (qvPhysicsObject* body : bodies) ReclaimOne(body, now, hold_ms);
    }
}

int qv_DynPool_StartReclaim() {
    qvDynPoolState& s = qv_Dynamics_PoolState();
    if (s.reclaimRecord) return 0;
    qvDynPendingList* list = qv_DynCallbackRegistry_List(kQvReclaimList);
    if (!list) return 0;  // no call-back lists: nothing steps either
    if (!s.reclaimClass) s.reclaimClass = qv_DynCallbackClass_Create(nullptr, nullptr, ReclaimRun, 0);
    if (!s.reclaimClass) return kQvPoolErrNoMemory;
    const std::uint32_t always = 1;  // the list's filter word: run whatever the target
    s.reclaimRecord = qv_DynCallback_Queue(nullptr, list, s.reclaimClass, false,
                                           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(always)), nullptr);
    return s.reclaimRecord ? 0 : kQvPoolErrNoMemory;
}

void qv_DynPool_StopReclaim() {
    qvDynPoolState& s = qv_Dynamics_PoolState();
    if (s.reclaimRecord && qv_DynCallback_PoolsExist()) qv_DynCallback_Release(s.reclaimRecord);
    s.reclaimRecord = nullptr;
    if (s.reclaimClass) qv_DynCallbackClass_Destroy(s.reclaimClass);
    s.reclaimClass = nullptr;
}
