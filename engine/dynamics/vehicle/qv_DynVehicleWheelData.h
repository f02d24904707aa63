// The vehicle's wheel data: the dynamics vehicle's wheel stations as the car's structure and its deforming
// collision shape read and write them. There is no record of its own; each value is a field the dynamics
// vehicle already keeps:
//
//   ride height      qvDynVehicle::height, the attach y the stations were placed at
//   wheel points     each station's attach position, with its suspension top `give` above it
//   contact planes   each station's contact record (normal, plane distance) as the last ground probe left it
//   damage values    each station's ray offset: the lost mark adds 1000, above 750 the wheel is gone
//                    (qv_DynVehicle_SetTyreLost, qv_DynVehicle_IsTyreLost)
//   ground clearance the wheel-collision box (qv_DynVehicle_UpdateWheelBounds, through qvWheelData_Refresh)
//   changed flag     the set-up block's: the derived values are applied again before the next step
//
// What the car adds are the hub points: where its hub parts hold the wheels now, in the lump's space. They
// follow the parts as the car crumples; the wheel points are computed from them, then fitted into the car's
// collision shape by the game.
//
// Threads: the game-update thread, between dynamics steps.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// The wheel points follow the hub points.
inline constexpr int kQvWheelPointsFromHubs = 2;

// The derived values after the wheel points or the body's shape changed: the ground clearance (the
// wheel-collision box).
void qvWheelData_Refresh(qvDynVehicle* vehicle);

// The hub point of a wheel (0..3): as last set; until one is set, the wheel's attach position.
qvV3 qv_DynVehicle_GetHubPoint(const qvDynVehicle* vehicle, int wheel);
void qv_DynVehicle_SetHubPoint(qvDynVehicle* vehicle, int wheel, const qvV3& point);
// The wheel's attach point moves there, its suspension top staying its give above it. Marks the set-up block
// changed and answers true when the point moved.
bool qv_DynVehicle_MoveWheelPoint(qvDynVehicle* vehicle, int wheel, const qvV3& point);
// The four wheel points. Mode kQvWheelPointsFromHubs: each wheel that is not gone takes its hub point as its
// attach point (qv_DynVehicle_MoveWheelPoint); movable[i] says whether wheel i's point may be moved further
// (a gone wheel's may not, nor a wheel past the vehicle's wheel count). Answers the number of movable
// wheels; any other mode computes nothing and answers 0 with every flag clear.
int qvWheelData_ComputeWheelPoints(qvDynVehicle* vehicle, int mode, bool movable[kQvDynVehicleWheels]);
