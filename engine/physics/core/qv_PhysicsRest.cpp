// Boxes, waking and freezing, and the lump-level freeze operations.
#include "engine/physics/core/qv_PhysicsRest.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cstring>

namespace {

// Recomputes the bodies' world boxes and moves bodies between awake and frozen, with the margin,
// the X extents, the wake queue and the step flags shared through session.rest. The boxes stored
// by the bounds pass are what the wake cascade tests first, so they must be current when a body
// wakes. A wake climbs to the top of a hierarchy, unfreezes it downwards, then tries the frozen
// bodies touching it, and each one woken does the same. Islands freeze whole or not at all;
// freezing by lump acts on one body and puts off a wake that would fall inside a world step or an
// octree query.
constexpr int kRestWakeList = 18, kRestFreezeList = 19, kRestDeferredList = 2;
constexpr float kRestingGap = 0.02f;

// Builds the axis-aligned box around the transformed box without visiting its eight corners: the
// min corner is transformed once, then each edge's contribution is added to the low or the high
// side by its sign. With extent.x 2 and m[0][0] -1 the term is -2, so the X range runs from base -
// 2 to base. Translation sits in row 3 of the matrix.
qvBox Transformed(const qvBox& box, const qvM34& m) {
    const qvV3 extent{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    qvBox out;
    for (int i = 0; i < 3; ++i) {
        const float base = box.min.x * m.m[0][i] + box.min.y * m.m[1][i] + box.min.z * m.m[2][i] + m.m[3][i];
        float lo = base, hi = base;
        const float terms[3] = {m.m[0][i] * extent.x, m.m[1][i] * extent.y, m.m[2][i] * extent.z};
        for (float t : terms) {
            if (t > 0.0f) {
                hi += t;
            } else {
                lo += t;
            }
        }
        (&out.min.x)[i] = lo;
        (&out.max.x)[i] = hi;
    }
    return out;
}

// The margin is applied to both sides, so 0.015 widens each axis by 0.03.
void Grow(qvBox* box, float margin) {
    box->min = {box->min.x - margin, box->min.y - margin, box->min.z - margin};
    box->max = {box->max.x + margin, box->max.y + margin, box->max.z + margin};
}

// The comparisons are inclusive: boxes that merely share a face count as overlapping.
bool Overlap(const qvBox& a, const qvBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

// Both lock bits must be set; a body locked in translation alone can still turn and does not
// count.
bool FullyLocked(const qvPhysicsObject* body) {
    return (body->stateFlags & (kQvStateLockTranslation | kQvStateLockRotation)) ==
           (kQvStateLockTranslation | kQvStateLockRotation);
}

bool HeldRigidly(const qvPhysicsObject* body) {
    return body->storedJoint && body->storedJoint->type == kQvJointRigid && !(body->stateFlags2 & kQvState2FreeOfStoredJoint);
}

void RunList(qvPhysicsObject* body, int list) {
    if (body->lump && qv_DynCallbackRegistry_List(list))
        qv_DynCallback_RunForTarget(qv_Physics_HolderOf(body->lump), qv_DynCallbackRegistry_List(list));
}

void StopOne(qvPhysicsObject* body) {
    body->velocity = body->omega = {0.0f, 0.0f, 0.0f};
}

// The frozen flag is cleared before the delegate and the controller hook run, so both see the body
// as awake, and a wake of this same body from inside them returns at once.
void Unfreeze(qvPhysicsObject* body) {
    body->frozen = 0;
    body->delegate->OnWoken(body);
    if (body->lump && qv_Physics_GetDynamicsServices().controllerWoke) qv_Physics_GetDynamicsServices().controllerWoke(body->lump);
}

// Looks the body up again from the holder when the callback runs, so a lump that has lost its body
// since the wake was queued is passed over.
bool DeferredWake(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    if (lump && lump->physicsObject) {
        qvPhysicsObject* body = lump->physicsObject;
        qv_Physics_Wake(body->world ? body->world->active : nullptr, body);
    }
    return true;
}

}  // namespace

// Takes effect as each body is next re-bounded; boxes already stored keep the margin they were
// grown by.
void qv_Physics_SetCollisionMargin(float margin) { qv_Physics_State().session.rest.margin = margin; }
float qv_Physics_GetCollisionMargin() { return qv_Physics_State().session.rest.margin; }

// ---- Boxes --------------------------------------------------------------------------------------------

void qv_Physics_MergeBox(qvBox* box, const qvBox& other) {
    QV_ASSERT_MSG(box, "qv_Physics_MergeBox needs its box");
    // Merging can only enlarge the box, so a box that should shrink has to be set afresh first.
    box->min = {std::min(box->min.x, other.min.x), std::min(box->min.y, other.min.y), std::min(box->min.z, other.min.z)};
    box->max = {std::max(box->max.x, other.max.x), std::max(box->max.y, other.max.y), std::max(box->max.z, other.max.z)};
}

qvBox* qv_Physics_UpdateBounds(qvPhysicsObject* body, qvPhysicsObject* root, qvBox* parent_box) {
    QV_ASSERT_MSG(body, "qv_Physics_UpdateBounds needs its body");
    qvPhysicsRestState& rest = qv_Physics_State().session.rest;
    const qvBox shape_box = body->shape ? body->shape->bounds : qvBox{};
    qvBox world = Transformed(shape_box, body->worldMatrix);
    // With a target pose the box covers both the present and the target placement.
    if (body->targetMatrix) qv_Physics_MergeBox(&world, Transformed(shape_box, *body->targetMatrix));
    Grow(&world, rest.margin);
    body->worldBounds = world;
    body->hierarchyBounds = world;
    // This comes before the children are visited: a marked root restarts markedBounds here, and
    // its marked descendants then merge into it. Done after the loop, the restart would wipe out
    // their boxes.
    if (body->stateFlags & kQvStateMarkedChild) {
        if (parent_box) {
            qv_Physics_MergeBox(&root->markedBounds, world);
        } else {
            root->markedBounds = world;
        }
    }
    // Children grow hierarchyBounds only; worldBounds stays the body's own box.
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        qv_Physics_UpdateBounds(child, root, &body->hierarchyBounds);
    }
    if (!parent_box) {
        const float x = body->worldMatrix.m[3][0];
        // Extents are measured from the root's own X. A root at x = 10 whose hierarchy box spans
        // 8.5 to 11 offers 1 as largest and -1.5 as smallest.
        rest.xLargest = std::max(rest.xLargest, body->hierarchyBounds.max.x - x);
        rest.xSmallest = std::min(rest.xSmallest, body->hierarchyBounds.min.x - x);
        qv_Physics_IndexBoundsChanged(body);
        return nullptr;
    }
    // As this only grows the parent's box, a child that has moved inwards leaves it too large
    // until the parent itself is re-bounded.
    qv_Physics_MergeBox(parent_box, body->hierarchyBounds);
    // A child re-bounded alone grows its root's box directly.
    if (body->activeParent && parent_box == &body->activeParent->hierarchyBounds) qv_Physics_IndexBoundsChanged(body->activeParent);
    return parent_box;
}

// With a null box each body in the list is handled as a root; otherwise all of them accumulate
// into the one box.
void qv_Physics_UpdateBoundsList(qvPhysicsObject* root, qvPhysicsObject* first, qvBox* box) {
    for (qvPhysicsObject* body = first; body; body = body->activeNext) qv_Physics_UpdateBounds(body, root, box);
}

void qv_Physics_GetXExtents(float* largest, float* smallest) {
    QV_ASSERT_MSG(largest && smallest, "qv_Physics_GetXExtents needs its largest and smallest");
    qvPhysicsRestState& rest = qv_Physics_State().session.rest;
    *largest = rest.xLargest;
    *smallest = rest.xSmallest;
}

void qv_Physics_ResetXExtents() {
    qvPhysicsRestState& rest = qv_Physics_State().session.rest;
    // Starting from 0 means largest never falls below 0 and smallest never rises above it.
    rest.xLargest = 0.0f;
    rest.xSmallest = 0.0f;
}

// ---- Waking -------------------------------------------------------------------------------------------

void qv_Physics_Wake(qvPhysicsObject* first, qvPhysicsObject* body) {
    // The first argument may be any body of the active list, or null, in which case the hierarchy
    // still wakes but no touching bodies are looked for.
    qvPhysicsRestState& rest = qv_Physics_State().session.rest;
    // Ignoring bodies already awake is also what ends the cascade, since two bodies touching each
    // other would otherwise wake one another forever.
    if (!body || !body->frozen) return;
    if (body->lump && (body->lump->poolFlags & kQvLumpOutOfWorld)) return;
    // A fully locked body cannot move, so it stays asleep unless it has child lumps that might.
    if (FullyLocked(body) && !body->firstChildLump) return;
    // Climbs the joints to the topmost body, so a wake of any part wakes the hierarchy from its
    // top.
    qvPhysicsObject* top = body;
    while (top->joint && top->parentLump && top->parentLump->physicsObject) top = top->parentLump->physicsObject;
    // Busy marks a hierarchy whose children are being woken right now; a wake from within it has
    // nothing to add and is not queued.
    if (top->busy) return;
    if (rest.wakeNesting > 0) {
        // The links live in the bodies themselves, so linking one in twice would corrupt the
        // chain; the flag prevents that. The newest entry is taken first: A queued before B wakes
        // after B.
        if (!top->wakeQueued) {
            top->wakeQueued = 1;
            top->wakeNext = rest.wakeQueue;
            rest.wakeQueue = top;
        }
        return;
    }
    // Runs with the body still frozen and the nesting count still 0, so a callback that wakes some
    // other body does so immediately and not through the queue.
    RunList(top, kRestWakeList);
    ++rest.wakeNesting;
    Unfreeze(top);
    top->busy = 1;
    if (top->activeFirstChild) qv_Physics_WakeChildren(top->activeFirstChild);
    top->busy = 0;
    // Each entry is unlinked before it is woken, because that wake returns the count to 0 itself
    // and drains whatever remains from inside this loop.
    if (--rest.wakeNesting == 0) {
        while (qvPhysicsObject* queued = rest.wakeQueue) {
            rest.wakeQueue = queued->wakeNext;
            queued->wakeNext = nullptr;
            queued->wakeQueued = 0;
            // Queued bodies without a lump, held by a rigid joint or fully locked are dropped
            // here.
            if (queued->lump && !HeldRigidly(queued) && !FullyLocked(queued)) qv_Physics_Wake(first, queued);
        }
    }
    // Rewinds to the head of the list so that bodies ahead of the given one are tested too.
    qvPhysicsObject* start = first;
    while (start && start->activePrev) start = start->activePrev;
    qv_Physics_WakeTouching(top, start, start);
}

// Runs the wake list and the controller hook for each frozen child but, unlike the top body, does
// not call the delegate. Children already awake are still descended through, as frozen ones may
// lie below them.
void qv_Physics_WakeChildren(qvPhysicsObject* first_child) {
    for (qvPhysicsObject* child = first_child; child; child = child->activeNext) {
        if (child->frozen) {
            RunList(child, kRestWakeList);
            child->frozen = 0;
            if (child->lump && qv_Physics_GetDynamicsServices().controllerWoke) {
                qv_Physics_GetDynamicsServices().controllerWoke(child->lump);
            }
        }
        if (child->activeFirstChild) qv_Physics_WakeChildren(child->activeFirstChild);
    }
}

// Works depth first: with C on B on A, waking A wakes B, and B's own wake then reaches C before
// A's walk moves on. start is passed along unchanged so that every nested wake begins from the
// same list head.
void qv_Physics_WakeTouching(qvPhysicsObject* woken, qvPhysicsObject* list, qvPhysicsObject* start) {
    // A rigidly held or fully locked body does not pass its waking on.
    if (HeldRigidly(woken) || FullyLocked(woken)) return;
    for (qvPhysicsObject* other = list; other; other = other->activeNext) {
        if (other == woken || !other->frozen || other->placementState == 2) continue;
        qv_Physics_WakeIfTouching(woken, other, start);
        // Frozen is read again because the test just above may have woken the body.
        if (woken->activeFirstChild && other->frozen) qv_Physics_WakeIfTouchingChildren(woken->activeFirstChild, other, start);
        // A frozen hierarchy can be touched through one of its children; the wake then climbs from
        // that child to the top.
        if (other->activeFirstChild) qv_Physics_WakeTouching(woken, other->activeFirstChild, start);
    }
}

namespace {
// Whether a frozen body rests on (or touches) another: boxes overlapping, the frozen one allowed to lie
// a little above, then the shape boxes with the frozen body lowered by the same gap.
bool Touches(const qvPhysicsObject* woken, const qvPhysicsObject* frozen) {
    // Either body's first mask meeting the other's second mask rules the pair out, so the result
    // does not depend on the order of the two.
    if ((woken->groupMasks[0] & frozen->groupMasks[1]) || (frozen->groupMasks[0] & woken->groupMasks[1])) return false;
    if ((woken->stateFlags | frozen->stateFlags) & kQvStateNoCollide) return false;
    qvBox lifted = woken->worldBounds;
    lifted.max.y += kRestingGap;
    // The stored boxes give a cheap rejection before the shape boxes are transformed.
    if (!Overlap(lifted, frozen->worldBounds)) return false;
    if (!woken->shape || !frozen->shape) return false;
    // A copy is lowered, so the body's own pose is untouched. With the woken top at y = 1.00, a
    // frozen bottom at 1.015 drops to 0.995 and touches, while one at 1.03 drops to 1.01 and does
    // not.
    qvM34 lowered = frozen->worldMatrix;
    lowered.m[3][1] -= kRestingGap;
    return Overlap(Transformed(woken->shape->bounds, woken->worldMatrix), Transformed(frozen->shape->bounds, lowered));
}
}  // namespace

void qv_Physics_WakeIfTouching(qvPhysicsObject* woken, qvPhysicsObject* other, qvPhysicsObject* start) {
    if (Touches(woken, other)) qv_Physics_Wake(start, other);
}

void qv_Physics_WakeIfTouchingChildren(qvPhysicsObject* first_child, qvPhysicsObject* frozen, qvPhysicsObject* start) {
    // Stops at the first child whose touch wakes the body. The walk covers siblings and does not
    // descend to their children.
    for (qvPhysicsObject* child = first_child; child && frozen->frozen; child = child->activeNext) {
        if (Touches(child, frozen)) qv_Physics_Wake(start, frozen);
    }
}

// ---- Freezing -----------------------------------------------------------------------------------------

void qv_Physics_FreezeChildren(qvPhysicsObject* first_child) {
    for (qvPhysicsObject* child = first_child; child; child = child->activeNext) {
        if (child->lump && qv_DynCallbackRegistry_List(kRestFreezeList)) {
            void* holder = qv_Physics_HolderOf(child->lump);
            const qvDynElement* element = child->lump->dynElement;
            if (element && !(element->flags & kQvDynElementDisabled)) {
                for (qvDynCallback* node = element->pending_callbacks; node;) {
                    // The next link is read first, since releasing the record may take the node
                    // out of the chain.
                    qvDynCallback* next = node->target_next;
                    if (node->record->list == qv_DynCallbackRegistry_List(kRestFreezeList))
                        qv_DynCallback_Release(node->record);
                    node = next;
                }
            }
            (void)holder;
        }
        child->frozen = 1;
        StopOne(child);
        child->stepCountdown = 3.0f;
        child->atRest = 0;
        if (child->activeFirstChild) qv_Physics_FreezeChildren(child->activeFirstChild);
    }
}

void qv_Physics_Freeze(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_Freeze needs its body");
    // The flag is set and motion cleared before the freeze list runs, so its callbacks see a body
    // already at rest.
    body->frozen = 1;
    body->atRest = 0;
    StopOne(body);
    RunList(body, kRestFreezeList);
    if (body->activeFirstChild) qv_Physics_FreezeChildren(body->activeFirstChild);
}

namespace {
void FreezeRingMember(qvPhysicsObject* body) {
    // Skipping frozen members keeps their freeze time and spares them a second round of callbacks.
    if (body->frozen) return;
    // Callbacks and delegate run before the velocities are zeroed, so they can still read the
    // body's last motion.
    RunList(body, kRestFreezeList);
    body->delegate->OnFrozen(body);
    if (!(body->stateFlags & kQvStateKeepFreezeTime)) body->freezeTime = qv_Time_GetMechanicsMs();
    body->frozen = 1;
    body->atRest = 0;
    body->stepCountdown = 3.0f;
    StopOne(body);
    if (body->activeFirstChild) qv_Physics_FreezeChildren(body->activeFirstChild);
}
}  // namespace

void qv_Physics_FreezeIsland(qvPhysicsObject* member) {
    qv_Physics_ForEachInRing(member, [](qvPhysicsObject* b) {
        FreezeRingMember(b);
        return true;
    });
}

// One restless member keeps its whole island awake: with A at rest, B frozen and C still moving,
// neither A nor C is frozen. Once an island freezes, its other roots further down the list are
// skipped as frozen.
void qv_Physics_FreezeRestingIslands(qvPhysicsObject* first) {
    for (qvPhysicsObject* root = first; root; root = root->activeNext) {
        if (root->frozen || !(root->atRest & kQvAtRestHierarchy)) continue;
        // A frozen member (a body that cannot move, which the island leans on) is at rest already.
        const bool all_rest = qv_Physics_ForEachInRing(
            root, [](qvPhysicsObject* b) { return b->frozen || (b->atRest & kQvAtRestHierarchy) != 0; });
        if (all_rest) qv_Physics_FreezeIsland(root);
    }
}

// ---- Lump-level operations -------------------------------------------------------------------------------

void qv_Physics_StopMotion(qvPhysicsObject* body) {
    if (!body) return;
    StopOne(body);
    // The previous and saved values are cleared as well, which an ordinary freeze leaves alone.
    body->omegaBefore = {0.0f, 0.0f, 0.0f};
    body->savedVelocity = body->savedOmega = body->savedCentreOfMass = {0.0f, 0.0f, 0.0f};
    // Follows child lumps, not the active list. The link to the next sibling is held in the body,
    // so the walk ends at the first child without one.
    for (QV::Lump* child = body->firstChildLump; child && child->physicsObject; child = child->physicsObject->nextLump) {
        qv_Physics_StopMotion(child->physicsObject);
    }
}

int qv_Physics_SetFrozen(QV::Lump* lump, bool frozen) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return 0;
    if (frozen) {
        if (!body->frozen) {
            // A dynamic body has its jointed hierarchy's motion zeroed and only its own flag set;
            // other bodies are halted and go through the full freeze, with its callbacks and
            // children.
            if (body->flags & kQvPhysDynamic) {
                qv_Physics_StopMotion(body);
            } else {
                qv_Physics_Halt(lump, true);
                qv_Physics_Freeze(body);
            }
        }
        body->frozen = 1;
        return 0;
    }
    if (!body->frozen) return 0;
    if (qv_Physics_IsWorldPass() || qv_Physics_IsOctreeQuery()) {
        // Waking now would disturb the walk in progress: wake once the step's simulation is done.
        if (qv_DynCallbackRegistry_List(kRestDeferredList) && qv_DynCallbackRegistry_StageClass(4)) {
            qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(kRestDeferredList),
                                 qv_DynCallbackRegistry_StageClass(4), true,
                                 reinterpret_cast<const void*>(std::uintptr_t{1}),
                                 reinterpret_cast<const void*>(&DeferredWake));
        }
        // The body stays frozen until the queued wake runs.
        return 0;
    }
    if (!qv_Time_IsMechanicsPaused()) {
        qv_Physics_Wake(body->world ? body->world->active : nullptr, body);
        if (qv_Physics_State().session.rest.stepRunning) body->stateFlags2 |= kQvState2WokenInStep;
    }
    // Clears the flag even where no wake took place: while the mechanics timer is paused, or when
    // the wake declined, as for a fully locked body without child lumps.
    body->frozen = 0;
    return 0;
}

