// Motion requests, applied forces and impulses.
#include "engine/physics/core/qv_PhysicsMotion.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A failed pool creation is returned to the caller of the init function, while a record that
// cannot be allocated later is reported through qv_Error_Set and the caller just gets null.
constexpr int kMotionErrPoolCreate = 14;
constexpr int kMotionErrPoolGrow = 101;
// Bits or-ed into a body's changedMask beside each write of velocity or omega. A new motion kind
// that writes either one has to set the matching bit too.
constexpr std::uint32_t kChangedPlacement = 1, kChangedVelocity = 2, kChangedOmega = 4;

// A null lump and a lump without a body give the same null, so one test of the result covers both
// for the callers.
qvPhysicsObject* MotionBodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }
// Reads the lump without a null test, so it may be asked only about a lump that is known to exist.
bool MotionOutOfWorld(const QV::Lump* lump) { return (lump->poolFlags & kQvLumpOutOfWorld) != 0; }

// Takes a zero-filled record, so next, point and vector start at zero until the caller sets them.
// Gives null when the pools are not created or cannot supply a record; both cases set the error.
// One-shot requests and applied forces draw from this same pool.
qvMotionRequest* TakeMotionRequest() {
    qvRequestPoolState& requestsState = qv_Physics_State().own.requests;
    auto* request = static_cast<qvMotionRequest*>(
        requestsState.requestPool ? qv_MemPool_Alloc(requestsState.requestPool, QV_MEM_ZERO) : nullptr);
    if (!request) qv_Error_Set(kMotionErrPoolGrow);
    return request;
}

// Takes b off one velocity component without letting it pass through zero. With v = 5 and b = 2
// the result is 3; with v = 3 and b = 5 the difference is -2, its sign has flipped, and v becomes
// 0. The brake value carries the sign of the motion it slows: v = -3 needs b = -1 to become -2.
void Brake(float* v, float b) {
    if (*v == 0.0f) return;
    if (b * *v < 0.0f) return;  // opposite signs: left alone
    const float after = *v - b;
    *v = (after == 0.0f || (after < 0.0f) != (*v < 0.0f)) ? 0.0f : after;
}

// Each axis is braked by itself, so unequal rates change the direction of the motion as well as
// its speed, and one axis can stop before the others.
void BrakeVector(qvV3* v, const qvV3& rate, float dt) {
    Brake(&v->x, rate.x * dt);
    Brake(&v->y, rate.y * dt);
    Brake(&v->z, rate.z * dt);
}

// The request is already on the body's list when its vector is filled in. That works because the
// list is read only when qv_Physics_RunRequests or a freeing call walks it.
qvMotionRequest* Queue(QV::Lump* lump, int kind, bool subtree, const qvV3& vector) {
    qvMotionRequest* request = qv_Physics_QueueRequest(lump, kind, subtree);
    if (request) request->vector = vector;
    return request;
}

qvAppliedForce* AddWith(QV::Lump* lump, int kind, float seconds, bool subtree, const qvV3& vector) {
    qvAppliedForce* force = qv_Physics_AddForce(lump, kind, seconds, subtree);
    if (force) force->request->vector = vector;
    return force;
}

