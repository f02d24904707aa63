// The solver's bookkeeping of single bodies.
#include "engine/physics/solver/qv_SolverRecords.h"

#include "engine/physics/core/qv_SolverRecordHooks.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/system/diag/qv_Assert.h"

// Clears what the solver keeps for a body and, through qv_PhysForce_FillRecordHooks, plugs that
// and the delayed shape release into the slots the bodies call. The escalating pair is matched by
// pointer alone, so an entry left behind would pass for a new body.
void qv_PhysForce_ForgetBody(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysForce_ForgetBody needs its body");
    qv_PhysForce_FreeImpacts(body);
    qv_PhysForce_ForgetEscalation(body);
    qv_PhysForce_ForgetWarmStart(body);
    qv_Physics_FreeBreakTrackers(body);
}

void qv_PhysForce_FillRecordHooks(qvSolverRecordHooks* hooks) {
    QV_ASSERT_MSG(hooks, "qv_PhysForce_FillRecordHooks needs its slots");
    hooks->bodyEnd = qv_PhysForce_ForgetBody;
    hooks->releaseShape = qv_Physics_ReleaseShapeAfterReports;
}
