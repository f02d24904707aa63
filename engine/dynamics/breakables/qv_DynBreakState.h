// qv_DynBreakState: the breakables' part of the dynamics state record: the random source the explosions of
// replacement pieces draw from.
#pragma once

#include <cstdint>

class qvIDynBreakListener;

struct qvDynBreakState {
    qvIDynBreakListener* listener = nullptr;  // told of every break; not owned
    std::uint32_t defaultRandom = 0;   // the dynamics' default random state
    std::uint32_t* random = nullptr;   // the source set by qv_DynBreak_SetRandomSource; null: the default
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynBreakState& qv_Dynamics_BreakState();