// Applies one request to the body only.
void ApplyToBody(qvPhysicsObject* body, const qvMotionRequest* r, float dt) {
    // State 2 is set by qv_Physics_PlaceAndDeriveVelocities. The first request applied afterwards
    // ends it: the delegate is told and the state returns to 0 before the velocities change.
    // Applied forces do not get this far in that state, since qv_Physics_RunForces skips them.
    if (body->placementState == 2) {
        body->delegate->OnContactMode(body, nullptr);
        body->placementState = 0;
    }
    switch (r->kind) {
    case kQvMotionForce:
        // A force is spread over the step and divided by the mass: a force of 10 on a mass of 2
        // with dt 0.1 adds 0.5 to the velocity. The impulse below leaves dt out and would add 5.
        qv_V3_AddScaledTo(&body->velocity, body->velocity, r->vector, dt / body->mass);
        body->changedMask |= kChangedVelocity;
        break;
    case kQvMotionImpulse:
        qv_V3_AddScaledTo(&body->velocity, body->velocity, r->vector, 1.0f / body->mass);
        body->changedMask |= kChangedVelocity;
        break;
    case kQvMotionForceAtPoint:
        // A force at a point is an impulse scaled by dt, so both point kinds share one routine,
        // which also sets the changed bits. It looks the body up again through its lump and does
        // nothing for a lump out of the world.
        qv_Physics_ApplyImpulseAtPoint(body->lump, r->vector, dt, r->point);
        break;
    case kQvMotionImpulseAtPoint:
        qv_Physics_ApplyImpulseAtPoint(body->lump, r->vector, 1.0f, r->point);
        break;
    case kQvMotionAcceleration:
        // Unlike a force, an acceleration ignores the mass, so bodies of different mass gain the
        // same velocity.
        qv_V3_AddScaledTo(&body->velocity, body->velocity, r->vector, dt);
        body->changedMask |= kChangedVelocity;
        break;
    case kQvMotionBrake:
        BrakeVector(&body->velocity, r->vector, dt);
        body->changedMask |= kChangedVelocity;
        break;
    case kQvMotionSetVelocity:
        // Replaces whatever earlier requests of the same pass added, so the result depends on
        // where this request stands in the list.
        body->velocity = r->vector;
        body->changedMask |= kChangedVelocity;
        break;
    case kQvMotionAngularAcceleration:
        qv_V3_AddScaledTo(&body->omega, body->omega, r->vector, dt);
        body->changedMask |= kChangedOmega;
        break;
    case kQvMotionAngularBrake:
        BrakeVector(&body->omega, r->vector, dt);
        body->changedMask |= kChangedOmega;
        break;
    case kQvMotionSetOmega:
        body->omega = r->vector;
        body->changedMask |= kChangedOmega;
        break;
    case kQvMotionStop:
        body->velocity = body->omega = {0.0f, 0.0f, 0.0f};
        body->changedMask |= kChangedVelocity | kChangedOmega;
        break;
    default:
        break;
    }
}

// Visits a body, then its descendants if the request asks for the subtree, then the next sibling.
// Each body receives the full vector, not a share of it: a force of 10 with dt 0.1 gives 0.5 to a
// mass of 2 and 0.2 to a mass of 5. A request at a point uses the same point numbers in each
// body's own space.
void ApplyChain(qvPhysicsObject* body, const qvMotionRequest* r, float dt, bool with_siblings) {
    for (qvPhysicsObject* b = body; b; b = with_siblings ? b->activeNext : nullptr) {
        ApplyToBody(b, r, dt);
        if (r->subtree && b->activeFirstChild) ApplyChain(b->activeFirstChild, r, dt, true);
        if (!with_siblings) break;
    }
}

}  // namespace

int qv_Physics_InitRequestPools() {
    qvRequestPoolState& requestsState = qv_Physics_State().own.requests;
    // An existing request pool means an earlier call succeeded, because a half-finished creation
    // is torn down below. Repeated calls therefore change nothing and answer 0.
    if (requestsState.requestPool) return 0;
    requestsState.requestPool = qv_MemPool_Create(sizeof(qvMotionRequest), 64, 4);
    requestsState.forcePool = qv_MemPool_Create(sizeof(qvAppliedForce), 64, 4);
    if (!requestsState.requestPool || !requestsState.forcePool) {
        // Destroys whichever pool was made and clears both handles, so a later call can try again
        // from the start.
        qv_Physics_ShutdownRequestPools();
        return kMotionErrPoolCreate;
    }
    return 0;
}

// Accepts that only one pool exists, as the failure path of the init function needs. The records
// live inside the pools, so request and force pointers still held by bodies must not be used after
// this call.
void qv_Physics_ShutdownRequestPools() {
    qvRequestPoolState& requestsState = qv_Physics_State().own.requests;
    if (requestsState.requestPool) qv_MemPool_Destroy(requestsState.requestPool);
    if (requestsState.forcePool) qv_MemPool_Destroy(requestsState.forcePool);
    // Cleared handles make later allocations give null and let the init function create the pools
    // again.
    requestsState.requestPool = requestsState.forcePool = 0;
}

