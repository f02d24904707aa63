// qvDynConstraintState: the soft constraints' part of the dynamics state: their record pool and the global
// list (creation order). Mechanics-step thread only; the pool locks itself.
#pragma once

struct qvDynConstraint;

struct qvDynConstraintState {
    int pool = 0;                        // the engine pool index, 0 until made
    qvDynConstraint* first = nullptr;
    qvDynConstraint* last = nullptr;
    bool stepping = false;               // the step walks the list: removals are only marked
    bool removedWhileStepping = false;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynConstraintState& qv_Dynamics_ConstraintState();
