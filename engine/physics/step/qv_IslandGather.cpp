// Island contact gathering: level and body contacts, candidates, proximity rows, merging.
#include "engine/physics/step/qv_IslandGather.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/callbacks/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_LimitRows.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>

namespace {

qvCollisionCacheHooks& g_qvCacheHooks = qv_Physics_State().installed.cacheHooks;

constexpr int kQvGatherDeferredList = 2;

// Where the rows of the gathering in progress go.
struct qvGatherRows {
    qvPhysicsObject* first;      // the world list's first body
    qvPhysicsContact* rows;
    int count;
    bool stop;                   // the pool-bound wake limit ended this body's gathering
};

bool qvGatherBoxesMeet(const qvBox& a, const qvBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

bool qvGatherFullyLocked(const qvPhysicsObject* body) {
    return (body->stateFlags & (kQvStateLockRotation | kQvStateLockTranslation)) ==
           (kQvStateLockRotation | kQvStateLockTranslation);
}

bool qvGatherStatic(const qvPhysicsObject* body) { return body->frozen || qvGatherFullyLocked(body); }

bool qvGatherMasked(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    return (a->groupMasks[0] & b->groupMasks[1]) || (a->groupMasks[1] & b->groupMasks[0]);
}

bool qvGatherPoolBound(const qvPhysicsObject* body) { return body->lump && body->lump->poolIndex != 0; }

qvPhysicsObject* qvGatherTop(qvPhysicsObject* body) {
    while (body->joint && body->activeParent) body = body->activeParent;
    return body;
}

qvV3 qvGatherWorldCentre(const qvPhysicsObject* body, bool end_pose) {
    const qvM34& m = (end_pose && body->targetMatrix) ? *body->targetMatrix : body->worldMatrix;
    qvV3 c;
    qv_V3_MulM34To(&c, body->centreOfMass, m);
    return c;
}

bool qvGatherDeferredClear(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    if (lump && lump->physicsObject) lump->physicsObject->stateFlags &= ~kQvStateNoCollide;
    return true;
}

// Adds the pair's contacts (from the body-versus-body test) to the gathering; returns how many.
int qvGatherTestPair(qvGatherRows& g, qvPhysicsObject* a, qvPhysicsObject* b) {
    if (g.count > kQvPairRowLimit) return 0;
    const int n = qv_Collide_Bodies(a, b, g.rows, g.count);
    return n;
}

}  // namespace

qvCollisionCacheHooks& qv_Physics_GetCacheHooks() { return g_qvCacheHooks; }

bool qv_Physics_StampsAllow(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    return a->passStamp >= b->contactStamp && b->passStamp >= a->contactStamp;
}

// ---- Islands ----------------------------------------------------------------------------------------------------

void qv_Physics_NumberIsland(qvPhysicsObject* body, std::uint32_t number) {
    body->islandNumber = number;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint) qv_Physics_NumberIsland(child, number);
    }
}

void qv_Physics_MergeIslands(qvPhysicsObject* a, qvPhysicsObject* b) {
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    if (b->breakable) c.hasBreakable = true;
    a = qvGatherTop(a);
    b = qvGatherTop(b);
    if (b->stateFlags & kQvStateWeldedChildren) c.welded = true;
    if (a == b) return;
    const std::uint32_t number_b = b->islandNumber;
    for (qvPhysicsObject* m = b; m; m = m->islandNext) {
        if (m->islandNumber != number_b) break;
        if (m->overloadCallBack) c.hasOverloadCallBack = true;
        if (m->breakable) c.hasBreakable = true;
        if (m->islandNext == b) break;
    }
    if (a->islandNumber && b->islandNumber) {
        if (a->islandNumber == b->islandNumber) return;
        c.passMark = c.passCounter;
        const std::uint32_t number = a->islandNumber;
        qvPhysicsObject* last_b = b;
        for (qvPhysicsObject* m = b;; m = m->islandNext) {
            qv_Physics_NumberIsland(m, number);
            last_b = m;
            if (m->islandNext == b) break;
        }
        last_b->islandNext = a->islandNext;
        a->islandNext = b;
    } else if (a->islandNumber) {
        c.passMark = c.passCounter;
        qv_Physics_NumberIsland(b, a->islandNumber);
        b->islandNext = a->islandNext;
        a->islandNext = b;
    } else if (b->islandNumber) {
        c.passMark = c.passCounter;
        qv_Physics_NumberIsland(a, b->islandNumber);
        a->islandNext = b->islandNext;
        b->islandNext = a;
    } else {
        const std::uint32_t number = c.islandCounter++;
        qv_Physics_NumberIsland(a, number);
        qv_Physics_NumberIsland(b, number);
        a->islandNext = b;
        b->islandNext = a;
    }
    if (c.hooks.islandsMerged) c.hooks.islandsMerged(a, b);
}

