// qv_SolverRecords: the solver's bookkeeping of single bodies, as the bodies reach it through the slots
// they own (engine/physics/core/qv_SolverRecordHooks.h). A body's end frees its impacts and break
// trackers and forgets its escalation and warm-start entries, in that order; a replaced shape waits for
// the step's pending contact reports (engine/physics/solver/qv_ContactReports.h).
//
// Threads: the physics thread.
#pragma once

struct qvPhysicsObject;
struct qvSolverRecordHooks;

// The solver's records of a body that is going: none of them may reach a later body at its address.
void qv_PhysForce_ForgetBody(qvPhysicsObject* body);
// Fills the bodies' slots with the solver's calls (the physics record does, as it is made).
void qv_PhysForce_FillRecordHooks(qvSolverRecordHooks* hooks);
