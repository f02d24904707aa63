/*
 * Copies the values a vehicle carries from one step to the next into a separate state record and
 * back again. Both directions run through one field list, and the caller's lambda decides which
 * side is written, so saving and loading cannot cover different fields. Saving clears the record
 * first, while loading overwrites only the listed fields. The set-up block, the wheel radius and
 * the physics body are not in the list and stay as they are.
 */
#include "engine/dynamics/vehicle/qv_DynVehicleStepState.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// One list of the carried fields for both directions: copy(vehicle's field, state's field).
template <class Vehicle, class State, class Copy>
void qvVisitStepFields(Vehicle& v, State& s, Copy copy) {
    // A new field that must survive a save and load has to be added to this list as well as to the
    // state record.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        auto& w = v.wheels[i];
        auto& k = s.wheels[i];
        copy(w.travel, k.travel);
        copy(w.travel2, k.travel2);
        copy(w.length, k.length);
        copy(w.previousLength, k.previousLength);
        copy(w.groundVelocity, k.groundVelocity);
        copy(w.hasGroundVelocity, k.hasGroundVelocity);
        copy(w.spin, k.spin);
        copy(w.load, k.load);
        copy(w.brakeTorque, k.brakeTorque);
        copy(w.budget, k.budget);
        copy(w.gripBoost, k.gripBoost);
        copy(w.tyreValue, k.tyreValue);
        copy(w.forward, k.forward);
        copy(w.side, k.side);
        copy(w.contactPoint, k.contactPoint);
        copy(w.lever, k.lever);
        copy(w.responseLong, k.responseLong);
        copy(w.responseLat, k.responseLat);
        copy(w.limit, k.limit);
        copy(w.applied, k.applied);
        copy(w.slipAngleRatio, k.slipAngleRatio);
        copy(w.longSlip, k.longSlip);
        copy(w.latSlip, k.latSlip);
        copy(w.slipVelocity, k.slipVelocity);
        copy(w.sideVelocity, k.sideVelocity);
        copy(w.sideForce, k.sideForce);
        copy(w.longForce, k.longForce);
        copy(w.fixedSide, k.fixedSide);
    }
    // A vehicle without an engine leaves the record's engine part at its defaults. Loading such a
    // record into a vehicle that has an engine writes those defaults over it.
    if (v.engine) {
        auto& e = *v.engine;
        auto& k = s.engine;
        copy(e.gear, k.gear);
        copy(e.rpm, k.rpm);
        copy(e.speed, k.speed);
        copy(e.throttle, k.throttle);
        copy(e.driveTorque, k.driveTorque);
        copy(e.engineTorque, k.engineTorque);
        copy(e.engineBrakeTimer, k.engineBrakeTimer);
        copy(e.brakeTimer, k.brakeTimer);
        copy(e.holdTimer, k.holdTimer);
        copy(e.clutchTimer, k.clutchTimer);
    }
    copy(v.throttle, s.throttle);
    copy(v.brake, s.brake);
    copy(v.steerLeft, s.steerLeft);
    copy(v.steerRight, s.steerRight);
    copy(v.handBrakeInput, s.handBrakeInput);
    copy(v.handBrake, s.handBrake);
    copy(v.hold, s.hold);
    copy(v.steeringAngle, s.steeringAngle);
    copy(v.driveForce, s.driveForce);
    copy(v.extraDriveForce, s.extraDriveForce);
    copy(v.driveSpeed, s.driveSpeed);
    copy(v.driveInertia, s.driveInertia);
    copy(v.inverseDriveInertia, s.inverseDriveInertia);
    copy(v.reaction, s.reaction);
    copy(v.bodyVelocity, s.bodyVelocity);
    copy(v.previousVelocity, s.previousVelocity);
    copy(v.groundReference, s.groundReference);
    copy(v.hasGroundReference, s.hasGroundReference);
    copy(v.wheelsOnGround, s.wheelsOnGround);
    copy(v.wheelsBeforeDrop, s.wheelsBeforeDrop);
    copy(v.restCounter, s.restCounter);
    copy(v.lean, s.lean);
    copy(v.altCap, s.altCap);
    copy(v.altGain, s.altGain);
    // An array: qvAssign copies it element by element. The simple-tyre model keeps the running
    // slide's direction in diffLock[0], so a load in mid-slide continues it.
    copy(v.diffLock, s.diffLock);
    copy(v.skid, s.skid);
    copy(v.direction, s.direction);
    copy(v.clutchDown, s.clutchDown);
    copy(v.steeringLocked, s.steeringLocked);
    copy(v.preStepDone, s.preStepDone);
    copy(v.counterSteer, s.counterSteer);
    copy(v.launchFactor, s.launchFactor);
    copy(v.airSteps, s.airSteps);
    copy(v.powerSlide, s.powerSlide);
    copy(v.fixedLateral, s.fixedLateral);
    // The simple-tyre model tests slideLatch and lastSteer together before a slide may start, so
    // both must come from the same step.
    copy(v.slideLatch, s.slideLatch);
    copy(v.lastSteer, s.lastSteer);
    copy(v.slideAngle, s.slideAngle);
    copy(v.slideTurnRate, s.slideTurnRate);
    copy(v.skidSign, s.skidSign);
    // qv_DynVehicle_SetLoad writes these three together, and they travel together here.
    copy(v.extraLoad, s.extraLoad);
    copy(v.extraLoadZ, s.extraLoadZ);
    copy(v.refreshSuspension, s.refreshSuspension);
}

// Arrays cannot be assigned with =, and overload resolution prefers this more specialised form for
// them. Both sides must agree in element type and length, or the call does not compile.
template <class T, std::size_t N>
void qvAssign(T (&to)[N], const T (&from)[N]) {
    for (std::size_t i = 0; i < N; ++i) to[i] = from[i];
}
// T is deduced from both arguments, so a field whose type differs between vehicle and record fails
// to compile instead of being converted silently.
template <class T>
void qvAssign(T& to, const T& from) {
    to = from;
}

}  // namespace

void qv_DynVehicle_SaveStepState(const qvDynVehicle* vehicle, qvDynVehicleStepState* state) {
    QV_ASSERT_MSG(state, "qv_DynVehicle_SaveStepState needs its state");
    *state = qvDynVehicleStepState{};
    // A null vehicle still yields a defined result: the record at its defaults.
    if (!vehicle) return;
    qvVisitStepFields(*vehicle, *state, [](const auto& field, auto& kept) { qvAssign(kept, field); });
}

// A null vehicle is ignored. The velocity goes into the vehicle's bodyVelocity field only; nothing
// is passed on to its physics body here.
void qv_DynVehicle_LoadStepState(qvDynVehicle* vehicle, const qvDynVehicleStepState& state) {
    if (!vehicle) return;
    qvVisitStepFields(*vehicle, state, [](auto& field, const auto& kept) { qvAssign(field, kept); });
}