void qv_Physics_SetPlacementState(qvPhysicsObject* tree, std::int32_t state) {
    tree->placementState = state;
    for (qvPhysicsObject* child = tree->activeFirstChild; child; child = child->activeNext) {
        qv_Physics_SetPlacementState(child, state);
    }
}

int qv_Physics_KinematicContact(qvPhysicsObject* body, qvPhysicsObject* other) {
    const int answer = body->delegate->OnContactMode(body, other);
    if (answer != 10) return answer;
    qvPhysicsObject* top = qvGatherTop(body);
    qv_Physics_SetPlacementState(top, 0);
    if (top->stateFlags & kQvStateRegatherOnAccept) qv_Physics_MarkForRegather(top);
    if ((top->activeFirstChild || top->storedJoint) && !top->hierarchyRecord) {
        qv_Physics_SolveHierarchy(top, -1.0f);
        qv_Physics_CopyOmegaToPrevious(top);
    }
    return 10;
}

// ---- Level contacts ---------------------------------------------------------------------------------------------

void qv_Physics_StopBlockedBody(qvPhysicsObject* body) {
    if (qv_Physics_NetworkSessionState() < 3) return;
    body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
    if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
    body->stateFlags |= kQvStateHeld;
    if (g_qvCacheHooks.reset) g_qvCacheHooks.reset(body);
    qv_Physics_CollisionsOffForStep(body);
}

void qv_Physics_CollisionsOffForStep(qvPhysicsObject* body) {
    if (body->stateFlags & kQvStateNoCollide) return;
    body->stateFlags |= kQvStateNoCollide;
    // Collisions come back once the step is over (the deferred calls run after it).
    if (body->lump && g_qvDynLists[kQvGatherDeferredList] && g_qvDynStageClasses[4]) {
        qv_DynCallback_Queue(qv_Physics_HolderOf(body->lump), g_qvDynLists[kQvGatherDeferredList], g_qvDynStageClasses[4],
                             true, reinterpret_cast<const void*>(std::uintptr_t{1}),
                             reinterpret_cast<const void*>(&qvGatherDeferredClear));
    }
}

void qv_Physics_RefreshCollisionCache(qvPhysicsObject* body, bool held) {
    if (body->busy) return;
    if ((body->stateFlags & kQvStateParentCache) && body->activeParent) {
        body->collisionCache = body->activeParent->collisionCache;
        return;
    }
    if (!g_qvCacheHooks.sweep) return;
    body->busy = 1;
    const bool still = (body->stateFlags & kQvStateCacheWithoutMotion) != 0;
    const float reach = body->stepCountdown * qv_Time_GetMechanicsStep();
    qvV3 vector{body->velocity.x * reach, body->velocity.y * reach, body->velocity.z * reach};
    int answer = g_qvCacheHooks.sweep(body, vector, held, still);
    if (answer == kQvCacheBlocked && body->stepCountdown > 0.0f) {
        body->stepCountdown = 0.0f;
        answer = g_qvCacheHooks.sweep(body, qvV3{0.0f, 0.0f, 0.0f}, held, still);
    }
    if (answer == kQvCacheBlocked && !body->delegate->OnStepFailed(body)) qv_Physics_StopBlockedBody(body);

    qvV4 plane;
    std::uint32_t data = 0;
    if (g_qvCacheHooks.surface && g_qvCacheHooks.surface(body, &plane, &data)) {
        const float dx = plane.x - body->waterPlane.x, dy = plane.y - body->waterPlane.y, dz = plane.z - body->waterPlane.z;
        const bool same = body->waterLink && dx * dx + dy * dy + dz * dz <= 1e-8f &&
                          std::fabs(plane.w - body->waterPlane.w) <= 0.001f;
        if (!(same && qv_Physics_NetworkSessionState() < 3)) {
            body->waterPlane = plane;
            body->waterData = data;
            qv_Physics_LinkInWater(body);
        }
    }
    if (g_qvCacheHooks.sortEntry) g_qvCacheHooks.sortEntry(body);
    body->busy = 0;
}

int qv_Physics_GatherBodyLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    if (body->storedJoint && body->storedJoint->type == kQvJointRigid && !(body->stateFlags2 & kQvState2FreeOfStoredJoint)) {
        return count;
    }
    const bool has_faces = g_qvCacheHooks.hasFaces != nullptr;
    if ((body->stateFlags & kQvStateParentCache) && body->activeParent) {
        const qvPhysicsObject* parent = body->activeParent;
        if (!parent->collisionCache || (has_faces && !g_qvCacheHooks.hasFaces(parent))) return count;
        if (body->stateFlags & (kQvStateHeldByCache | kQvStateHeld)) return count;
        body->collisionCache = parent->collisionCache;
    } else {
        if (!body->collisionCache || (has_faces && !g_qvCacheHooks.hasFaces(body)) || qvGatherFullyLocked(body)) return count;
        const bool held = (body->stateFlags & (kQvStateHeldByCache | kQvStateHeld)) ||
                          ((body->stateFlags & kQvStateRegatherOnAccept) && body->placementState != 0);
        qv_Physics_RefreshCollisionCache(body, held);
    }
    // The body's world pass, unless a level-rows hook stands in for it.
    const int after = g_qvCacheHooks.levelRows ? g_qvCacheHooks.levelRows(body, rows, count)
                                               : count + qv_Collide_WorldBody(body, rows, count);
    if (after > count) {
        body->contactBits |= kQvContactLevel;
        qvPhysicsStepContext& c = qv_Physics_GetStepContext();
        if (body->placementState == 2) qv_Physics_KinematicContact(body, nullptr);
        if (!body->islandNumber) qv_Physics_NumberIsland(body, c.islandCounter++);
        if (body->breakable) c.hasBreakable = true;
    }
    return after;
}

namespace {
int qvGatherLevelWithHeight(qvPhysicsObject* body, qvPhysicsContact* rows, int count, bool has_height, float height) {
    if (body->stateFlags & kQvStateNoLevelContacts) return count;
    count = qv_Physics_GatherBodyLevelContacts(body, rows, count);
    if (body->extraContactsCallBack && body->lump && count < kQvPhysContactRows) {
        count += body->extraContactsCallBack(body->lump, rows + count);
    }
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (!child->joint) continue;
        if (has_height && !(child->hierarchyBounds.min.y < height)) continue;
        count = qvGatherLevelWithHeight(child, rows, count, has_height, height);
    }
    return count;
}
}  // namespace

int qv_Physics_GatherLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    return qvGatherLevelWithHeight(body, rows, count, false, 0.0f);
}

// ---- Candidates -------------------------------------------------------------------------------------------------

namespace {
void qvGatherAddJointedCandidates(qvPhysicsObject* body, qvPhysicsObject* candidate, qvPhysicsObject*** tail) {
    for (qvPhysicsObject* child = candidate->activeFirstChild; child; child = child->activeNext) {
        if (!child->joint || child == body) continue;
        if (!qvGatherBoxesMeet(child->hierarchyBounds, body->hierarchyBounds)) continue;
        child->candidateNext = nullptr;
        **tail = child;
        *tail = &child->candidateNext;
    }
}
}  // namespace

qvPhysicsObject* qv_Physics_CollectCandidates(qvPhysicsObject* body, qvPhysicsObject* list) {
    qvPhysicsObject* head = nullptr;
    qvPhysicsObject** tail = &head;
    auto add = [&](qvPhysicsObject* candidate) {
        candidate->candidateNext = nullptr;
        *tail = candidate;
        tail = &candidate->candidateNext;
    };
    if (list && list->activeParent) {
        for (qvPhysicsObject* other = list; other; other = other->activeNext) {
            if (qvGatherBoxesMeet(other->hierarchyBounds, body->hierarchyBounds)) add(other);
        }
    } else {
        float largest = 0.0f, smallest = 0.0f;
        qv_Physics_GetXExtents(&largest, &smallest);
        const float low = body->hierarchyBounds.min.x - largest;
        const float high = body->hierarchyBounds.max.x - smallest;
        for (qvPhysicsObject* other = body->activePrev; other && other->worldMatrix.m[3][0] >= low; other = other->activePrev) {
            if (qv_Physics_StampsAllow(body, other) && qvGatherBoxesMeet(other->hierarchyBounds, body->hierarchyBounds)) add(other);
        }
        for (qvPhysicsObject* other = body->activeNext; other && other->worldMatrix.m[3][0] <= high; other = other->activeNext) {
            if (qv_Physics_StampsAllow(body, other) && qvGatherBoxesMeet(other->hierarchyBounds, body->hierarchyBounds)) add(other);
        }
    }
    // The jointed children of every candidate that meet the body follow the chain.
    for (qvPhysicsObject* candidate = head; candidate; candidate = candidate->candidateNext) {
        qvGatherAddJointedCandidates(body, candidate, &tail);
    }
    return head;
}

qvPhysicsObject* qv_Physics_FilterCandidates(qvPhysicsObject* child, qvPhysicsObject** chain) {
    qvPhysicsObject* front = nullptr;
    qvPhysicsObject** front_tail = &front;
    qvPhysicsObject* back = nullptr;
    qvPhysicsObject** back_tail = &back;
    for (qvPhysicsObject* c = *chain; c;) {
        qvPhysicsObject* next = c->candidateNext;
        c->candidateNext = nullptr;
        const bool meets = c == child || qvGatherBoxesMeet(c->worldBounds, child->hierarchyBounds);
        if (meets) {
            *back_tail = c;
            back_tail = &c->candidateNext;
        } else {
            *front_tail = c;
            front_tail = &c->candidateNext;
        }
        c = next;
    }
    *front_tail = back;
    *chain = front;
    return back;
}

void qv_Physics_AppendChildrenToChain(qvPhysicsObject* body) {
    qvPhysicsObject* after = body->candidateNext;
    qvPhysicsObject** tail = &body->candidateNext;
    struct Walk {
        static void Add(qvPhysicsObject* b, qvPhysicsObject*** t) {
            for (qvPhysicsObject* child = b->activeFirstChild; child; child = child->activeNext) {
                **t = child;
                *t = &child->candidateNext;
                Add(child, t);
            }
        }
    };
    Walk::Add(body, &tail);
    *tail = after;
}

// ---- Body contacts -------------------------------------------------------------------------------------------------