// ---- One-shot requests -------------------------------------------------------------------------------

qvMotionRequest* qv_Physics_QueueRequest(QV::Lump* lump, int kind, bool subtree) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return nullptr;
    qvMotionRequest* request = TakeMotionRequest();
    if (!request) return nullptr;
    request->kind = kind;
    request->subtree = subtree ? 1 : 0;
    // New requests go in at the head, so they run newest first. If an impulse is queued and then a
    // set-velocity, the set-velocity runs first and the impulse is added on top of it.
    request->next = static_cast<qvMotionRequest*>(body->requests);
    body->requests = request;
    return request;
}

qvMotionRequest* qv_Physics_QueueForce(QV::Lump* lump, const qvV3& vector) {
    // Forces and impulses are refused for a lump out of the world. The accelerations, brakes and
    // set requests further down are queued without this test.
    if (MotionOutOfWorld(lump)) return nullptr;
    return Queue(lump, kQvMotionForce, true, vector);
}
qvMotionRequest* qv_Physics_QueueImpulse(QV::Lump* lump, const qvV3& vector, bool subtree) {
    if (MotionOutOfWorld(lump)) return nullptr;
    return Queue(lump, kQvMotionImpulse, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueForceAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point, bool subtree) {
    if (MotionOutOfWorld(lump)) return nullptr;
    qvMotionRequest* request = Queue(lump, kQvMotionForceAtPoint, subtree, vector);
    if (request) request->point = point;
    return request;
}
qvMotionRequest* qv_Physics_QueueImpulseAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point) {
    if (MotionOutOfWorld(lump)) return nullptr;
    qvMotionRequest* request = Queue(lump, kQvMotionImpulseAtPoint, true, vector);
    if (request) request->point = point;
    return request;
}
qvMotionRequest* qv_Physics_QueueAcceleration(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionAcceleration, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueBrake(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionBrake, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueSetVelocity(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionSetVelocity, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueAngularAcceleration(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionAngularAcceleration, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueAngularBrake(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionAngularBrake, subtree, vector);
}
qvMotionRequest* qv_Physics_QueueSetOmega(QV::Lump* lump, const qvV3& vector, bool subtree) {
    return Queue(lump, kQvMotionSetOmega, subtree, vector);
}

qvMotionRequest* qv_Physics_QueueCopy(QV::Lump* lump, const qvMotionRequest* source, bool subtree) {
    if (!source) return nullptr;
    qvMotionRequest* request = qv_Physics_QueueRequest(lump, source->kind, subtree);
    if (!request) return nullptr;
    // The struct copy below also overwrites the link. Without saving it, the body's list would
    // continue into the source's list and its own older requests would be lost.
    qvMotionRequest* next = request->next;
    *request = *source;
    request->next = next;
    return request;
}

void qv_Physics_FreeRequest(qvMotionRequest* request) {
    if (request) qv_MemPool_Free(qv_Physics_State().own.requests.requestPool, request);
}

// Drops the pending requests without applying them. Each link is read before its record goes back
// to the pool, and the head is cleared so that the body keeps no pointer to freed records.
void qv_Physics_FreeRequests(QV::Lump* lump) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    auto* request = static_cast<qvMotionRequest*>(body->requests);
    while (request) {
        qvMotionRequest* next = request->next;
        qv_Physics_FreeRequest(request);
        request = next;
    }
    body->requests = nullptr;
}

// ---- Applied forces ------------------------------------------------------------------------------------

qvAppliedForce* qv_Physics_AddForce(QV::Lump* lump, int kind, float seconds, bool subtree) {
    // Puts a lasting force on the body, built from two records: the force, which holds the time
    // and the links, and a private request, which says what is applied. The request stays off the
    // body's one-shot list. A time of 0 means no time limit; qv_Physics_RunForces counts any other
    // value down.
    qvRequestPoolState& requestsState = qv_Physics_State().own.requests;
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return nullptr;
    auto* force = static_cast<qvAppliedForce*>(
        requestsState.forcePool ? qv_MemPool_Alloc(requestsState.forcePool, QV_MEM_ZERO) : nullptr);
    qvMotionRequest* request = force ? TakeMotionRequest() : nullptr;
    if (!force || !request) {
        // The force record may have been taken before the request failed, so it goes back to its
        // pool here. Nothing has been linked to the body yet.
        if (force) qv_MemPool_Free(requestsState.forcePool, force);
        qv_Error_Set(kMotionErrPoolGrow);
        return nullptr;
    }
    request->kind = kind;
    request->subtree = subtree ? 1 : 0;
    force->target = lump;
    force->request = request;
    force->remaining = seconds;
    auto** head = reinterpret_cast<qvAppliedForce**>(&body->forces);
    force->next = *head;
    // link holds the address of the pointer that leads to this record, either the body's head or
    // the next field of the record before it. The old first record must now point back at the new
    // one's next, which lets qv_Physics_RemoveForce unlink a record without searching or knowing
    // the body.
    if (*head) (*head)->link = &force->next;
    force->link = head;
    *head = force;
    // A new force wakes the body, since qv_Physics_RunForces applies nothing to a frozen one.
    // Brakes are left out because they can only slow motion that is already there.
    if (kind != kQvMotionBrake && kind != kQvMotionAngularBrake) body->frozen = 0;
    return force;
}

qvAppliedForce* qv_Physics_AddConstantForce(QV::Lump* lump, const qvV3& vector, float seconds, bool subtree) {
    return AddWith(lump, kQvMotionForce, seconds, subtree, vector);
}
qvAppliedForce* qv_Physics_AddForceAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point, float seconds,
                                           bool subtree) {
    qvAppliedForce* force = AddWith(lump, kQvMotionForceAtPoint, seconds, subtree, vector);
    if (force) force->request->point = point;
    return force;
}
qvAppliedForce* qv_Physics_AddAcceleration(QV::Lump* lump, const qvV3& vector) {
    // The 0 seconds here and in the calls below makes the entry last until it is removed. They act
    // on the one body, not on its subtree.
    return AddWith(lump, kQvMotionAcceleration, 0.0f, false, vector);
}
qvAppliedForce* qv_Physics_AddBrake(QV::Lump* lump, const qvV3& vector) {
    return AddWith(lump, kQvMotionBrake, 0.0f, false, vector);
}
qvAppliedForce* qv_Physics_AddSetVelocity(QV::Lump* lump, const qvV3& vector) {
    return AddWith(lump, kQvMotionSetVelocity, 0.0f, false, vector);
}
qvAppliedForce* qv_Physics_AddAngularAcceleration(QV::Lump* lump, const qvV3& vector) {
    return AddWith(lump, kQvMotionAngularAcceleration, 0.0f, false, vector);
}
qvAppliedForce* qv_Physics_AddAngularBrake(QV::Lump* lump, const qvV3& vector) {
    return AddWith(lump, kQvMotionAngularBrake, 0.0f, false, vector);
}
qvAppliedForce* qv_Physics_AddSetOmega(QV::Lump* lump, const qvV3& vector) {
    return AddWith(lump, kQvMotionSetOmega, 0.0f, false, vector);
}

qvAppliedForce* qv_Physics_AddForceCopy(QV::Lump* lump, const qvMotionRequest* source, float seconds, bool subtree) {
    if (!source) return nullptr;
    qvAppliedForce* force = qv_Physics_AddForce(lump, source->kind, seconds, subtree);
    if (force) {
        // The force's request belongs to no list, so its link is kept apart from the copy;
        // otherwise it would point at the source's neighbour.
        qvMotionRequest* next = force->request->next;
        *force->request = *source;
        force->request->next = next;
    }
    return force;
}

void qv_Physics_CopyForces(QV::Lump* target, QV::Lump* source) {
    const qvPhysicsObject* from = MotionBodyOf(source);
    if (!from || !MotionBodyOf(target)) return;
    for (auto* force = static_cast<const qvAppliedForce*>(from->forces); force; force = force->next) {
        // The three kept forces are tied to slots in the source body, so they are not copied. The
        // others carry over with the time they have left, and since each is added at the head,
        // they end up in reverse order on the target.
        if (force == from->keptForces[0] || force == from->keptForces[1] || force == from->keptForces[2]) continue;
        qv_Physics_AddForceCopy(target, force->request, force->remaining, force->request->subtree != 0);
    }
}

void qv_Physics_SetForceVector(qvAppliedForce* force, const qvV3& vector) {
    if (force) force->request->vector = vector;
}

void qv_Physics_SetForceVectorAndWake(qvAppliedForce* force, const qvV3& vector) {
    if (!force) return;
    force->request->vector = vector;
    // Only a force without a time limit wakes the body on a new vector. A timed one takes the
    // vector and leaves the frozen state alone.
    if (force->remaining == 0.0f) qv_Physics_WakeForForces(force->target);
}

void qv_Physics_WakeForForces(QV::Lump* lump) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    // Only a dynamic body, or one flagged to wake on forces, is woken; for others the call does
    // nothing.
    if (body && (body->flags & (kQvPhysDynamic | kQvPhysWakeOnForce))) body->frozen = 0;
}

