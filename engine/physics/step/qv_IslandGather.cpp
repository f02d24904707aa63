// Island contact gathering: level and body contacts, candidates, proximity rows, merging.
#include "engine/physics/step/qv_IslandGather.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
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
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The most rows one test writes at once: a pair's four contacts and the sentinel behind them, a body's
// level contacts with theirs.
constexpr int kQvGatherTestRoom = 8;
// Room kept for what a body's extra-contacts call-back may write (it is not told how much there is).
constexpr int kQvGatherCallBackRoom = 64;
// Limit rows a body may add (its limits, two rows each at most, rarely more than a few).
constexpr int kQvGatherLimitRoom = 16;

// Where the rows of the gathering in progress go: the step's fixed buffer of 256 rows, where a test runs
// only while 252 rows at most are used (so that its rows always fit), or a store that grows so that no
// contact of a large island is left out. A growing store notes where the fixed buffer would have stopped,
// so that the island solve knows that the island is beyond the dense solve's rows.
struct qvGatherRows {
    // Used to find candidates for a body without a parent and to wake frozen bodies. The
    // level-only gatherings pass null, as they do neither.
    qvPhysicsObject* first;      // the world list's first body
    qvPhysicsContact* rows;
    int count;
    bool stop;                   // the pool-bound wake limit ended this body's gathering
    // Null while the fixed buffer is in use. When set, rows points into it and growing may move
    // the contents, so a row's address holds only until the next Reserve.
    std::vector<qvPhysicsContact>* store = nullptr;
    bool beyond = false;         // the fixed buffer would have left a test out

    // Whether a test that writes up to `room` rows may run (within_fixed: the fixed buffer's guard lets it).
    bool Room(bool within_fixed, int room = kQvGatherTestRoom) {
        // With the fixed buffer the guard decides. With a store the answer is yes in either case,
        // and a failed guard is merely remembered in beyond.
        if (!store) return within_fixed;
        if (!within_fixed) beyond = true;
        Reserve(count + room);
        return true;
    }
    void Reserve(int size) {
        if (!store || static_cast<int>(store->size()) >= size) return;
        // Growth at least doubles the store, so that many small requests cause few moves: a store
        // of 256 asked for 257 becomes 512.
        store->resize(std::max(static_cast<std::size_t>(size), 2 * store->size()));
        rows = store->data();
    }
};

// Boxes that just touch count as meeting: a box ending at x = 1 meets one that starts at x = 1.
bool qvGatherBoxesMeet(const qvBox& a, const qvBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

// Both locks must be set; a body with just its rotation locked can still be pushed.
bool qvGatherFullyLocked(const qvPhysicsObject* body) {
    return (body->stateFlags & (kQvStateLockRotation | kQvStateLockTranslation)) ==
           (kQvStateLockRotation | kQvStateLockTranslation);
}

bool qvGatherStatic(const qvPhysicsObject* body) { return body->frozen || qvGatherFullyLocked(body); }

// One body's first mask is held against the other's second, both ways round, and a shared bit in
// either excludes the pair. Masks {1, 0} and {0, 1} exclude each other; {1, 0} and {1, 0} do not.
bool qvGatherMasked(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    return (a->groupMasks[0] & b->groupMasks[1]) || (a->groupMasks[1] & b->groupMasks[0]);
}

bool qvGatherPoolBound(const qvPhysicsObject* body) { return body->lump && body->lump->poolIndex != 0; }

// Climbs through joints only: a body that has a parent but no joint is its own top. Island rings
// link these tops.
qvPhysicsObject* qvGatherTop(qvPhysicsObject* body) {
    while (body->joint && body->activeParent) body = body->activeParent;
    return body;
}

qvV3 qvGatherWorldCentre(const qvPhysicsObject* body, bool end_pose) {
    // A body without a target matrix has its current pose as end pose too.
    const qvM34& m = (end_pose && body->targetMatrix) ? *body->targetMatrix : body->worldMatrix;
    qvV3 c;
    qv_V3_MulM34To(&c, body->centreOfMass, m);
    return c;
}

// Adds the pair's contacts (from the body-versus-body test) to the gathering; returns how many.
int qvGatherTestPair(qvGatherRows& g, qvPhysicsObject* a, qvPhysicsObject* b) {
    // The rows are written behind the counted ones but g.count is left alone. A caller keeps them
    // by adding the returned number; otherwise the next test writes over them. A full fixed buffer
    // gives 0, the same answer as no contact.
    if (!g.Room(g.count <= kQvPairRowLimit)) return 0;
    return qv_PhysColl_ObjectPair(a, b, g.rows + g.count, 0);
}

}  // namespace

qvCollisionCacheHooks& qv_Physics_GetCacheHooks() { return qv_Physics_State().installed.cacheHooks; }

bool qv_Physics_StampsAllow(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    QV_ASSERT_MSG(a, "qv_Physics_StampsAllow needs its physics object");
    // Keeps a pair from being tested from both sides in one pass. Say the pass counter is 7 and
    // both pass stamps are 6: once a has been gathered its contact stamp is 7, and when b looks
    // for candidates 6 >= 7 fails, so a is not offered again.
    return a->passStamp >= b->contactStamp && b->passStamp >= a->contactStamp;
}

// ---- Islands ----------------------------------------------------------------------------------------------------

void qv_Physics_NumberIsland(qvPhysicsObject* body, std::uint32_t number) {
    QV_ASSERT_MSG(body, "qv_Physics_NumberIsland needs its body");
    // The number goes down through jointed children. A child without a joint is passed over
    // together with everything below it.
    body->islandNumber = number;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint) qv_Physics_NumberIsland(child, number);
    }
}

