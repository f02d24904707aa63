// The joint failures' part of the dynamics state record: the instance library (named handler instances,
// owned here) and the stop planes that sliding world joints keep with their lumps.
//
// Threads: registration runs during start-up on the main thread; look-ups and the planes belong to the
// thread that runs the physics step.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_InstanceLibraryBase.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace QV {
class Lump;
}

struct qvDynFailureState {
    std::map<std::string, std::unique_ptr<qvIInstanceLibraryBase>> instances;
    std::unordered_map<QV::Lump*, qvV4> slidePlanes;  // (unit normal, distance)
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynFailureState& qv_Dynamics_FailureState();