void qv_Physics_RemoveForce(qvAppliedForce* force) {
    if (!force) return;
    // Works for the first record as well, because its link is the address of the body's head. The
    // neighbour's back link is repaired next, and the request is freed before the force that
    // points to it.
    if (force->link) *force->link = force->next;
    if (force->next) force->next->link = force->link;
    qv_Physics_FreeRequest(force->request);
    qv_MemPool_Free(qv_Physics_State().own.requests.forcePool, force);
}

void qv_Physics_RemoveForceAndWake(QV::Lump* lump, qvAppliedForce* force) {
    qv_Physics_RemoveForce(force);
    if (qvPhysicsObject* body = MotionBodyOf(lump)) body->frozen = 0;
}

void qv_Physics_RemoveUnkeptForces(QV::Lump* lump) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    for (auto* force = static_cast<qvAppliedForce*>(body->forces); force;) {
        // Read before the removal, which returns the record to its pool. The body is woken only if
        // at least one force was really removed.
        qvAppliedForce* next = force->next;
        if (force != body->keptForces[0] && force != body->keptForces[1] && force != body->keptForces[2]) {
            qv_Physics_RemoveForce(force);
            body->frozen = 0;
        }
        force = next;
    }
}

void qv_Physics_RemoveAllForces(QV::Lump* lump) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    // The loop ends because each removal moves the body's head on to the next record through link.
    while (auto* force = static_cast<qvAppliedForce*>(body->forces)) {
        qv_Physics_RemoveForce(force);
        body->frozen = 0;
    }
    // The kept records were freed with the rest, so their slots must not go on pointing at them.
    body->keptForces[0] = body->keptForces[1] = body->keptForces[2] = nullptr;
}