void qv_Physics_MergeIslands(qvPhysicsObject* a, qvPhysicsObject* b) {
    QV_ASSERT_MSG(b, "qv_Physics_MergeIslands needs its physics object");
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    // Read on the body that was met, before b is replaced by the top of its hierarchy, which may
    // not carry the same flag.
    if (b->breakable) c.hasBreakable = true;
    a = qvGatherTop(a);
    b = qvGatherTop(b);
    if (b->stateFlags & kQvStateWeldedChildren) c.welded = true;
    // Two bodies of one hierarchy share a top, so there is nothing to link.
    if (a == b) return;
    // Already one island (formed so before the island loop, or merged earlier): its members' flags were
    // taken then. The walk below would cost the ring's length at every contact of a large island.
    if (a->islandNumber && a->islandNumber == b->islandNumber) return;
    const std::uint32_t number_b = b->islandNumber;
    // Gathers b's side's flags into the step context before linking. The walk ends at a null link
    // for a body in no ring, at a member with another number, or when the ring closes on b.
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
        // Gives b's ring a's number and leaves last_b on the member that points back at b, where
        // the ring is cut open.
        for (qvPhysicsObject* m = b;; m = m->islandNext) {
            qv_Physics_NumberIsland(m, number);
            last_b = m;
            if (m->islandNext == b) break;
        }
        // Splices b's ring in behind a. Rings a, x and b, y become a, b, y, x and back to a.
        // Setting a's link first would lose x.
        last_b->islandNext = a->islandNext;
        a->islandNext = b;
    } else if (a->islandNumber) {
        c.passMark = c.passCounter;
        // b has no number and so no island of its own: it takes a's number and goes in directly
        // behind a.
        qv_Physics_NumberIsland(b, a->islandNumber);
        b->islandNext = a->islandNext;
        a->islandNext = b;
    } else if (b->islandNumber) {
        c.passMark = c.passCounter;
        qv_Physics_NumberIsland(a, b->islandNumber);
        a->islandNext = b->islandNext;
        b->islandNext = a;
    } else {
        // Zero means no island, so two unnumbered bodies take the next number from the counter and
        // form a ring of two.
        const std::uint32_t number = c.islandCounter++;
        qv_Physics_NumberIsland(a, number);
        qv_Physics_NumberIsland(b, number);
        a->islandNext = b;
        b->islandNext = a;
    }
    // Reached only when something was linked; the hook gets the tops of the hierarchies, not the
    // bodies that touched.
    if (c.hooks.islandsMerged) c.hooks.islandsMerged(a, b);
}

void qv_Physics_SetPlacementState(qvPhysicsObject* tree, std::int32_t state) {
    QV_ASSERT_MSG(tree, "qv_Physics_SetPlacementState needs its tree");
    // Goes down to all children, jointed or not, unlike the numbering of islands.
    tree->placementState = state;
    for (qvPhysicsObject* child = tree->activeFirstChild; child; child = child->activeNext) {
        qv_Physics_SetPlacementState(child, state);
    }
}

int qv_Physics_KinematicContact(qvPhysicsObject* body, qvPhysicsObject* other) {
    QV_ASSERT_MSG(body, "qv_Physics_KinematicContact needs its body");
    // The body's delegate decides about the contact, and other is null for a level contact, a
    // joint limit or a contact within the body's own hierarchy. Answers besides 10 change nothing
    // here and go back for the caller to act on.
    const int answer = body->delegate->OnContactMode(body, other);
    if (answer != 10) return answer;
    qvPhysicsObject* top = qvGatherTop(body);
    // Accepting clears the state for the whole tree, so further contacts in it no longer find
    // state 2 and do not ask the delegate again.
    qv_Physics_SetPlacementState(top, 0);
    if (top->stateFlags & kQvStateRegatherOnAccept) qv_Physics_MarkForRegather(top);
    // A tree with children or a stored joint needs a hierarchy record before its joint rows can be
    // collected, so one without a record is solved at this point.
    if ((top->activeFirstChild || top->storedJoint) && !top->hierarchyRecord) {
        qv_Physics_SolveHierarchy(top, -1.0f);
        qv_Physics_CopyOmegaToPrevious(top);
    }
    return 10;
}

// ---- Limit rows ---------------------------------------------------------------------------------------------

namespace {
// The limit rows an island's fixed buffer takes.
constexpr int kQvLimitRows = 256;

int qvLimitTree(qvPhysicsObject* body, qvPhysicsContact* rows, int count, int capacity) {
    // The body's own rows come before its children's. The count is handed through the recursion,
    // so the rows of the tree stay packed without gaps.
    count = qv_PhysForce_AddBodyLimitRows(body, rows, count, capacity);
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        count = qvLimitTree(child, rows, count, capacity);
    }
    return count;
}
}  // namespace

int qv_PhysForce_AddLimitRowsUpTo(qvPhysicsObject* first_body, qvPhysicsContact* rows, int count, int capacity) {
    qv_Physics_ForEachInRing(first_body, [&](qvPhysicsObject* body) {
        // Tested on the ring member alone: if it is frozen or skips limits, its whole tree is left
        // out, while the same flags on a descendant are not looked at here.
        if (!(body->stateFlags & kQvStateSkipLimits) && !body->frozen) {
            const int before = count;
            count = qvLimitTree(body, rows, count, capacity);
            // A limit that was reached counts as a contact for a body in state 2, even though no
            // other body is involved. The answer is not used, and the rows stay.
            if (count > before && body->placementState == 2) qv_Physics_KinematicContact(body, nullptr);
        }
    });
    return count;
}

int qv_PhysForce_AddLimitRows(qvPhysicsObject* first_body, qvPhysicsContact* rows, int count) {
    // For the fixed buffer, whose size is the capacity; the growing store passes its own size
    // instead.
    return qv_PhysForce_AddLimitRowsUpTo(first_body, rows, count, kQvLimitRows);
}

// ---- Level contacts ---------------------------------------------------------------------------------------------

