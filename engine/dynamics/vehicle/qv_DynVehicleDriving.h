// The dynamics vehicle's driving model: the pre-step (a changed set-up applied, the ground probed under
// the vehicles lock) and the step proper, which turns the driver's inputs (throttle, brake, steering, hand
// brake) into a steering angle, a drive force and brake torques, runs the dynamics pass, then the engine,
// the automatic gearbox and the rest check.
//
// Direction states: 0 driving forwards, 1 reversing, 2 stopping, 3 stopped (the parking brake holds). The
// engine turns at `speed` rad/s; a gear's ratio G turns it into wheel rad/s, so the wheels see the engine's
// torque over G.
//
// Threads: the pre-step holds the vehicles lock; the step runs on the thread of the vehicle's rig task.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// Refused gear numbers.
inline constexpr int kQvDynVehicleBadGear = 30;

// Nothing when it already ran this step or the body is not simulated; a frozen body waits unless the
// vehicle keeps awake (then it is woken).
void qv_DynVehicle_PreStep(qvDynVehicle* vehicle);
// The step; returns the rest check's reason (0 when none applies or the check did not run).
int qv_DynVehicle_Step(qvDynVehicle* vehicle);
// The rest counter's own update: the first reason that prevents rest (0 when none; the counter grows to 6).
int qv_DynVehicle_CountRest(qvDynVehicle* vehicle);
// A gear change: the clutch pressed for ClutchDelay; 30 for a gear outside -1 .. the number of gears.
int qv_DynVehicle_SetGear(qvDynVehicle* vehicle, int gear);
// The rpm the car's speed over the ground gives in gear g (0 for a gear without ratio).
float qv_DynVehicle_RpmInGear(const qvDynVehicle* vehicle, int gear);
// The forward speed over the ground (body-space z less the ground's), along the forward sign.
float qv_DynVehicle_ForwardSpeed(const qvDynVehicle* vehicle);

// ---- The parts of the step (called by it in this order) --------------------------------------------------

void qv_DynVehicle_ProcessInputs(qvDynVehicle* vehicle);
void qv_DynVehicle_Brakes(qvDynVehicle* vehicle, float amount);
// The engine's torque for throttle u turned into the drive force (or the simple engine's, old wheel model).
void qv_DynVehicle_EngineTorque(qvDynVehicle* vehicle, float throttle);
void qv_DynVehicle_EngineUpdate(qvDynVehicle* vehicle);
void qv_DynVehicle_Gearbox(qvDynVehicle* vehicle);
void qv_DynVehicle_ReleaseClutch(qvDynVehicle* vehicle);
// The rest check of a counter above 5: the first reason (1-8, 18) that keeps the car moving, or 0 after
// stopping it (and freezing it on static ground unless it keeps awake).
int qv_DynVehicle_RestCheck(qvDynVehicle* vehicle);
// The torque curve at an rpm, between its points of 1000 rpm (0 past the last).
float qv_DynVehicle_CurveTorque(const qvDynVehicleEngine& engine, float rpm);
// The old wheel model's drive force in a gear at throttle u.
float qv_DynVehicle_DriveForceAtGear(const qvDynVehicle* vehicle, int gear, float throttle);

// ---- Keyboard steering ----------------------------------------------------------------------------------

void qv_DynVehicle_KeyboardSteering(qvDynVehicle* vehicle);
float qv_DynVehicle_CentringTarget(const qvDynVehicle* vehicle, float angle);
// One keyboard steering move in direction h (-1 left, +1 right) at steer speed `speed` towards the
// centring target `centre`: the angle moves by the speed's step, counter-steering when the rear slides.
void qv_DynVehicle_SteerStep(qvDynVehicle* vehicle, float h, float speed, float centre);
// The centring target e corrected for the body's yaw (the gyroscope effect of the front wheels); e
// unchanged while reversing or rolling against the forward sign.
float qv_DynVehicle_GyroscopeCorrection(const qvDynVehicle* vehicle, float e);
float qv_DynVehicle_CastorTarget(const qvDynVehicle* vehicle);
float qv_DynVehicle_CastorRate(const qvDynVehicle* vehicle);
