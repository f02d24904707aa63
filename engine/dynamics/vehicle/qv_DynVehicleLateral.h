// The lateral tyre solve and the old wheel model: sideways impulses over a whole step that stop the wheels
// sliding sideways, each within its wheel's friction limit, one multiplier per axle (a multiplier of 1 puts
// every wheel of the axle at its limit). The old wheel model drives the car with that solve and a traction
// circle per wheel instead of the tyre curves; the standard model uses the solve only near standstill, where
// slip ratios lose their meaning.
//
// Inputs are the wheels' tyre-step values (limit, axle and rolling directions, lever arm, angular responses)
// prepared by the tyre step. Threads: one vehicle per thread.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// The four lateral impulses for the given body motion (body space); the slip and slide values are stored.
// side_velocity (may be null) receives each wheel's p = -(axle . contact velocity).
void qv_DynVehicle_LateralSolve(qvDynVehicle* vehicle, const qvV3& velocity, const qvV3& omega,
                                float impulses[kQvDynVehicleWheels], float* side_velocity);
// The axle multipliers from the axle sums: the friction limit rules; x and the slide values out.
void qv_DynVehicle_LateralLimit(const float a[2][2], const float b[2], const int count[2], float x[2], float slide[2]);
// The old wheel model's traction circle, drive accounting, rolling resistance and longitudinal impulses.
void qv_DynVehicle_OldWheelLongitudinal(qvDynVehicle* vehicle, float drive[kQvDynVehicleWheels],
                                        float extra[kQvDynVehicleWheels], float lateral[kQvDynVehicleWheels]);
void qv_DynVehicle_ApplyLateralImpulses(qvDynVehicle* vehicle, const float lateral[kQvDynVehicleWheels]);
