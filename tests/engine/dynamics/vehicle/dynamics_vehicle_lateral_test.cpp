// The lateral tyre solve and the old wheel model: axle multipliers, the friction limit rules, slip values
// and the traction circle.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleLateral.h"
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Checks the tyre code at three depths: the two-axle limiter on bare numbers, the lateral solve
// and the traction circle on wheels filled in by hand, and the grip step followed by the tyre step
// on a standing car. PreparedCar supplies the per-wheel inputs, so no suspension or contact step
// has to run first. Results come back through plain arrays and through fields of the car, such as
// its slip values and body velocity.
class VehicleLateralTest : public VehicleTest {
protected:
    // A car whose four wheels are prepared for the solve: axle -x, rolling +z, contact below the attach point.
    qvDynVehicle* PreparedCar() {
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) {
            w.load = 3000.0f;
            w.budget = 3000.0f;
            // 3000 x 0.04 gives each wheel a limit of 120.
            w.limit = w.budget * 0.04f;
            w.side = {-1, 0, 0};
            w.forward = {0, 0, 1};
            w.contactPoint = w.position;
            w.contactPoint.y -= w.length;
            // The lever runs from the centre of mass to the contact, so it has to follow the
            // contact point and come before both responses.
            qv_V3_SubTo(&w.lever, w.contactPoint, car->body->centreOfMass);
            // The change in angular velocity that a unit impulse along this axis at the contact
            // gives the body.
            w.responseLat = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.side), car->body);
            w.responseLong = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.forward), car->body);
        }
        return car;
    }
};

TEST_F(VehicleLateralTest, WheelsWithoutALimitTakeNoLateralImpulse) {
    qvDynVehicle* car = PreparedCar();
    car->wheels[2].limit = car->wheels[3].limit = 0.0f;
    float j[4];
    qv_DynVehicle_LateralSolve(car, {0.5f, 0, 10}, {0, 0, 0}, j, nullptr);
    EXPECT_EQ(j[2], 0.0f);
    EXPECT_EQ(j[3], 0.0f);
    EXPECT_NE(j[0], 0.0f);
    EXPECT_FLOAT_EQ(j[0] / car->wheels[0].limit, j[1] / car->wheels[1].limit) << "one multiplier per axle";
}