namespace {

int qvGatherProximityRows(qvGatherRows& g, qvPhysicsObject* x, qvPhysicsObject* chain) {
    int made = 0;
    for (qvPhysicsObject* b = chain; b && !b->activeParent; b = b->candidateNext) {
        if (b == x || b->proximityRadius == 0.0f || g.count >= kQvPairRowLimit) continue;
        const qvV3 ex = qvGatherWorldCentre(x, true), eb = qvGatherWorldCentre(b, true);
        const float reach = x->proximityRadius + b->proximityRadius;
        if (qv_V3_DistanceSquared(ex, eb) >= reach * reach) continue;
        qvV3 n;
        qv_V3_SubTo(&n, qvGatherWorldCentre(x, false), qvGatherWorldCentre(b, false));
        const float length = qv_V3_Length(n);
        if (length > 0.0f) qv_V3_Scale(&n, 1.0f / length);
        qvV3 closing;
        qv_V3_SubTo(&closing, b->velocity, x->velocity);
        if (!(qv_V3_Dot(closing, n) > -0.25f)) continue;
        qvPhysicsContact& row = g.rows[g.count++];
        row = qvPhysicsContact{};
        row.bodyA = x;
        row.bodyB = b;
        row.kind = kQvContactVertexFace;
        qv_V3_MulM34RotationTransposedTo(&row.normalA, n, x->worldMatrix);
        qv_V3_MulM34RotationTransposedTo(&row.normalB, n, b->worldMatrix);
        if (x->placementState == 2) qv_Physics_KinematicContact(x, b);
        if (b->placementState == 2) qv_Physics_KinematicContact(b, x);
        if (b->frozen) qv_Physics_Wake(g.first, b);
        qv_Physics_MergeIslands(x, b);
        x->contactBits |= kQvContactProximity;
        b->contactBits |= kQvContactProximity;
        ++made;
    }
    return made;
}

void qvGatherPairContacts(qvGatherRows& g, qvPhysicsObject* x, qvPhysicsObject* chain) {
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    for (qvPhysicsObject* p = chain; p && !g.stop; p = p->candidateNext) {
        for (int look = 0; look < 8; ++look) {  // a candidate looked at again (answer 12) is bounded
            if (p == x || qvGatherMasked(x, p) || ((x->stateFlags | p->stateFlags) & kQvStateNoCollide)) break;
            if (!qvGatherBoxesMeet(x->worldBounds, p->worldBounds)) break;
            if (qvGatherStatic(x) && qvGatherStatic(p)) break;
            const int n = qvGatherTestPair(g, x, p);
            if (n == 0) break;
            if (x->placementState == 2) {
                const int answer = qv_Physics_KinematicContact(x, p);
                if (answer == 11) break;
                if (answer != 10) continue;
            }
            if (p->placementState == 2) {
                const int answer = qv_Physics_KinematicContact(p, x);
                if (answer == 12) qv_Physics_MarkForRegather(p);
                if (answer != 10) break;
            }
            if (p->stateFlags & kQvStateFragile) {
                c.fragile = true;
                g.count += n;
                break;
            }
            if (p->frozen) {
                if (p->lump && p->lump->object && p->placementState != 0) {
                    const int answer = p->delegate->OnContactMode(p, x);
                    if (answer == 12) {
                        qv_Physics_AppendChildrenToChain(p);
                        continue;
                    }
                    if (answer == 11) break;
                }
                if (c.awakePoolBound >= c.poolBoundLimit && qvGatherPoolBound(p) && !qvGatherFullyLocked(p)) {
                    g.stop = true;
                    return;
                }
                x->contactBits |= kQvContactBody;
                qv_Physics_Wake(g.first, p);
                qv_Physics_CountAwake(p);
            }
            x->contactBits |= kQvContactBody;
            p->contactBits |= kQvContactBody;
            qv_Physics_MergeIslands(x, p);
            g.count += n;
            c.energy = 0.0f;
            break;
        }
    }
}

void qvGatherHierarchyPairs(qvGatherRows& g, qvPhysicsObject* x, qvPhysicsObject* chain) {
    qvGatherPairContacts(g, x, chain);
    for (qvPhysicsObject* child = x->activeFirstChild; child && !g.stop; child = child->activeNext) {
        if (!child->joint) continue;
        qvPhysicsObject* tail = qv_Physics_FilterCandidates(child, &chain);
        if (tail) qvGatherHierarchyPairs(g, child, tail);
    }
}

// The plain pair test of one hierarchy's bodies, with the descendants of b.
bool qvGatherPlainPair(qvGatherRows& g, qvPhysicsObject* a, qvPhysicsObject* b) {
    bool made = false;
    if (!qvGatherMasked(a, b) && !((a->stateFlags | b->stateFlags) & kQvStateNoCollide) &&
        qvGatherBoxesMeet(a->worldBounds, b->worldBounds) &&
        !((a->stateFlags & kQvStateNoPairWithLike) && (b->stateFlags & kQvStateNoPairWithLike))) {
        const int n = qvGatherTestPair(g, a, b);
        if (n > 0) {
            g.count += n;
            made = true;
        }
    }
    for (qvPhysicsObject* child = b->activeFirstChild; child; child = child->activeNext) {
        if (qvGatherPlainPair(g, a, child)) made = true;
    }
    return made;
}

void qvGatherListSubBodies(qvPhysicsObject* body, qvPhysicsObject** out, int* n, int capacity) {
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->stateFlags & kQvStateMarkedChild) {
            qvGatherListSubBodies(child, out, n, capacity);
        } else if (*n < capacity) {
            out[(*n)++] = child;
        }
    }
}

