// The physics step: preparation, the island loop, the end of step, the single-body step.
#include "engine/physics/step/qv_PhysicsStep.h"

#include "engine/physics/core/qv_BodyList.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/diagnostics/qv_WorldValidate.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kQvStepDefaultPoolLimit = 100000;
constexpr float kQvStepNoFloor = -3.4028235e38f;

float qvStepInverse(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

void qvStepMarkLump(qvPhysicsObject* body) {
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
}

bool qvStepFullyLocked(const qvPhysicsObject* body) {
    return (body->stateFlags & (kQvStateLockRotation | kQvStateLockTranslation)) ==
           (kQvStateLockRotation | kQvStateLockTranslation);
}

void qvStepFreezeNow(qvPhysicsObject* body) {
    body->frozen = 1;
    body->freezeTime = qv_Time_GetMechanicsMs();
    body->velocity = body->omega = {0.0f, 0.0f, 0.0f};
}

void qvStepSetFrozenTree(qvPhysicsObject* body) {
    body->frozen = 1;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qvStepSetFrozenTree(child);
}

void qvStepCountAwakeBody(const qvPhysicsObject* body) {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    ++context.awake;
    if (body->lump && body->lump->poolIndex != 0) ++context.awakePoolBound;
}

void qvStepFeedMaxSpeed(float speed_squared) {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    context.maxSpeedSquared = std::max(context.maxSpeedSquared, speed_squared);
}

// Every corner of the shape's box slower than 0.5 (velocity in body axes plus the spin about the
// centre of mass).
bool qvStepCornersSlow(const qvPhysicsObject* body) {
    if (!body->shape) return true;
    const qvBox& box = body->shape->bounds;
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 c{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                     (corner & 4) ? box.max.z : box.min.z};
        qvV3 arm, spin, speed;
        qv_V3_SubTo(&arm, c, body->centreOfMass);
        qv_V3_CrossTo(&spin, body->omega, arm);
        qv_V3_AddTo(&speed, body->bodyVelocity, spin);
        if (qv_V3_LengthSquared(speed) >= 0.25f) return false;
    }
    return true;
}

// What a body that joints alone hold may leave unbalanced of the step's applied change of velocity, in
// any direction: the rest of the pull accelerates the body, and a body that accelerates is not at rest (a
// pendulum swung 5 degrees out keeps 9 % of gravity's pull across its rope).
constexpr float kQvStepRestUnbalanced = 0.05f;
// What a body that the level alone holds may gain across the pull (a box sliding on a slope gains the
// part of the pull that friction does not take: sin - mu cos of it along the slope, mostly across the
// pull); a body at rest on the level settles far below this.
constexpr float kQvStepRestSliding = 0.1f;
// The applied change below which a body counts as under no applied force (as the rest rule's direction
// test has it).
constexpr float kQvStepRestNoForce = 0.0125f;

// What holds a body in place of its own: the level under it, a joint to the world, or being unable to move.
bool qvStepHoldsItself(const qvPhysicsObject* body) {
    return (body->contactBits & kQvContactLevel) || (body->storedJoint && body->storedJoint->type != 0) ||
           qvStepFullyLocked(body);
}

bool qvStepTreeHoldsItself(const qvPhysicsObject* body) {
    if (qvStepHoldsItself(body)) return true;
    for (const qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (qvStepTreeHoldsItself(child)) return true;
    }
    return false;
}

// Per island number of the step: whether some body of the island (or of its jointed trees) holds itself.
// Filled once before the bodies are finished, so that every body asks in constant time.
std::vector<std::uint8_t>& qvStepHeldIslands() {
    static thread_local std::vector<std::uint8_t> held;
    return held;
}

void qvStepFindHeldIslands(qvPhysicsObject* first) {
    std::vector<std::uint8_t>& held = qvStepHeldIslands();
    held.assign(static_cast<std::size_t>(qv_Physics_State().session.step.context.islandCounter) + 1, 0);
    for (qvPhysicsObject* body = first; body; body = body->activeNext) {
        const std::uint32_t number = body->islandNumber;
        if (number == 0 || number >= held.size() || held[number] || !qvStepTreeHoldsItself(body)) continue;
        held[number] = 1;
    }
}

// A body rests only where something holds it: its island (the bodies it touched this step, with their
// jointed trees) rests on the level, hangs from the world or leans on a body that cannot move. Bodies that
// touch nothing, or only each other in free space, coast, and coasting is motion, however slow.
bool qvStepHeld(const qvPhysicsObject* body) {
    const qvPhysicsObject* top = body;
    while (top->activeParent) top = top->activeParent;
    if (qvStepTreeHoldsItself(top)) return true;
    const std::uint32_t number = body->islandNumber ? body->islandNumber : top->islandNumber;
    const std::vector<std::uint8_t>& held = qvStepHeldIslands();
    return number != 0 && number < held.size() && held[number] != 0;
}

