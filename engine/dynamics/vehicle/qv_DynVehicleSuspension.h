// The vehicle dynamics pass: once per mechanics step it moves the chassis body of a dynamics vehicle by
// air resistance and down-force, resolves the four wheel contacts against the chassis (one of three
// suspension models chosen by the flags word), runs the tyre step while a wheel touches the ground or
// lets the wheels run down while none does, and steadies thin (single-track) vehicles.
//
// Velocities: the pass works on the body's world velocity (velocity), its angular velocity in body axes
// (omega) and the world velocity turned into body axes (the vehicle's bodyVelocity); a model that changes
// the body-space velocity writes the world velocity back from it.
//
// Threads: one vehicle per thread (the rig's dynamics task); the pass touches its vehicle, its body and a
// towed trailer's saved velocity only.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

void qv_DynVehicle_DynamicsPass(qvDynVehicle* vehicle);
void qv_DynVehicle_AirForces(qvDynVehicle* vehicle);
// The default model: contact rows, spring loads blended with the roll-corrected pair impulses.
void qv_DynVehicle_SolveSuspension(qvDynVehicle* vehicle);
void qv_DynVehicle_SpringSuspension(qvDynVehicle* vehicle);
// One 4 x 4 contact system with negative impulses dropped. A singular system drops a wheel as a negative
// impulse would, so non-finite loads never reach the body.
void qv_DynVehicle_AltContactModel(qvDynVehicle* vehicle);
// The alternative model's side balance: when one side's target speeds (left 0 and 2, right 1 and 3) sum
// to more than 1 above the other side's and above 1, that side is scaled to the other's sum (not below 0)
// plus 1.
void qv_DynVehicle_BalanceTargets(float targets[kQvDynVehicleWheels]);
// Keeps the driven wheels' spins and the drive speed consistent: plain (the wheels move) or damped (the
// wheels and the drive share the change by their inertias).
void qv_DynVehicle_ProjectDriveline(qvDynVehicle* vehicle, bool damped);
// True when the body's saved velocity is exactly 0.
bool qv_DynVehicle_IsAtRest(const qvDynVehicle* vehicle);
// True when some wheel in contact has the body's origin below that contact's plane.
bool qv_DynVehicle_HasInvertedContact(const qvDynVehicle* vehicle);
// The world velocity from the vehicle's body-space velocity.
void qv_DynVehicle_StoreBodyVelocity(qvDynVehicle* vehicle);