namespace {
void qvGatherBodyLevel(qvGatherRows& g, qvPhysicsObject* body) {
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    // A body held by a rigid stored joint takes no level contacts unless its flag frees it from
    // that joint.
    if (body->storedJoint && body->storedJoint->type == kQvJointRigid && !(body->stateFlags2 & kQvState2FreeOfStoredJoint)) {
        return;
    }
    // Without the hook, having a cache at all is taken as having faces.
    const bool has_faces = installed.cacheHooks.hasFaces != nullptr;
    if ((body->stateFlags & kQvStateParentCache) && body->activeParent) {
        const qvPhysicsObject* parent = body->activeParent;
        if (!parent->collisionCache || (has_faces && !installed.cacheHooks.hasFaces(parent))) return;
        if (body->stateFlags & (kQvStateHeldByCache | kQvStateHeld)) return;
        // A child that shares its parent's cache borrows the pointer anew at each gathering and
        // does not refresh the cache itself. It goes without level contacts if the parent's cache
        // is missing or has no faces, or if the child is held.
        body->collisionCache = parent->collisionCache;
    } else {
        if (!body->collisionCache || (has_faces && !installed.cacheHooks.hasFaces(body)) || qvGatherFullyLocked(body))
            return;
        // A body that is regathered on acceptance counts as held while its placement state is not
        // 0, that is, until its contact has been accepted.
        const bool held = (body->stateFlags & (kQvStateHeldByCache | kQvStateHeld)) ||
                          ((body->stateFlags & kQvStateRegatherOnAccept) && body->placementState != 0);
        qv_Physics_RefreshCollisionCache(body, held);
    }
    // The body's world pass (which runs only while 252 rows at most are used), unless a level-rows hook
    // stands in for it.
    // left out(dynamics): the collision cache's pre-pass before it (qv_Collide_CachePrePass), which sets the
    // body's height cut from its box bottom plus its height offset: no body record carries such an offset,
    // so every cut stays off and qv_Body_MarkFacesBelow is not called here.
    int after = g.count;
    if (installed.cacheHooks.levelRows) {
        g.Reserve(g.count + kQvGatherCallBackRoom);
        // The hook returns the new total, whereas the world pass below returns how many rows it
        // added. From 10 rows, a hook answering 14 and a pass answering 4 both leave 14.
        after = installed.cacheHooks.levelRows(body, g.rows, g.count);
    } else if (g.Room(g.count <= kQvWorldRowLimit)) {
        after = g.count + qv_Body_WorldContactPass(body, g.rows + g.count, 0);
    }
    // The marks below belong to a body that really touched the level; one without new rows keeps
    // its state and gets no number.
    if (after > g.count) {
        body->contactBits |= kQvContactLevel;
        qvPhysicsStepContext& c = qv_Physics_GetStepContext();
        if (body->placementState == 2) qv_Physics_KinematicContact(body, nullptr);
        // A body that touches nothing but the level still needs an island number. The test leaves
        // the number of a body already linked to others as it is.
        if (!body->islandNumber) qv_Physics_NumberIsland(body, c.islandCounter++);
        if (body->breakable) c.hasBreakable = true;
    }
    g.count = after;
}

void qvGatherLevelWithHeight(qvGatherRows& g, qvPhysicsObject* body, bool has_height, float height) {
    // The flag cuts off the whole subtree, since the children are reached only through this call.
    if (body->stateFlags & kQvStateNoLevelContacts) return;
    qvGatherBodyLevel(g, body);
    if (body->extraContactsCallBack && body->lump && g.Room(g.count < kQvPhysContactRows, kQvGatherCallBackRoom)) {
        // The call-back returns how many rows it wrote, not a total as the levelRows hook does.
        g.count += body->extraContactsCallBack(body->lump, g.rows + g.count);
    }
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (!child->joint) continue;
        // Skips a child whose whole hierarchy lies at or above the height: with a height of 2, a
        // bottom of 2 is skipped and one of 1.9 is gathered. Without a height all jointed children
        // are visited.
        if (has_height && !(child->hierarchyBounds.min.y < height)) continue;
        qvGatherLevelWithHeight(g, child, has_height, height);
    }
}
}  // namespace

int qv_Physics_GatherBodyLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    // No store is set, so the caller's array is treated as the fixed buffer, with rows appended
    // behind the count given; the result is the new total.
    qvGatherRows g{nullptr, rows, count, false};
    qvGatherBodyLevel(g, body);
    return g.count;
}

int qv_Physics_GatherLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    qvGatherRows g{nullptr, rows, count, false};
    qvGatherLevelWithHeight(g, body, false, 0.0f);
    return g.count;
}

// ---- Candidates -------------------------------------------------------------------------------------------------

namespace {
void qvGatherAddJointedCandidates(qvPhysicsObject* body, qvPhysicsObject* candidate, qvPhysicsObject*** tail) {
    for (qvPhysicsObject* child = candidate->activeFirstChild; child; child = child->activeNext) {
        // The body itself may be a jointed child of a candidate and must not become its own
        // candidate.
        if (!child->joint || child == body) continue;
        if (!qvGatherBoxesMeet(child->hierarchyBounds, body->hierarchyBounds)) continue;
        child->candidateNext = nullptr;
        **tail = child;
        *tail = &child->candidateNext;
    }
}

// The jointed children of every candidate that meet the body follow the chain; returns its head.
qvPhysicsObject* qvGatherAddJointed(qvPhysicsObject* body, qvPhysicsObject* head, qvPhysicsObject** tail) {
    // The chain grows while it is walked: children appended at the tail are visited later in this
    // same loop, so jointed descendants are reached at any depth, as long as the levels between
    // them meet the body too.
    for (qvPhysicsObject* candidate = head; candidate; candidate = candidate->candidateNext) {
        qvGatherAddJointedCandidates(body, candidate, &tail);
    }
    return head;
}
}  // namespace

namespace {
// How far a box may move within a step before the near lists no longer cover it: a body's end pose moves
// with each pass of its island's solve, by centimetres for a body that rests or settles.
constexpr float kQvIndexSlack = 0.1f;
}  // namespace