// ---- Direct operations -----------------------------------------------------------------------------------

void qv_Physics_ApplyImpulseAtPoint(QV::Lump* lump, const qvV3& impulse, float scale, const qvV3& point) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    // The body test stands first because it also rules out a null lump, which the flag test would
    // read.
    if (!body || MotionOutOfWorld(lump)) return;
    qvV3 j;
    qv_V3_ScaleTo(&j, impulse, scale);
    qv_V3_AddScaledTo(&body->velocity, body->velocity, j, 1.0f / body->mass);
    qvV3 r, l;
    // The point is in body space, so the lever arm from the centre of mass is too. The world
    // impulse is turned into body axes before the cross product, because omega and the inertia are
    // kept along those axes.
    qv_V3_SubTo(&r, point, body->centreOfMass);
    qv_V3_MulM34RotationTransposedTo(&l, j, body->worldMatrix);
    // Cross product of lever and impulse, divided by the inertia of each axis. With r = (0, 2, 0),
    // l = (0, 0, 3) and an x inertia of 2, omega.x grows by 6 / 2 = 3 and the other two do not
    // change.
    body->omega.x += (r.y * l.z - r.z * l.y) / body->inertia.x;
    body->omega.y += (r.z * l.x - r.x * l.z) / body->inertia.y;
    body->omega.z += (r.x * l.y - r.y * l.x) / body->inertia.z;
    body->changedMask |= kChangedVelocity | kChangedOmega;
}

