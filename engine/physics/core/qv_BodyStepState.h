// qvBodyStepState: what a body carries from one mechanics step to the next beyond the pose and motion
// that its network record holds (qv_DynNetHierarchy): the velocities its last step began and ended with,
// its contact and rest bookkeeping, the step's flag bits. A network rewind on this machine puts them back
// with the record, so that the re-run steps start from the whole state they first ran from; without them
// the machine that rewound steps on from the newest step's leftovers and drifts from the others. The copy
// never leaves the process.
#pragma once

#include "engine/maths/vector/qv_Vector.h"

#include <cstdint>
#include <type_traits>

struct qvPhysicsObject;

struct qvBodyStepState {
    qvV3 omegaBefore, velocityBefore, frameStartVelocity, drawVelocity;
    std::uint32_t stepBits;   // the kQvState2 bits a step sets and reads (kQvState2StepBits)
    std::uint32_t carryBits;  // the first state word's bits one step leaves for the next (kQvStateGhostNext)
    float stepCountdown;      // the steps of motion the island gather reaches ahead
    std::int32_t freezeTime;
    float lastSpeedSquared, lastAngularSpeedSquared;
    std::uint8_t atRest, contactBits, restReference, restCount, touched, slides;
};
static_assert(std::is_trivially_copyable_v<qvBodyStepState>, "kept as bytes beside the body's records");

void qv_Physics_SaveBodyStepState(const qvPhysicsObject* body, qvBodyStepState* state);
void qv_Physics_LoadBodyStepState(qvPhysicsObject* body, const qvBodyStepState& state);
