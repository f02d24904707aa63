// qvSolverRecordHooks: the two calls through which the bodies reach the solver's bookkeeping of them, which
// sits above the bodies (engine/physics/solver). A dying body hands over its end, so that its impacts and
// break trackers are freed and its warm-start and escalation entries forgotten before a later body can be
// made at its address; a body whose shape is replaced hands over the old shape, which the step's pending
// contact reports may still name.
//
// The physics record fills both slots as it is made (engine/physics/startup/qv_PhysicsRecord.cpp), so they
// are filled before the first body exists and stay filled: a reset of the session keeps them.
//
// Threads: the physics thread (a shape may be handed over on any thread: the solver's side knows which).
#pragma once

struct qvPhysicsObject;
struct qvShape;

struct qvSolverRecordHooks {
    void (*bodyEnd)(qvPhysicsObject* body) = nullptr;  // frees and forgets the solver's records of the body
    void (*releaseShape)(qvShape* shape) = nullptr;    // takes over the caller's reference to the shape
};