void qv_Physics_ApplyLocalImpulseAtPoint(QV::Lump* lump, const qvV3& impulse, float scale, const qvV3& point) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    qvV3 l, world, r;
    qv_V3_ScaleTo(&l, impulse, scale);
    // The mirror of the world version: here the impulse arrives in body axes, so it is rotated
    // outwards for the velocity and used as it is for the spin.
    qv_V3_MulM34RotationTo(&world, l, body->worldMatrix);
    qv_V3_AddScaledTo(&body->velocity, body->velocity, world, 1.0f / body->mass);
    qv_V3_SubTo(&r, point, body->centreOfMass);
    body->omega.x += (r.y * l.z - r.z * l.y) / body->inertia.x;
    body->omega.y += (r.z * l.x - r.x * l.z) / body->inertia.y;
    body->omega.z += (r.x * l.y - r.y * l.x) / body->inertia.z;
    body->changedMask |= kChangedVelocity | kChangedOmega;
}

int qv_Physics_GetPointVelocity(qvV3* out, const QV::Lump* lump, const qvV3& point) {
    const qvPhysicsObject* body = MotionBodyOf(lump);
    // Without a body the output is left unwritten, so the returned code has to be checked before
    // it is used.
    if (!body) return kQvPhysErrNoBody;
    qvV3 local, world;
    qv_V3_CrossTo(&local, body->omega, point);
    // The spin part is formed in body axes and must be turned into world axes before it can be
    // added to the velocity.
    qv_V3_MulM34RotationTo(&world, local, body->worldMatrix);
    qv_V3_AddTo(out, body->velocity, world);
    return 0;
}

int qv_Physics_Halt(QV::Lump* lump, bool subtree) {
    qv_Physics_RemoveAllForces(lump);
    const qvV3 zero{0.0f, 0.0f, 0.0f};
    // The forces go at once, but the velocities change only when the queued requests are next run.
    qv_Physics_QueueSetVelocity(lump, zero, subtree);
    qv_Physics_QueueSetOmega(lump, zero, subtree);
    return 0;
}

void qv_Physics_GetForceAcceleration(const QV::Lump* lump, qvV3* out, float dt) {
    QV_ASSERT_MSG(lump, "qv_Physics_GetForceAcceleration needs its lump");
    // Turns the change recorded by the last qv_Physics_RunForces back into a rate, so dt should be
    // that pass's step and must not be 0. The lump needs a body. One-shot requests run outside
    // that measurement and are not included.
    qv_V3_ScaleTo(out, lump->physicsObject->velocityChange, 1.0f / dt);
}
void qv_Physics_GetForceAngularAcceleration(const QV::Lump* lump, qvV3* out, float dt) {
    QV_ASSERT_MSG(lump, "qv_Physics_GetForceAngularAcceleration needs its lump");
    qv_V3_ScaleTo(out, lump->physicsObject->omegaChange, 1.0f / dt);
}
void qv_Physics_GetForceVelocityChange(const QV::Lump* lump, qvV3* out) { *out = lump->physicsObject->velocityChange; }
void qv_Physics_GetForceOmegaChange(const QV::Lump* lump, qvV3* out) { *out = lump->physicsObject->omegaChange; }

// ---- Passes -----------------------------------------------------------------------------------------------

void qv_Physics_ApplyRequest(QV::Lump* lump, const qvMotionRequest* request, float dt, bool into_subtree) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body || !request) return;
    ApplyToBody(body, request, dt);
    // into_subtree carries the request to the siblings after this body, while the request's own
    // subtree flag carries it to the descendants. The passes below send false, because they visit
    // the siblings themselves.
    if (into_subtree && body->activeNext) ApplyChain(body->activeNext, request, dt, true);
    if (request->subtree && body->activeFirstChild) ApplyChain(body->activeFirstChild, request, dt, true);
}