// Held, and at rest in the sense of what holds it. A body under no pull must belong to an island that holds
// itself (two bodies meeting in free space hold nothing). A body that touches the level or other bodies is
// judged by the share of the pull its contacts took along the pull (a stack jitters while it settles, and
// the bodies of a resting pile freeze together; a box sliding down a slope keeps the part of the pull
// that friction does not take). A body that joints alone hold must be balanced in every direction: the
// change over the step (the velocity at its end minus the one the last step ended with) is a small part of
// what the forces applied.
bool qvStepSupportedAndBalanced(const qvPhysicsObject* body, float applied) {
    // Under a pull, the share of it that the contacts took (the rule's direction test) shows that
    // something holds the body; under none, its island must hold itself.
    if (applied <= kQvStepRestNoForce && !qvStepHeld(body)) return false;
    if (body->contactBits & kQvContactBody) return true;
    qvV3 net;
    qv_V3_SubTo(&net, body->velocity, body->frameStartVelocity);
    qv_V3_Add(&net, body->velocityChange);
    const float floor = std::max(applied, kQvStepRestNoForce);
    if (body->contactBits & kQvContactLevel) {
        // Across the pull: what a slope's friction left of it.
        qvV3 across = net;
        if (applied > kQvStepRestNoForce) qv_V3_AddScaled(&across, body->velocityChange, -qv_V3_Dot(net, body->velocityChange) / (applied * applied));
        const float allowed = kQvStepRestSliding * floor;
        return qv_V3_LengthSquared(across) <= allowed * allowed;
    }
    const float allowed = kQvStepRestUnbalanced * floor;
    return qv_V3_LengthSquared(net) <= allowed * allowed;
}

// The rest rule of one body at the end of its step; returns the new at-rest state (0 or kQvAtRestBody).
std::uint8_t qvStepRestDetect(qvPhysicsObject* body, bool rest_refused) {
    body->changedMask |= kQvPhysKinematicChanges;
    const bool was_at_rest = body->atRest != 0;
    const float v2 = qv_V3_LengthSquared(body->velocity);
    if ((body->stateFlags & kQvStateNeverRests) || (body->stateFlags2 & kQvState2NeverRestsThisStep) || rest_refused) {
        qvStepFeedMaxSpeed(v2);
        return 0;
    }
    const float u = (body->contactBits != 0 || !was_at_rest) ? v2 : 0.0f;
    if (body->contactBits != 0 || !was_at_rest) qvStepFeedMaxSpeed(u);
    const float t = std::min(qv_V3_LengthSquared(body->omega), qv_V3_LengthSquared(body->omegaBefore));
    const float threshold = std::max(body->restAngularThreshold, 0.01f);

    bool candidate = u < 0.25f && t < threshold && 2.0f * threshold > body->lastAngularSpeedSquared;
    if (candidate && !(was_at_rest && (body->activeParent || body->activeFirstChild))) {
        const float change = qv_V3_Length(body->velocityChange);
        qvV3 d{0.0f, 0.0f, 0.0f};
        if (change > 0.0125f) qv_V3_ScaleTo(&d, body->velocityChange, 1.0f / change);
        qvV3 lost;
        qv_V3_SubTo(&lost, body->frameStartVelocity, body->velocity);
        candidate = std::fabs(qv_V3_Dot(body->velocity, d)) < 0.3f &&
                    ((body->stateFlags & kQvStateLockTranslation) || qv_V3_Dot(lost, d) >= 0.9f * change) &&
                    ((body->stateFlags & kQvStateSkipCornerSpeed) || qvStepCornersSlow(body)) &&
                    !body->frozenAtPreparation && !body->slides;
        candidate = candidate && qvStepSupportedAndBalanced(body, change);
    }

    const float a = qv_V3_Length(body->omegaChange);
    if (!body->contactBits && (body->stateFlags2 & kQvState2RestCountWithoutLevel) && a >= 0.00001f && body->mass > 100.0f) {
        body->restCount = 0;
    }
    std::uint8_t at_rest = 0;
    if (candidate) {
        if (a < 0.0001f || 0.005f * a >= qv_V3_Dot(body->omega, body->omegaChange) ||
            (body->stateFlags2 & kQvState2NotRotating)) {
            const bool counted = body->restCount != 0 && body->contactBits == body->restReference && body->restCount != 5;
            const bool no_level = !(body->contactBits & kQvContactLevel) && !(body->stateFlags2 & kQvState2RestCountWithoutLevel);
            if (counted || no_level || (body->stateFlags2 & kQvState2RestsAtOnce) || (body->flags & kQvPhysRecordState)) {
                const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
                const bool held = body->lump && services.holdingForceActive && services.holdingForceActive(body->lump);
                if (!held) {
                    at_rest = kQvAtRestBody;
                    if (!body->activeParent && !body->activeFirstChild) {
                        body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
                    }
                }
            } else {
                body->restCount = body->restCount == 0 ? 5 : 4;
                body->restReference = body->contactBits;
            }
        }
    } else if (body->contactBits != body->restReference || body->slides) {
        body->restCount = 0;
    } else if (body->restCount > 0) {
        --body->restCount;
    }
    const bool record_state = (body->flags & kQvPhysRecordState) != 0;
    body->lastSpeedSquared = record_state ? 0.0f : u;
    body->lastAngularSpeedSquared = record_state ? 0.0f : t;
    return at_rest;
}

