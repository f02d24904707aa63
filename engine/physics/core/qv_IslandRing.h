// qv_IslandRing: the one walk over an island's ring of bodies.
//
// Within a step the roots of one island are linked into a ring through islandNext: from any member the
// links come back to it, and preparation starts every body as a ring of one (pointing at itself). A body
// that has never been prepared has no link and is a ring of one too. Every pass of the step walks the
// ring of the island it works on, so a ring that does not close would loop for ever: the walk stops at
// kQvIslandRingWalkLimit members, logs which body's ring is broken and asserts.
//
// Threads: the physics thread (rings belong to the step).
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <type_traits>
#include <utility>

// More bodies than any world holds: a walk that meets this many members has left its ring.
inline constexpr int kQvIslandRingWalkLimit = 100000;

// Logs that the ring from start does not close (once per physics session: a broken ring is met again on
// every step; the assert stops a checking build first).
void qv_Physics_ReportOpenRing(const qvPhysicsObject* start);

namespace qv_physring_internal {
template <bool kLinkAfterVisit, typename Visit>
bool WalkRing(qvPhysicsObject* start, Visit&& visit) {
    qvPhysicsObject* member = start;
    for (int walked = 0; member; ++walked) {
        if (walked == kQvIslandRingWalkLimit) {
            qv_Physics_ReportOpenRing(start);
            QV_ASSERT_MSG(walked < kQvIslandRingWalkLimit, "an island ring comes back to where its walk began");
            return false;
        }
        qvPhysicsObject* next = kLinkAfterVisit ? nullptr : member->islandNext;
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, qvPhysicsObject*>, bool>) {
            if (!visit(member)) return false;
        } else {
            visit(member);
        }
        if (kLinkAfterVisit) next = member->islandNext;
        if (next == start) break;
        member = next;
    }
    return true;
}
}  // namespace qv_physring_internal

// Calls visit(member) for start and each member after it, in ring order, until the links come back to
// start (or end at a body without a link). The next link is read before the visit, so a visit may
// change the member's own link. A visit that returns bool may stop the walk with false; the walk then
// returns false, as it does when the ring does not close.
template <typename Visit>
bool qv_Physics_ForEachInRing(qvPhysicsObject* start, Visit&& visit) {
    return qv_physring_internal::WalkRing<false>(start, std::forward<Visit>(visit));
}

// The same for a walk whose visits join other islands to the ring: a ring joined to a member is linked in
// right after it, so the next link is read after the visit and the joined members are visited in the same
// walk (an island is gathered whole, with every body it met on the way).
template <typename Visit>
bool qv_Physics_ForEachInGrowingRing(qvPhysicsObject* start, Visit&& visit) {
    return qv_physring_internal::WalkRing<true>(start, std::forward<Visit>(visit));
}