void qv_Physics_RunForces(QV::Lump* lump, bool with_siblings, float dt) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    // Kept so that the change made by this body's own list can be measured after the loop. What a
    // parent's subtree force added to this body came before this point and is not counted.
    const qvV3 velocity = body->velocity, omega = body->omega;
    for (auto* force = static_cast<qvAppliedForce*>(body->forces); force;) {
        qvAppliedForce* next = force->next;
        // A frozen body skips the force, yet the countdown below still runs, so a timed force can
        // expire while its body rests.
        if (!body->frozen && body->placementState != 2) qv_Physics_ApplyRequest(lump, force->request, dt, false);
        if (force->remaining != 0.0f) {
            force->remaining -= dt;
            // The last step is applied in full. With 0.05 seconds and dt 0.02 the rest goes 0.03,
            // 0.01, -0.01, so the force acts for three steps. Testing for zero as well matters: a
            // rest of exactly 0 left in the list would count as having no time limit.
            if (force->remaining <= 0.0f) {
                qv_Physics_RemoveForce(force);
                // Waking the body here also lets the forces later in the list act within this same
                // pass.
                body->frozen = 0;
            }
        }
        force = next;
    }
    qv_V3_SubTo(&body->velocityChange, body->velocity, velocity);
    qv_V3_SubTo(&body->omegaChange, body->omega, omega);
    if (with_siblings && body->activeNext && body->activeNext->lump) qv_Physics_RunForces(body->activeNext->lump, true, dt);
    // Children are visited even when with_siblings is false; that flag only keeps the walk from
    // leaving the starting body sideways.
    if (body->activeFirstChild && body->activeFirstChild->lump) qv_Physics_RunForces(body->activeFirstChild->lump, true, dt);
}

void qv_Physics_RunRequests(QV::Lump* lump, bool with_siblings, float dt) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    auto* request = static_cast<qvMotionRequest*>(body->requests);
    // The list is detached before it runs, so a request queued meanwhile starts a new list and
    // waits for the next run.
    body->requests = nullptr;
    while (request) {
        qvMotionRequest* next = request->next;
        // There is no test for frozen here, unlike in the force pass: a request acts on a resting
        // body too.
        qv_Physics_ApplyRequest(lump, request, dt, false);
        qv_Physics_FreeRequest(request);
        request = next;
    }
    if (with_siblings && body->activeNext && body->activeNext->lump) qv_Physics_RunRequests(body->activeNext->lump, true, dt);
    if (body->activeFirstChild && body->activeFirstChild->lump) qv_Physics_RunRequests(body->activeFirstChild->lump, true, dt);
}

// ---- Velocities from placements ---------------------------------------------------------------------------

void qv_Physics_AngularVelocityBetween(qvV3* out, const qvM34& target, float dt, const qvM34& start) {
    QV_ASSERT_MSG(out, "qv_Physics_AngularVelocityBetween needs its vector");
    qvM34 m;
    qv_M34_RelativeRigid(&m, start, target);
    qvQuat q;
    qv_Quat_FromMatrix(&q, m);
    // The length of the quaternion's vector part is the sine of half the turning angle. Near zero
    // there is no usable axis and the division below would fail, hence the early zero result.
    float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s <= kQvEpsilon) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Rounding can lift the length slightly above 1, where the arcsine has no value.
    s = std::min(s, 1.0f);
    const float angle = 2.0f * qv_ASin(s);
    // Dividing by s makes the vector part a unit axis, and dividing by dt turns the angle into a
    // speed. With s = 0.5 the angle is 1.0472; with dt 0.02, k is -104.72 and the result has
    // length 52.36.
    const float k = -angle / (s * dt);
    *out = {q.x * k, q.y * k, q.z * k};
}