bool qvGatherInsideSubtree(qvGatherRows& g, qvPhysicsObject* r) {
    bool made = false;
    for (qvPhysicsObject* child = r->activeFirstChild; child; child = child->activeNext) {
        for (qvPhysicsObject* grandchild = child->activeFirstChild; grandchild; grandchild = grandchild->activeNext) {
            if (qvGatherPlainPair(g, r, grandchild)) made = true;
        }
        if (qvGatherInsideSubtree(g, child)) made = true;
        for (qvPhysicsObject* later = child->activeNext; later; later = later->activeNext) {
            if (qvGatherBoxesMeet(child->hierarchyBounds, later->hierarchyBounds) && qvGatherPlainPair(g, child, later)) made = true;
        }
    }
    return made;
}

void qvGatherSubBodyContacts(qvGatherRows& g, qvPhysicsObject* x) {
    constexpr int kMaxSubBodies = 256;
    qvPhysicsObject* subs[kMaxSubBodies];
    int n = 0;
    qvGatherListSubBodies(x, subs, &n, kMaxSubBodies);
    const qvBox& x_box = (x->stateFlags & kQvStateMarkedChild) ? x->markedBounds : x->hierarchyBounds;
    bool made = false;
    for (int i = 0; i < n; ++i) {
        qvPhysicsObject* r = subs[i];
        for (qvPhysicsObject* s = r->activeFirstChild; s; s = s->activeNext) {
            if (!qvGatherBoxesMeet(s->hierarchyBounds, x_box)) continue;
            if (qvGatherPlainPair(g, x, s)) made = true;
            for (qvPhysicsObject* placed = x->activeFirstChild; placed; placed = placed->activeNext) {
                if ((placed->stateFlags & kQvStatePlacedByLocal) && qvGatherPlainPair(g, s, placed)) made = true;
            }
        }
        if (qvGatherInsideSubtree(g, r)) made = true;
        for (int j = i + 1; j < n; ++j) {
            if (qvGatherBoxesMeet(r->hierarchyBounds, subs[j]->hierarchyBounds) && qvGatherPlainPair(g, subs[j], r)) made = true;
        }
    }
    if (made && x->placementState == 2) qv_Physics_KinematicContact(x, nullptr);
}

}  // namespace

int qv_Physics_GatherBodyContacts(qvPhysicsObject* first, qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    if (count >= kQvPairRowLimit) return count;
    qvGatherRows g{first, rows, count, false};
    qvPhysicsObject* list = body->activeParent ? body->activeParent->activeFirstChild : first;
    qvPhysicsObject* chain = qv_Physics_CollectCandidates(body, list);
    if (body->proximityRadius != 0.0f && qvGatherProximityRows(g, body, chain) > 0) return g.count;
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    if (body->passStamp < c.passCounter) body->contactStamp = static_cast<std::int16_t>(c.passCounter);
    if (!(body->stateFlags & kQvStateNoSubBodyContacts)) qvGatherSubBodyContacts(g, body);
    if (chain) qvGatherHierarchyPairs(g, body, chain);
    return g.count;
}