TEST_F(VehicleLateralTest, AnAxleOverItsLimitIsHeldThereAndTheOtherSolvedAgain) {
    const float a[2][2] = {{1.0f, 0.2f}, {0.2f, 1.0f}};
    const float b[2] = {1.6f, 0.8f};  // unlimited: x = (1.5, 0.5)
    const int count[2] = {2, 2};
    float x[2], e[2];
    // The front's unlimited 1.5 is held at 1, and the rear equation then gives (0.8 - 0.2 x 1) / 1
    // = 0.6. What the front asked for stays in e[0], while e[1] is zero because the rear never
    // passed its limit.
    qv_DynVehicle_LateralLimit(a, b, count, x, e);
    EXPECT_FLOAT_EQ(e[0], 1.5f);
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_FLOAT_EQ(x[1], 0.6f) << "the rear solved again with the front at its limit";
    EXPECT_EQ(e[1], 0.0f);

    // Unlimited, this gives x = (3.75, -3.75): both axles break their limits in opposite
    // directions, and holding one does not bring the other inside.
    const float both[2] = {3.0f, -3.0f};
    qv_DynVehicle_LateralLimit(a, both, count, x, e);
    EXPECT_LE(std::fabs(x[0]), 1.0f + 1e-6f);
    EXPECT_LE(std::fabs(x[1]), 1.0f + 1e-6f);
    EXPECT_TRUE(std::isfinite(e[0]) && std::isfinite(e[1]));

    const int front_only[2] = {2, 0};
    const float zero[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    qv_DynVehicle_LateralLimit(zero, b, front_only, x, e);
    EXPECT_EQ(x[0], 0.0f) << "nothing to divide by: no multiplier";
}

TEST_F(VehicleLateralTest, AWheelSlidingWithoutRollingHasTheCappedSlipValue) {
    qvDynVehicle* car = PreparedCar();
    float j[4], p[4];
    // Slip is sideways speed over rolling speed, so no rolling would mean a division by zero; the
    // value stops at 1024 and keeps the sign of the sideways motion.
    qv_DynVehicle_LateralSolve(car, {1.0f, 0, 0}, {0, 0, 0}, j, p);
    EXPECT_EQ(car->wheels[0].latSlip, 1024.0f);
    EXPECT_EQ(p[0], 1.0f);
    qv_DynVehicle_LateralSolve(car, {-1.0f, 0, 0}, {0, 0, 0}, j, p);
    EXPECT_EQ(car->wheels[0].latSlip, -1024.0f);
    qv_DynVehicle_LateralSolve(car, {0.5f, 0, 5.0f}, {0, 0, 0}, j, p);
    EXPECT_FLOAT_EQ(car->wheels[0].latSlip, 0.1f);
    EXPECT_EQ(car->wheels[0].longSlip, 0.0f);
}

TEST_F(VehicleLateralTest, TheTractionCircleScalesOnlyWheelsOutsideIt) {
    qvDynVehicle* car = PreparedCar();
    car->setup->Set(kQvVpLateralForcePriorty, 0.5f);
    car->skid[0] = 1.5f;  // the front axle slides
    car->wheelSpeedFactor = 1.0f;
    for (int i = 0; i < 4; ++i) car->wheels[i].latSlip = 1.0f;
    const float limit = car->wheels[0].limit;
    // Wheel 0 is outside the circle, as 0.81 + 0.81 = 1.62 times the squared limit. Wheel 1 is
    // inside it even with its c part added to f: 0.16 + 0.09 = 0.25.
    float f[4] = {0.9f * limit, 0.3f * limit, 0.0f, 0.0f};
    float c[4] = {0.0f, 0.1f * limit, 0.0f, 0.0f};
    float j[4] = {0.9f * limit, 0.3f * limit, 0.0f, 0.0f};
    const float before_ratio = f[0] / j[0];
    // The call works on the arrays in place, so the values of the wheel inside the circle are
    // copied first.
    const float inside_f = f[1], inside_c = c[1], inside_j = j[1];
    qv_DynVehicle_OldWheelLongitudinal(car, f, c, j);
    // With the ratio kept at 1, both parts end near 0.707 of the limit, about 84.9 for a limit of
    // 120.
    EXPECT_NEAR(f[0] * f[0] + j[0] * j[0], limit * limit, 1e-3f * limit * limit) << "onto the circle";
    EXPECT_NEAR(f[0] / j[0], before_ratio, 1e-5f) << "both halved alike before the scaling";
    EXPECT_EQ(f[1], inside_f);
    EXPECT_EQ(c[1], inside_c);
    EXPECT_EQ(j[1], inside_j);
}

TEST_F(VehicleLateralTest, TheOldWheelModelDrivesTheCarWithImpulses) {
    qvDynVehicle* car = AppliedCar();
    car->setup->SetText(kQvVpOldWheelModel, "on");
    // The flag is derived from the text when the block is applied, so setting the slot alone would
    // not switch the model.
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    ASSERT_TRUE(car->flags & kQvVehOldWheelModel);
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    // No suspension step runs here, so the loads are set by hand: 3125 for each wheel, 12500 for
    // the car.
    for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
    car->driveForce = 3000.0f;
    qv_DynVehicle_GripAndStability(car);
    qv_DynVehicle_TyreStep(car);
    EXPECT_GT(car->body->velocity.z, 0.0f);
    EXPECT_NEAR(car->body->velocity.x, 0.0f, 1e-4f);
    EXPECT_GT(car->reaction[0], 0.0f) << "the drive accounting for the simple engine";
}

TEST_F(VehicleLateralTest, NearStandstillTheStandardModelStopsSidewaysSliding) {
    qvDynVehicle* car = AppliedCar();
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
    car->body->velocity = {0.3f, 0.0f, 0.0f};
    // Both fields get the same value, so the steps see 0.3 sideways and no rolling whichever of
    // them they read.
    car->bodyVelocity = car->body->velocity;
    qv_DynVehicle_GripAndStability(car);
    qv_DynVehicle_TyreStep(car);
    EXPECT_TRUE(car->fixedLateral);
    EXPECT_LT(std::fabs(car->body->velocity.x), 0.3f) << "the sideways motion is taken out";
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace
