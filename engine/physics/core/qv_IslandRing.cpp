// The report of an island ring that does not close.
#include "engine/physics/core/qv_IslandRing.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Log.h"

void qv_Physics_ReportOpenRing(const qvPhysicsObject* start) {
    // exchange sets the flag and returns its earlier value in one atomic step, so even with
    // concurrent callers just one gets past this line to log.
    if (qv_Physics_State().session.islandSolve.openRingReported.exchange(true)) return;
    // A null body, lump or name prints as "?".
    const char* name = (start && start->lump && start->lump->name) ? start->lump->name : "?";
    qv_Log("physics: the island ring of body \"%s\" does not come back to it within %d bodies; the walk stops\n",
           name, kQvIslandRingWalkLimit);
}