void qvStepUnlinkActive(qvPhysicsObject* body, qvPhysicsObject** list) {
    qv_Physics_ActiveListChanged();
    if (body->activePrev) {
        body->activePrev->activeNext = body->activeNext;
    } else if (list && *list == body) {
        *list = body->activeNext;
    }
    if (body->activeNext) body->activeNext->activePrev = body->activePrev;
    body->activeNext = body->activePrev = nullptr;
}

void qvStepInsertAfter(qvPhysicsObject* body, qvPhysicsObject* after, qvPhysicsObject** list) {
    qv_Physics_ActiveListChanged();
    if (!after) {
        body->activePrev = nullptr;
        body->activeNext = list ? *list : nullptr;
        if (body->activeNext) body->activeNext->activePrev = body;
        if (list) *list = body;
        return;
    }
    body->activePrev = after;
    body->activeNext = after->activeNext;
    if (after->activeNext) after->activeNext->activePrev = body;
    after->activeNext = body;
}

// Joins the island of a root: island numbers for the root and the bodies reached through jointed
// children.
void qvStepNumberJointed(qvPhysicsObject* body, std::uint32_t number) {
    body->islandNumber = number;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint) qvStepNumberJointed(child, number);
    }
}

void qvStepResetIsland(qvPhysicsObject* root) {
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    c.welded = (root->stateFlags & kQvStateWeldedChildren) != 0;
    c.hasOverloadCallBack = root->overloadCallBack != nullptr;
    c.hasBreakable = root->breakable != nullptr;
    c.fragile = false;
    c.failedSolves = 0;
    c.energy = 0.0f;
    c.energyCheck = false;
    c.islandRoot = root;
    c.passMark = c.passCounter;
}

void qvStepSetUp(qvPhysicsObject* first) {
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    c.networkGame = qv_Physics_NetworkSessionState() >= 3;
    ++c.stepCounter;
    c.islandCounter = 1;
    c.passCounter = 0;
    qv_Physics_ResetXExtents();
    c.awake = 0;
    c.awakePoolBound = 0;
    qv_PhysForce_ResetEscalation();
    qv_PhysForce_WarmStartNextStep();
    qv_Physics_SetCollisionMargin(kQvCollisionMargin);
    c.hooks = qv_Physics_State().installed.stepHooks;
    c.collisionCaches = (first && first->world) ? first->world->collisionCaches : nullptr;
    c.running = true;
    qv_Physics_SetStepRunning(true);
}

void qvStepFinish() {
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    qv_PhysScratch_Reset();
    c.collisionCaches = nullptr;
    c.running = false;
    qv_Physics_SetStepRunning(false);
}

void qvStepSpinPrePass(qvPhysicsObject* first) {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    if (!stepState.islandPass.spinPrePass) return;
    for (qvPhysicsObject* body = first; body; body = body->activeNext) stepState.islandPass.spinPrePass(body);
}

// Whether the body's swept sphere for the step meets the other body's sphere at the start poses.
bool qvStepSpheresMeet(const qvPhysicsObject* body, const qvPhysicsObject* other, float dt) {
    const float reach = 2.0f * qv_V3_Length(body->centreOfMass) + qv_V3_Length(body->velocity) * dt +
                        (body->shape ? body->shape->radius : 0.0f);
    const float other_reach = other->shape ? other->shape->radius : 0.0f;
    const qvV3 a{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    const qvV3 b{other->worldMatrix.m[3][0], other->worldMatrix.m[3][1], other->worldMatrix.m[3][2]};
    const float r = reach + other_reach;
    return qv_V3_DistanceSquared(a, b) < r * r;
}

}  // namespace

qvPhysicsStepContext qv_Physics_StartingStepContext() {
    qvPhysicsStepContext c{};
    c.stepCounter = 1;
    c.islandCounter = 1;
    c.poolBoundLimit = kQvStepDefaultPoolLimit;
    c.killHeight = kQvStepNoFloor;
    return c;
}

qvPhysicsStepContext& qv_Physics_GetStepContext() { return qv_Physics_State().session.step.context; }

void qv_Physics_ResetStepContext() { qv_Physics_State().session.step.context = qv_Physics_StartingStepContext(); }

void qv_Physics_SetIslandPass(const qvPhysicsIslandPass& pass) { qv_Physics_State().session.step.islandPass = pass; }
const qvPhysicsIslandPass& qv_Physics_GetIslandPass() { return qv_Physics_State().session.step.islandPass; }

// ---- Sorting --------------------------------------------------------------------------------------------------

bool qv_Physics_SortsBefore(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    QV_ASSERT_MSG(a && b, "qv_Physics_SortsBefore needs its physics object a and physics object b");
    const float ax = a->worldMatrix.m[3][0], bx = b->worldMatrix.m[3][0];
    if (ax != bx) return ax < bx;
    const float az = a->worldMatrix.m[3][2], bz = b->worldMatrix.m[3][2];
    if (az != bz) return az < bz;
    const std::uint32_t an = a->lump ? a->lump->lumpNumber : 0;
    const std::uint32_t bn = b->lump ? b->lump->lumpNumber : 0;
    return an < bn;
}

void qv_World_SortBodies(qvPhysicsObject** list) {
    if (!list || !*list) return;
    qvPhysicsObject* body = (*list)->activeNext;
    while (body) {
        qvPhysicsObject* next = body->activeNext;
        qvPhysicsObject* at = body->activePrev;
        if (at && qv_Physics_SortsBefore(body, at)) {
            qvStepUnlinkActive(body, list);
            while (at && qv_Physics_SortsBefore(body, at)) at = at->activePrev;
            qvStepInsertAfter(body, at, list);
        }
        body = next;
    }
}

void qv_Physics_ResortBody(qvPhysicsObject* body, qvPhysicsObject** list) {
    if (!body) return;
    if (body->activePrev && qv_Physics_SortsBefore(body, body->activePrev)) {
        qvPhysicsObject* at = body->activePrev;
        qvStepUnlinkActive(body, list);
        while (at && qv_Physics_SortsBefore(body, at)) at = at->activePrev;
        qvStepInsertAfter(body, at, list);
    } else if (body->activeNext && qv_Physics_SortsBefore(body->activeNext, body)) {
        qvPhysicsObject* at = body->activeNext;
        qvStepUnlinkActive(body, list);
        while (at->activeNext && qv_Physics_SortsBefore(at->activeNext, body)) at = at->activeNext;
        qvStepInsertAfter(body, at, list);
    }
}

// ---- Queues and small queries -----------------------------------------------------------------------------

void qv_Physics_QueueResolve(qvPhysicsObject* body) {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    if (!body || body->resolveQueued) return;
    body->resolveQueued = 1;
    body->resolveNext = context.resolveQueue;
    context.resolveQueue = body;
}

qvPhysicsObject* qv_Physics_TakeResolve() {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    qvPhysicsObject* body = context.resolveQueue;
    if (!body) return nullptr;
    context.resolveQueue = body->resolveNext;
    body->resolveNext = nullptr;
    body->resolveQueued = 0;
    return body;
}

namespace {
void qvStepDropFromResolve(qvPhysicsObject* body) {
    for (qvPhysicsObject** at = &qv_Physics_State().session.step.context.resolveQueue; *at; at = &(*at)->resolveNext) {
        if (*at == body) {
            *at = body->resolveNext;
            break;
        }
    }
    body->resolveNext = nullptr;
    body->resolveQueued = 0;
}

void qvStepEmptyResolve() {
    while (qv_Physics_TakeResolve()) {
    }
}
}  // namespace

bool qv_Physics_IsInCurrentIsland(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_IsInCurrentIsland needs its body");
    const qvPhysicsObject* root = qv_Physics_State().session.step.context.islandRoot;
    if (body->busy) return true;
    return root && (body == root || body->islandNumber == root->islandNumber);
}

void qv_Physics_MarkGhostHierarchy(qvPhysicsObject* body) {
    if (!body || qvStepFullyLocked(body)) return;
    body->stateFlags |= kQvStateGhost | kQvStateGhostNext;
    body->touched = 1;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        qv_Physics_MarkGhostHierarchy(child);
    }
}

bool qv_Physics_CountAwake(const qvPhysicsObject* body) {
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    const bool pool_bound = body->lump && body->lump->poolIndex != 0;
    if (pool_bound && c.awakePoolBound >= c.poolBoundLimit) return false;
    ++c.awake;
    if (pool_bound) ++c.awakePoolBound;
    return true;
}

// ---- Preparation ------------------------------------------------------------------------------------------------

namespace {

// v := v (1 - d dt), never turned round by a long step or a large rate.
void qvStepDampVelocity(qvPhysicsObject* body, float dt) {
    const float keep = std::max(0.0f, 1.0f - body->linearDamping * dt);
    qv_V3_Scale(&body->velocity, keep);
}

}  // namespace

void qv_Physics_PrepareList(qvPhysicsObject* first, qvPhysicsObject* owner) {
    for (qvPhysicsObject* body = first; body; body = body->activeNext) qv_Physics_PrepareBody(body, owner);
}

void qv_Physics_PrepareListSelf(qvPhysicsObject* first) {
    for (qvPhysicsObject* body = first; body; body = body->activeNext) qv_Physics_PrepareBody(body, body);
}

namespace {

// Last step's ring of bodies that touched goes whole when its first member is stepped again. Reset alone,
// the body left a member that rests this step (it is not stepped) with a link to it, which that member's
// own deletion followed after this body had been deleted. The walk stops at a member that already stands
// alone, and after the link limit on a ring that no longer closes.
constexpr int kQvRingLinkLimit = 1 << 22;

void DissolveRing(qvPhysicsObject* body) {
    qvPhysicsObject* at = body->islandNext;
    for (int links = 0; at && at != body && links < kQvRingLinkLimit; ++links) {
        qvPhysicsObject* next = at->islandNext;
        at->islandNext = at;
        if (next == at) break;
        at = next;
    }
    body->islandNext = body;
}

}  // namespace