namespace {
// The near lists of the index (its entries made): every pair of bodies whose widened boxes meet, found by
// one walk along the list's X order, then laid out per body in list order.
void qvGatherBuildNearLists(qvActiveIndex& index) {
    const int size = static_cast<int>(index.entries.size());
    index.widened.resize(index.entries.size());
    index.pairs.clear();
    index.nearHolds = true;
    // How far below its start X a widened box reaches, at most.
    float below = 0.0f;
    for (int i = 0; i < size; ++i) {
        const qvActiveEntry& entry = index.entries[static_cast<std::size_t>(i)];
        qvBox& w = index.widened[static_cast<std::size_t>(i)];
        // The list is built from widened copies; entry.box keeps the true box, which the users of
        // the near lists test again.
        w = entry.box;
        w.min = {w.min.x - kQvIndexSlack, w.min.y - kQvIndexSlack, w.min.z - kQvIndexSlack};
        w.max = {w.max.x + kQvIndexSlack, w.max.y + kQvIndexSlack, w.max.z + kQvIndexSlack};
        below = std::max(below, entry.x - w.min.x);
        // The walks stop at the first body beyond their reach, which is sound only in X order.
        if (i > 0 && !(entry.x >= index.entries[static_cast<std::size_t>(i - 1)].x)) index.nearHolds = false;
    }
    // Positions out of X order, or ones that do not compare at all, leave the lists unbuilt. With
    // nearHolds false, candidate collection walks the entries instead and island formation gives
    // up.
    if (!index.nearHolds) return;
    // The sweep along X reads the widened boxes as seven arrays side by side (start X, box sides), and tests
    // each candidate's six sides without branching; most candidates of a walk along X miss in Z.
    std::vector<float>& sweep = index.sweep;
    // One block holds the seven arrays, each with size floats: with 100 bodies the start X values
    // begin at 0 and the lowest Y values at 300. The pointers below are taken after the resize,
    // which may move the block.
    sweep.resize(static_cast<std::size_t>(size) * 7);
    float* const xs = sweep.data();
    float* const side[6] = {xs + size, xs + 2 * size, xs + 3 * size, xs + 4 * size, xs + 5 * size, xs + 6 * size};
    for (int i = 0; i < size; ++i) {
        const qvBox& w = index.widened[static_cast<std::size_t>(i)];
        xs[i] = index.entries[static_cast<std::size_t>(i)].x;
        side[0][i] = w.min.x;
        side[1][i] = w.max.x;
        side[2][i] = w.min.y;
        side[3][i] = w.max.y;
        side[4][i] = w.min.z;
        side[5][i] = w.max.z;
    }
    std::vector<std::int32_t>& meets = index.sweepMeets;
    for (int i = 0; i < size; ++i) {
        const float lo_x = side[0][i], hi_x = side[1][i], lo_y = side[2][i], hi_y = side[3][i];
        const float lo_z = side[4][i], hi_z = side[5][i];
        // A body starting beyond this cannot meet box i, because its box reaches at most below to
        // the left of its start. With a right side of 3 and a below of 1.5 the reach is 4.5, and a
        // body starting at 4.6 has its left side at 3.1 or more.
        const float reach = hi_x + below;
        int end = i + 1;
        while (end < size && xs[end] <= reach) ++end;
        const int n = end - i - 1;
        if (n <= 0) continue;
        // The scratch array grows but does not shrink, so the longest walk so far sets its size.
        if (static_cast<int>(meets.size()) < n) meets.resize(static_cast<std::size_t>(n));
        std::int32_t* const meet = meets.data();
        // The six pointers are moved on to the body after i, so that index k stands for body i + 1
        // + k.
        const float* const a = side[0] + i + 1;
        const float* const b = side[1] + i + 1;
        const float* const c = side[2] + i + 1;
        const float* const d = side[3] + i + 1;
        const float* const e = side[4] + i + 1;
        const float* const f = side[5] + i + 1;
        for (int k = 0; k < n; ++k) {
            meet[k] = (e[k] <= hi_z) & (lo_z <= f[k]) & (c[k] <= hi_y) & (lo_y <= d[k]) & (a[k] <= hi_x) & (lo_x <= b[k]);
        }
        for (int k = 0; k < n; ++k) {
            if (meet[k]) index.pairs.emplace_back(i, i + 1 + k);
        }
    }
    // Counts go in one place late, so that the running sum turns them into start positions. With
    // three bodies and the pairs 0-1 and 0-2 the counts 0, 2, 1, 1 become starts 0, 2, 3, 4, and
    // the lists are 1, 2 for body 0 and 0 for both others.
    index.nearStart.assign(static_cast<std::size_t>(size) + 1, 0);
    for (const auto& [i, j] : index.pairs) {
        ++index.nearStart[static_cast<std::size_t>(i) + 1];
        ++index.nearStart[static_cast<std::size_t>(j) + 1];
    }
    for (int i = 0; i < size; ++i) index.nearStart[static_cast<std::size_t>(i) + 1] += index.nearStart[static_cast<std::size_t>(i)];
    // A pair is stored twice, once in the list of either body.
    index.near.resize(2 * index.pairs.size());
    std::vector<int>& fill = index.nearStart;  // advanced while filling, set back below
    // The pairs come by ascending first body and, within it, ascending second: each list fills in list order.
    for (const auto& [i, j] : index.pairs) {
        index.near[static_cast<std::size_t>(fill[static_cast<std::size_t>(i)]++)] = j;
        index.near[static_cast<std::size_t>(fill[static_cast<std::size_t>(j)]++)] = i;
    }
    // Filling has moved each start to the end of its list, which is the start of the next one.
    // Shifting by one place restores them: in the example 2, 3, 4, 4 goes back to 0, 2, 3, 4.
    // Going downwards reads each value before it is overwritten.
    for (int i = size; i > 0; --i) fill[static_cast<std::size_t>(i)] = fill[static_cast<std::size_t>(i) - 1];
    fill[0] = 0;
}
}  // namespace

void qv_Physics_IndexActiveList(qvPhysicsObject* first) {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    qvActiveIndex& index = stepState.activeIndex;
    index.order.clear();
    index.entries.clear();
    for (qvPhysicsObject* body = first; body; body = body->activeNext) {
        // The body remembers its place, which ties it to its entry and its near list.
        body->activeIndex = static_cast<std::int32_t>(index.order.size());
        index.order.push_back(body);
        // Copies the start X and the hierarchy box, so these must be up to date before indexing;
        // later moves do not show in the entry.
        index.entries.push_back({body->worldMatrix.m[3][0], body->hierarchyBounds});
    }
    qvGatherBuildNearLists(index);
    // The index counts as current only while the list's change count equals this one, so adding or
    // removing a body puts it out of use without touching it.
    index.madeAt = stepState.activeListChanges;
    index.made = true;
}

namespace {
int qvGatherFind(std::vector<int>& parent, int i) {
    // Shortens the path while climbing by pointing every second entry at its grandparent. For 3 to
    // 2 to 1 to 0, a search from 3 points 3 at 1, goes on to 1 and ends at 0. Roots point at
    // themselves.
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& p = parent[static_cast<std::size_t>(i)];
        p = parent[static_cast<std::size_t>(p)];
        i = p;
    }
    return i;
}
}  // namespace

