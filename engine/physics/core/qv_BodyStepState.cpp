#include "engine/physics/core/qv_BodyStepState.h"

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The second state word's bits that the steps set, read and clear; the others are the body's set-up.
constexpr std::uint32_t kQvState2StepBits =
    kQvState2NotRotating | kQvState2NeverRestsThisStep | kQvState2CollisionNotes | kQvState2WokenInStep;
// The first state word's bits that one step sets for the next: a body that was a ghost and still overlaps
// stays one; the network record carries only whether it is a ghost now.
constexpr std::uint32_t kQvStateCarryBits = kQvStateGhostNext;

}  // namespace

void qv_Physics_SaveBodyStepState(const qvPhysicsObject* body, qvBodyStepState* state) {
    QV_ASSERT_MSG(state, "qv_Physics_SaveBodyStepState needs its state");
    *state = qvBodyStepState{};
    if (!body) return;
    state->omegaBefore = body->omegaBefore;
    state->velocityBefore = body->velocityBefore;
    state->frameStartVelocity = body->frameStartVelocity;
    state->drawVelocity = body->drawVelocity;
    state->stepBits = body->stateFlags2 & kQvState2StepBits;
    state->carryBits = body->stateFlags & kQvStateCarryBits;
    state->stepCountdown = body->stepCountdown;
    state->freezeTime = body->freezeTime;
    state->lastSpeedSquared = body->lastSpeedSquared;
    state->lastAngularSpeedSquared = body->lastAngularSpeedSquared;
    state->atRest = body->atRest;
    state->contactBits = body->contactBits;
    state->restReference = body->restReference;
    state->restCount = body->restCount;
    state->touched = body->touched;
    state->slides = body->slides;
}

void qv_Physics_LoadBodyStepState(qvPhysicsObject* body, const qvBodyStepState& state) {
    if (!body) return;
    body->omegaBefore = state.omegaBefore;
    body->velocityBefore = state.velocityBefore;
    body->frameStartVelocity = state.frameStartVelocity;
    body->drawVelocity = state.drawVelocity;
    body->stateFlags2 = (body->stateFlags2 & ~kQvState2StepBits) | state.stepBits;
    body->stateFlags = (body->stateFlags & ~kQvStateCarryBits) | state.carryBits;
    body->stepCountdown = state.stepCountdown;
    body->freezeTime = state.freezeTime;
    body->lastSpeedSquared = state.lastSpeedSquared;
    body->lastAngularSpeedSquared = state.lastAngularSpeedSquared;
    body->atRest = state.atRest;
    body->contactBits = state.contactBits;
    body->restReference = state.restReference;
    body->restCount = state.restCount;
    body->touched = state.touched;
    body->slides = state.slides;
}