void qv_Physics_PrepareBody(qvPhysicsObject* body, qvPhysicsObject* owner) {
    QV_ASSERT_MSG(body && owner, "qv_Physics_PrepareBody needs its body and owner");
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    const bool massless = body->mass == 0.0f;
    if (massless) qv_Physics_Error(kQvPhysErrZeroMass, "");

    body->stateFlags &= ~(kQvStateGhostNext | kQvStateClearedAtPreparation);
    body->stateFlags2 &= ~(kQvState2NeverRestsThisStep | kQvState2NotRotating);
    if (body->stepStamp != static_cast<std::uint32_t>(c.stepCounter)) {
        body->islandNumber = 0;
        DissolveRing(body);
        body->stepStamp = body->activeParent ? 0 : static_cast<std::uint32_t>(c.stepCounter);
    }
    body->contactStamp = 0;
    body->contactBits = 0;
    body->passStamp = static_cast<std::int16_t>(c.passCounter);
    body->impulseScale = 1.0f;
    body->support = nullptr;
    body->candidateNext = nullptr;
    body->touched = 0;
    body->slides = 0;
    body->needsProjection = 0;
    body->stepOwner = owner;
    if (owner->flags & kQvPhysRecordState) body->lastSpeedSquared = body->lastAngularSpeedSquared = 0.0f;

    const bool rigidly_held = body->storedJoint && body->storedJoint->type == kQvJointRigid;
    if (!body->activeParent && !body->activeFirstChild && (qvStepFullyLocked(body) || rigidly_held)) {
        body->atRest = 0;
        body->stateFlags &= ~kQvStateGhost;
        if (!body->frozen) qvStepFreezeNow(body);
        body->velocity = {0.0f, 0.0f, 0.0f};
    }
    if (body->frozen) body->stateFlags &= ~kQvStateGhost;

    // Inverse mass and moments: a massless body is immovable for the step (after its error report).
    if ((body->stateFlags & kQvStateLockRotation) || massless) {
        body->inverseInertia = {0.0f, 0.0f, 0.0f};
        if (body->stateFlags & kQvStateLockRotation) body->omega = {0.0f, 0.0f, 0.0f};
    } else {
        body->inverseInertia = {qvStepInverse(body->inertia.x), qvStepInverse(body->inertia.y), qvStepInverse(body->inertia.z)};
    }
    if ((body->stateFlags & kQvStateLockTranslation) || massless) {
        body->inverseMass = 0.0f;
        if (body->stateFlags & kQvStateLockTranslation) body->velocity = {0.0f, 0.0f, 0.0f};
    } else {
        body->inverseMass = 1.0f / body->mass;
    }

    if (body->linearDamping > 0.0f && !body->frozen && body->inverseMass != 0.0f) {
        qvStepDampVelocity(body, qv_Time_GetMechanicsStep());
    }
    body->frozenAtPreparation = body->frozen;
    qv_V3_MulM34RotationTransposedTo(&body->bodyVelocity, body->velocity, body->worldMatrix);
    body->frameStartVelocity = body->velocity;
    body->drawVelocity = body->velocity;
    body->omegaAtPreparation = body->omega;
    if (body->activeParent && body->joint) body->frozen = body->activeParent->frozen;

    if (body->frozen && body->placementState != 2) {
        if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
        qvStepMarkLump(body);
        body->omegaBefore = body->omega;
        qv_Physics_PrepareList(body->activeFirstChild, owner);
        if (!body->activeParent) qv_Physics_UpdateBounds(body, body, nullptr);
        body->jointedParent = body->activeParent;
        return;
    }

    qvStepCountAwakeBody(body);
    if (body->placementState != 2) {
        body->changedMask |= kQvPhysKinematicChanges;
        if (body->targetMatrix) qv_M34_OrthonormaliseTo(body->targetMatrix, body->worldMatrix);
        qvStepMarkLump(body);
        qv_Physics_PrepareList(body->activeFirstChild, owner);
        if (!body->activeParent) {
            qv_Physics_SolveHierarchy(body, qv_Time_GetMechanicsStep());
            qv_Physics_UpdateBounds(body, body, nullptr);
        }
        return;
    }
    body->jointedParent = body->activeParent;
    body->stateFlags = (body->stateFlags & ~kQvStateHeld) | ((body->stateFlags & kQvStateHeldInPlacement) ? kQvStateHeld : 0);
    if (body->frozen && body->targetMatrix && std::memcmp(body->targetMatrix, &body->worldMatrix, sizeof(qvM34)) != 0) {
        qv_Physics_Wake(body->world ? body->world->active : nullptr, body);
        body->frozenAtPreparation = 0;
    }
    qv_Physics_PrepareList(body->activeFirstChild, owner);
    if (body->activeParent) {
        qv_Physics_UpdateBounds(body, owner, &body->activeParent->hierarchyBounds);
    } else {
        qv_Physics_UpdateBounds(body, body, nullptr);
    }
    body->omegaBefore = body->omega;
}

void qv_Physics_PrepareAddedBody(qvPhysicsObject* body, qvPhysicsObject** list) {
    if (!body || !qv_Physics_IsStepRunning()) return;
    body->hierarchyRecord = nullptr;
    qv_Physics_PrepareBody(body, body);
    if (!body->frozen) qv_Physics_QueueResolve(body);
    qv_Physics_MarkForRegather(body);
    if (list && qv_Physics_GetResimulationMode() != 2) qv_Physics_ResortBody(body, list);
}

void qv_Physics_ReprepareBody(qvPhysicsObject* body) {
    if (!body || !qv_Physics_IsStepRunning()) return;
    // Its hierarchy may have changed (children joined): the joint rows are built again before use.
    qv_Physics_MarkHierarchyBroken(body);
    qv_Physics_QueueResolve(body);
    qv_Physics_PrepareList(body->activeFirstChild, body);
    qv_Physics_SolveHierarchy(body, qv_Time_GetMechanicsStep());
    qv_Physics_MarkForRegather(body);
    qv_Physics_UpdateBounds(body, body, body->activeParent ? &body->activeParent->hierarchyBounds : nullptr);
}

