// qv_DynSimpleState: the simple objects' part of the dynamics state record: the random source their random
// motion operations draw from.
#pragma once

#include <cstdint>

struct qvDynSimpleState {
    std::uint32_t* random = nullptr;  // qv_DynRandom_SetCurrent's (not owned); null: the engine's current generator
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynSimpleState& qv_Dynamics_SimpleState();