qvIslandFormation qv_Physics_FormIslands(std::uint32_t* counter) {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    qvIslandFormation result;
    qvActiveIndex& index = stepState.activeIndex;
    // Without a current index in X order the result stays empty and no body is numbered, which
    // leaves islands to be formed by merging at contacts.
    if (!index.made || index.madeAt != stepState.activeListChanges || !index.nearHolds) return result;
    const int size = static_cast<int>(index.order.size());
    std::vector<int>& parent = index.islandParent;
    parent.resize(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) parent[static_cast<std::size_t>(i)] = i;
    for (const auto& [i, j] : index.pairs) {
        const qvPhysicsObject* a = index.order[static_cast<std::size_t>(i)];
        const qvPhysicsObject* b = index.order[static_cast<std::size_t>(j)];
        // Pairs that can give no contact to solve must not join islands: a static body would
        // otherwise tie together everything that rests on it.
        if (qvGatherStatic(a) || qvGatherStatic(b) || qvGatherMasked(a, b) || ((a->stateFlags | b->stateFlags) & kQvStateNoCollide)) continue;
        // The pairs come from widened boxes, so the true boxes are compared before the pair
        // counts.
        if (!qvGatherBoxesMeet(index.entries[static_cast<std::size_t>(i)].box, index.entries[static_cast<std::size_t>(j)].box)) continue;
        ++result.pairs;
        const int ri = qvGatherFind(parent, i), rj = qvGatherFind(parent, j);
        if (ri == rj) continue;
        // The smaller index stays the root: the islands do not depend on the order the pairs come in.
        if (ri < rj) {
            parent[static_cast<std::size_t>(rj)] = ri;
        } else {
            parent[static_cast<std::size_t>(ri)] = rj;
        }
    }
    // Each island of two or more: numbered, and its ring linked in list order (the root's last member
    // points back at the root).
    std::vector<qvPhysicsObject*>& last = index.islandLast;
    last.assign(static_cast<std::size_t>(size), nullptr);
    std::vector<std::uint32_t>& number = index.islandNumber;
    number.assign(static_cast<std::size_t>(size), 0);
    for (int i = 0; i < size; ++i) {
        const int r = qvGatherFind(parent, i);
        // A root is skipped, as its ring is started by the first other member that leads to it. A
        // body that met nobody is its own root and gets neither number nor ring here.
        if (r == i) continue;
        qvPhysicsObject* body = index.order[static_cast<std::size_t>(i)];
        qvPhysicsObject* root = index.order[static_cast<std::size_t>(r)];
        std::size_t at = static_cast<std::size_t>(r);
        // Zero stands for not yet numbered, so the counter must be above zero when this is called.
        if (!number[at]) {
            number[at] = (*counter)++;
            qv_Physics_NumberIsland(root, number[at]);
            root->islandNext = root;
            last[at] = root;
            ++result.islands;
        }
        qv_Physics_NumberIsland(body, number[at]);
        // The new member closes the ring on the root before the former last one is pointed at it.
        // Members 2, 5 and 7 grow from 2 alone to 2, 5, 2 and then 2, 5, 7, 2.
        body->islandNext = root;
        last[at]->islandNext = body;
        last[at] = body;
    }
    return result;
}

// Clears just the flag; the arrays keep their memory for the next indexing.
void qv_Physics_DropActiveIndex() { qv_Physics_State().session.step.activeIndex.made = false; }

bool qv_Physics_ActiveIndexHolds() {
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    const qvActiveIndex& index = stepState.activeIndex;
    // An index that is missing or out of date is not used, so it cannot disagree with the bodies,
    // and the answer is true.
    if (!index.made || index.madeAt != stepState.activeListChanges) return true;
    for (std::size_t i = 0; i < index.order.size(); ++i) {
        const qvPhysicsObject* body = index.order[i];
        const qvActiveEntry& entry = index.entries[i];
        const qvBox& box = body->hierarchyBounds;
        // Compared exactly, without tolerance: the entries are plain copies, so any difference
        // means that a body moved after the list was indexed.
        if (body->activeIndex != static_cast<std::int32_t>(i) || entry.x != body->worldMatrix.m[3][0] ||
            entry.box.min.x != box.min.x || entry.box.min.y != box.min.y || entry.box.min.z != box.min.z ||
            entry.box.max.x != box.max.x || entry.box.max.y != box.max.y || entry.box.max.z != box.max.z) {
            return false;
        }
    }
    return true;
}

qvPhysicsObject* qv_Physics_CollectCandidates(qvPhysicsObject* body, qvPhysicsObject* list) {
    qvPhysicsObject* head = nullptr;
    qvPhysicsObject** tail = &head;
    auto add = [&](qvPhysicsObject* candidate) {
        // The chain runs through a link in the bodies themselves, so a body can be in one chain at
        // a time and a new collection overwrites the links of an earlier one.
        candidate->candidateNext = nullptr;
        *tail = candidate;
        tail = &candidate->candidateNext;
    };
    // For a list of siblings every box is tested, without stamps or X order. The body itself lies
    // in this list and is added as well, which is why the pair passes compare against it.
    if (list && list->activeParent) {
        for (qvPhysicsObject* other = list; other; other = other->activeNext) {
            if (qvGatherBoxesMeet(other->hierarchyBounds, body->hierarchyBounds)) add(other);
        }
    } else {
        float largest = 0.0f, smallest = 0.0f;
        qv_Physics_GetXExtents(&largest, &smallest);
        // The two extents limit how far along X a meeting body can start. A box from 10 to 12 with
        // extents 3 and -2 gives starts from 7 to 14.
        const float low = body->hierarchyBounds.min.x - largest;
        const float high = body->hierarchyBounds.max.x - smallest;
        const auto meets = [body](qvPhysicsObject* other) {
            return qv_Physics_StampsAllow(body, other) && qvGatherBoxesMeet(other->hierarchyBounds, body->hierarchyBounds);
        };
        // A negative place means that the index cannot be used for this body, and the linked list
        // is walked instead.
        if (const int at = qv_Physics_ActiveIndexOf(body); at >= 0) {
            // The same walk over the index's entries: the same neighbours in the same order, a body read
            // only when its box meets.
            const qvActiveIndex& index = qv_Physics_State().session.step.activeIndex;
            const std::vector<qvPhysicsObject*>& order = index.order;
            const std::vector<qvActiveEntry>& entries = index.entries;
            const qvBox& own = body->hierarchyBounds;
            const int size = static_cast<int>(order.size());
            if (index.nearHolds) {
                // Only the near bodies can meet: the same ones, in the same order, as the walks below.
                const int* begin = index.near.data() + index.nearStart[static_cast<std::size_t>(at)];
                const int* end = index.near.data() + index.nearStart[static_cast<std::size_t>(at) + 1];
                // The near list ascends and does not hold the body itself, so this splits it into
                // earlier and later bodies. Earlier ones are taken nearest first, then the later
                // ones, matching the walks over the linked list; the order of candidates decides
                // the order of the rows.
                const int* split = std::upper_bound(begin, end, at);
                for (const int* k = split; k != begin;) {
                    const int j = *--k;
                    const qvActiveEntry& entry = entries[static_cast<std::size_t>(j)];
                    if (!(entry.x >= low)) break;
                    qvPhysicsObject* other = order[static_cast<std::size_t>(j)];
                    // The box kept in the entry is tested first, so that the body's own memory is
                    // read only for the few that meet.
                    if (qvGatherBoxesMeet(entry.box, own) && qv_Physics_StampsAllow(body, other)) add(other);
                }
                for (const int* k = split; k != end; ++k) {
                    const int j = *k;
                    const qvActiveEntry& entry = entries[static_cast<std::size_t>(j)];
                    if (!(entry.x <= high)) break;
                    qvPhysicsObject* other = order[static_cast<std::size_t>(j)];
                    if (qvGatherBoxesMeet(entry.box, own) && qv_Physics_StampsAllow(body, other)) add(other);
                }
                return qvGatherAddJointed(body, head, tail);
            }
            // Used when the near lists could not be built: the same two walks over all entries,
            // bounded by the X limits.
            for (int j = at - 1; j >= 0; --j) {
                const qvActiveEntry& entry = entries[static_cast<std::size_t>(j)];
                if (!(entry.x >= low)) break;
                if (!qvGatherBoxesMeet(entry.box, own)) continue;
                qvPhysicsObject* other = order[static_cast<std::size_t>(j)];
                if (qv_Physics_StampsAllow(body, other)) add(other);
            }
            for (int j = at + 1; j < size; ++j) {
                const qvActiveEntry& entry = entries[static_cast<std::size_t>(j)];
                if (!(entry.x <= high)) break;
                if (!qvGatherBoxesMeet(entry.box, own)) continue;
                qvPhysicsObject* other = order[static_cast<std::size_t>(j)];
                if (qv_Physics_StampsAllow(body, other)) add(other);
            }
        } else {
            // Without an index the positions and boxes are read from the bodies themselves, first
            // backwards and then forwards from this one.
            for (qvPhysicsObject* other = body->activePrev; other && other->worldMatrix.m[3][0] >= low; other = other->activePrev) {
                if (meets(other)) add(other);
            }
            for (qvPhysicsObject* other = body->activeNext; other && other->worldMatrix.m[3][0] <= high; other = other->activeNext) {
                if (meets(other)) add(other);
            }
        }
    }
    return qvGatherAddJointed(body, head, tail);
}