// ---- Islands ---------------------------------------------------------------------------------------------------

int qv_Physics_SolveIslandPasses(qvPhysicsObject* root, const qvPhysicsIslandPass& pass) {
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    if (!pass.solve) {
        ++c.passCounter;
        return 1;
    }
    // Two row buffers, this pass's and the previous pass's, swapped after every pass.
    static thread_local qvPhysicsContact buffers[2][kQvPhysContactRows];
    qvPhysicsContact* rows = buffers[0];
    qvPhysicsContact* previous = buffers[1];
    int runs = 0, passes = 0;
    int changed = 0;
    do {
        // A pass that merged more bodies into the island (its budget restarted) is growth, not a pass that
        // failed to settle the island: it does not count against the runs. A large island grows by one ring
        // of neighbours a pass, and a pile of thousands would otherwise stop before it reached its far
        // bodies, which then went unsolved (and fell through the level) for the step.
        const std::int32_t mark = c.passMark;
        changed = pass.solve(root, rows, previous);
        ++c.passCounter;
        ++passes;
        if (c.passMark == mark) ++runs;
        std::swap(rows, previous);
    } while (changed != 0 && c.passCounter - c.passMark <= kQvIslandPassLimit && runs < kQvIslandRunLimit);
    if (changed != 0) qv_Physics_MarkStuckPairs(root, pass);
    return passes;
}

void qv_Physics_MarkStuckPairs(qvPhysicsObject* root, const qvPhysicsIslandPass& pass) {
    if (!pass.gather) return;
    static thread_local qvPhysicsContact rows[kQvPhysContactRows];
    const int count = std::min(pass.gather(root, rows, kQvPhysContactRows), kQvPhysContactRows);
    // A level contact left unresolved marks its body touched (its next world pass tests the level at the
    // start pose first). Two bodies left in contact are not made ghosts: a ghost passes through the bodies
    // it meets for this step and the next, and the boxes of a stack that needed more passes than the limit
    // sank into one another; their contacts ease them apart in the next step.
    for (int i = 0; i < count; ++i) {
        const qvPhysicsContact& row = rows[i];
        if (row.kind == kQvContactLinearRow || (row.kind & kQvContactAngularBit) || !row.bodyA) continue;
        if (!row.bodyB) row.bodyA->touched = 1;
    }
}

namespace {
// Per island number of the step: 1 for an island formed before the island loop that has not run yet.
std::vector<std::uint8_t>& qvStepFormedIslands() {
    static thread_local std::vector<std::uint8_t> formed;
    return formed;
}

void qvStepRunIsland(qvPhysicsObject* body) {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    if (body->frozen) return;
    if (body->islandNumber != 0) {
        // An island formed before the loop runs from its first member in list order, once.
        std::vector<std::uint8_t>& formed = qvStepFormedIslands();
        if (body->islandNumber >= formed.size() || !formed[body->islandNumber]) return;
        formed[body->islandNumber] = 0;
        qvStepResetIsland(body);
        qv_Physics_ForEachInRing(body, [&](qvPhysicsObject* member) {
            if (member->stateFlags & kQvStateWeldedChildren) c.welded = true;
            if (member->overloadCallBack) c.hasOverloadCallBack = true;
            if (member->breakable) c.hasBreakable = true;
        });
        qv_Physics_SolveIslandPasses(body, stepState.islandPass);
        c.islandRoot = nullptr;
        return;
    }
    if (body->activeFirstChild && body->activeFirstChild->joint) {
        qvStepNumberJointed(body, c.islandCounter);
        ++c.islandCounter;
    }
    qvStepResetIsland(body);
    qv_Physics_SolveIslandPasses(body, stepState.islandPass);
    c.islandRoot = nullptr;
}
}  // namespace

// ---- End of step ---------------------------------------------------------------------------------------------

void qv_Physics_SetKillHeight(float height) { qv_Physics_State().session.step.context.killHeight = height; }
float qv_Physics_GetKillHeight() { return qv_Physics_State().session.step.context.killHeight; }

void qv_Physics_ParkOutOfWorld(qvPhysicsObject* root) {
    QV::Lump* lump = root ? root->lump : nullptr;
    if (!lump || (lump->poolFlags & kQvLumpOutOfWorld) || lump->poolIndex == 0) return;
    const float floor = qv_Physics_State().session.step.context.killHeight;
    struct Park {
        static void Tree(qvPhysicsObject* body, float floor_y) {
            body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
            if (body->worldMatrix.m[3][1] > floor_y - 500.0f) body->worldMatrix.m[3][1] -= 1000.0f;
            if (body->lump) {
                body->lump->localMatrix.m[3][1] -= 1000.0f;
                body->lump->MarkMatrixDirty();
            }
            for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) Tree(child, floor_y);
        }
    };
    Park::Tree(root, floor);
    qvStepFreezeNow(root);
    lump->poolFlags |= kQvLumpOutOfWorld;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.recordOutOfWorld) services.recordOutOfWorld(lump);
    root->delegate->OnSentOutOfWorld(root);
}

