// The driving model: pedals and direction states, the hand brake, the clutch and the automatic gearbox,
// launch assistance, the rest check and keyboard steering.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"

namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

class VehicleDrivingTest : public VehicleTest {
protected:
    // The body-space forward speed that gives rpm in gear g.
    static float SpeedForRpm(const qvDynVehicle* car, int gear, float rpm) {
        const qvDynVehicleEngine& e = *car->engine;
        return rpm / 9.549296f * car->radius * e.Ratio(gear) * e.inverseFinalDrive;
    }
};

TEST_F(VehicleDrivingTest, FullThrottleOnLevelGroundLeavesTheLaunchFactorAtOne) {
    qvDynVehicle* car = AppliedCar();
    qv_DynVehicle_EngineTorque(car, 1.0f);
    EXPECT_EQ(car->launchFactor, 1.0f);
    // Nose up 10 degrees: the assistance eases the first gear.
    const float a = 10.0f * 0.017453292f;
    qvM34& m = car->body->worldMatrix;
    m.m[1][1] = std::cos(a);
    m.m[1][2] = -std::sin(a);
    m.m[2][1] = std::sin(a);
    m.m[2][2] = std::cos(a);
    qv_DynVehicle_EngineTorque(car, 1.0f);
    EXPECT_LT(car->launchFactor, 1.0f);
    EXPECT_GT(car->launchFactor, 0.0f);
}

TEST_F(VehicleDrivingTest, BrakingAtRestReversesOnlyOnceTheCarRollsBackwards) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpReversePowerMulitplier, 0.5f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    car->brake = 1.0f;
    car->bodyVelocity = {0.0f, 0.0f, -0.1f};
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_NE(car->direction, 1) << "rolling back at 0.1 m/s: still braking";
    car->direction = 0;
    car->bodyVelocity = {0.0f, 0.0f, -0.3f};
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_EQ(car->direction, 1);
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_EQ(car->engine->gear, -1) << "reverse engaged";
    EXPECT_FLOAT_EQ(car->engine->throttle, 0.5f) << "the reverse power multiplier";
}

TEST_F(VehicleDrivingTest, AGearChangeHoldsTheClutchForTheClutchDelay) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpClutchDelay, 0.3f);
    ASSERT_EQ(qv_DynVehicle_SetGear(car, 2), 0);
    EXPECT_TRUE(car->clutchDown);
    int steps = 0;
    while (car->clutchDown && steps < 100) {
        qv_DynVehicle_ProcessInputs(car);
        ++steps;
    }
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(qv_DynVehicle_SetGear(car, 6), kQvDynVehicleBadGear) << "five gears";
    EXPECT_EQ(qv_DynVehicle_SetGear(car, -2), kQvDynVehicleBadGear);
    EXPECT_EQ(car->engine->gear, 2) << "a refused gear changes nothing";
}

TEST_F(VehicleDrivingTest, TheGearboxChangesUpAboveTheRedLineAndDownBelowItLessFiveHundred) {
    struct Case {
        int gear;
        float throttle;
        float rpm_in_gear;  // of the gear checked: the current one going up, the lower one going down
        int checked;
        int expected;
    };
    const Case cases[] = {
        {2, 1.0f, 6600.0f, 2, 3}, {2, 1.0f, 6400.0f, 2, 2}, {3, 0.0f, 5900.0f, 2, 2}, {3, 0.0f, 6100.0f, 2, 3},
        {5, 1.0f, 7000.0f, 5, 5},  // the top gear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rpm_in_gear);
        qvDynVehicle* car = AppliedCar();
        car->engine->gear = c.gear;
        car->clutchDown = false;
        car->throttle = c.throttle;
        car->engine->rpm = c.throttle > 0.0f ? 6000.0f : 3000.0f;
        car->bodyVelocity = {0.0f, 0.0f, SpeedForRpm(car, c.checked, c.rpm_in_gear)};
        EXPECT_NEAR(qv_DynVehicle_RpmInGear(car, c.checked), c.rpm_in_gear, 1.0f);
        qv_DynVehicle_Gearbox(car);
        EXPECT_EQ(car->engine->gear, c.expected);
    }
}

TEST_F(VehicleDrivingTest, AHandBrakeAtRestHoldsWithATinyForceNeverZero) {
    qvDynVehicle* car = AppliedCar();
    car->handBrakeInput = 1.0f;
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_EQ(car->handBrake, 1e-25f);
    EXPECT_TRUE(car->clutchDown);
    car->bodyVelocity = {0.0f, 0.0f, 10.0f};
    car->setup->Set(kQvVpHandBrakeAttack, 0.0f);  // no attack time: the whole force at once
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_FLOAT_EQ(car->handBrake, -1250.0f * 10.0f) << "against the motion";
}