// Splits the chain in two without losing anyone: candidates that miss the child's box go to the
// front, those that meet it to the back, both in their old order. Chain A, B, C with only B
// meeting becomes A, C, B, and B is returned. The result is null if none meet.
qvPhysicsObject* qv_Physics_FilterCandidates(qvPhysicsObject* child, qvPhysicsObject** chain) {
    qvPhysicsObject* front = nullptr;
    qvPhysicsObject** front_tail = &front;
    qvPhysicsObject* back = nullptr;
    qvPhysicsObject** back_tail = &back;
    for (qvPhysicsObject* c = *chain; c;) {
        // The link is saved before it is cleared, because appending to either part rewrites it.
        qvPhysicsObject* next = c->candidateNext;
        c->candidateNext = nullptr;
        // Tests the candidate's own box, not its hierarchy's, against the box around the child and
        // all it carries. The child itself passes without a test.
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

// Inserts the descendants, jointed or not, between the body and the rest of the chain, parents
// before their children. If the body is followed by q and has children c1, with a child c11, and
// c2, the chain becomes body, c1, c11, c2, q.
void qv_Physics_AppendChildrenToChain(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_AppendChildrenToChain needs its body");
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
    // Stops at the first candidate that has a parent: jointed children follow the parentless
    // bodies in the chain.
    for (qvPhysicsObject* b = chain; b && !b->activeParent; b = b->candidateNext) {
        if (b == x || b->proximityRadius == 0.0f || !g.Room(g.count < kQvPairRowLimit)) continue;
        const qvV3 ex = qvGatherWorldCentre(x, true), eb = qvGatherWorldCentre(b, true);
        const float reach = x->proximityRadius + b->proximityRadius;
        // The distance is taken between the centres at the end poses, and touching spheres do not
        // count: radii of 0.5 and 0.5 at distance 1 give no row.
        if (qv_V3_DistanceSquared(ex, eb) >= reach * reach) continue;
        qvV3 n;
        // The normal comes from the current poses and points from b to x. Coinciding centres leave
        // it zero rather than dividing by zero.
        qv_V3_SubTo(&n, qvGatherWorldCentre(x, false), qvGatherWorldCentre(b, false));
        const float length = qv_V3_Length(n);
        if (length > 0.0f) qv_V3_Scale(&n, 1.0f / length);
        qvV3 closing;
        qv_V3_SubTo(&closing, b->velocity, x->velocity);
        // Closing is positive when the bodies approach. Slow parting still makes a row: -0.2
        // passes, -0.3 does not.
        if (!(qv_V3_Dot(closing, n) > -0.25f)) continue;
        qvPhysicsContact& row = g.rows[g.count++];
        row = qvPhysicsContact{};
        row.bodyA = x;
        row.bodyB = b;
        row.kind = kQvContactVertexFace;
        // Both sides hold the same world direction, written in the axes of their own body.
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
            // The chain may hold x itself. Leaving the inner loop here goes on to the next
            // candidate.
            if (p == x || qvGatherMasked(x, p) || ((x->stateFlags | p->stateFlags) & kQvStateNoCollide)) break;
            if (!qvGatherBoxesMeet(x->worldBounds, p->worldBounds)) break;
            if (qvGatherStatic(x) && qvGatherStatic(p)) break;
            const int n = qvGatherTestPair(g, x, p);
            if (n == 0) break;
            if (x->placementState == 2) {
                // Until g.count is raised the rows found are provisional. Answer 11 gives the
                // candidate up, 10 accepts the contact, and others test the pair again, since the
                // delegate may have changed something.
                const int answer = qv_Physics_KinematicContact(x, p);
                if (answer == 11) break;
                if (answer != 10) continue;
            }
            if (p->placementState == 2) {
                const int answer = qv_Physics_KinematicContact(p, x);
                // Answer 12 from the candidate asks for it to be gathered again; this pair is
                // given up for now, as for other answers besides 10.
                if (answer == 12) qv_Physics_MarkForRegather(p);
                if (answer != 10) break;
            }
            if (p->stateFlags & kQvStateFragile) {
                c.fragile = true;
                // Contacts with a fragile body are kept, but the body is neither woken nor merged
                // into the island here; the context flag tells the step that there are some.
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
                // Waking another pool-bound body would pass the limit, so the pair's rows stay
                // uncounted, the body stays frozen and the stop flag ends the walks over the
                // hierarchy too. A fully locked body is exempt.
                if (c.awakePoolBound >= c.poolBoundLimit && qvGatherPoolBound(p) && !qvGatherFullyLocked(p)) {
                    g.stop = true;
                    return;
                }
                x->contactBits |= kQvContactBody;
                // The candidate is woken before its island is merged and its rows counted, so no
                // counted row of this path names a sleeping body.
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
        // The child goes on with just the candidates that meet the box around its own hierarchy.
        // If none do, its subtree is skipped.
        qvPhysicsObject* tail = qv_Physics_FilterCandidates(child, &chain);
        if (tail) qvGatherHierarchyPairs(g, child, tail);
    }
}

// The plain pair test of one hierarchy's bodies, with the descendants of b.
bool qvGatherPlainPair(qvGatherRows& g, qvPhysicsObject* a, qvPhysicsObject* b) {
    bool made = false;
    // Used within one hierarchy, so no delegate is asked, nobody is woken and no islands are
    // merged. The like flag excludes a pair only if both bodies have it.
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
        // The descent goes on even if a and b themselves were excluded or apart, as a descendant
        // of b may still touch a. The descendants of a are not visited.
        if (qvGatherPlainPair(g, a, child)) made = true;
    }
    return made;
}

void qvGatherListSubBodies(qvPhysicsObject* body, qvPhysicsObject** out, int* n, int capacity) {
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        // A marked child is not listed itself but replaced by its own children. If x has a marked
        // child with children a and b, and a plain child c, the list is a, b, c. Whatever exceeds
        // the capacity is left out.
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
            // Starts at the grandchildren, so a body is not tested against its direct child: for a
            // chain r, c, g the pair r and g is tested, r and c is not. The plain pair test takes
            // in what lies below g.
            if (qvGatherPlainPair(g, r, grandchild)) made = true;
        }
        // The results are gathered in a flag instead of returning at the first hit, since the
        // tests also add rows and must all run.
        if (qvGatherInsideSubtree(g, child)) made = true;
        for (qvPhysicsObject* later = child->activeNext; later; later = later->activeNext) {
            // Starting behind the child tests two siblings once, not from both sides.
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
    // A marked body is measured by its separate bounds instead of the box around its hierarchy.
    const qvBox& x_box = (x->stateFlags & kQvStateMarkedChild) ? x->markedBounds : x->hierarchyBounds;
    bool made = false;
    for (int i = 0; i < n; ++i) {
        qvPhysicsObject* r = subs[i];
        // The listed body r is not tested against x; its children are, both against x and against
        // those children of x that are placed by their local matrix.
        for (qvPhysicsObject* s = r->activeFirstChild; s; s = s->activeNext) {
            if (!qvGatherBoxesMeet(s->hierarchyBounds, x_box)) continue;
            if (qvGatherPlainPair(g, x, s)) made = true;
            for (qvPhysicsObject* placed = x->activeFirstChild; placed; placed = placed->activeNext) {
                if ((placed->stateFlags & kQvStatePlacedByLocal) && qvGatherPlainPair(g, s, placed)) made = true;
            }
        }
        if (qvGatherInsideSubtree(g, r)) made = true;
        for (int j = i + 1; j < n; ++j) {
            // Starting at i + 1 visits each pair of listed bodies once.
            if (qvGatherBoxesMeet(r->hierarchyBounds, subs[j]->hierarchyBounds) && qvGatherPlainPair(g, subs[j], r)) made = true;
        }
    }
    // Asked once for all contacts inside the hierarchy, with no other body to name, and after the
    // rows were added.
    if (made && x->placementState == 2) qv_Physics_KinematicContact(x, nullptr);
}

}  // namespace

namespace {
void qvGatherBodyContacts(qvGatherRows& g, qvPhysicsObject* body) {
    if (!g.Room(g.count < kQvPairRowLimit)) return;
    g.stop = false;
    // A body with a parent is tested among its siblings, one without among the bodies of the world
    // list.
    qvPhysicsObject* list = body->activeParent ? body->activeParent->activeFirstChild : g.first;
    qvPhysicsObject* chain = qv_Physics_CollectCandidates(body, list);
    // Proximity rows stand in for exact contacts: if there are some, the pair tests and the stamp
    // below are skipped.
    if (body->proximityRadius != 0.0f && qvGatherProximityRows(g, body, chain) > 0) return;
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();
    // Set after the candidates were collected. Done before, the body's own stamp would already
    // turn away candidates with an older pass stamp; done now, it keeps those from testing the
    // pair again later in the pass.
    if (body->passStamp < c.passCounter) body->contactStamp = static_cast<std::int16_t>(c.passCounter);
    if (!(body->stateFlags & kQvStateNoSubBodyContacts)) qvGatherSubBodyContacts(g, body);
    if (chain) qvGatherHierarchyPairs(g, body, chain);
}

void qvGatherIsland(qvGatherRows& g, qvPhysicsObject* root) {
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    int bodies = 0;
    // Bodies met on the way join the ring after the member that met them, and are gathered in this walk.
    qv_Physics_ForEachInGrowingRing(root, [&](qvPhysicsObject* body) {
        bool has_height = false;
        float height = 0.0f;
        if (installed.cacheHooks.prePass) has_height = installed.cacheHooks.prePass(body, &height);
        // Level contacts are skipped for a body whose contact stamp is newer than its pass stamp.
        // This has to come before the body contacts, which may raise that stamp.
        if (body->passStamp >= body->contactStamp) qvGatherLevelWithHeight(g, body, has_height, height);
        qvGatherBodyContacts(g, body);
        ++bodies;
    });
    // The island's joint limits reached in this step.
    if (!g.store) {
        g.count = qv_PhysForce_AddLimitRows(root, g.rows, g.count);
        return;
    }
    // The limit rows get 16 places per member walked plus one full fixed buffer, reserved in
    // advance because they are written with a set capacity and cannot make the store grow.
    g.Reserve(g.count + kQvGatherLimitRoom * bodies + kQvPhysContactRows);
    const int before = g.count;
    g.count = qv_PhysForce_AddLimitRowsUpTo(root, g.rows, g.count, static_cast<int>(g.store->size()));
    // Joint limits alone can take the island past the fixed buffer without a contact test having
    // been refused, so the total is checked as well.
    if (g.count > kQvPhysContactRows || (before >= kQvPhysContactRows && g.count > before)) g.beyond = true;
}
}  // namespace

int qv_Physics_GatherBodyContacts(qvPhysicsObject* first, qvPhysicsObject* body, qvPhysicsContact* rows, int count) {
    qvGatherRows g{first, rows, count, false};
    qvGatherBodyContacts(g, body);
    return g.count;
}

int qv_Physics_GatherIslandRows(qvPhysicsObject* first, qvPhysicsObject* root, qvPhysicsContact* rows) {
    // The caller's array must be as large as the step's fixed buffer, since no size is passed to
    // check against.
    qvGatherRows g{first, rows, 0, false};
    qvGatherIsland(g, root);
    return g.count;
}

int qv_Physics_GatherIslandRowsInto(qvPhysicsObject* first, qvPhysicsObject* root, std::vector<qvPhysicsContact>& store,
                                    bool* beyond) {
    QV_ASSERT_MSG(beyond, "qv_Physics_GatherIslandRowsInto needs its beyond");
    // The store is enlarged to the fixed size at first and not cut back, so one that is reused
    // keeps its growth. The rows that count are the first ones, up to the number returned.
    if (store.size() < static_cast<std::size_t>(kQvPhysContactRows)) store.resize(kQvPhysContactRows);
    qvGatherRows g{first, store.data(), 0, false};
    g.store = &store;
    qvGatherIsland(g, root);
    *beyond = g.beyond;
    return g.count;
}

// ---- Queries --------------------------------------------------------------------------------------------------------

namespace {
bool qvGatherTouches(qvPhysicsObject* body, qvPhysicsObject* list, bool only_fixed, bool body_still) {
    // The boxes are compared below, so the body's must fit its present state first. The other
    // bodies' boxes are taken as they are.
    qv_Physics_UpdateBounds(body, body, body->activeParent ? &body->activeParent->hierarchyBounds : nullptr);
    qvM34* body_target = body->targetMatrix;
    // Pointing the target at the current pose makes the body stand still for the test. The saved
    // pointer is put back after the loop, which is why the loop has no early return.
    if (body_still) body->targetMatrix = &body->worldMatrix;
    bool touches = false;
    for (qvPhysicsObject* other = list; other && !touches; other = other->activeNext) {
        if (other == body) continue;
        if (only_fixed && !(other->stateFlags & kQvStateLockTranslation)) continue;
        if (!qvGatherBoxesMeet(body->worldBounds, other->worldBounds)) continue;
        qvM34* other_target = other->targetMatrix;
        // The other body is tested where it stands, whatever its target, and gets its own pointer
        // back before the loop can end.
        other->targetMatrix = &other->worldMatrix;
        // The rows serve the yes or no answer and are thrown away. The extra place is for the
        // sentinel behind the pair's contacts.
        qvPhysicsContact rows[kQvPairContacts + 1];
        touches = qv_PhysColl_ObjectPair(body, other, rows, 0) > 0;
        other->targetMatrix = other_target;
    }
    body->targetMatrix = body_target;
    return touches;
}
}  // namespace

bool qv_Physics_TouchesFixedBody(qvPhysicsObject* body, qvPhysicsObject* list) {
    // The body is tested on its way to its target pose, against bodies whose translation is
    // locked.
    return qvGatherTouches(body, list, true, false);
}

bool qv_Physics_TouchesAnyBody(qvPhysicsObject* body, qvPhysicsObject* list) {
    // The body is tested at its current pose, against every other body of the list.
    return qvGatherTouches(body, list, false, true);
}

// ---- The step's island pass -------------------------------------------------------------------------------------

namespace {

int qvGatherPassRows(qvPhysicsObject* root, qvPhysicsContact* rows, int capacity) {
    // The gathering is not told the array's size, so a smaller array gets no rows at all rather
    // than an overrun.
    if (capacity < kQvPhysContactRows) return 0;
    // Without a world, or with an empty active list, the root serves as the start of its own list.
    qvPhysicsObject* first = (root->world && root->world->active) ? root->world->active : root;
    return qv_Physics_GatherIslandRows(first, root, rows);
}

// The candidate and its jointed descendants whose hierarchy boxes meet the box, against one body.
bool qvGatherMeetsCandidateTree(qvPhysicsObject* body, qvPhysicsObject* candidate, const qvBox& box) {
    // Two immovable bodies are not tested, but their children still are, since those may move.
    if (!qv_Collide_BothImmovable(body, candidate)) {
        qvPhysicsContact rows[kQvPairContacts + 1];
        if (qv_PhysColl_ObjectPair(body, candidate, rows, 0) > 0) return true;
    }
    for (qvPhysicsObject* child = candidate->activeFirstChild; child; child = child->activeNext) {
        // The box stays that of the body at the top of the call throughout the recursion. A
        // candidate child outside it is skipped with its subtree.
        if (!child->joint || !qvGatherBoxesMeet(child->hierarchyBounds, box)) continue;
        if (qvGatherMeetsCandidateTree(body, child, box)) return true;
    }
    return false;
}

bool qvGatherBodyTreeMeets(qvPhysicsObject* body, qvPhysicsObject* candidate, const qvBox& box) {
    if (qvGatherMeetsCandidateTree(body, candidate, box)) return true;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        // The body's jointed descendants are each tried against the candidate's whole tree, and
        // the first contact found ends the search.
        if (child->joint && qvGatherBodyTreeMeets(child, candidate, box)) return true;
    }
    return false;
}

}  // namespace

bool qv_Physics_SingleBodyPairMeets(qvPhysicsObject* body, qvPhysicsObject* candidate) {
    QV_ASSERT_MSG(body, "qv_Physics_SingleBodyPairMeets needs its body");
    // Only the answer counts: no rows are kept, no islands change and no delegate is asked. The
    // body's hierarchy box must be current, as it narrows the search.
    return qvGatherBodyTreeMeets(body, candidate, body->hierarchyBounds);
}

void qv_Physics_InstallIslandGathering() {
    // Reads the installed pass, replaces two entries and writes it back, so the solve's entries
    // survive whichever part is installed first.
    qvPhysicsIslandPass pass = qv_Physics_GetIslandPass();
    pass.gather = qvGatherPassRows;
    pass.pairMeets = qv_Physics_SingleBodyPairMeets;
    qv_Physics_SetIslandPass(pass);
}