bool qv_Physics_EndBodyStep(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_EndBodyStep needs its body");
    // Impact records whose velocity change the step undid are dropped (those waiting to bounce stay).
    if (body->impactCount > 0) {
        qvV3 change;
        qv_V3_SubTo(&change, body->velocity, body->frameStartVelocity);
        qv_V3_Add(&change, body->velocityChange);
        if (qv_V3_LengthSquared(change) < 0.25f * qv_V3_LengthSquared(body->velocityChange)) qv_PhysForce_DropHeldImpacts(body);
    }
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.closeStepRecord) services.closeStepRecord(body);

    bool rest_refused = false;
    if (body->placementState != 0) {
        body->placementState = 0;
        rest_refused = true;
        if ((body->stateFlags & kQvStateFreezeHierarchy) || body->frozenAtPreparation) qvStepSetFrozenTree(body);
    } else if (body->stateFlags & kQvStateRestRefused) {
        rest_refused = true;
    }

    body->hierarchyRecord = nullptr;
    body->jointRows = nullptr;
    body->jointRowCount = 0;
    const bool ghost_next = (body->stateFlags & kQvStateGhostNext) != 0;
    body->stateFlags &= ~(kQvStateHeld | kQvStateRestRefused | kQvStateGhost);
    if (ghost_next) body->stateFlags |= kQvStateGhost;
    if (body->stateFlags & kQvStateFreezeAtEnd) {
        qvStepFreezeNow(body);
        body->stateFlags &= ~kQvStateFreezeAtEnd;
    }

    if (!body->activeParent && body->worldMatrix.m[3][1] < qv_Physics_State().session.step.context.killHeight)
        qv_Physics_ParkOutOfWorld(body);

    if (body->frozen) {
        body->atRest = 0;
        qvStepFeedMaxSpeed(qv_V3_LengthSquared(body->velocity));
    } else {
        body->atRest = qvStepRestDetect(body, rest_refused);
    }

    if (body->targetMatrix) body->worldMatrix = *body->targetMatrix;

    bool all_rest = body->atRest != 0;
    bool children_rest = true;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (!qv_Physics_EndBodyStep(child)) children_rest = false;
    }
    if (body->atRest) {
        if (children_rest) {
            body->atRest = kQvAtRestBody | kQvAtRestHierarchy;
        } else {
            body->delegate->OnChildrenSettled(body);
        }
    }
    return all_rest && children_rest;
}

// ---- Detach queue ------------------------------------------------------------------------------------------------

void qv_Physics_QueueDetach(QV::Lump* lump) {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    if (!lump) return;
    lump->listNext = context.detachQueue;
    context.detachQueue = lump;
}

void qv_Physics_ProcessDetachQueue() {
    qvPhysicsStepContext& context = qv_Physics_State().session.step.context;
    while (QV::Lump* lump = context.detachQueue) {
        context.detachQueue = lump->listNext;
        lump->listNext = nullptr;
        qvPhysicsObject* body = lump->physicsObject;
        if (!body || !body->parentLump) continue;
        const std::uint32_t flags = body->flags;
        qvPhysicsWorld* world = body->world;
        qv_Physics_DetachChild(lump);
        if (world) {
            if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
            qvStepMarkLump(body);
            body->world = nullptr;
            qv_Physics_AddToWorld(world, lump, nullptr, nullptr, flags);
        }
    }
}

// ---- Hooks and counters ------------------------------------------------------------------------------------------

void qv_Physics_GetStepHooks(qvPhysicsStepHooks* out) {
    if (out) *out = qv_Physics_State().installed.stepHooks;
}

void qv_Physics_SetStepHooks(const qvPhysicsStepHooks* hooks) {
    if (hooks) qv_Physics_State().installed.stepHooks = *hooks;
}

float qv_Physics_GetMaxSpeedSquared() { return qv_Physics_State().session.step.context.maxSpeedSquared; }
void qv_Physics_ResetMaxSpeedSquared() { qv_Physics_State().session.step.context.maxSpeedSquared = 0.0f; }

void qv_Physics_SetPoolBodyLimit(std::int32_t count) {
    qv_Physics_State().session.step.context.poolBoundLimit = count == 0 ? kQvStepDefaultPoolLimit : count;
}

std::int32_t qv_Physics_GetPreparedBodyCount() { return qv_Physics_State().session.step.context.awake; }

// ---- The world step ----------------------------------------------------------------------------------------------