int qv_Physics_Unfreeze(QV::Lump* lump) { return qv_Physics_SetFrozen(lump, false); }

int qv_Physics_StopAndFreeze(QV::Lump* lump) { return qv_Physics_SetFrozen(lump, true); }

void qv_Physics_SetShape(qvPhysicsObject* body, qvShape* shape) {
    QV_ASSERT_MSG(body, "qv_Physics_SetShape needs its body");
    // The new reference is taken before the old one is let go. Setting the same shape again in the
    // other order could take a count of 1 to 0 before it was raised.
    if (shape) shape->AddRef();
    // The step's pending contact reports may name the old shape's forms.
    if (body->shape) qv_Physics_State().installed.solverRecords.releaseShape(body->shape);
    // The stored boxes still describe the old shape until the body is next re-bounded.
    body->shape = shape;
}

// While this is on, a body woken by lump is also marked as woken within the step.
void qv_Physics_SetStepRunning(bool on) { qv_Physics_State().session.rest.stepRunning = on; }
bool qv_Physics_IsStepRunning() { return qv_Physics_State().session.rest.stepRunning; }
// The tick owns these: after-world-step is the step-complete flag, and world-stepping is set around each
// world step; the octree's box query keeps its own running flag.
bool qv_Physics_IsStepComplete() { return qv_Physics_IsAfterWorldStep(); }
bool qv_Physics_IsWorldPass() { return qv_Physics_IsWorldStepping(); }
bool qv_Physics_IsOctreeQuery() { return qv_Octree_IsQueryRunning(); }
void qv_Mechanics_SetTimerRunning(bool on) { qv_Physics_State().session.rest.timerRunning = on; }
bool qv_Mechanics_IsTimerRunning() { return qv_Physics_State().session.rest.timerRunning; }
