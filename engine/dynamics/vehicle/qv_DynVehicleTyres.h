// The dynamics vehicle's tyre step: friction budgets and stability control, the tyre forces of each wheel
// over 60 midpoint sub-steps per mechanics step, the spins of the wheels and the drive, and the
// differentials that couple them.
//
// The tyre curves: a slip s gives X x 1.0023994 x (1 - (1 - a|s|)^32) up to the peak slip P (a = 5.5 /
// 32P), a slip-angle tangent t gives Y x 1.0899366 x (1 - (1 - b t)^32) up to the critical tangent T (b =
// 2.4 / 32T); the constants make each curve reach its peak exactly. Inside the friction ellipse the two
// forces are blended towards the combined-slip direction in proportion to how much of the ellipse they
// use, so the force is continuous as the ellipse is reached.
//
// Cost: 60 sub-steps x 2 evaluations per step, the four wheels of an evaluation side by side in the lanes of
// one register (what an evaluation reads of the wheels is gathered once per step); single precision, no
// allocation. The sub-steps form one chain (each evaluation starts from the one before), so the step costs
// the chain's latency more than its arithmetic.
// Threads: one vehicle per thread (the rig's dynamics task).
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// The sliding state of the tyre sub-steps: the body's motion and the wheel and drive spins.
struct qvTyreState {
    qvV3 velocity;  // body space
    qvV3 omega;     // body axes
    float spin[kQvDynVehicleWheels];
    float driveSpeed;
};

// What the corrector evaluations add up over a step.
struct qvTyreSums {
    float reaction = 0.0f;
    float correction = 0.0f;
    float slip[2] = {};  // front and rear axles
};

void qv_DynVehicle_GripAndStability(qvDynVehicle* vehicle);
void qv_DynVehicle_TyreStep(qvDynVehicle* vehicle);
// One sub-step of h seconds with the midpoint rule, from and into the state.
void qv_DynVehicle_TyreSubStep(qvDynVehicle* vehicle, qvTyreState* state, float h, qvTyreSums* sums);
// The forces of the evaluation state acting over h on the start state, into out. Sums only in the
// corrector evaluation.
void qv_DynVehicle_TyreForces(qvDynVehicle* vehicle, const qvTyreState& eval, const qvTyreState& start, float h,
                              qvTyreState* out, qvTyreSums* sums);
void qv_DynVehicle_LockDifferentials(qvDynVehicle* vehicle, qvTyreState* state, float h, qvTyreSums* sums);
void qv_DynVehicle_UpdateDifferentials(qvDynVehicle* vehicle);
void qv_DynVehicle_AfterTouch(qvDynVehicle* vehicle);
// (1 + x / 32)^32 by five squarings.
float qv_DynVehicle_FastExp(float x);
// The two tyre curves on their own: force at slip s for peak force x and peak slip p, and at tangent t for
// peak force y and critical tangent c (both signed by their slip, the lateral one against it).
float qv_DynVehicle_LongitudinalCurve(float s, float x, float p);
float qv_DynVehicle_LateralCurve(float vs, float t, float y, float c);
// The combined-slip rule: scales fx and fy for the longitudinal slip value sl and the tangent t.
void qv_DynVehicle_CombineSlip(float* fx, float* fy, float x, float y, float sl, float t);