void qv_World_Step(qvPhysicsWorld* world) {
    QV_ASSERT_PHYSICS_THREAD();
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    if (!world || !world->active) return;
    if (c.running) {
        qv_Log("physics: a world step was started while one runs; refused\n");
        return;
    }
    // Readers on other threads (the navigation's body sweeps) must not walk the bodies while they move.
    const qvBodyListWriteHold bodyListHold;
    qvStepSetUp(world->active);
    qv_World_SortBodies(&world->active);
    qv_Physics_PrepareListSelf(world->active);
    qv_World_SortBodies(&world->active);
    qv_Physics_IndexActiveList(world->active);
    qvStepSpinPrePass(world->active);
    qvStepEmptyResolve();
    c.passCounter = 1;
    // The step's islands, formed once before any is solved: bodies whose boxes meet are one island from the
    // start, so that its first pass gathers and solves all of it (growing it a pass at a time merged and
    // renumbered rings one body at a time).
    {
        std::vector<std::uint8_t>& formed = qvStepFormedIslands();
        const std::uint32_t first_number = c.islandCounter;
        qv_Physics_FormIslands(&c.islandCounter);
        formed.assign(c.islandCounter, 0);
        for (std::uint32_t n = first_number; n < c.islandCounter; ++n) formed[n] = 1;
    }

    for (qvPhysicsObject* body = world->active; body; body = body->activeNext) {
        if (body->resolveQueued) qvStepDropFromResolve(body);
        qvStepRunIsland(body);
    }
    while (qvPhysicsObject* body = qv_Physics_TakeResolve()) qvStepRunIsland(body);

    qv_PhysForce_FrictionPass();
    if (c.hooks.afterIslands) c.hooks.afterIslands();
    qvStepFindHeldIslands(world->active);
    QV_ASSERT_MSG(qv_Physics_ActiveIndexHolds(), "a body's box or start X changed without its index entry");
    // The bodies' start poses move to their ends from here: the index's X would no longer be theirs.
    qv_Physics_DropActiveIndex();
    for (qvPhysicsObject* body = world->active; body; body = body->activeNext) qv_Physics_EndBodyStep(body);
    qv_Physics_FreezeRestingIslands(world->active);
    qvStepFinish();
    qv_Physics_ProcessDetachQueue();
    qv_PhysForce_ImpactPass(world->active);
    qv_Physics_ValidateWorld(world, qvWorldValidation::kLinksAndRings);
}

void qv_Physics_StepBody(qvPhysicsObject* body) {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    QV_ASSERT_PHYSICS_THREAD();
    qvPhysicsStepContext& c = qv_Physics_State().session.step.context;
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    if (!body || !world) return;
    if (c.running) {
        qv_Log("physics: a body step was started while a step runs; refused\n");
        return;
    }
    const float dt = qv_Time_GetMechanicsStep();
    // Cut the list before the body; the part after it is kept aside while the body steps alone.
    qvPhysicsObject* head_before = world->active;
    qvPhysicsObject* aside = body->activeNext;
    const bool listed = body->activePrev || world->active == body;
    if (listed) {
        qv_Physics_ActiveListChanged();
        if (body->activePrev) {
            body->activePrev->activeNext = nullptr;
        } else {
            world->active = nullptr;
        }
        if (aside) aside->activePrev = nullptr;
        body->activePrev = body->activeNext = nullptr;
    }

    qvStepSetUp(body);
    qv_Physics_PrepareBody(body, body);
    if (stepState.islandPass.spinPrePass) stepState.islandPass.spinPrePass(body);
    qvStepEmptyResolve();
    qvStepResetIsland(body);
    c.passCounter = 1;
    c.passMark = 1;

    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t step_ms = qv_Time_GetMechanicsStepMs();
    for (int run = 0; run < kQvIslandRunLimit; ++run) {
        bool met = false;
        for (qvPhysicsObject* list : {world->active, aside}) {
            for (qvPhysicsObject* other = list; other && !met; other = other->activeNext) {
                if (!qvStepSpheresMeet(body, other, dt)) continue;
                if (stepState.islandPass.pairMeets && stepState.islandPass.pairMeets(body, other)) {
                    met = true;
                } else if (other->recordedObject && qv_Physics_GetDynamicsServices().recordedCandidate) {
                    qv_Physics_GetDynamicsServices().recordedCandidate(other, now);
                }
            }
        }
        if (met) {
            const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
            if (net.lowerResimTime) net.lowerResimTime(now - step_ms);
            break;
        }
        if (!stepState.islandPass.solve) break;
        static thread_local qvPhysicsContact rows[2][kQvPhysContactRows];
        const int changed = stepState.islandPass.solve(body, rows[run & 1], rows[(run + 1) & 1]);
        ++c.passCounter;
        if (changed == 0) break;
    }
    c.islandRoot = nullptr;

    qv_PhysForce_FrictionPass();
    if (c.hooks.afterBodyStep) c.hooks.afterBodyStep(body);
    qvStepFindHeldIslands(body);
    qv_Physics_EndBodyStep(body);
    qv_Physics_FreezeRestingIslands(body);
    qvStepFinish();

    // Bodies with recorded objects that joined the list's front during the step replay up to the clock.
    for (qvPhysicsObject* other = world->active; other && other != head_before; other = other->activeNext) {
        if (!other->recordedObject) continue;
        for (std::int32_t t = now; t <= qv_Physics_GetLastSteppedTime(); t += step_ms) {
            qv_Physics_ForwardToRecordedObject(other, t);
            if (step_ms <= 0) break;
        }
    }

    if (!listed) return;
    qvPhysicsObject* last = world->active;
    while (last && last->activeNext) last = last->activeNext;
    qvStepInsertAfter(body, last, &world->active);
    body->activeNext = aside;
    if (aside) aside->activePrev = body;
    // The other roots' rings are those of their last world step, which this step did not rebuild.
    qv_Physics_ValidateWorld(world, qvWorldValidation::kLinks);
}