int qv_Physics_PlaceAndDeriveVelocities(QV::Lump* lump, const qvM34& matrix) {
    QV_ASSERT_MSG(lump, "qv_Physics_PlaceAndDeriveVelocities needs its lump");
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return kQvPhysErrNoBody;
    void* holder = qv_Physics_HolderOf(lump);
    const float dt = qv_Time_GetMechanicsStep();
    // Without a step length no velocity can reach the placement: the body is simply placed.
    if (!(body->flags & kQvPhysDynamic) || !(dt > 0.0f)) {
        qv_DynController_SetAttribute(holder, kQvAttrWorldMatrix, &matrix, 0, 0, nullptr);
        return 0;
    }
    qvM34 start;
    // The old placement has to be read before SetMatrix replaces it, since both velocities come
    // from the difference.
    qv_DynController_ReadAttribute(holder, kQvAttrWorldMatrix, &start);
    // Row 3 holds the translation. A shift of 0.1 along x within a step of 0.02 gives 5 for the x
    // velocity.
    const qvV3 velocity{(matrix.m[3][0] - start.m[3][0]) / dt, (matrix.m[3][1] - start.m[3][1]) / dt,
                        (matrix.m[3][2] - start.m[3][2]) / dt};
    qv_DynController_SetAttribute(holder, kQvAttrVelocity, &velocity, 0, 0, nullptr);
    qvV3 omega;
    qv_Physics_AngularVelocityBetween(&omega, matrix, dt, start);
    qv_DynController_SetAttribute(holder, kQvAttrOmega, &omega, 0, 0, nullptr);
    lump->SetMatrix(matrix);
    // Marks the body as placed: the force pass leaves its velocities alone until a motion request
    // clears the state.
    body->placementState = 2;
    qv_Physics_SetFrozen(lump, false);
    return 0;
}

void qv_Physics_GetTargetVelocity(qvV3* out, const QV::Lump* lump) {
    QV_ASSERT_MSG(out, "qv_Physics_GetTargetVelocity needs its vector");
    const qvPhysicsObject* body = MotionBodyOf(lump);
    const float dt = qv_Time_GetMechanicsStep();
    qvV3 at_target, at_start;
    // Measured at the centre of mass rather than the origin, so a pure turn about that centre
    // yields no linear velocity. Without a target matrix both points coincide and the result is
    // zero. Needs a lump with a body and a step length above 0.
    qv_V3_MulM34To(&at_target, body->centreOfMass, body->targetMatrix ? *body->targetMatrix : body->worldMatrix);
    qv_V3_MulM34To(&at_start, body->centreOfMass, body->worldMatrix);
    *out = {(at_target.x - at_start.x) / dt, (at_target.y - at_start.y) / dt, (at_target.z - at_start.z) / dt};
}

void qv_Physics_DeriveVelocitiesFromTarget(QV::Lump* lump) {
    qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body) return;
    qv_Physics_GetTargetVelocity(&body->velocity, lump);
    qv_Physics_AngularVelocityBetween(&body->omega, body->targetMatrix ? *body->targetMatrix : body->worldMatrix,
                                      qv_Time_GetMechanicsStep(), body->worldMatrix);
}

int qv_Physics_RunRequestsAndForces(QV::Lump* lump, std::uint32_t bits, float dt) {
    // Forces run before requests, so a queued set-velocity has the last word over this step's
    // forces. Both calls start at this body and go on to its children, but not to its siblings.
    qv_Physics_RunForces(lump, false, dt);
    qv_Physics_RunRequests(lump, false, dt);
    qvPhysicsObject* body = MotionBodyOf(lump);
    // A body that is not dynamic is moved here by the kinematic pass, using the velocities just
    // updated; the bits choose whether it moves, turns or both.
    if (body && !(body->flags & kQvPhysDynamic)) {
        qv_Physics_KinematicPass(lump, (bits & kQvPhysMovesByVelocity) != 0, dt, (bits & kQvPhysTurnsByOmega) != 0,
                                 (bits & kQvPhysTorqueFree) != 0);
    }
    return 0;
}

void qv_Physics_StepListBody(QV::Lump* lump, std::int32_t step_ms) {
    const qvPhysicsObject* body = MotionBodyOf(lump);
    if (!body || !(body->flags & kQvPhysRunsPasses)) return;
    // The step comes in milliseconds and the passes work in seconds: 16 becomes 0.016.
    qv_Physics_RunRequestsAndForces(lump, body->flags, static_cast<float>(step_ms) * 0.001f);
}