TEST_F(VehicleDrivingTest, ZeroAttackTimesBrakeAtOnceWithoutDividingByZero) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpBrakeAttack, 0.0f);
    StandOnGround(car, 0.2f);
    for (qvDynVehicleWheel& w : car->wheels) w.travel = 0.0f;
    car->bodyVelocity = {0.0f, 0.0f, 30.0f};
    qv_DynVehicle_Brakes(car, 1.0f);
    const float force = 1250.0f * 20.0f;
    EXPECT_FLOAT_EQ(car->wheels[0].brakeTorque, -force * 0.25f) << "half the force on the front, shared";
    EXPECT_FLOAT_EQ(car->wheels[2].brakeTorque, -force * 0.25f);
}

TEST_F(VehicleDrivingTest, TheRestCheckNamesTheFirstConditionThatKeepsTheCarMoving) {
    struct Case {
        int reason;
        std::function<void(qvDynVehicle*)> set;
    };
    qvDynVehicle* trailer = AppliedCar();
    trailer->body->savedOmega = {0.0f, 0.6f, 0.0f};
    const Case cases[] = {
        {1, [](qvDynVehicle* v) { v->throttle = 1.0f; }},
        {2, [](qvDynVehicle* v) {
             v->engine->throttle = 0.5f;
             v->engine->gear = 1;
         }},
        {3, [](qvDynVehicle* v) { v->body->velocity = {0.4f, 0.0f, 0.0f}; }},
        {4, [](qvDynVehicle* v) { v->body->velocity = {0.0f, 0.2f, 0.0f}; }},
        {18, [trailer](qvDynVehicle* v) { v->trailer = trailer; }},
        {5, [](qvDynVehicle* v) { v->body->omega = {0.6f, 0.0f, 0.0f}; }},
        {6, [](qvDynVehicle* v) { v->wheelsOnGround = -1; }},
        {7, [](qvDynVehicle* v) {
             v->wheels[2].hasGroundVelocity = true;
             v->wheels[2].groundVelocity = {0.0f, 0.0f, 1.0f};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        qvDynVehicle* car = AppliedCar();
        car->engine->gear = 0;
        car->restCounter = 6;
        c.set(car);
        EXPECT_EQ(qv_DynVehicle_RestCheck(car), c.reason);
        EXPECT_EQ(car->restCounter, 2);
        car->trailer = nullptr;
    }
    // 8: a jointed child body still turning.
    qvDynVehicle* car = AppliedCar();
    car->engine->gear = 0;
    QV::Lump* child = BodyLump();
    child->physicsObject->omega = {0.0f, 1.0f, 0.0f};
    car->body->firstChildLump = child;
    EXPECT_EQ(qv_DynVehicle_RestCheck(car), 8);
    car->body->firstChildLump = nullptr;
}

TEST_F(VehicleDrivingTest, SixRestCountsStopTheCarAndFreezeItOnStaticGround) {
    qvDynVehicle* car = AppliedCar();
    car->keepAwake = false;
    car->engine->gear = 0;
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    car->body->velocity = {0.01f, 0.0f, 0.02f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(qv_DynVehicle_CountRest(car), 0);
    EXPECT_EQ(car->restCounter, 6);
    EXPECT_EQ(qv_DynVehicle_Step(car), 0);
    EXPECT_TRUE(qv_V3_IsZero(car->body->velocity));
    EXPECT_TRUE(qv_Physics_IsFrozen(car->lump));
    car->throttle = 1.0f;
    EXPECT_EQ(qv_DynVehicle_CountRest(car), 1) << "a pedal keeps it from resting";
    EXPECT_EQ(car->restCounter, 0);
}

TEST_F(VehicleDrivingTest, KeyboardSteeringWithoutASpeedCurveLeavesTheAngle) {
    qvDynVehicle* car = AppliedCar();
    car->steeringAngle = 0.1f;
    car->steerLeft = 1.0f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_EQ(car->steeringAngle, 0.1f);

    car->setup->Set(kQvVpSteerSpeedVel, 20.0f);
    car->setup->Set(kQvVpSteerSpeed1, 4.0f);
    car->setup->Set(kQvVpSteerSpeed2, 4.0f);
    car->steeringAngle = 0.0f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_NEAR(car->steeringAngle, -4.0f * 0.0125f, 1e-6f) << "left turns the angle negative at the steer speed";
}

TEST_F(VehicleDrivingTest, TheCentringTargetMovesTowardsTheCastorTargetByAtMostTheCastorRate) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpCastorSpeed1, 2.0f);
    car->setup->Set(kQvVpCastorSpeed2, 2.0f);
    car->setup->Set(kQvVpCastorSpeedVel, 10.0f);
    StandOnGround(car, 0.2f);
    car->body->velocity = {3.0f, 0.0f, 10.0f};  // sliding sideways: the castor pulls the wheels round
    car->bodyVelocity = car->body->velocity;
    const float target = qv_DynVehicle_CastorTarget(car);
    const float rate = qv_DynVehicle_CastorRate(car);
    ASSERT_NE(target, 0.0f);
    ASSERT_GT(rate, 0.0f);
    const float centre = qv_DynVehicle_CentringTarget(car, 0.0f);
    EXPECT_LE(std::fabs(centre), rate * 0.0125f + 1e-6f);
    EXPECT_GT(centre * target, 0.0f) << "towards the castor target";
    EXPECT_LE(std::fabs(target), car->steeringFactor);
}

}  // namespace
