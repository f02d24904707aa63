// Small operations on a dynamics vehicle beside its creation: the hull shape a car body gets from its
// model, the simple engine's drive step, and the setters that change the set-up block so that the next
// pre-step applies it (the block's changed flag is the hand-over between the game's thread and the step).
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

class qvShape;

// A new shape whose only form is the rounded hull of the lump's car body parts standing on the floor
// height (qv_DynVehicle_BuildBodyForm with kind 10); the shape holds the form's only reference. Null when
// the parts give no hull.
qvShape* qv_DynVehicle_CreateHullShape(QV::Lump* lump, float floor);
// The simple engine's step: in neutral with the throttle above 0.1 and the clutch (the drive hold) not held
// it engages first gear when the drive direction is forwards (0), reverse for any other direction; then
// the drive force of the current gear (of gear 0 while the clutch is held) at the throttle, scaled by the
// drive efficiency the game's damage sets, as the full engine model's force is; returns the force.
float qv_DynVehicle_SimpleDrive(qvDynVehicle* vehicle, float throttle);
// A new wheel radius; the final drive is scaled with it so that the gearing at the road stays the same.
void qv_DynVehicle_SetWheelRadius(qvDynVehicle* vehicle, float radius);
// An extra load (a trailer's nose, a cargo) at a point of the body, spread over the wheels' springs.
void qv_DynVehicle_SetLoad(qvDynVehicle* vehicle, const qvV3& point, float amount);
void qv_DynVehicle_MarkSetupChanged(qvDynVehicle* vehicle);
// Applies the vehicle's block now, changed or not.
void qv_DynVehicle_ReapplySetup(qvDynVehicle* vehicle);
// Applies the vehicle's block only when something changed it since the last application.
void qv_DynVehicle_ApplySetupIfChanged(qvDynVehicle* vehicle);
// left out(physics): qv_DynVehicle_RefreshBodyContacts, the per-step contact update of the vehicle's body
// with the body's flag bit 7, skipped when its contact cache reports itself current under timing mode 0:
// the physics has no per-body contact update that switches a body's contact cache on or off (its caches are
// gathered by the step's own sweep), so there is no update to run.
// Every vehicle of the global list whose block changed applies it, under the vehicles lock: the race does
// this at each dynamics frame's end, so that a set-up written between steps (the handling console, a
// script) is in force before anything reads the derived values, not only at the vehicle's next pre-step.
void qv_DynVehicle_ApplyChangedSetups();