int qv_Physics_GatherIslandRows(qvPhysicsObject* first, qvPhysicsObject* root, qvPhysicsContact* rows) {
    int count = 0;
    qv_Physics_ForEachInRing(root, [&](qvPhysicsObject* body) {
        bool has_height = false;
        float height = 0.0f;
        if (g_qvCacheHooks.prePass) has_height = g_qvCacheHooks.prePass(body, &height);
        if (body->passStamp >= body->contactStamp) count = qvGatherLevelWithHeight(body, rows, count, has_height, height);
        count = qv_Physics_GatherBodyContacts(first, body, rows, count);
    });
    // The island's joint limits reached in this step.
    return qv_PhysForce_AddLimitRows(root, rows, count);
}

// ---- Queries --------------------------------------------------------------------------------------------------------

namespace {
bool qvGatherTouches(qvPhysicsObject* body, qvPhysicsObject* list, bool only_fixed, bool body_still) {
    qv_Physics_UpdateBounds(body, body, body->activeParent ? &body->activeParent->hierarchyBounds : nullptr);
    qvM34* body_target = body->targetMatrix;
    if (body_still) body->targetMatrix = &body->worldMatrix;
    bool touches = false;
    for (qvPhysicsObject* other = list; other && !touches; other = other->activeNext) {
        if (other == body) continue;
        if (only_fixed && !(other->stateFlags & kQvStateLockTranslation)) continue;
        if (!qvGatherBoxesMeet(body->worldBounds, other->worldBounds)) continue;
        qvM34* other_target = other->targetMatrix;
        other->targetMatrix = &other->worldMatrix;
        qvPhysicsContact rows[kQvPairContacts + 1];
        touches = qv_Collide_Bodies(body, other, rows, 0) > 0;
        other->targetMatrix = other_target;
    }
    body->targetMatrix = body_target;
    return touches;
}
}  // namespace

bool qv_Physics_TouchesFixedBody(qvPhysicsObject* body, qvPhysicsObject* list) {
    return qvGatherTouches(body, list, true, false);
}

bool qv_Physics_TouchesAnyBody(qvPhysicsObject* body, qvPhysicsObject* list) {
    return qvGatherTouches(body, list, false, true);
}

// ---- The step's island pass -------------------------------------------------------------------------------------

namespace {

int qvGatherPassRows(qvPhysicsObject* root, qvPhysicsContact* rows, int capacity) {
    if (capacity < kQvPhysContactRows) return 0;
    qvPhysicsObject* first = (root->world && root->world->active) ? root->world->active : root;
    return qv_Physics_GatherIslandRows(first, root, rows);
}

// The candidate and its jointed descendants whose hierarchy boxes meet the box, against one body.
bool qvGatherMeetsCandidateTree(qvPhysicsObject* body, qvPhysicsObject* candidate, const qvBox& box) {
    if (!qv_Collide_BothImmovable(body, candidate)) {
        qvPhysicsContact rows[kQvPairContacts + 1];
        if (qv_Collide_Bodies(body, candidate, rows, 0) > 0) return true;
    }
    for (qvPhysicsObject* child = candidate->activeFirstChild; child; child = child->activeNext) {
        if (!child->joint || !qvGatherBoxesMeet(child->hierarchyBounds, box)) continue;
        if (qvGatherMeetsCandidateTree(body, child, box)) return true;
    }
    return false;
}

bool qvGatherBodyTreeMeets(qvPhysicsObject* body, qvPhysicsObject* candidate, const qvBox& box) {
    if (qvGatherMeetsCandidateTree(body, candidate, box)) return true;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint && qvGatherBodyTreeMeets(child, candidate, box)) return true;
    }
    return false;
}

}  // namespace

bool qv_Physics_SingleBodyPairMeets(qvPhysicsObject* body, qvPhysicsObject* candidate) {
    return qvGatherBodyTreeMeets(body, candidate, body->hierarchyBounds);
}

void qv_Physics_InstallIslandGathering() {
    qvPhysicsIslandPass pass = qv_Physics_GetIslandPass();
    pass.gather = qvGatherPassRows;
    pass.pairMeets = qv_Physics_SingleBodyPairMeets;
    qv_Physics_SetIslandPass(pass);
}
