// The vehicle: driving, the ground, lateral forces, records, set-up, simple tyres, suspension and tyres.
#include "dynamics_VehicleSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/rig/qv_TestCar.h"
#include "engine/dynamics/vehicle/qv_DynNetVehicleState.h"
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleBodyForm.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/dynamics/vehicle/qv_DynVehicleLateral.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSimpleTyres.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The driving model: pedals and direction states, the hand brake, the clutch and the automatic gearbox,
// launch assistance, the rest check and keyboard steering.
namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Tests the driving model function by function: inputs, gearbox, brakes, rest counting and
// keyboard steering. Pedals, body velocity and engine state are written straight into the vehicle,
// and no physics step moves the car in between, so a speed that a test sets stays as it is until
// the test changes it.
class VehicleDrivingTest : public VehicleTest {
protected:
    // The body-space forward speed that gives rpm in gear g.
    static float SpeedForRpm(const qvDynVehicle* car, int gear, float rpm) {
        const qvDynVehicleEngine& e = *car->engine;
        // The inverse of qv_DynVehicle_RpmInGear. Dividing by 9.549296, which is 60 / (2 pi),
        // turns rpm into radians a second; the ratio and the inverse final drive take that to
        // wheel speed, and the radius to road speed. 6600 rpm, for example, is about 691 rad/s at
        // the engine.
        return rpm / 9.549296f * car->radius * e.Ratio(gear) * e.inverseFinalDrive;
    }
};

TEST_F(VehicleDrivingTest, FullThrottleOnLevelGroundLeavesTheLaunchFactorAtOne) {
    qvDynVehicle* car = AppliedCar();
    qv_DynVehicle_EngineTorque(car, 1.0f);
    EXPECT_EQ(car->launchFactor, 1.0f);
    // Nose up 10 degrees: the assistance eases the first gear.
    const float a = 10.0f * 0.017453292f;
    // Rows are the body's axes, so a forward row of (0, sin, cos) points uphill. The launch factor
    // drops below one only because of this tilt; the throttle is the same as in the call above.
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
    // The threshold for reversing lies between 0.1 and 0.3 m/s of backward roll. Below it the
    // pedal still means brake, so a car that merely rocks back does not jump into reverse.
    car->bodyVelocity = {0.0f, 0.0f, -0.1f};
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_NE(car->direction, 1) << "rolling back at 0.1 m/s: still braking";
    // Cleared so that the next call has to choose the direction from the speed alone and cannot
    // carry over what the first call decided.
    car->direction = 0;
    car->bodyVelocity = {0.0f, 0.0f, -0.3f};
    qv_DynVehicle_ProcessInputs(car);
    EXPECT_EQ(car->direction, 1);
    // Two calls are needed: the first sets the direction and the second acts on it by engaging
    // reverse. The full brake pedal then serves as the throttle, scaled by the multiplier: 1.0 x
    // 0.5 = 0.5.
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
    // The bound of 100 turns a clutch that never comes up into a failed count instead of an
    // endless loop. With steps of 0.04 s, 0.3 s is 7.5 steps, so the clutch is released on the
    // eighth.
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
    // With the red line at 6500, full throttle changes up at 6600 but not at 6400. Going down, the
    // lower gear must turn below 6000: 5900 changes and 6100 does not. The gap of 500 keeps the
    // box from changing up and straight back down around one speed.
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
        // The speed is chosen from the rpm in the gear under test, which when changing down is the
        // lower gear and not the engaged one. The check after it makes sure that helper and model
        // agree before the gearbox is asked.
        car->bodyVelocity = {0.0f, 0.0f, SpeedForRpm(car, c.checked, c.rpm_in_gear)};
        EXPECT_NEAR(qv_DynVehicle_RpmInGear(car, c.checked), c.rpm_in_gear, 1.0f);
        qv_DynVehicle_Gearbox(car);
        EXPECT_EQ(car->engine->gear, c.expected);
    }
}

// Damaged steering turns the wheels only its share of the way to full lock, in the analogue and the simple
// tyre models alike; whole steering reaches the lock.
TEST_F(VehicleDrivingTest, DamagedSteeringReachesOnlyItsShareOfTheLock) {
    struct Case {
        std::uint32_t model;
        float efficiency;
    };
    const Case cases[] = {{kQvVehAnalogSteering, 1.0f}, {kQvVehAnalogSteering, 0.4f}, {kQvVehSimpleTyres, 1.0f},
                          {kQvVehSimpleTyres, 0.4f}, {kQvVehSimpleTyres, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " at " << c.efficiency);
        qvDynVehicle* car = AppliedCar();
        ASSERT_GT(car->steeringFactor, 0.0f);
        car->flags |= c.model;
        car->steeringEfficiency = c.efficiency;
        car->steerRight = 1.0f;
        // Fifty steps are enough for the angle to reach its end value, so the result depends on
        // the share alone and not on how fast the wheels turn. The efficiency of -1 must count as
        // zero: the wheels stay straight and do not turn the other way.
        for (int step = 0; step < 50; ++step) qv_DynVehicle_ProcessInputs(car);
        EXPECT_NEAR(car->steeringAngle, car->steeringFactor * std::max(c.efficiency, 0.0f), 1e-5f);
    }
}

TEST_F(VehicleDrivingTest, AHandBrakeAtRestHoldsWithATinyForceNeverZero) {
    qvDynVehicle* car = AppliedCar();
    car->handBrakeInput = 1.0f;
    qv_DynVehicle_ProcessInputs(car);
    // At rest there is no motion to oppose, yet the value has to stay nonzero so that a hand brake
    // that is on can still be told from one that is off. The number is far too small to move
    // anything.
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
    // The full braking force is 25000, and each wheel takes a quarter of it, 6250. The sign is
    // negative because the car rolls forwards.
    const float force = 1250.0f * 20.0f;
    EXPECT_FLOAT_EQ(car->wheels[0].brakeTorque, -force * 0.25f) << "half the force on the front, shared";
    EXPECT_FLOAT_EQ(car->wheels[2].brakeTorque, -force * 0.25f);
}

TEST_F(VehicleDrivingTest, TheRestCheckNamesTheFirstConditionThatKeepsTheCarMoving) {
    struct Case {
        int reason;
        std::function<void(qvDynVehicle*)> set;
    };
    // Made before the table because the lambda for reason 18 captures it. Its saved spin of 0.6 is
    // what keeps the towing car awake; the car itself stands still in that case.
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
    // Every case starts from a new car in neutral with its counter at 6, so only the one change
    // made by the case can give the reason. A failed check does not clear the counter: it cuts it
    // back to 2, so the car soon rests again after a brief disturbance.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        qvDynVehicle* car = AppliedCar();
        car->engine->gear = 0;
        car->restCounter = 6;
        c.set(car);
        EXPECT_EQ(qv_DynVehicle_RestCheck(car), c.reason);
        EXPECT_EQ(car->restCounter, 2);
        // The link is cut before teardown destroys both vehicles, so neither still points at the
        // other while it goes.
        car->trailer = nullptr;
    }
    // 8: a jointed child body still turning.
    qvDynVehicle* car = AppliedCar();
    car->engine->gear = 0;
    QV::Lump* child = BodyLump();
    child->physicsObject->omega = {0.0f, 1.0f, 0.0f};
    // The walk over jointed bodies starts at firstChildLump. Spinning at 1 rad/s, the child alone
    // keeps a motionless car from resting.
    car->body->firstChildLump = child;
    EXPECT_EQ(qv_DynVehicle_RestCheck(car), 8);
    // A vehicle jointed below it answers for its own rest.
    child->physicsObject->stateFlags |= kQvStateVehicle;
    car->restCounter = 6;
    EXPECT_EQ(qv_DynVehicle_RestCheck(car), 0);
    // The child belongs to the fixture and not to the car, so the borrowed link is cleared before
    // teardown.
    car->body->firstChildLump = nullptr;
}

TEST_F(VehicleDrivingTest, RestCountsWaitForTheJointPartnersAndWeighAFlaggedBodysSpin) {
    qvDynVehicle* car = AppliedCar();
    car->engine->gear = 0;
    qvPhysicsObject* body = car->body;
    qvPhysicsObject* first = BodyLump()->physicsObject;
    qvPhysicsObject* second = BodyLump()->physicsObject;
    // Builds a chain body -> first -> second. The first partner rests and the second does not, so
    // a check that looks only one link ahead would wrongly let the car count.
    body->secondaryPartner = first;
    first->secondaryPartner = second;
    first->atRest = 1;
    second->frozen = 0;
    second->atRest = 0;
    // This function has its own codes, separate from those of qv_DynVehicle_RestCheck: here 5 is a
    // moving partner, 4 a spin and 1 a pedal. It also clears the counter to 0 on failure, where
    // the other cuts it to 2.
    EXPECT_EQ(qv_DynVehicle_CountRest(car), 5) << "the second partner of the chain still moves";
    EXPECT_EQ(car->restCounter, 0);
    second->atRest = 1;
    // Closing the ring checks that the walk stops when it comes back to the starting body; without
    // that stop it would never end.
    second->secondaryPartner = body;  // a ring ends where it began
    EXPECT_EQ(qv_DynVehicle_CountRest(car), 0);
    EXPECT_EQ(car->restCounter, 1);
    body->secondaryPartner = first->secondaryPartner = second->secondaryPartner = nullptr;

    // A spin of 0.05 rad/s rests a plain body; flag bit 0 weighs it ten times, past the limit.
    body->omega = {0.0f, 0.05f, 0.0f};
    EXPECT_EQ(qv_DynVehicle_CountRest(car), 0);
    // Weighed ten times, 0.05 counts as 0.5 and fails the same limit that 0.05 passed a line
    // earlier.
    body->frozen = 1;
    EXPECT_EQ(qv_DynVehicle_CountRest(car), 4);
    body->frozen = 0;
}

TEST_F(VehicleDrivingTest, SixRestCountsStopTheCarAndFreezeItOnStaticGround) {
    qvDynVehicle* car = AppliedCar();
    // Lets the car come to rest; each of the six calls below adds one to the counter as long as
    // nothing stirs it.
    car->keepAwake = false;
    car->engine->gear = 0;
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    // Slow enough to pass every limit but not zero, so the zero velocity checked further down can
    // only come from the step that stops the car.
    car->body->velocity = {0.01f, 0.0f, 0.02f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(qv_DynVehicle_CountRest(car), 0);
    EXPECT_EQ(car->restCounter, 6);
    // The counter has passed five, so this step zeroes the motion and freezes the body. Counting
    // alone does neither.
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
    // The steering speed comes from the speed curve in the set-up block. Without one the rate is
    // nothing, and even a held key leaves the wheels where they are.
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
    // Nothing in this test derives the body-space velocity from the world one, so both are given.
    // The sideways 3 against a forward 10 is what makes the castor target differ from zero.
    car->bodyVelocity = car->body->velocity;
    const float target = qv_DynVehicle_CastorTarget(car);
    const float rate = qv_DynVehicle_CastorRate(car);
    ASSERT_NE(target, 0.0f);
    ASSERT_GT(rate, 0.0f);
    // The target itself may be far off, but one step may move by no more than rate x 0.0125. The
    // product test after it catches a move of the right size in the wrong direction.
    const float centre = qv_DynVehicle_CentringTarget(car, 0.0f);
    EXPECT_LE(std::fabs(centre), rate * 0.0125f + 1e-6f);
    EXPECT_GT(centre * target, 0.0f) << "towards the castor target";
    EXPECT_LE(std::fabs(target), car->steeringFactor);
}

// Keyboard steering with the car in the air (no castor pull, no gyroscope) and at rest, so that each step's
// move is the steer speed's alone: 4 per second, 0.05 a step.
class KeyboardSteeringTest : public VehicleDrivingTest {
protected:
    // What one step of a fully pressed key adds to the angle: 4 a second over 0.0125 s is 0.05.
    static constexpr float kRate = 4.0f * 0.0125f;
    qvDynVehicle* SteeringCar(float centreMultiplier) {
        qvDynVehicle* car = AppliedCar();
        car->setup->Set(kQvVpSteerSpeedVel, 20.0f);
        // Both ends of the speed curve get the same value, so the rate is 4 whatever the car's
        // speed and the expected angles stay plain arithmetic.
        car->setup->Set(kQvVpSteerSpeed1, 4.0f);
        car->setup->Set(kQvVpSteerSpeed2, 4.0f);
        car->setup->Set(kQvVpSteerCentreMultiplier, centreMultiplier);
        return car;
    }
};

TEST_F(KeyboardSteeringTest, OneStepMovesTheWheelsByTheInputsAndTheReturnRules) {
    const struct {
        const char* what;
        float left, right, centreMultiplier, angle, expected;
    } cases[] = {
        {"both keys held: nothing changes", 1.0f, 1.0f, 1.5f, 0.2f, 0.2f},
        {"no key: back towards the centre by 0.0125", 0.0f, 0.0f, 1.5f, 0.2f, 0.1875f},
        {"no key: the centre is not passed", 0.0f, 0.0f, 1.5f, -0.005f, 0.0f},
        {"a key from the centre turns at the steer speed", 0.0f, 1.0f, 1.5f, 0.0f, kRate},
        {"the other side", 1.0f, 0.0f, 1.5f, 0.0f, -kRate},
        // Against a turned wheel: from the centring target (0.2 - 0.0125) at 1.5 times the steer speed.
        {"against the turn, returning faster", 1.0f, 0.0f, 1.5f, 0.2f, 0.1875f - 1.5f * kRate},
        {"against the turn without a return factor: straight at once", 1.0f, 0.0f, 0.0f, 0.2f, 0.0f},
        {"with the turn, no return factor needed", 0.0f, 1.0f, 0.0f, 0.1f, 0.1f + kRate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvDynVehicle* car = SteeringCar(c.centreMultiplier);
        // A key drives the wheels furthest in the last row, 0.1 + 0.05 = 0.15. With a smaller lock
        // the clamp would hide the rule being tested.
        ASSERT_GT(car->steeringFactor, 0.15f) << "every case stays inside the lock";
        car->steerLeft = c.left;
        car->steerRight = c.right;
        car->steeringAngle = c.angle;
        qv_DynVehicle_KeyboardSteering(car);
        // For the row that steers against the turn with a factor of 1.5, the angle first eases
        // back from 0.2 to 0.1875 and then moves 1.5 x 0.05 = 0.075 further, ending at 0.1125.
        EXPECT_NEAR(car->steeringAngle, c.expected, 1e-6f);
        EXPECT_EQ(car->counterSteer, 0);
    }
}

TEST_F(KeyboardSteeringTest, HeldKeysStopAtTheLockAndProportionalKeysAtTheirStrengthCubed) {
    qvDynVehicle* car = SteeringCar(1.5f);
    const float lock = car->steeringFactor;
    ASSERT_GT(lock, 2.0f * kRate);
    car->steerRight = 1.0f;
    // Only 0.01 of room is left for a step of 0.05, so an unclamped move would overshoot by 0.04.
    car->steeringAngle = lock - 0.01f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_FLOAT_EQ(car->steeringAngle, lock) << "clamped to the lock";

    // Half pressed: half the rate, and no further than 0.125 of the lock.
    car->flags |= kQvVehProportionalKeys;
    car->steerRight = 0.5f;
    // The cap is the key's strength cubed: 0.5 x 0.5 x 0.5 = 0.125 of the lock. A light press
    // therefore gives fine control near the centre, while a full press still reaches the whole
    // lock.
    const float cap = 0.125f * lock;
    car->steeringAngle = 0.0f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_NEAR(car->steeringAngle, std::min(0.5f * kRate, cap), 1e-6f);
    car->steeringAngle = cap - 0.001f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_NEAR(car->steeringAngle, cap, 1e-6f) << "cut to the room left";
    // A wheel already beyond the cap, as when a key is eased from full to half, must not jump
    // back. A fifth of the excess goes each step: 0.1 over the cap becomes 0.08.
    car->steeringAngle = cap + 0.1f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_NEAR(car->steeringAngle, cap + 0.1f - 0.2f * 0.1f, 1e-6f) << "past the cap it eases back at a fifth";
}

TEST_F(KeyboardSteeringTest, ACarYawingAgainstTheKeyIsCounterSteeredAndLetGoWhenTheKeyIs) {
    qvDynVehicle* car = SteeringCar(1.5f);
    car->forwardSign = 1.0f;
    // The tail slides out while the key asks for the right: the yaw goes against it.
    car->steerRight = 1.0f;
    // A sliding rear axle together with a yaw against the key is what marks the case as a
    // counter-steer. The wheels still move by a normal step; only counterSteer remembers the side.
    car->skid[1] = 1.0f;
    car->body->omega = {0.0f, -0.5f, 0.0f};
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_EQ(car->counterSteer, -1) << "the side counter-steered, remembered";
    EXPECT_NEAR(car->steeringAngle, kRate, 1e-6f);

    // The key let go while the car yaws back: the release correction takes the counter-steer off in
    // proportion to the yaw rate, before the wheels start back towards the centre.
    car->setup->Set(kQvVpSlideSpinRecovery, 2.0f);
    car->steerRight = 0.0f;
    car->body->omega = {0.0f, 0.5f, 0.0f};
    car->bodyVelocity = {1.0f, 0.0f, 0.0f};
    car->steeringAngle = 0.2f;
    qv_DynVehicle_KeyboardSteering(car);
    // The assist is 2 and the yaw 0.5, so (2 - 0.5) / 2 = 0.75 of the angle is kept: 0.2 becomes
    // 0.15, and the usual return step of 0.0125 brings it to 0.1375.
    EXPECT_NEAR(car->steeringAngle, 0.2f * (2.0f - 0.5f) / 2.0f - 0.0125f, 1e-6f);
    EXPECT_EQ(car->counterSteer, -1) << "kept while the car still slides";

    // Yawing back faster than the assist: the wheels go straight; the memory clears once nothing slides.
    car->skid[1] = 0.0f;
    // A yaw of 3 exceeds the assist of 2, which would make the kept share negative. It is held at
    // zero, so the wheels end up straight and never cross to the other side.
    car->body->omega = {0.0f, 3.0f, 0.0f};
    car->steeringAngle = 0.2f;
    qv_DynVehicle_KeyboardSteering(car);
    EXPECT_EQ(car->steeringAngle, 0.0f);
    EXPECT_EQ(car->counterSteer, 0);
}

}  // namespace

// The ground pre-pass (rays against the gathered level faces, ties, bumps, the ellipsoid search), the
// suspension set-up from static loads, the wheel-collision box and the per-wheel accessors.
namespace {

using qv_vehicle_test::VehicleTest;

// Adds a level to the vehicle fixture so that the probe has faces to find. A car reaches them
// through the collision cache of its body, which has to be gathered again after the car is placed;
// this tie to the scene is also why teardown runs in its own order.
class VehicleGroundTest : public VehicleTest {
protected:
    void TearDown() override {
        // The cars' caches gather the scene's level: the cars go before it.
        for (qvDynVehicle* vehicle : vehicles) qv_DynVehicle_Destroy(vehicle);
        // The base teardown works on the same list, so it must find it empty and not destroy the
        // vehicles a second time.
        vehicles.clear();
        for (QV::Lump* lump : lumps) {
            // Bodies leave the world before the scene is cleared; the lumps themselves stay in the
            // list for the base teardown.
            if (lump->physicsObject) qv_Physics_RemoveFromWorld(lump, ~0u);
        }
        scene.Clear();
        VehicleTest::TearDown();
    }
    // A car over a flat level at y = 0, its body's origin at height y, its cache gathered.
    qvDynVehicle* CarOverFloor(float y) {
        // The floor is made once and shared, since a test may place more than one car over it.
        if (!scene_made) {
            scene.MakeLevel(qv_scene::SceneFloor(8, 2.0f));
            scene_made = true;
        }
        qvDynVehicle* car = AppliedCar();
        // The body and its lump each hold a matrix, and both get the same one so that code reading
        // either sees the car in the same place.
        car->body->worldMatrix = qv_scene::SceneAt({0.0f, y, 0.0f});
        car->lump->SetMatrix(car->body->worldMatrix);
        qv_Lump_SetCollisionCacheRoot(car->lump, scene.level);
        // Gathers the level faces around the placed car. The root has to be set first, as the
        // sweep collects from it, and a probe without gathered faces would find no floor.
        qv_Physics_SweepCollisionCache(car->body, {0.0f, 0.0f, 0.0f}, false, false);
        return car;
    }
    qv_scene::Scene scene;
    bool scene_made = false;
};

TEST_F(VehicleGroundTest, WheelRaysFindTheLevelWithinTheirSuspension) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    qv_DynVehicle_ProbeGround(car);
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_NE(w.contact.flags, 0u);
        // The ray starts at the wheel's attach point, so its length is 0.2 + 0.03. That is inside
        // the default suspension top of about 0.318.
        EXPECT_NEAR(w.length, 0.23f, 1e-4f) << "attach y 0.2 above a body 0.03 over the floor";
        EXPECT_NEAR(w.contact.normal.y, 1.0f, 1e-5f);
        EXPECT_EQ(w.surface, qv_SurfaceBumps_Default());
    }
    EXPECT_EQ(car->wheelsOnGround, 4);

    // At this height the ray would have to be 1.2 long, far past the top. The wheel then gets the
    // miss value and cleared flags, not a very long length.
    qvDynVehicle* high = CarOverFloor(1.0f);
    qv_DynVehicle_ProbeGround(high);
    for (const qvDynVehicleWheel& w : high->wheels) {
        EXPECT_EQ(w.contact.flags, 0u) << "the floor lies beyond the suspension";
        EXPECT_EQ(w.length, kQvWheelRayMiss);
    }
}

TEST_F(VehicleGroundTest, AWheelStandsOnADrivableBodyJointedBelowTheCarAndMovesWithIt) {
    qvDynVehicle* car = AppliedCar();  // no level: only the jointed body is under it
    QV::Lump* deck = BodyLump();       // a unit box
    qvPhysicsObject* body = deck->physicsObject;
    // The unit box reaches half a metre up from its centre, so its top is at y = 0, and in x it
    // spans -1.5 to -0.5. The wheel at x = -1 stands over it and the one at x = 1 does not.
    body->worldMatrix = qv_scene::SceneAt({-1.0f, -0.5f, 2.0f});  // its top 0.2 below the front-left wheel
    body->velocity = {1.0f, 0.0f, 0.0f};
    car->body->firstChildLump = deck;  // jointed below the car, as the joint pieces link it
    // Only the drivable bit of the second state word makes a child ground: a ghost this step is not.
    const struct {
        const char* name;
        std::uint32_t stateFlags, stateFlags2;
        bool drivable;
    } cases[] = {{"a plain child", 0, 0, false},
                 {"a ghost child", kQvStateGhost, 0, false},
                 {"a drivable child", 0, kQvState2Drivable, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flag words are written anew in each round because the same body serves all three
        // cases.
        body->stateFlags = c.stateFlags;
        body->stateFlags2 = c.stateFlags2;
        qv_DynVehicle_ProbeGround(car);
        const qvDynVehicleWheel& w = car->wheels[0];
        if (!c.drivable) {
            EXPECT_EQ(w.contact.flags, 0u);
            continue;
        }
        EXPECT_EQ(w.contact.object, deck);
        EXPECT_NEAR(w.length, 0.2f, 1e-4f);
        EXPECT_NEAR(w.contact.normal.y, 1.0f, 1e-5f);
        EXPECT_EQ(car->wheels[1].contact.flags, 0u) << "the box reaches only under the left front wheel";
        EXPECT_TRUE(car->hasGroundReference);
        // The box moves at 1 under one wheel and the other three have no moving ground, so the
        // mean is (1 + 0 + 0 + 0) / 4.
        EXPECT_NEAR(car->groundReference.x, 0.25f, 1e-5f) << "the mean over four wheels of the ground's velocity";
    }
    car->body->firstChildLump = nullptr;
}

TEST_F(VehicleGroundTest, ABodyOutsideAnyWorldHasNoGroundUnderAnyWheel) {
    qvDynVehicle* car = AppliedCar();
    qv_Physics_RemoveFromWorld(car->lump, ~0u);
    ASSERT_EQ(car->body->world, nullptr);
    qv_DynVehicle_ProbeGround(car);
    // Without a world the wheels get kQvWheelNoGround. That differs from kQvWheelRayMiss, the
    // value of a ray that was cast and hit nothing near enough.
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_EQ(w.length, kQvWheelNoGround);
}

TEST_F(VehicleGroundTest, ALostTyreNeverFindsTheGround) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    EXPECT_TRUE(qv_DynVehicle_SetTyreLost(car, 2, true));
    // The return value tells whether the state changed, not whether the tyre is lost. Setting the
    // same state twice returns false both for losing a tyre and for giving it back.
    EXPECT_FALSE(qv_DynVehicle_SetTyreLost(car, 2, true)) << "already lost";
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(car, 2));
    qv_DynVehicle_ProbeGround(car);
    EXPECT_EQ(car->wheels[2].contact.flags, 0u);
    EXPECT_NE(car->wheels[0].contact.flags, 0u);
    EXPECT_TRUE(qv_DynVehicle_SetTyreLost(car, 2, false));
    EXPECT_FALSE(qv_DynVehicle_SetTyreLost(car, 2, false));
    // Losing or refitting a tyre marks the set-up as changed, so that the values derived from the
    // wheels are worked out again at the next apply.
    EXPECT_TRUE(car->setup->IsChanged());
}

TEST_F(VehicleGroundTest, BumpsAreATriangleWaveOverTheGround) {
    const qvSubstanceSurface bumps{{0.0f, 1.0f, 0.05f, 2.0f, 0.0f}};
    struct Case {
        float x, z, height;
    };
    // With a magnitude of 0.05 and a wavelength of 2, the height peaks where both coordinates are
    // odd and is zero where either is even. Half-way up one slope, at x = 0.5, it is half the
    // magnitude. The row with -1 shows that the wave goes on unbroken below zero.
    const Case cases[] = {{1, 1, 0.05f}, {0, 1, 0.0f}, {1, 2, 0.0f}, {0.5f, 1, 0.025f}, {-1, 3, 0.05f}};
    for (const Case& c : cases) EXPECT_NEAR(qv_SurfaceBumps_Height(bumps, c.x, c.z), c.height, 1e-6f) << c.x << "," << c.z;
}

// The wheels read the tyre surface block of the substance under them: the values a level tunes per
// substance are the ones the wheel feels, and a substance without a block feels like the default.
TEST_F(VehicleGroundTest, TheWheelsFeelTheSurfaceBlockOfTheSubstanceUnderThem) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    qv_DynVehicle_ProbeGround(car);
    float flat[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        // The lengths over the plain floor are kept as the baseline: the bump is added to them
        // later, so the check does not depend on the ray's own arithmetic.
        flat[i] = car->wheels[i].length;
        EXPECT_EQ(car->wheels[i].surface, qv_SurfaceBumps_Default());
    }
    // The floor's faces carry no material, so they stand on the default substance.
    ASSERT_EQ(car->wheels[0].contact.material, 0);
    // Substance 0 is the one every unmarked face uses. The wavelength of 3 matters: with 2, the
    // wheels at z = 2 and z = -2 would stand on the zeros of the wave and feel no bump.
    qv_Substance_SetSurface(0, qvSubstanceSurface{{0.1f, 0.6f, 0.05f, 3.0f, 0.1f}});
    const qvSubstanceSurface* block = qv_Substance_GetSurface(0);
    ASSERT_NE(block, nullptr);
    qv_DynVehicle_ProbeGround(car);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = car->wheels[i];
        EXPECT_EQ(w.surface, block) << i;
        const qvV3 at = qv_DynVehicle_GetWheelPosition(car, i);
        const float bump = qv_SurfaceBumps_Height(*block, at.x, at.z);
        EXPECT_GT(bump, 0.0f) << i << ": pick a wavelength that puts the wheels off the bump's zeros";
        EXPECT_NEAR(w.length, flat[i] + bump, 1e-4f) << i;
    }
    // The substance table outlives the test, so the block is freed here. The probe after it also
    // shows that a wheel does not keep a pointer to the freed block but goes back to the default.
    qv_Substance_FreeSurface(0);
    qv_DynVehicle_ProbeGround(car);
    EXPECT_EQ(car->wheels[0].surface, qv_SurfaceBumps_Default());
    EXPECT_NEAR(car->wheels[0].length, flat[0], 1e-6f);
}

TEST_F(VehicleGroundTest, SurfaceLookupsByIndexAndByMaterialNameReadTheSubstanceBlock) {
    const int slot = 7;
    // The slot has to be in use already, since setting a surface on a slot that names no substance
    // does nothing, as the call with kQvSubstanceSlots + 5 relies on.
    ASSERT_TRUE(qv_Substance_IsUsed(slot));
    qv_SurfaceBumps_Set(slot, 0.05f, 2.0f, 0.1f, 0.8f);
    const qvSubstanceSurface* record = qv_SurfaceBumps_Get(slot);
    EXPECT_EQ(record, qv_Substance_GetSurface(slot));
    EXPECT_FLOAT_EQ(record->Friction(), 0.8f);
    EXPECT_FLOAT_EQ(record->BumpMagnitude(), 0.05f);
    EXPECT_FLOAT_EQ(record->RollingResistance(), 0.0f) << "kept from the default block";
    // Slot 8 was given no block, so the lookup falls back to the default; callers never have to
    // handle a null surface.
    EXPECT_EQ(qv_SurfaceBumps_Get(8), qv_SurfaceBumps_Default());
    EXPECT_EQ(qv_SurfaceBumps_Get(kQvSubstanceSlots + 5), qv_SurfaceBumps_Default()) << "no such slot";
    qv_SurfaceBumps_Set(kQvSubstanceSlots + 5, 1.0f, 1.0f, 1.0f, 1.0f);  // names no substance: ignored

    // The name lookup goes from the material's name to its substance and from there to the block,
    // so it has to give the very pointer that the index lookup gave.
    auto* material = new QV::Material("grassy_verge");
    material->mSubstance = slot;
    EXPECT_EQ(qv_SurfaceBumps_ForName("grassy_verge"), record);
    EXPECT_EQ(qv_SurfaceBumps_ForName("GRASSY_VERGE"), record) << "names compare ignoring case";
    EXPECT_EQ(qv_SurfaceBumps_ForName("no_such_material"), qv_SurfaceBumps_Default());
    EXPECT_EQ(qv_SurfaceBumps_ForName(""), qv_SurfaceBumps_Default());
    EXPECT_EQ(qv_SurfaceBumps_ForName(nullptr), qv_SurfaceBumps_Default());
    // Materials and substance blocks are shared by the whole program. Both are given back so that
    // later tests find the names and slots as they were.
    qv_Material_Release(material);
    qv_Substance_FreeSurface(slot);
}

TEST_F(VehicleGroundTest, EqualDistanceHitsGoToPriorityThenToTheFirstNameThenToTheLaterObject) {
    struct Case {
        const char* name;
        std::int32_t held_priority;
        const char* held_name;
        std::int32_t offered_priority;
        const char* offered_name;
        bool taken;
    };
    const Case cases[] = {
        {"higher priority", 1, "b", 2, "z", true},
        {"lower priority", 2, "a", 1, "a", false},
        {"name sorts first", 1, "m", 1, "c", true},
        {"name sorts later", 1, "c", 1, "m", false},
        {"same name: the later one", 1, "c", 1, "c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynVehicle* car = AppliedCar();
        car->wheelsOnGround = 0;
        // Carries the nearest distance from one offer to the next. Starting at the miss value lets
        // the first offer win by being nearer.
        float best = kQvWheelRayMiss;
        qvDynWheelContact held;
        held.flags = 1;
        held.priority = c.held_priority;
        held.name = c.held_name;
        ASSERT_TRUE(qv_DynVehicle_OfferContact(car, 0, 0.25f, held, &best));
        // A copy of the held contact that differs in priority and name, plus a material of 5 as a
        // marker. Reading the material afterwards shows which of the two the wheel kept.
        qvDynWheelContact offered = held;
        offered.priority = c.offered_priority;
        offered.name = c.offered_name;
        offered.material = 5;
        EXPECT_EQ(qv_DynVehicle_OfferContact(car, 0, 0.25f, offered, &best), c.taken);
        EXPECT_EQ(car->wheels[0].contact.material, c.taken ? 5 : 0);
        EXPECT_EQ(car->wheelsOnGround, 1) << "a wheel counts once";
        EXPECT_FALSE(qv_DynVehicle_OfferContact(car, 0, 0.3f, offered, &best)) << "farther never wins";
    }
}

TEST_F(VehicleGroundTest, StaticLoadsFollowTheCentreOfMassBetweenTheWheels) {
    struct Case {
        qvV3 centre;
        float fractions[4];
    };
    // The load splits in proportion along each axis. For the last row the centre lies 0.75 of the
    // way to the right and 0.25 of the way to the front, so the front left gets 0.25 x 0.25 =
    // 0.0625 and the rear right 0.75 x 0.75 = 0.5625.
    const Case cases[] = {
        {{0, 0.5f, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{0, 0.5f, 2}, {0.5f, 0.5f, 0, 0}},
        {{-1, 0.5f, 0}, {0.5f, 0, 0.5f, 0}},
        {{0.5f, 0.5f, -1}, {0.0625f, 0.1875f, 0.1875f, 0.5625f}},
    };
    for (const Case& c : cases) {
        qvDynVehicle* car = AppliedCar();
        car->body->centreOfMass = c.centre;
        qv_DynVehicle_StaticLoads(car);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->wheels[i].staticFraction, c.fractions[i], 1e-5f) << i;
    }
    // Every wheel on one spot: the parameters are not finite and fall back to the middle.
    qvDynVehicle* car = AppliedCar();
    // With no distance between the wheels, the proportions divide zero by zero. Every wheel then
    // takes an equal quarter, so no load is NaN.
    for (qvDynVehicleWheel& w : car->wheels) w.position = {0.0f, 0.2f, 0.0f};
    qv_DynVehicle_StaticLoads(car);
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_NEAR(w.staticFraction, 0.25f, 1e-6f);
}

TEST_F(VehicleGroundTest, SpringsAndDampersHoldEachWheelsShareOfTheWeight) {
    qvDynVehicle* car = AppliedCar();
    car->body->centreOfMass = {0.0f, 0.5f, 0.0f};
    const float g = 9.80665f;
    qv_DynVehicle_SetUpSuspension(car, g);
    for (const qvDynVehicleWheel& w : car->wheels) {
        // A quarter of 1250 kg weighs about 3064.6 N, and the spring carries exactly that when
        // squeezed by its give. With a give of 0.1176 the stiffness is about 26049 N/m. Static
        // length and spring therefore always match, whatever the give.
        EXPECT_NEAR(w.spring, 1250.0f * 0.25f * g / w.give, 1e-1f);
        // Equal to the square root of stiffness times carried mass, which is half of critical
        // damping. For the same give it is about 2853.
        EXPECT_NEAR(w.damping, 1250.0f * 0.25f * std::sqrt(g) / std::sqrt(w.give), 1e-1f);
    }
    EXPECT_NEAR(car->turningCentre.z, -2.0f, 1e-5f) << "the mean of the unsteered rear wheels";
}

TEST_F(VehicleGroundTest, TheWheelCollisionBoxIsRoundedOutToTenthsAndSetOnTheLump) {
    // The body box starts at y = 0.2, but the lowest point, set by hand, is at -0.234. The wheel
    // box must reach down to that point: -0.234 rounds outwards to -0.3, and 1.21 to 1.3.
    qvDynVehicle* car = Car({{-1.03f, 0.2f, -2.41f}, {1.03f, 1.21f, 2.41f}});
    car->lowestPoint = -0.234f;
    qv_DynVehicle_UpdateWheelBounds(car);
    EXPECT_FLOAT_EQ(car->wheelBox.min.y, -0.3f);
    EXPECT_FLOAT_EQ(car->wheelBox.max.y, 1.3f);
    EXPECT_FLOAT_EQ(car->wheelBox.min.z, -2.5f);
    qvBox box;
    ASSERT_EQ(qv_Lump_GetCollisionBox(car->lump, &box), 0);
    EXPECT_FLOAT_EQ(box.min.y, -0.3f) << "collision parameter 13";
}

TEST_F(VehicleGroundTest, TheEllipsoidSearchTurnsScaledDistancesIntoLengths) {
    qvDynVehicle* car = AppliedCar();
    car->radii = {0.3f, 0.3f, 0.3f};
    qvDynVehicleWheel& w = car->wheels[0];
    w.contact.flags = 1;
    // The computed length is 0.4 both times; only the top changes. Under a top of 1 the contact
    // holds, and with a top of 0.3 the same length is out of reach.
    w.top = 1.0f;
    qv_DynVehicle_TriangleLength(car, 0, 1.0f, 0.2f);
    EXPECT_NEAR(w.length, 0.4f, 1e-6f);
    EXPECT_NE(w.contact.flags, 0u);
    w.top = 0.3f;
    qv_DynVehicle_TriangleLength(car, 0, 1.0f, 0.2f);
    EXPECT_EQ(w.length, 2.0f) << "past the suspension top the contact is lost";
    EXPECT_EQ(w.contact.flags, 0u);

    qvDynVehicle* flat = CarOverFloor(0.03f);
    flat->flags |= kQvVehTriangleContacts;
    // The search scales space by the radii, so zero would land in a denominator. The wheels must
    // end without contact and with finite lengths.
    flat->radii = {0.0f, 0.0f, 0.0f};
    qv_DynVehicle_ProbeGround(flat);
    for (const qvDynVehicleWheel& each : flat->wheels) {
        EXPECT_EQ(each.contact.flags, 0u) << "zero radii touch nothing";
        EXPECT_TRUE(std::isfinite(each.length));
    }
}

TEST_F(VehicleGroundTest, TheTriangleEntryFindsWhatTheTriangleSearchOfThePrePassFinds) {
    qvDynVehicle* car = CarOverFloor(0.03f);
    car->flags |= kQvVehTriangleContacts;
    qv_DynVehicle_ProbeGround(car);
    float lengths[kQvDynVehicleWheels];
    std::uint32_t flags[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        lengths[i] = car->wheels[i].length;
        flags[i] = car->wheels[i].contact.flags;
        EXPECT_NE(flags[i], 0u) << "wheel " << i << " stands on the floor";
        // Contacts are cleared and the lengths set to an impossible -1, so results left over from
        // the first probe cannot pass for those of the second.
        qv_DynVehicle_ClearContact(car, i);
        car->wheels[i].length = -1.0f;
    }
    // With the flag off, the ordinary probe would use rays. The direct entry is called in this
    // state to show that it does not look at the flag.
    car->flags &= ~kQvVehTriangleContacts;
    qv_DynVehicle_ProbeGroundTriangles(car);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        EXPECT_EQ(car->wheels[i].contact.flags, flags[i]) << "wheel " << i << ": triangles whatever the flag says";
        EXPECT_FLOAT_EQ(car->wheels[i].length, lengths[i]) << "wheel " << i;
    }
}

TEST_F(VehicleGroundTest, ACarDroppedOnTheLevelSettlesOnItsSuspension) {
    // The request pools have to exist before the acceleration below is added, and they are shut
    // down at the end after the car's requests are freed.
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    qv_Physics_SetKillHeight(-100.0f);
    qvDynVehicle* car = CarOverFloor(0.1f);
    // Added once before the loop; it keeps acting on every step until all forces are removed at
    // the end.
    qv_Physics_AddAcceleration(car->lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
    // The order within a step matters: changed set-up first, then the probe that finds the wheel
    // lengths, then the pass that turns them into forces, and last the physics step that moves the
    // body.
    for (int step = 0; step < 100; ++step) {
        if (car->setup->IsChanged()) qv_DynVehicle_ApplySetup(car, car->setup.get());
        qv_DynVehicle_ProbeGround(car);
        qv_DynVehicle_DynamicsPass(car);
        qv_scene::Scene::Step();
    }
    EXPECT_EQ(car->wheelsOnGround, 4);
    EXPECT_LT(qv_V3_Length(car->body->velocity), 0.05f);
    const float resting = car->wheels[0].top - car->wheels[0].give;
    for (const qvDynVehicleWheel& w : car->wheels) {
        // Settling at the static length ties the springs, the static loads and the gravity of the
        // scene together: an error in any of them would leave the car resting higher or lower.
        EXPECT_NEAR(w.length, resting, 0.02f) << "each wheel carries its share at its static length";
        EXPECT_GT(w.load, 0.0f);
    }
    // A drive force on the rear wheels takes it forwards (the driving model sets it every step).
    for (int step = 0; step < 25; ++step) {
        car->driveForce = 3000.0f;
        qv_DynVehicle_ProbeGround(car);
        qv_DynVehicle_DynamicsPass(car);
        qv_scene::Scene::Step();
    }
    EXPECT_GT(car->body->velocity.z, 0.5f);
    EXPECT_LT(std::fabs(car->body->velocity.x), 0.05f) << "straight ahead";
    EXPECT_GT(car->wheels[2].spin, 0.0f);
    EXPECT_EQ(car->wheelsOnGround, 4);
    qv_Physics_RemoveAllForces(car->lump);
    qv_Physics_FreeRequests(car->lump);
    qv_Physics_ShutdownRequestPools();
}

// A network game records a car at every step and puts it back from the record; a rewind puts it back to
// an earlier record and runs the steps after it again. The drivetrain record quantises or leaves out the
// engine's revs and torques, the clutch's timer, the wheels' loads and forces and the body's step
// bookkeeping: the recorder keeps them beside each record made here, so the re-run steps are the first
// run's to the bit (a machine that rewound would otherwise drift from one that did not).
TEST_F(VehicleGroundTest, ACarPutBackToAnEarlierRecordRunsItsStepsAgainAsTheyFirstRan) {
    // The steps below add forces and make records, so the request pools are set up first, as in
    // the settling test.
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    qv_Physics_SetKillHeight(-100.0f);
    qvDynVehicle* car = CarOverFloor(0.1f);
    qv_Physics_AddAcceleration(car->lump, {0.0f, -qv_scene::kSceneGravity, 0.0f});
    // A local object that the recorder only points to. It must be removed from the recorder before
    // this function returns.
    qvDynRecordedVehicle recorded(car, nullptr);
    QV::IDynRecordedDynamicObject* object = qv_Physics_EnsureRecordedDynamicObject(car->body);
    object->AddSubState(&recorded);
    // Full throttle with a change up, whose clutch is still down at the rewound step, then the brakes.
    constexpr int kGearChange = 20;
    // At 0.04 s a step the clutch stays down for eight steps from step 20, so the rewind to step
    // 21 falls inside the gear change and the clutch timer has to come back exactly.
    car->setup->Set(kQvVpClutchDelay, 0.3f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    // The inputs depend on the step number alone, so the second run gets the same pedals, steering
    // and gear change as the first without any stored input.
    const auto drive = [&](int n) {
        car->throttle = n < 30 ? 1.0f : 0.0f;
        car->brake = n >= 30 ? 1.0f : 0.0f;
        car->steerLeft = n >= 15 && n < 25 ? 1.0f : 0.0f;
        if (n == kGearChange) qv_DynVehicle_SetGear(car, 2);
        qv_DynVehicle_PreStep(car);
        qv_DynVehicle_Step(car);
        qv_scene::Scene::Step();
        const std::int32_t now = qv_Time_GetMechanicsMs();
        object->Record(now);
        // Restoring right after recording passes the state through the record's rounding at every
        // step, in both runs. Otherwise the first run would go on from full precision and the
        // second from rounded values.
        object->Restore(now);
        // Floats are compared by their bit patterns, so a difference in the last place or in the
        // sign of a zero counts as drift. One step gives 23 words: 12 for the matrix, 6 for the
        // velocities, 1 for the rpm and 4 for the loads.
        std::vector<std::uint32_t> bits;
        const auto add = [&bits](float value) {
            std::uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            bits.push_back(word);
        };
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) add(car->body->worldMatrix.m[r][c]);
        }
        for (const qvV3& v : {car->body->velocity, car->body->omega}) {
            add(v.x);
            add(v.y);
            add(v.z);
        }
        add(car->engine->rpm);
        for (const qvDynVehicleWheel& w : car->wheels) add(w.load);
        return bits;
    };
    constexpr int kSteps = 45;
    constexpr int kRewoundTo = 21;
    std::vector<std::vector<std::uint32_t>> first;
    std::int32_t rewoundTime = 0;
    for (int n = 0; n < kSteps; ++n) {
        first.push_back(drive(n));
        // Taken after the step has run, so it is the time of the record that holds the state at
        // the end of step 21.
        if (n == kRewoundTo) rewoundTime = qv_Time_GetMechanicsMs();
    }
    // Guards against an empty success: a car that never moved would repeat its steps trivially.
    ASSERT_GT(car->body->worldMatrix.m[3][2], 0.5f) << "the car drove off";
    ASSERT_TRUE(object->Restore(rewoundTime));
    // The restore brings back the vehicle but not the clock. The clock is set back too, so that
    // the repeated steps record under the same times as before.
    qv_Physics_SetMechanicsTime(rewoundTime);
    // Starts at step 22, the first one after the restored state. The test stops at the first step
    // that differs, because every later one would differ as a consequence.
    for (int n = kRewoundTo + 1; n < kSteps; ++n) ASSERT_EQ(drive(n), first[static_cast<std::size_t>(n)]) << "step " << n;
    // The recorder lets go of the local sub-state first; then records, forces and requests are
    // cleared, and only after that the pools they came from.
    object->RemoveSubState(&recorded);
    qv_Physics_ClearRecords(car->lump);
    qv_Physics_RemoveAllForces(car->lump);
    qv_Physics_FreeRequests(car->lump);
    qv_Physics_ShutdownRequestPools();
}

TEST(VehicleSolveQuadratic, RootsComeInOrderAndTheNearLinearCaseUsesTheSeries) {
    float roots[2];
    ASSERT_EQ(qv_SolveQuadratic(roots, 1.0f, -3.0f, 2.0f), 2);
    EXPECT_FLOAT_EQ(roots[0], 1.0f);
    EXPECT_FLOAT_EQ(roots[1], 2.0f);
    // The same equation with all signs turned. Dividing by a negative leading term would swap the
    // two roots, so the order has to be restored.
    ASSERT_EQ(qv_SolveQuadratic(roots, -1.0f, 3.0f, -2.0f), 2);
    EXPECT_FLOAT_EQ(roots[0], 1.0f) << "the smaller first";
    ASSERT_EQ(qv_SolveQuadratic(roots, 1e-4f, 2.0f, -1.0f), 2) << "b^2 = 4 > 1000 |4ac| = 0.4";
    EXPECT_NEAR(roots[0], (4.0f / 3.0f) * 1e-4f * 1.0f / 8.0f + 0.5f, 1e-7f);
    // The two roots sum to -b / a, so the far one is about -20000.5. In this near-linear case the
    // root near -c / b comes first, whatever its size.
    EXPECT_NEAR(roots[1], -roots[0] - 2.0f / 1e-4f, 1.0f);
    ASSERT_EQ(qv_SolveQuadratic(roots, 0.0f, 2.0f, -1.0f), 2);
    // With no square term the equation is 2x - 1 = 0. The count is still 2, and the second entry
    // holds the largest float as a marker, so callers have to expect it.
    EXPECT_FLOAT_EQ(roots[0], 0.5f);
    EXPECT_EQ(roots[1], kQvFloatMax) << "no second root of a line";
    EXPECT_EQ(qv_SolveQuadratic(roots, 1.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(qv_SolveQuadratic(roots, 0.0f, 0.0f, 1.0f), 0) << "nothing to divide by";
}

}  // namespace

// The lateral tyre solve and the old wheel model: axle multipliers, the friction limit rules, slip values
// and the traction circle.
namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Exercises the lateral solve and the old wheel model without the passes that normally fill in the
// wheels. PreparedCar stands in for them, so a change to what the solve reads from a wheel has to
// be repeated there.
class VehicleLateralTest : public VehicleTest {
protected:
    // A car whose four wheels are prepared for the solve: axle -x, rolling +z, contact below the attach point.
    qvDynVehicle* PreparedCar() {
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) {
            w.load = 3000.0f;
            w.budget = 3000.0f;
            // The limit is an impulse: the friction budget of 3000 over a step of 0.04 s gives
            // 120.
            w.limit = w.budget * 0.04f;
            w.side = {-1, 0, 0};
            w.forward = {0, 0, 1};
            w.contactPoint = w.position;
            w.contactPoint.y -= w.length;
            // Levers run from the centre of mass to the contact point, and the two responses below
            // are how much spin a unit impulse at that point gives along each wheel direction.
            // They have to be worked out after the contact point is set.
            qv_V3_SubTo(&w.lever, w.contactPoint, car->body->centreOfMass);
            w.responseLat = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.side), car->body);
            w.responseLong = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.forward), car->body);
        }
        return car;
    }
};

TEST_F(VehicleLateralTest, WheelsWithoutALimitTakeNoLateralImpulse) {
    qvDynVehicle* car = PreparedCar();
    // No limit means no grip on the rear axle. The front must still be solved, and there each
    // wheel's impulse is the axle's common multiplier times its own limit.
    car->wheels[2].limit = car->wheels[3].limit = 0.0f;
    float j[4];
    qv_DynVehicle_LateralSolve(car, {0.5f, 0, 10}, {0, 0, 0}, j, nullptr);
    EXPECT_EQ(j[2], 0.0f);
    EXPECT_EQ(j[3], 0.0f);
    EXPECT_NE(j[0], 0.0f);
    EXPECT_FLOAT_EQ(j[0] / car->wheels[0].limit, j[1] / car->wheels[1].limit) << "one multiplier per axle";
}

TEST_F(VehicleLateralTest, AnAxleOverItsLimitIsHeldThereAndTheOtherSolvedAgain) {
    // The off-diagonal 0.2 couples the axles. With no limits the answer is (1.5, 0.5), as 1.5 +
    // 0.2 x 0.5 = 1.6 and 0.2 x 1.5 + 0.5 = 0.8. Holding the front at 1 leaves the rear 0.8 - 0.2
    // = 0.6.
    const float a[2][2] = {{1.0f, 0.2f}, {0.2f, 1.0f}};
    const float b[2] = {1.6f, 0.8f};  // unlimited: x = (1.5, 0.5)
    const int count[2] = {2, 2};
    float x[2], e[2];
    qv_DynVehicle_LateralLimit(a, b, count, x, e);
    EXPECT_FLOAT_EQ(e[0], 1.5f);
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_FLOAT_EQ(x[1], 0.6f) << "the rear solved again with the front at its limit";
    EXPECT_EQ(e[1], 0.0f);

    // Without limits this gives 3.75 and -3.75, so both axles are over at once and with opposite
    // signs. Each has to end within one.
    const float both[2] = {3.0f, -3.0f};
    qv_DynVehicle_LateralLimit(a, both, count, x, e);
    EXPECT_LE(std::fabs(x[0]), 1.0f + 1e-6f);
    EXPECT_LE(std::fabs(x[1]), 1.0f + 1e-6f);
    EXPECT_TRUE(std::isfinite(e[0]) && std::isfinite(e[1]));

    // An axle with no wheels takes no part, and the zero matrix leaves the front without a
    // divisor. The multiplier is then zero and not infinite.
    const int front_only[2] = {2, 0};
    const float zero[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    qv_DynVehicle_LateralLimit(zero, b, front_only, x, e);
    EXPECT_EQ(x[0], 0.0f) << "nothing to divide by: no multiplier";
}

TEST_F(VehicleLateralTest, AWheelSlidingWithoutRollingHasTheCappedSlipValue) {
    qvDynVehicle* car = PreparedCar();
    float j[4], p[4];
    qv_DynVehicle_LateralSolve(car, {1.0f, 0, 0}, {0, 0, 0}, j, p);
    // Sideways speed over rolling speed would divide by zero here, so the value stops at 1024 and
    // keeps the sign of the slide. With 0.5 sideways at 5 forwards the plain quotient, 0.1, comes
    // through.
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
    // In units of the limit, wheel 0 has 0.9 both ways, and 0.81 + 0.81 = 1.62 lies outside the
    // circle. Wheel 1 has at most 0.4 and 0.3, so 0.25 lies well inside and must come out
    // unchanged to the bit.
    float f[4] = {0.9f * limit, 0.3f * limit, 0.0f, 0.0f};
    float c[4] = {0.0f, 0.1f * limit, 0.0f, 0.0f};
    float j[4] = {0.9f * limit, 0.3f * limit, 0.0f, 0.0f};
    const float before_ratio = f[0] / j[0];
    const float inside_f = f[1], inside_c = c[1], inside_j = j[1];
    qv_DynVehicle_OldWheelLongitudinal(car, f, c, j);
    EXPECT_NEAR(f[0] * f[0] + j[0] * j[0], limit * limit, 1e-3f * limit * limit) << "onto the circle";
    // The priority of 0.5 treats both directions alike, so the equal forces stay equal and each
    // ends at about 0.707 of the limit.
    EXPECT_NEAR(f[0] / j[0], before_ratio, 1e-5f) << "both halved alike before the scaling";
    EXPECT_EQ(f[1], inside_f);
    EXPECT_EQ(c[1], inside_c);
    EXPECT_EQ(j[1], inside_j);
}

TEST_F(VehicleLateralTest, TheOldWheelModelDrivesTheCarWithImpulses) {
    qvDynVehicle* car = AppliedCar();
    car->setup->SetText(kQvVpOldWheelModel, "on");
    // The text slot alone changes nothing; applying the block is what turns it into the flag that
    // the tyre step looks at.
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    ASSERT_TRUE(car->flags & kQvVehOldWheelModel);
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
    car->driveForce = 3000.0f;
    // Has to come before the tyre step: it turns the loads into the friction budgets, and a wheel
    // without a budget gives no force.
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
    car->bodyVelocity = car->body->velocity;
    qv_DynVehicle_GripAndStability(car);
    qv_DynVehicle_TyreStep(car);
    EXPECT_TRUE(car->fixedLateral);
    EXPECT_LT(std::fabs(car->body->velocity.x), 0.3f) << "the sideways motion is taken out";
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace

// The drivetrain state a recorded vehicle carries, the 80-byte recorded-vehicle sub-state, and the test
// car rig.
namespace {

using qv_vehicle_test::VehicleTest;

class VehicleRecordTest : public VehicleTest {};

TEST_F(VehicleRecordTest, TheDrivetrainRoundTripsWithinItsStepsAndClamps) {
    qvDynVehicle* v = Car();
    // The values in this block are picked to hit each edge of the record: some lie beyond their
    // range and must be clamped, such as the spin of 700 that comes back as 600, others are
    // negative, and one top is zero.
    v->engine->speed = 3000.0f;  // clamped to 2000
    v->engine->gear = -1;
    v->engine->brakeTimer = 0.125f;
    v->engine->engineBrakeTimer = 0.75f;
    v->driveSpeed = -123.0f;
    const float spins[4] = {10.0f, -20.0f, 700.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        v->wheels[i].spin = spins[i];
        v->wheels[i].length = 0.3f + 0.1f * static_cast<float>(i);
        v->wheels[i].top = i == 2 ? 0.0f : 0.5f;
    }
    v->wheels[0].slipAngleRatio = 0.33f;
    v->wheels[1].slipAngleRatio = -0.5f;
    v->steeringAngle = 1.0f;  // clamped to 0.75
    v->direction = 2;
    v->diffLock[0] = -1;
    v->diffLock[1] = 1;
    v->diffLock[2] = -1;
    v->skid[0] = 0.4f;
    v->skid[1] = -2.0f;
    v->counterSteer = -1;
    v->clutchDown = true;
    v->restCounter = 5;
    v->airSteps = 200;
    v->wheelsOnGround = 3;
    v->lean = -1.5f;
    v->wheelSpeedFactor = 0.25f;
    v->flags = (v->flags & ~0xFu) | kQvVehAnalogSteering | kQvVehAutoThrottle;
    v->preStepDone = true;

    std::uint8_t state[kQvVehicleStateSize];
    // The fill pattern makes bytes that the writer skips visible, and it shows whether the upper
    // half of a shared byte is preserved.
    std::memset(state, 0xA5, sizeof state);
    qv_DynNetStates_WriteVehicleState(v, state);
    EXPECT_EQ(state[34], 0xA5) << "not written";
    EXPECT_EQ(state[37], 0xA5);
    EXPECT_EQ(state[20 + 2 * 2], 0xA5) << "a zero top is not written";
    // The low half of the byte is a mask of the tops that were written. Wheels 0, 1 and 3 give 1 +
    // 2 + 8 = 11, or 0xB.
    EXPECT_EQ(state[33] & 0xF, 0xB) << "tops of wheels 0, 1 and 3";
    EXPECT_EQ(state[36] & 0xF0, 0xA0) << "the high bits of byte 36 are kept";

    const std::uint32_t flags = v->flags;
    qvDynVehicle* w = Car();
    // A value that must not survive: the reader has to set a top missing from the mask to zero,
    // not leave the old one in place.
    w->wheels[2].top = 9.0f;
    // All four low flag bits are turned over against the writer's, so each of them has to be read
    // back for the final comparison to hold.
    w->flags = flags ^ 0xFu;
    w->preStepDone = true;
    qv_DynNetStates_ReadVehicleState(w, state);
    // Values are stored in 16 bits over 65534 steps, so the error allowed is the width of the
    // range times this. For a drive speed between -600 and 600 that is 1200 / 65534, about 0.018.
    constexpr float kStep = 1.0f / 65534.0f;
    EXPECT_NEAR(w->engine->speed, 2000.0f, 2000.0f * kStep);
    EXPECT_EQ(w->engine->gear, -1);
    EXPECT_EQ(w->engine->brakeTimer, 0.125f);
    EXPECT_EQ(w->engine->engineBrakeTimer, 0.75f);
    EXPECT_NEAR(w->driveSpeed, -123.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[1].spin, -20.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[2].spin, 600.0f, 1200.0f * kStep);
    EXPECT_NEAR(w->wheels[3].length, 0.6f, 2.0f * kStep);
    EXPECT_NEAR(w->wheels[0].top, 0.5f, 3.0f * kStep);
    EXPECT_EQ(w->wheels[2].top, 0.0f) << "absent from the mask";
    EXPECT_NEAR(w->steeringAngle, 0.75f, 1.5f * kStep);
    EXPECT_EQ(w->direction, 2);
    EXPECT_EQ(w->diffLock[0], -1);
    EXPECT_EQ(w->diffLock[1], 1);
    EXPECT_EQ(w->diffLock[2], -1);
    // Only the sign of a skid is kept: 0.4 comes back as 1 and -2 as -1. Code that runs after a
    // restore cannot rely on the size.
    EXPECT_EQ(w->skid[0], 1.0f);
    EXPECT_EQ(w->skid[1], -1.0f);
    EXPECT_EQ(w->counterSteer, -1);
    EXPECT_TRUE(w->clutchDown);
    EXPECT_EQ(w->restCounter, 5);
    EXPECT_EQ(w->airSteps, 200);
    EXPECT_EQ(w->wheelsOnGround, 3);
    EXPECT_EQ(w->wheels[0].slipAngleRatio, 0.33f);
    EXPECT_EQ(w->wheels[1].slipAngleRatio, -0.5f);
    EXPECT_NEAR(w->lean, -1.5f, 6.0f * kStep);
    EXPECT_NEAR(w->wheelSpeedFactor, 0.25f, kStep);
    EXPECT_EQ(w->flags, flags) << "written then read, the low flag bits are the writer's";
    EXPECT_FALSE(w->preStepDone) << "the next step runs its pre-step again";
}

// Saves and restores the 16 after-play bytes, logging the order.
class SpyAfterPlay : public qvIDynAfterPlaySetup {
public:
    // The log belongs to the test and is only pointed to, so it has to outlive the spy.
    explicit SpyAfterPlay(std::vector<std::string>* log) : m_log(log) {}
    void Save(std::uint8_t* bytes) override {
        m_log->push_back("save");
        // Sixteen different values counting up from the marker, so the first byte alone tells
        // which spy wrote the block.
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(marker + i);
    }
    void Restore(const std::uint8_t* bytes) override {
        m_log->push_back("restore");
        marker = bytes[0];
    }
    std::uint8_t marker = 40;

private:
    std::vector<std::string>* m_log;
};

TEST_F(VehicleRecordTest, TheRecordedVehicleWritesTheWheelsFirstAndReadsThemLast) {
    qvDynVehicle* v = Car();
    std::vector<std::string> log;
    SpyAfterPlay after(&log);
    qvDynRecordedVehicle recorded(v, &after);
    EXPECT_EQ(recorded.GetStateSize(), 80);
    std::uint8_t state[80];
    std::memset(state, 0x5A, sizeof state);
    v->driveSpeed = 50.0f;
    recorded.WriteState(state);
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));
    // The after-play bytes sit at 60 to 75 of the 80-byte state, and the first of them is the
    // marker of 40.
    EXPECT_EQ(state[60], 40);
    EXPECT_EQ(state[76], 0x5A) << "bytes 76-79 keep what the buffer held";

    v->driveSpeed = 0.0f;
    // The marker and the drive speed are wiped between writing and reading, so their return can
    // only come from the buffer.
    after.marker = 0;
    v->preStepDone = true;
    recorded.ReadState(state);
    EXPECT_EQ(log, (std::vector<std::string>{"save", "restore"}));
    EXPECT_NEAR(v->driveSpeed, 50.0f, 0.02f);
    EXPECT_EQ(after.marker, 40);
    EXPECT_FALSE(v->preStepDone);
}

// Notes the lumps destroyed while it listens, and whether each still held a body then.
class DestroyedLumps : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { destroyed.push_back(lump); }
    std::vector<QV::Lump*> destroyed;
};

TEST_F(VehicleRecordTest, TheTestCarBindsItsControlsAndDeletesItsLump) {
    auto car = std::make_unique<TestCar>();
    car->analogSteering->word = 7;
    EXPECT_EQ(car->GetControl("throttle"), car->throttle) << "the same words";
    // The name is given in capitals and with a start value of 0. Getting 7 back shows that the
    // existing control is found regardless of case and is not reset.
    EXPECT_EQ(car->AddControl("ANALOG_STEERING", 0)->word, 7u) << "a made control keeps its value";
    EXPECT_EQ(car->GetControlCount(), 6u);

    auto* lump = new QV::Lump("test car");
    lump->SetObject(qv_Model_CreateBox("box", qv_vehicle_test::kCarBox, 0, nullptr));
    // Gives up the reference held from creating the model; from here on the lump alone keeps it.
    lump->object->Release();
    car->SetUp(lump, nullptr);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->lump, lump);
    DestroyedLumps listener;
    QV::Lump::AddLifeCycleListener(&listener);
    // The lump is not put on the fixture's list, because the car deletes it. Listening during the
    // reset shows that it is destroyed exactly once.
    car.reset();  // deletes the lump, then the body
    QV::Lump::RemoveLifeCycleListener(&listener);
    EXPECT_EQ(listener.destroyed, (std::vector<QV::Lump*>{lump}));
}

}  // namespace

// The dynamics vehicle's record: creation, the set-up block and its derived values, mass changes, peak
// power, destruction and the fitted body form.
namespace {

using qv_vehicle_test::VehicleTest;

class VehicleSetupTest : public VehicleTest {};

// A text slot holds four characters and may fill them all without a terminating zero, so the
// length is bounded before the string is made.
std::string SlotText(const qvDynVehicleSetup& block, int k) {
    return std::string(block.slots[k].text, strnlen(block.slots[k].text, 4));
}

TEST_F(VehicleSetupTest, ANewVehicleHasTheDefaultLayoutAndARoundedBodyOfTwelveHundredAndFiftyKilograms) {
    qvDynVehicle* car = Car();
    ASSERT_NE(car->body, nullptr);
    EXPECT_EQ(qv_DynVehicle_FirstInList(), car) << "pushed on the list";
    // Fixes the wheel order the rest of the code depends on: front left, front right, rear left,
    // rear right. By default the front pair steers and the rear pair is driven.
    const qvV3 expected[4] = {{-1, 0.2f, 2}, {1, 0.2f, 2}, {-1, 0.2f, -2}, {1, 0.2f, -2}};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = car->wheels[i];
        EXPECT_FLOAT_EQ(w.position.x, expected[i].x);
        EXPECT_FLOAT_EQ(w.position.z, expected[i].z);
        EXPECT_FLOAT_EQ(w.give, 0.2f * 0.58823526f);
        EXPECT_FLOAT_EQ(w.top, w.give + 0.2f);
        EXPECT_EQ(w.steered, i < 2 ? 1 : 0);
        EXPECT_EQ(w.driven, i < 2 ? 0 : 1);
    }
    EXPECT_FLOAT_EQ(car->body->mass, 1250.0f);
    EXPECT_EQ(car->body->world, world);
    ASSERT_NE(car->body->shape, nullptr);
    const qvBox& b = car->body->shape->bounds;
    EXPECT_NEAR(car->body->centreOfMass.y, b.min.y + 0.25f * (b.max.y - b.min.y), 1e-5f)
        << "the centre of mass sits at a quarter of the body's height";
    EXPECT_EQ(car->body->shape->forms->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_FLOAT_EQ(car->wheelInertia, 5.0f * 0.3f * 0.3f);
    EXPECT_TRUE(car->setup->IsChanged());
    EXPECT_TRUE(car->body->stateFlags & kQvStateNoSubBodyContacts) << "the body it made has no sub-body contacts";
}

// Pairs one change to the set-up block with a check of what was derived from it. The block is
// applied between the two, on a new car for every case.
struct DerivedCase {
    const char* name;
    std::function<void(qvDynVehicle*)> set;
    std::function<void(const qvDynVehicle*)> check;
};

TEST_F(VehicleSetupTest, ApplyingTheBlockDerivesSharesSteeringAndWheelInertia) {
    // The split is the percentage that goes to the rear, halved between its wheels: 65 gives 0.325
    // at the rear and 0.175 at the front, and the squares add up to 0.2725. The steering factor is
    // the tangent of the largest angle over the wheelbase, tan 40 / 4 = 0.2098.
    const DerivedCase cases[] = {
        {"torque split 65", [](qvDynVehicle* v) { v->setup->Set(kQvVpTorqueSplit, 65); },
         [](const qvDynVehicle* v) {
             EXPECT_NEAR(v->wheels[0].share, 0.175f, 1e-6f);
             EXPECT_NEAR(v->wheels[1].share, 0.175f, 1e-6f);
             EXPECT_NEAR(v->wheels[2].share, 0.325f, 1e-6f);
             EXPECT_NEAR(v->shareSquares, 0.2725f, 1e-6f);
         }},
        {"torque split 100", [](qvDynVehicle* v) { v->setup->Set(kQvVpTorqueSplit, 100); },
         [](const qvDynVehicle* v) {
             EXPECT_NEAR(v->wheels[0].share, 0.0f, 1e-6f);
             EXPECT_NEAR(v->wheels[3].share, 0.5f, 1e-6f);
         }},
        {"steering 40 degrees over 4 m", [](qvDynVehicle* v) { v->setup->Set(kQvVpMaxSteeringAngle, 40); },
         [](const qvDynVehicle* v) { EXPECT_NEAR(v->steeringFactor, 0.2097f, 1e-4f); }},
        {"wheel inertia of 1250 kg", [](qvDynVehicle* v) { v->setup->Set(kQvVpWheelMass, 10); },
         [](const qvDynVehicle* v) { EXPECT_NEAR(v->wheelInertia, 0.5625f, 1e-5f); }},
        {"grip per axle", [](qvDynVehicle* v) { v->setup->Set(kQvVpRearGrip, 2.0f); },
         [](const qvDynVehicle* v) {
             EXPECT_FLOAT_EQ(v->wheels[0].grip, 1.2f);
             EXPECT_FLOAT_EQ(v->wheels[2].grip, 2.0f);
         }},
        {"critical angles", [](qvDynVehicle* v) { v->setup->Set(kQvVpRearCriticalAngle, 45); },
         [](const qvDynVehicle* v) {
             EXPECT_NEAR(v->wheels[0].criticalTangent, std::tan(6.0f * 0.017453292f), 1e-6f);
             EXPECT_NEAR(v->wheels[3].criticalTangent, 1.0f, 1e-5f);
         }},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynVehicle* car = Car();
        c.set(car);
        qv_DynVehicle_ApplySetup(car, car->setup.get());
        EXPECT_FALSE(car->setup->IsChanged());
        c.check(car);
    }
}

TEST_F(VehicleSetupTest, TextSlotsAreNormalisedWhenTheBlockIsApplied) {
    struct Case {
        int slot;
        bool text;
        const char* given_text;
        float given_value;
        const char* expected;  // null: left as it was
        std::uint32_t flags;
    };
    // A switch slot may hold a number where a word is expected: 1 becomes "on" and 0 becomes
    // "off", while 0.5 means neither and is left alone. Text that is already valid keeps its
    // spelling, so "ON" stays in capitals.
    const Case cases[] = {
        {kQvVpBumpSteer, false, nullptr, 1.0f, "on", 0},
        {kQvVpBumpSteer, false, nullptr, 0.0f, "off", 0},
        {kQvVpBumpSteer, false, nullptr, 0.5f, nullptr, 0},
        {kQvVpOldWheelModel, true, "ON", 0, "ON", kQvVehOldWheelModel},
        {kQvVpOldWheelModel, false, nullptr, 0.0f, "off", 0},
        {kQvVpOldWheelModel, false, nullptr, 1.0f, "on", kQvVehOldWheelModel},
        {kQvVpGearBox, false, nullptr, 0.0f, "A", 0},
        {kQvVpGearBox, true, "M", 0, "M", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qv_DynVehicle_ParameterNames[c.slot]);
        qvDynVehicle* car = Car();
        if (c.text) car->setup->SetText(c.slot, c.given_text);
        else car->setup->Set(c.slot, c.given_value);
        // The raw bits are remembered because a slot that is left alone holds a number, which
        // cannot be compared as text.
        const std::uint32_t before = car->setup->slots[c.slot].bits;
        qv_DynVehicle_ApplySetup(car, car->setup.get());
        if (c.expected) EXPECT_EQ(SlotText(*car->setup, c.slot), c.expected);
        else EXPECT_EQ(car->setup->slots[c.slot].bits, before);
        EXPECT_EQ(car->flags & kQvVehOldWheelModel, c.flags);
    }
}

TEST_F(VehicleSetupTest, SetMassScalesTheMassDependentParametersAndNeverGoesBelowATenth) {
    qvDynVehicle* car = AppliedCar();
    qvDynVehicleSetup& s = *car->setup;
    const float drag = s.Get(kQvVpDragCoefficient), drive = s.Get(kQvVpDriveMI), engine = s.Get(kQvVpEngineMI);
    const float inertia = car->body->inertia.x;
    // Doubling the mass doubles the inertia and the three parameters that depend on mass. The
    // block is left marked as changed, so the derived values are only right again after the next
    // apply.
    qv_DynVehicle_SetMass(car, 2500.0f);
    EXPECT_FLOAT_EQ(car->body->mass, 2500.0f);
    EXPECT_FLOAT_EQ(s.Get(kQvVpDragCoefficient), 2.0f * drag);
    EXPECT_FLOAT_EQ(s.Get(kQvVpDriveMI), 2.0f * drive);
    EXPECT_FLOAT_EQ(s.Get(kQvVpEngineMI), 2.0f * engine);
    EXPECT_FLOAT_EQ(car->body->inertia.x, 2.0f * inertia);
    EXPECT_TRUE(s.IsChanged());

    // The mass is held at 0.1 or more because the spring, damping and inertia arithmetic works
    // with it and would break down at zero.
    qv_DynVehicle_SetMass(car, 0.0f);
    EXPECT_FLOAT_EQ(car->body->mass, 0.1f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_TRUE(std::isfinite(w.spring) && std::isfinite(w.damping)) << "a tiny mass divides nothing by zero";
    }
}

TEST_F(VehicleSetupTest, PeakPowerOfTheDefaultTorqueCurve) {
    qvDynVehicle* car = AppliedCar();
    // 240 at 6000 rpm, with the last factor (2 pi / 60) turning rpm into radians a second, is
    // about 150796. The curve gives more at 7000, but that lies past the red line of 6500 and does
    // not count here.
    EXPECT_NEAR(car->engine->peakPower, 240.0f * 6.0f * 1000.0f * 0.10471976f, 1.0f) << "the peak up to the red line";
    car->setup->Set(kQvVpPowerMultiplier, 1.5f);
    float power = 0.0f, rpm = 0.0f;
    qv_DynVehicle_GetPeakPower(car, &power, &rpm);
    EXPECT_FLOAT_EQ(rpm, 6500.0f) << "the red line does not exceed the peak's 7000 rpm";
    // The power comes from the curve's best point, 208 x 7000 = 1456000, slightly above 240 x 6000
    // = 1440000, while the rpm reported is held to the red line. The multiplier is read from the
    // block without an apply.
    EXPECT_NEAR(power, 208.0f * 7.0f * 1000.0f * 0.0001405272f * 1.5f, 1e-3f);

    car->setup->Set(kQvVpRedLine, 9000.0f);
    qv_DynVehicle_GetPeakPower(car, &power, &rpm);
    // With the red line out of the way, the three points around the peak are weighted by torque:
    // 4176000 / 608 is about 6868 rpm, a little below the peak point itself.
    EXPECT_NEAR(rpm, (240.0f * 6 + 208.0f * 7 + 160.0f * 8) * 1000.0f / (240.0f + 208.0f + 160.0f), 0.5f)
        << "past the peak the rpm is the torque-weighted mean around it";
}

TEST_F(VehicleSetupTest, AnExtraLoadAtTheFrontAxleShrinksOnlyTheFrontGives) {
    qvDynVehicle* car = Car();
    car->extraLoad = 500.0f;
    // The load sits right over the front axle, so its whole weight goes to the front pair and the
    // rear gives stay at the set-up value.
    car->extraLoadZ = 2.0f;  // f = 1
    car->refreshSuspension = true;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    const float base = car->setup->Get(kQvVpFrontSuspGive);
    EXPECT_LT(car->wheels[0].give, base);
    EXPECT_FLOAT_EQ(car->wheels[0].give, car->wheels[1].give);
    EXPECT_FLOAT_EQ(car->wheels[2].give, base);
    EXPECT_FLOAT_EQ(car->wheels[3].give, base);

    // A load this large would shrink the give to almost nothing. The floor of 0.04 keeps the
    // spring stiffness finite, and the top follows the give that was actually used.
    car->extraLoad = 1e6f;
    car->refreshSuspension = true;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_FLOAT_EQ(car->wheels[0].give, 0.04f) << "no give falls below 0.04";
    EXPECT_FLOAT_EQ(car->wheels[0].top, car->wheels[0].position.y + 0.04f);
}

TEST_F(VehicleSetupTest, SetUpValuesThatLandInADenominatorNeverGiveNaN) {
    qvDynVehicle* car = Car();
    // Each value here removes one divisor: the wheelbase, the front give and the final drive. The
    // gear counts of 50 and -3 are held to the table's range of 0 to 10.
    const qvV2 flat[4] = {{-1, 0}, {1, 0}, {-1, 0}, {1, 0}};  // both axles at z = 0
    qv_DynVehicle_SetWheelPositions(car, flat);
    car->setup->Set(kQvVpFrontSuspGive, 0.0f);
    car->setup->Set(kQvVpNumGears, 50.0f);
    car->setup->Set(kQvVpFinalDrive, 0.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_TRUE(std::isfinite(car->steeringFactor)) << "no wheelbase: the largest float stands in";
    EXPECT_EQ(car->engine->numGears, 10) << "the gear table ends at 10";
    EXPECT_TRUE(std::isfinite(car->engine->inverseFinalDrive));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->centreOfMass));
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_FLOAT_EQ(w.give, 0.04f);
        EXPECT_TRUE(std::isfinite(w.spring) && std::isfinite(w.damping));
    }
    car->setup->Set(kQvVpNumGears, -3.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_EQ(car->engine->numGears, 0);
}

TEST_F(VehicleSetupTest, TheCentreOfMassFollowsCMposAndStaysBetweenTheWheels) {
    qvDynVehicle* car = Car();
    car->setup->Set(kQvVpCMposZ, 1.0f);
    car->setup->Set(kQvVpCMposY, 0.4f);
    // Well outside the wheels on purpose. The right wheels are at x = 1, so the clamp brings it to
    // 0.9.
    car->body->centreOfMass.x = 5.0f;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_FLOAT_EQ(car->body->centreOfMass.z, 2.0f) << "1 puts it over the front axle";
    EXPECT_FLOAT_EQ(car->body->centreOfMass.y, 0.4f);
    EXPECT_FLOAT_EQ(car->body->centreOfMass.x, 0.9f) << "kept 0.1 inside the right wheels";
    // Wheels too close for all four bounds (a left rear wheel at 0.5 right of the right front's 0.3): the
    // mean of the four, (-0.9 + 0.6 + 0.2 + 0.9) / 4, not the midpoint of the two tightest.
    const qvV3 wheels[4] = {car->wheels[0].position, car->wheels[1].position, car->wheels[2].position,
                            car->wheels[3].position};
    car->wheels[0].position.x = -1.0f;
    car->wheels[1].position.x = 0.3f;
    car->wheels[2].position.x = 0.5f;
    car->wheels[3].position.x = 1.0f;
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    EXPECT_NEAR(car->body->centreOfMass.x, 0.2f, 1e-6f);
    // Puts the ordinary layout back, because the check with lost tyres counts on the axles being
    // at 2 and -2.
    for (int i = 0; i < 4; ++i) car->wheels[i].position = wheels[i];

    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(car, 0, true));
    ASSERT_TRUE(qv_DynVehicle_SetTyreLost(car, 1, true));
    // Zero places the centre half-way between the axles. The rear axle is still at -2, so the
    // expected z is the mean of -2 and the front value worked out from the bounds.
    car->setup->Set(kQvVpCMposZ, 0.0f);
    qv_DynVehicle_ApplySetup(car, car->setup.get());
    const qvBox& bounds = car->body->shape->bounds;
    const float front = std::min(bounds.min.z * 0.75f + (bounds.max.z - bounds.min.z) * 0.75f * 0.85f, 2.0f);
    EXPECT_NEAR(car->body->centreOfMass.z, (front - 2.0f) * 0.5f, 1e-5f)
        << "with both front tyres lost the front axle comes from the body's bounds";
}

TEST_F(VehicleSetupTest, DestroyingAVehicleThatIsNotListedIsAFatalErrorAndFreesNothing) {
    qvDynVehicle* car = Car();
    // Built on the stack and never put on the list, so the lookup in the destroy call cannot find
    // it. The real car must still be found afterwards.
    qvDynVehicle stranger;
    QV_EXPECT_FATAL_ERROR(qv_DynVehicle_Destroy(&stranger), "^Dynamics Vehicle Missing Car");
    EXPECT_EQ(qv_DynVehicle_FindByLump(car->lump), car);
    qv_DynVehicle_Destroy(car);
    // The car is already gone, so the fixture has to drop it from its list or it would destroy it
    // again in teardown.
    Forget(car);
    EXPECT_EQ(qv_DynVehicle_FindByLump(lumps.back()), nullptr);
}

TEST_F(VehicleSetupTest, TheVehicleOfTheCurrentLumpIsFoundOnlyByThatLump) {
    qvDynVehicle* a = Car();
    qvDynVehicle* b = Car();
    qv_Handling_SetCurrentLump(a->lump);
    EXPECT_EQ(qv_DynVehicle_FindForCurrentLump(), a);
    qv_Handling_SetCurrentLump(b->lump);
    EXPECT_EQ(qv_DynVehicle_FindForCurrentLump(), b);
    // With no current lump the two lookups part: this one returns null, while the console's falls
    // back to a vehicle. Code that needs to know whether a vehicle was really picked has to use
    // this one.
    qv_Handling_SetCurrentLump(nullptr);
    EXPECT_EQ(qv_DynVehicle_FindForCurrentLump(), nullptr) << "no first-vehicle fallback, unlike the console's";
    EXPECT_EQ(qv_Handling_GetCurrentVehicle(), b) << "the console falls back to the newest vehicle";
}

TEST_F(VehicleSetupTest, MarkAllChangedReachesEveryVehicle) {
    qvDynVehicle* a = AppliedCar();
    qvDynVehicle* b = AppliedCar();
    qv_DynVehicle_MarkAllChanged();
    EXPECT_TRUE(a->setup->IsChanged());
    EXPECT_TRUE(b->setup->IsChanged());
}

TEST_F(VehicleSetupTest, ResetClearsTheDrivingState) {
    qvDynVehicle* car = AppliedCar();
    car->body->velocity = {1, 2, 3};
    car->body->omega = {1, 1, 1};
    car->restCounter = 4;
    car->engine->gear = 3;
    car->engine->rpm = 4000.0f;
    for (qvDynVehicleWheel& w : car->wheels) {
        w.spin = 7.0f;
        w.load = 100.0f;
        w.contact.flags = 1;
        w.travel = 0.5f;
    }
    // Reset does not mean zero everywhere: the gear goes to first, the engine to 1000 rpm and each
    // wheel's travel to the car's height, while motion, loads and contacts are cleared.
    qv_DynVehicle_Reset(car);
    EXPECT_TRUE(qv_V3_IsZero(car->body->velocity));
    EXPECT_TRUE(qv_V3_IsZero(car->body->omega));
    EXPECT_EQ(car->restCounter, 0);
    EXPECT_EQ(car->engine->gear, 1);
    EXPECT_FLOAT_EQ(car->engine->rpm, 1000.0f);
    for (const qvDynVehicleWheel& w : car->wheels) {
        EXPECT_EQ(w.spin, 0.0f);
        EXPECT_EQ(w.load, 0.0f);
        EXPECT_EQ(w.contact.flags, 0u);
        EXPECT_FLOAT_EQ(w.travel, car->height);
    }
}

// ---- The body form -----------------------------------------------------------------------------------

TEST_F(VehicleSetupTest, ABoxModelGivesATwelvePointPrismRoundedByTheSmallerRule) {
    QV::Lump* lump = ModelLump(qv_vehicle_test::kCarBox);
    struct Case {
        int kind;
        float wheel_height;
        int expected_kind;
        float expected_radius;
    };
    // The radius is the smaller of 0.75 times the wheel height and twice the lesser of 0.04 times
    // the length and 0.1. At a wheel height of 0.4 the first is 0.3, so the second, 0.2, takes
    // over. A plain polyhedron gets none.
    const Case cases[] = {
        {QV_FORM_ROUNDED_POLYHEDRON, 0.2f, QV_FORM_ROUNDED_POLYHEDRON, 0.15f},  // 0.75 x 0.2 < 2 x 0.1
        {QV_FORM_ROUNDED_POLYHEDRON, 0.4f, QV_FORM_ROUNDED_POLYHEDRON, 0.2f},   // 2 x min(0.04 x 4.8, 0.1)
        {QV_FORM_POLYHEDRON, 0.2f, QV_FORM_POLYHEDRON, 0.0f},
    };
    for (const Case& c : cases) {
        qvForm* form = qv_DynVehicle_BuildBodyForm(lump, c.wheel_height, c.kind);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, c.expected_kind);
        EXPECT_NEAR(form->poly.rounding, c.expected_radius, 1e-6f);
        EXPECT_EQ(form->poly.capacity.points, 12);
        // Built from 12 points; the hull keeps those that are corners (the flat roof of a box adds none).
        ASSERT_LE(form->poly.num_points, 12);
        ASSERT_GE(form->poly.num_points, 8);
        float min_x = 1e9f, min_y = 1e9f;
        for (int i = 0; i < form->poly.num_points; ++i) {
            min_x = std::min(min_x, form->poly.points[i].x);
            min_y = std::min(min_y, form->poly.points[i].y);
        }
        // The points are pulled in by the rounding radius, so that the rounded surface, and not
        // the bare hull, reaches the side of the model.
        EXPECT_NEAR(min_x, -1.1f + c.expected_radius, 1e-5f) << "the prism runs along x inside the rounding";
        EXPECT_NEAR(min_y, std::max(0.2f, c.wheel_height) + c.expected_radius, 1e-5f)
            << "the bottom is raised to the wheel height";
        // Each case builds a new form that belongs to the test, so it is released inside the loop.
        form->Release();
    }
}

TEST_F(VehicleSetupTest, BodyPartsLeaveOutLightsSpoilersAndJointedOrEmptyLumps) {
    QV::Lump* car = ModelLump(qv_vehicle_test::kCarBox);
    struct Case {
        const char* name;
        bool with_model;
        bool part;
    };
    const Case cases[] = {
        {nullptr, false, true},     {"door", true, true},     {"door", false, false},   {"LIT_head", true, false},
        {"lit_tail", true, false},  {"Spoiler1", true, false}, {"nose", true, false},    {"NOSE", true, false},
        {"nosecone", true, true},   {"driver", true, false},   {"flame_l", true, false}, {"Flare", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no name)");
        QV::Lump* part = c.with_model ? ModelLump({{-0.1f, 0, -0.1f}, {0.1f, 0.1f, 0.1f}}, car) : new QV::Lump(c.name);
        if (c.with_model) part->SetName(c.name);
        else car->AppendChild(part);
        EXPECT_EQ(qv_DynVehicle_IsBodyPart(part), c.part);
    }
    // A part whose body hangs from a parent body by a joint moves on its own: not body.
    QV::Lump* wing = ModelLump({{-0.1f, 0, -0.1f}, {0.1f, 0.1f, 0.1f}}, car);
    wing->SetName("wing");
    qvPhysicsObject body;
    body.parentLump = car;
    wing->physicsObject = &body;
    EXPECT_FALSE(qv_DynVehicle_IsBodyPart(wing));
    // The body lives on the stack, so the lump must let go of it before the function ends and
    // teardown looks at the lump.
    wing->physicsObject = nullptr;
}

}  // namespace

// The simple-tyre model: the speed curve, coasting, reversing, power slides and zero set-up times.
namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Runs the simple-tyre model by itself, one call a step. Speed and pedals are the only inputs that
// change between tests; lengths and loads are fixed by SimpleCar so that all four wheels count as
// standing on the ground.
class VehicleSimpleTyreTest : public VehicleTest {
protected:
    qvDynVehicle* SimpleCar() {
        qvDynVehicle* car = AppliedCar();
        car->flags |= kQvVehSimpleTyres;
        car->setup->Set(kQvVpSTPowerSlideCentripetalAcc, 12.0f);  // power slides on
        // 0.2 is the static length of the default car: the top is 0.2 plus the give, so the
        // springs are squeezed by exactly one give.
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) w.load = 3000.0f;
        return car;
    }
    // Runs the model for a number of steps and returns the forward speed.
    static float Run(qvDynVehicle* car, int steps) {
        for (int i = 0; i < steps; ++i) qv_DynVehicle_SimpleTyres(car);
        return car->bodyVelocity.z;
    }
};

TEST_F(VehicleSimpleTyreTest, FullThrottleFollowsTheSpeedCurve) {
    qvDynVehicle* car = SimpleCar();
    car->throttle = 1.0f;
    // After one second the curve -4.5 t^2 + 18 t gives 13.5 and after two seconds 18, its highest
    // point. The third second shows that the speed then stays there and does not follow the
    // parabola down again.
    EXPECT_NEAR(Run(car, 25), 13.5f, 0.05f) << "v(1) = -4.5 + 18";
    EXPECT_NEAR(Run(car, 25), 18.0f, 0.05f) << "v(2) = 18";
    EXPECT_NEAR(Run(car, 25), 18.0f, 0.05f) << "and no faster";
    EXPECT_NEAR(car->body->velocity.z, car->bodyVelocity.z, 1e-5f);
}

TEST_F(VehicleSimpleTyreTest, WithoutInputTheCarCoastsToRestInTheRestTime) {
    qvDynVehicle* car = SimpleCar();
    car->bodyVelocity = {0.0f, 0.0f, 18.0f};
    // One step short of the rest time the car must still be rolling, so a model that stops too
    // early fails here and one that stops too late fails on the next line.
    EXPECT_GT(Run(car, 99), 0.0f);
    EXPECT_EQ(Run(car, 1), 0.0f) << "4 s at 0.04 s a step";
}

TEST_F(VehicleSimpleTyreTest, ReversingNeverExceedsAThirdOfTheTopSpeed) {
    qvDynVehicle* car = SimpleCar();
    car->brake = 1.0f;
    // 200 steps are 8 s, long enough to settle at the reverse limit of 18 / 3 = 6.
    EXPECT_NEAR(Run(car, 200), -6.0f, 1e-4f);
}

TEST_F(VehicleSimpleTyreTest, APowerSlideNeedsHandBrakeSpeedThrottleAndSteering) {
    struct Case {
        const char* name;
        float hand, speed, throttle, steer;
        bool slides;
    };
    const Case cases[] = {
        {"all four", 1, 12, 1, 1, true},     {"no hand brake", 0, 12, 1, 1, false},
        {"too slow", 1, 8, 1, 1, false},     {"no throttle", 1, 12, 0, 1, false},
        {"no steering", 1, 12, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new car for each case, because a slide that has started keeps running on weaker
        // conditions and would leak into the next row.
        qvDynVehicle* car = SimpleCar();
        car->handBrake = c.hand;
        car->throttle = c.throttle;
        car->steerRight = c.steer;
        car->bodyVelocity = {0.0f, 0.0f, c.speed};
        qv_DynVehicle_SimpleTyres(car);
        EXPECT_EQ(car->powerSlide, c.slides);
    }
    // Once running it survives without throttle or steering down to 0.8 x the slide speed.
    qvDynVehicle* car = SimpleCar();
    car->handBrake = 1.0f;
    car->throttle = 1.0f;
    car->steerRight = 1.0f;
    car->bodyVelocity = {0.0f, 0.0f, 12.0f};
    qv_DynVehicle_SimpleTyres(car);
    ASSERT_TRUE(car->powerSlide);
    car->throttle = car->steerRight = 0.0f;
    // The model has changed the speed in the call before, so it is written again. The limits for
    // starting and for keeping a slide differ, which stops it from flickering on and off near one
    // speed.
    car->bodyVelocity = {0.0f, 0.0f, 7.3f};
    qv_DynVehicle_SimpleTyres(car);
    EXPECT_TRUE(car->powerSlide);
    car->bodyVelocity = {0.0f, 0.0f, 7.1f};
    qv_DynVehicle_SimpleTyres(car);
    EXPECT_FALSE(car->powerSlide);
}

TEST_F(VehicleSimpleTyreTest, ZeroSetUpTimesActAtOnce) {
    qvDynVehicle* car = SimpleCar();
    // These times are spans that the speed change is spread over. At zero there is nothing to
    // spread over, so the whole change has to happen in a single step: 0 to 18, then 18 to 0.
    car->setup->Set(kQvVpSTTimeToMaxSpeed, 0.0f);
    car->setup->Set(kQvVpSTTimeToRest, 0.0f);
    car->setup->Set(kQvVpSTTimeToRestWithBrake, 0.0f);
    car->throttle = 1.0f;
    EXPECT_FLOAT_EQ(Run(car, 1), 18.0f);
    car->throttle = 0.0f;
    EXPECT_FLOAT_EQ(Run(car, 1), 0.0f);
    car->bodyVelocity = {0.0f, 0.0f, 10.0f};
    car->brake = 1.0f;
    EXPECT_FLOAT_EQ(Run(car, 1), 0.0f);
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace

// The vehicle dynamics pass: air forces, the default, spring and alternative contact models, the roll
// stabiliser, the rest hold and the wheel-collision switch.
namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Works on wheel lengths and contacts written by hand, without a level. A wheel's compression is
// its top less its length, which is one give at rest, and tests disturb a car at rest from there.
class VehicleSuspensionTest : public VehicleTest {
protected:
    // An applied car at rest with every wheel at its static length (compressed by its give).
    qvDynVehicle* RestingCar() {
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
        return car;
    }
    static float Dt(const qvDynVehicle* car) { return qv_DynVehicle_StepSeconds(car); }
};

TEST_F(VehicleSuspensionTest, AirForcesAreDragAloneWithoutDownForce) {
    struct Case {
        float down;
        bool lifts;
    };
    for (const Case c : {Case{0.0f, false}, Case{20.0f, true}}) {
        SCOPED_TRACE(c.down);
        qvDynVehicle* car = AppliedCar();
        car->setup->Set(kQvVpFrontDownForce, c.down);
        car->setup->Set(kQvVpRearDownForce, c.down);
        // Half a give beyond static compression on all four wheels, so contact is not in doubt for
        // either value of the down-force.
        StandOnGround(car, car->wheels[0].top - car->wheels[0].give * 1.5f);  // compressed: down-force can act
        car->body->velocity = {0.0f, 0.0f, 10.0f};
        car->body->frameStartVelocity = {0.0f, 0.5f, 10.0f};
        qv_DynVehicle_AirForces(car);
        const float drag = 1.0f - 10.0f * (0.5f * 0.81f) * Dt(car) / 1250.0f;
        EXPECT_FLOAT_EQ(car->body->velocity.z, 10.0f * drag);
        if (c.lifts) EXPECT_GT(car->body->velocity.y, 0.0f) << "down-force pushes along the body's Y axis";
        else EXPECT_EQ(car->body->velocity.y, 0.0f);
    }
}

TEST_F(VehicleSuspensionTest, TheRollStabiliserOfAThinVehicleTurnsItBackUpright) {
    qvDynVehicle* car = AppliedCar();
    car->setup->Set(kQvVpStabilityFactorX, 0.0f);
    car->flags |= kQvVehNoWheelForces;
    const float angle = 10.0f * 0.017453292f;
    qvM34& m = car->body->worldMatrix;
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = std::sin(angle);
    m.m[1][0] = -std::sin(angle);
    m.m[1][1] = std::cos(angle);
    // With the wheels in the air and their forces switched off, nothing but the stabiliser can
    // change the roll rate, so the result can be compared with a single product.
    for (qvDynVehicleWheel& w : car->wheels) w.length = kQvWheelNoGround;
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_NEAR(car->body->omega.z, -(120.90267f * 0.1745f) * Dt(car), 2e-3f);
}

TEST_F(VehicleSuspensionTest, ASteepNormalCarriesNoLoadUnlessItMayBeReversed) {
    for (const bool reversible : {false, true}) {
        SCOPED_TRACE(reversible);
        qvDynVehicle* car = RestingCar();
        qvDynVehicleWheel& w = car->wheels[0];
        // The y of 0.3 means a surface about 72 degrees steep. Such a contact is refused by
        // rewriting the wheel's length as a miss, so later code sees a wheel off the ground.
        w.contact.normal = {0.9539392f, 0.3f, 0.0f};
        if (reversible) w.contact.flags |= kQvWheelContactReversible;
        qv_DynVehicle_SolveSuspension(car);
        if (reversible) {
            EXPECT_NE(w.load, 0.0f);
        } else {
            EXPECT_EQ(w.load, 0.0f);
            EXPECT_EQ(w.length, kQvWheelRayMiss) << "the wheel loses its contact";
        }
    }
}

TEST_F(VehicleSuspensionTest, TheRollSettingBlendsSpringLoadsWithThePairImpulses) {
    for (const float roll : {0.0f, 1.0f}) {
        SCOPED_TRACE(roll);
        qvDynVehicle* car = RestingCar();
        car->roll[0] = roll;
        car->roll[1] = 0.0f;
        qvDynVehicleWheel* w = car->wheels;
        // The current and previous lengths agree, which leaves the dampers without any speed to
        // act on. The expected loads are then pure spring forces, three to one between left and
        // right.
        w[0].length = w[0].previousLength = w[0].top - w[0].give * 1.5f;
        w[1].length = w[1].previousLength = w[1].top - w[1].give * 0.5f;
        float spring[4];
        for (int i = 0; i < 4; ++i) spring[i] = (w[i].top - w[i].length) * w[i].spring;
        qv_DynVehicle_SolveSuspension(car);
        EXPECT_NEAR(w[2].load, spring[2], 1e-2f) << "RearRoll 0: the spring load";
        if (roll == 0.0f) {
            EXPECT_NEAR(w[0].load, spring[0], 1e-2f);
            EXPECT_NEAR(w[1].load, spring[1], 1e-2f);
        } else {
            EXPECT_NEAR(w[0].load + w[1].load, spring[0] + spring[1], 1.0f)
                << "the roll correction moves load across the pair and keeps its sum";
            EXPECT_GT(std::fabs(w[0].load - spring[0]), 1.0f) << "the impulses differ from the spring loads";
        }
        EXPECT_EQ(car->wheelsOnGround, 4);
    }
}

TEST_F(VehicleSuspensionTest, ALevelSymmetricCarAtRestHasNoRollError) {
    qvDynVehicle* car = RestingCar();
    car->roll[0] = car->roll[1] = 1.0f;
    // Equal compression on both sides leaves nothing for the roll correction to move, even with
    // the setting at its full 1.
    qv_DynVehicle_SolveSuspension(car);
    EXPECT_NEAR(car->wheels[0].load, car->wheels[1].load, 1e-2f);
    EXPECT_NEAR(car->wheels[2].load, car->wheels[3].load, 1e-2f);
    EXPECT_NEAR(car->body->omega.z, 0.0f, 1e-6f);
    EXPECT_GT(car->body->velocity.y, 0.0f) << "the springs push the body up";
}

TEST_F(VehicleSuspensionTest, ACarStillForMoreThanFiveStepsIsHeldEvenOnASlope) {
    qvDynVehicle* car = RestingCar();
    const float angle = 10.0f * 0.017453292f;
    qvM34& m = car->body->worldMatrix;
    m.m[1][1] = std::cos(angle);
    m.m[1][2] = std::sin(angle);
    m.m[2][1] = -std::sin(angle);
    m.m[2][2] = std::cos(angle);
    // One above the limit of five. The small velocities and wheel spins below are there to be
    // wiped, as is the drive speed, so the driveline does not set the wheels turning again.
    car->restCounter = 6;
    car->body->velocity = {0.0f, -0.1f, 0.3f};
    car->body->omega = {0.01f, 0.0f, 0.0f};
    for (qvDynVehicleWheel& w : car->wheels) w.spin = 1.5f;
    car->driveSpeed = 2.0f;
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_TRUE(qv_V3_IsZero(car->body->velocity));
    EXPECT_TRUE(qv_V3_IsZero(car->body->omega));
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_EQ(w.spin, 0.0f);
    EXPECT_EQ(car->driveSpeed, 0.0f);

    car->restCounter = 5;  // not yet
    car->body->velocity = {0.0f, 0.0f, 0.3f};
    qv_DynVehicle_DynamicsPass(car);
    EXPECT_FALSE(qv_V3_IsZero(car->body->velocity));
}

TEST_F(VehicleSuspensionTest, WheelsOnTheGroundSwitchTheWheelCollisionParameter) {
    qvDynVehicle* car = RestingCar();
    qv_DynVehicle_DynamicsPass(car);
    qvCollisionValue value = 0;
    GetCollisionParameter(16, car->lump, &value);
    EXPECT_EQ(value, 1u);
    // Taking the ground away and running the pass again checks the way back: parameter 16 has to
    // return to its stored default.
    for (qvDynVehicleWheel& w : car->wheels) w.length = kQvWheelNoGround;
    qv_DynVehicle_DynamicsPass(car);
    GetCollisionParameter(16, car->lump, &value);
    EXPECT_EQ(value, 0u) << "the stored default in the air";
}

TEST_F(VehicleSuspensionTest, TheSpringModelPushesOnlyCompressedWheels) {
    qvDynVehicle* car = RestingCar();
    car->flags |= kQvVehSpringSuspension;
    car->wheels[3].length = car->wheels[3].top + 0.05f;
    qv_DynVehicle_SpringSuspension(car);
    EXPECT_EQ(car->wheelsOnGround, 3);
    EXPECT_EQ(car->wheels[3].load, 0.0f);
    // The length given was 0.05 beyond the top and comes back cut to it, so the wheel hangs fully
    // extended and no further.
    EXPECT_FLOAT_EQ(car->wheels[3].length, car->wheels[3].top) << "a wheel without contact keeps the top's length";
    EXPECT_NEAR(car->wheels[0].load, car->wheels[0].give * car->wheels[0].spring, 1e-2f);
}

// ---- The alternative contact model ------------------------------------------------------------------------

TEST_F(VehicleSuspensionTest, OneSideRunningAheadIsScaledToTheOtherSidePlusOne) {
    struct Case {
        float t[4];
        float expected[4];
    };
    const Case cases[] = {
        {{2.0f, 0.25f, 1.0f, 0.25f}, {1.0f, 0.25f, 0.5f, 0.25f}},  // left 3 against right 0.5: x 1.5 / 3
        {{0.25f, 2.0f, 0.25f, 1.0f}, {0.25f, 1.0f, 0.25f, 0.5f}},
        {{1.0f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f, 0.5f}},      // within 1 of each other
        {{2.0f, -2.0f, 1.0f, 0.0f}, {2.0f / 3, -2.0f, 1.0f / 3, 0.0f}},  // a negative side counts as 0
    };
    for (const Case& c : cases) {
        // The function changes its argument, so it gets a copy. In the first row the left sums to
        // 3 and the right to 0.5; the left may be 1.5, so both its targets are halved.
        float t[4] = {c.t[0], c.t[1], c.t[2], c.t[3]};
        qv_DynVehicle_BalanceTargets(t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], c.expected[i], 1e-6f) << i;
    }
}

TEST_F(VehicleSuspensionTest, TheAlternativeModelDropsANegativeImpulseAndSolvesTheRestThroughTheInverse) {
    qvDynVehicle* car = AppliedCar();
    car->flags |= kQvVehAltContactModel;
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give - 0.02f);
    // 0.15 past the top gives this wheel a downward target, and ground cannot pull. The wheel is
    // dropped and the remaining three are solved again, so that they carry the car without it.
    car->wheels[0].length = car->wheels[0].top + 0.15f;  // in reach, but its target pulls the body down
    car->wheels[1].length = car->wheels[1].top - car->wheels[1].give;
    qv_DynVehicle_AltContactModel(car);
    EXPECT_EQ(car->wheelsBeforeDrop, 4);
    EXPECT_EQ(car->wheelsOnGround, 3);
    EXPECT_EQ(car->wheels[0].load, 0.0f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(car->wheels[i].load, 0.0f) << i;
        EXPECT_TRUE(std::isfinite(car->wheels[i].load));
    }
    EXPECT_GT(car->body->velocity.y, 0.0f);
}

TEST_F(VehicleSuspensionTest, ASingularContactSystemDropsAWheelInsteadOfPoisoningTheBody) {
    qvDynVehicle* car = AppliedCar();
    car->flags |= kQvVehAltContactModel;
    // The same position means the same row in the contact matrix, which therefore cannot be
    // inverted. An unchecked inverse would spread infinities into the loads and from there into
    // the velocities of the body.
    car->wheels[1].position = car->wheels[0].position;  // two identical rows
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give - 0.02f);
    car->wheels[3].length = kQvWheelNoGround;
    qv_DynVehicle_AltContactModel(car);
    EXPECT_LT(car->wheelsOnGround, 3);
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_TRUE(std::isfinite(w.load));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->velocity));
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
}

}  // namespace

// The tyre step: the two tyre curves, combined slip, the low-speed blend, friction budgets and stability
// control, wheels without load, and the differentials.
namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// Checks the tyre step from single wheels up to the whole car. Budgets come from the loads, forces
// from the budgets and slips, and spins from forces, brakes and differentials; tests of one stage
// write the results of the stage before it straight into the wheels.
class VehicleTyreTest : public VehicleTest {};

TEST(VehicleTyreCurves, TheCurvesReachTheirPeaksAndBendAsDesigned) {
    const float x = 1000.0f, p = 0.2f, y = 800.0f, t = 0.105f;
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    // Longitudinal force has the sign of the slip, lateral force the opposite one, as it resists
    // the slide. Twice the peak slip still gives the full force, and at half the peak either curve
    // already gives well over half.
    const Case cases[] = {
        {"slip at the peak", qv_DynVehicle_LongitudinalCurve(p, x, p), x},
        {"slip past the peak", qv_DynVehicle_LongitudinalCurve(-2.0f * p, x, p), -x},
        {"half the peak slip", qv_DynVehicle_LongitudinalCurve(p / 2, x, p), 0.9459f * x},
        {"tangent at the critical angle", qv_DynVehicle_LateralCurve(1.0f, t, y, t), -y},
        {"half the critical tangent", qv_DynVehicle_LateralCurve(-1.0f, t / 2, y, t), 0.7691f * y},
        {"no slip", qv_DynVehicle_LongitudinalCurve(0.0f, x, p), 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 2e-4f * x) << c.name;
    // The fast exponential is (1 + x / 32) to the power 32, about 2.677 at 1 instead of 2.718. The
    // test holds it to that formula and not to the true value, since the curves are tuned with it.
    EXPECT_NEAR(qv_DynVehicle_FastExp(1.0f), std::pow(1.0f + 1.0f / 32.0f, 32.0f), 1e-5f);
}

TEST(VehicleTyreCurves, CombinedSlipIsContinuousWhereTheForcesReachTheEllipse) {
    const auto lateral_at = [](float e) {
        // Both forces are set so that the sum of their squared shares of 1000 is e. The two
        // samples then lie just inside and just outside the ellipse, where the rule for combining
        // them changes.
        float fx = std::sqrt(e / 2.0f) * 1000.0f, fy = std::sqrt(e / 2.0f) * 1000.0f;
        qv_DynVehicle_CombineSlip(&fx, &fy, 1000.0f, 1000.0f, 0.1f, 0.3f);
        return fy;
    };
    const float inside = lateral_at(0.999f), outside = lateral_at(1.001f);
    EXPECT_NEAR(inside, outside, 0.01f * outside);
    EXPECT_GT(inside, 100.0f) << "the lateral force never collapses to the size of a cosine";
    float fx = 300.0f, fy = 0.0f;
    qv_DynVehicle_CombineSlip(&fx, &fy, 1000.0f, 1000.0f, 0.05f, 0.0f);
    EXPECT_FLOAT_EQ(fx, 300.0f) << "pure longitudinal slip keeps its force";
}

TEST_F(VehicleTyreTest, BelowEightMetresASecondTheForceBlendsWithTheOneStepStoppingForce) {
    qvDynVehicle* car = AppliedCar();
    // All the other wheels are unloaded, so the outcome comes from wheel 2 alone. Its zero lever
    // keeps the force from turning the body.
    for (qvDynVehicleWheel& w : car->wheels) w.load = 0.0f;
    qvDynVehicleWheel& w = car->wheels[2];
    w.load = 3000.0f;
    w.budget = 3000.0f;
    w.limit = 1.0f;
    w.forward = {0, 0, 1};
    w.side = {-1, 0, 0};
    w.lever = {0, 0, 0};
    w.applied = 0.0f;
    const float vf = 4.0f, spin = 4.1f / car->radius;  // rolls slightly faster than the road
    qvTyreState state{{0, 0, vf}, {0, 0, 0}, {0, 0, spin, 0}, 0.0f};
    qvTyreState out;
    qv_DynVehicle_TyreForces(car, state, state, 0.001f, &out, nullptr);
    const float x = car->tractionFactor * w.grip * w.load;
    // The tread moves at 4.1 and the road at 4, so the slip is 0.1 / 4 = 0.025, well below the
    // peak of 0.2.
    const float slip = (spin * car->radius - vf) / vf;
    const float curve = qv_DynVehicle_LongitudinalCurve(slip, x, 0.2f);
    const float dt = qv_DynVehicle_StepSeconds(car);
    // The force that would bring the wheel to road speed within one step. Over a short step it can
    // be huge, so it is held to what the tyre can give.
    float stop = ((spin - vf / car->radius) / (car->radius * dt)) * car->wheelInertia;
    stop = std::clamp(stop, -x, x);
    // At 4 m/s, half of the 8 m/s below which the blend acts, the two forces count equally.
    EXPECT_NEAR(w.longForce, 0.5f * curve + 0.5f * stop, 1e-2f);
    EXPECT_GT(out.velocity.z, vf) << "a wheel turning faster than the road pushes the car";
}

// The four wheels are worked out side by side, and the low-speed blend and the loss past the peak are
// left out when no wheel needs them: a fast wheel's forces must not depend on whether a neighbour needed
// them.
TEST_F(VehicleTyreTest, AFastWheelGetsTheSameForcesWhetherOrNotAnotherWheelIsSlowOrSkidding) {
    struct Case {
        const char* name;
        bool otherLoaded, otherSlow, otherSkidding;
    };
    const Case cases[] = {
        {"alone", false, false, false},
        {"beside a wheel that rolls with it", true, false, false},
        {"beside a slow wheel", true, true, false},
        {"beside a skidding wheel", true, false, true},
        {"beside a slow, skidding wheel", true, true, true},
    };
    const float vf = 20.0f;
    // Filled by the first case, in which the fast wheel is alone, so that case has to stay first
    // in the table.
    float reference[5] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynVehicle* car = AppliedCar();
        for (qvDynVehicleWheel& w : car->wheels) w.load = 0.0f;
        for (const int i : {0, 2}) {
            qvDynVehicleWheel& w = car->wheels[i];
            if (i == 0 && !c.otherLoaded) continue;
            w.load = 3000.0f;
            w.budget = 3000.0f;
            w.limit = 1.0f;
            w.forward = {0, 0, 1};
            w.side = {-1, 0, 0};
            w.lever = {0, 0, 0};
            w.applied = 0.0f;
        }
        // The other wheel stands on ground moving with the car (a slow wheel on a moving platform).
        car->wheels[0].hasGroundVelocity = c.otherSlow;
        // The ground moves at 16 under a car doing 20, so this wheel meets its road at only 4 and
        // falls into the low-speed blend, while wheel 2 keeps its 20.
        car->wheels[0].groundVelocity = {0, 0, vf - 4.0f};
        const float road = c.otherSlow ? 4.0f : vf;
        // Turning half again as fast as the road gives a slip of 0.5, past the peak of 0.2; 1.02
        // gives 0.02, well short of it.
        const float other_spin = (c.otherSkidding ? 1.5f : 1.02f) * road / car->radius;
        const float fast_spin = 1.02f * vf / car->radius;  // below the peak slip
        qvTyreState state{{0.3f, 0, vf}, {0, 0.05f, 0}, {other_spin, 0, fast_spin, 0}, 0.0f};
        qvTyreState out;
        qvTyreSums sums;
        qv_DynVehicle_TyreForces(car, state, state, 0.001f, &out, &sums);
        const qvDynVehicleWheel& fast = car->wheels[2];
        // The rear axle's slip sum is the fast wheel's alone.
        const float got[5] = {fast.longForce, fast.sideForce, fast.longSlip, fast.latSlip, sums.slip[1]};
        if (!c.otherLoaded) {
            for (int k = 0; k < 5; ++k) reference[k] = got[k];
            EXPECT_GT(fast.longForce, 0.0f) << "a wheel turning faster than the road pushes";
            continue;
        }
        if (c.otherSkidding) {
            EXPECT_GT(std::fabs(car->wheels[0].longSlip), 0.2f) << "the other wheel is past the peak";
        }
        // Exact equality on purpose: even a difference in the last bit would mean that the
        // neighbour changed how the fast wheel is worked out.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], reference[k]) << "value " << k << " of the fast wheel";
    }
}

TEST_F(VehicleTyreTest, AWheelWithoutLoadOrBudgetGivesNoForceAndIsOnlyDrivenAndBraked) {
    for (const bool no_budget : {false, true}) {
        SCOPED_TRACE(no_budget);
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) {
            // Two ways to have no grip: no load at all, or a load with a budget of zero. Neither
            // may let a force reach the body.
            w.load = no_budget ? 1000.0f : 0.0f;
            w.budget = 0.0f;
            w.spin = 10.0f;
        }
        car->driveSpeed = 10.0f;  // the driveline in step with the wheels
        car->body->velocity = {0, 0, 5};
        car->bodyVelocity = {0, 0, 5};
        qv_DynVehicle_TyreStep(car);
        EXPECT_FLOAT_EQ(car->body->velocity.z, 5.0f) << "no tyre force reaches the body";
        EXPECT_TRUE(qv_V3_IsZero(car->body->omega));
        EXPECT_LT(car->wheels[0].spin, 10.0f) << "the rolling torque runs it down";
        EXPECT_GT(car->wheels[0].spin, 9.0f);
    }
    // A braked wheel without load stops, and the open differential gives its speed to the others.
    qvDynVehicle* car = AppliedCar();
    for (qvDynVehicleWheel& w : car->wheels) w.spin = 10.0f;
    car->driveSpeed = 10.0f;
    // Only the front right wheel is braked. The torque is spent in one step and cleared, so
    // whoever brakes has to set it again on every step.
    car->wheels[1].brakeTorque = 2000.0f;
    qv_DynVehicle_TyreStep(car);
    EXPECT_EQ(car->wheels[1].brakeTorque, 0.0f) << "a brake is used up";
    EXPECT_LT(car->wheels[1].spin, car->wheels[0].spin);
    EXPECT_GT(car->wheels[0].spin, 10.0f);
}

TEST_F(VehicleTyreTest, FrictionBudgetsGrowWithTheRootOfTheLoad) {
    qvDynVehicle* car = AppliedCar();
    StandOnGround(car, 0.2f);
    // 3125, a quarter of the car's weight with gravity taken as 10. The budget is the grip times
    // the root of load times this value, so four times the load gives only twice the budget.
    const float q = 1250.0f * 2.5f;
    const float loads[4] = {q, 4.0f * q, 0.0f, q};
    for (int i = 0; i < 4; ++i) car->wheels[i].load = loads[i];
    car->wheels[3].gripBoost = 0.5f;
    // A negative threshold switches stability control off, which leaves the budgets to the load
    // rule and the boost alone.
    car->setup->Set(kQvVpStabilityThreshold, -1.0f);
    qv_DynVehicle_GripAndStability(car);
    EXPECT_NEAR(car->wheels[0].budget, car->wheels[0].grip * q, 1e-2f) << "a quarter of the weight: grip x load";
    EXPECT_NEAR(car->wheels[1].budget, car->wheels[1].grip * q * 2.0f, 1e-2f);
    EXPECT_EQ(car->wheels[2].budget, 0.0f);
    EXPECT_NEAR(car->wheels[3].budget, car->wheels[3].grip * q * 1.5f, 1e-2f);
    EXPECT_EQ(car->wheels[3].gripBoost, 0.0f) << "a boost is used once";
}

TEST_F(VehicleTyreTest, StabilityControlMovesGripOffTheFrontWhileTheCarOversteers) {
    struct Case {
        float threshold;
        float change;
        float expected_front_scale;  // of (grip - base x change / 2) / grip
    };
    const Case cases[] = {{-1.0f, 0.4f, 0.0f}, {0.5f, 0.4f, 1.0f}, {0.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        car->wheelsOnGround = 4;
        for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
        car->setup->Set(kQvVpStabilityThreshold, c.threshold);
        car->setup->Set(kQvVpStabilityGripChange, c.change);
        car->body->velocity = {0, 0, 20};
        // Turning at 5 rad/s while moving at 20 needs 100 m/s^2 sideways, so the control is bound
        // to act whenever it is switched on.
        car->body->omega = {0, 5.0f, 0};  // far beyond what the tyres can hold
        qv_DynVehicle_GripAndStability(car);
        const qvDynVehicleWheel& front = car->wheels[0];
        const qvDynVehicleWheel& rear = car->wheels[2];
        const float base_budget = front.grip * 1250.0f * 2.5f;
        // Half of the change goes to each axle: 0.4 takes 0.2 of the base grip off the front and
        // adds as much to the rear. With the control off or a change of zero, nothing moves.
        const float h = c.change * 0.5f * c.expected_front_scale;
        EXPECT_NEAR(front.budget, base_budget * (front.grip - front.baseGrip * h) / front.grip, 1e-2f);
        EXPECT_NEAR(rear.budget, rear.grip * 1250.0f * 2.5f * (rear.grip + rear.baseGrip * h) / rear.grip, 1e-2f);
        EXPECT_GE(front.budget, base_budget * (front.grip - 0.2f * front.baseGrip) / front.grip - 1e-2f)
            << "at most 20 % of base grip";
    }
}

TEST_F(VehicleTyreTest, AnAxleLocksPastItsThresholdAndItsSpinsTakeTheirMean) {
    struct Case {
        float threshold;
        float left, right;
        std::int8_t lock;
        float expected_left, expected_right;
    };
    // The lock is +1 when the right wheel runs ahead and -1 when the left does. A gap of 12 over a
    // threshold of 10 locks the axle and gives both wheels 6, the mean; a gap of 8 leaves them
    // alone.
    const Case cases[] = {
        {-1.0f, 0.0f, 50.0f, 0, 0.0f, 50.0f},   // never locks
        {10.0f, 0.0f, 12.0f, 1, 6.0f, 6.0f},
        {10.0f, 12.0f, 0.0f, -1, 6.0f, 6.0f},
        {10.0f, 0.0f, 8.0f, 0, 0.0f, 8.0f},     // within the threshold
    };
    for (const Case& c : cases) {
        qvDynVehicle* car = AppliedCar();
        car->lsdThreshold[0] = c.threshold;
        // The other two differentials never lock, so the spins seen here come from the one under
        // test.
        car->lsdThreshold[1] = car->lsdThreshold[2] = -1.0f;
        car->wheels[0].spin = c.left;
        car->wheels[1].spin = c.right;
        qv_DynVehicle_UpdateDifferentials(car);
        EXPECT_EQ(car->diffLock[0], c.lock);
        EXPECT_FLOAT_EQ(car->wheels[0].spin, c.expected_left);
        EXPECT_FLOAT_EQ(car->wheels[1].spin, c.expected_right);
    }
}

TEST_F(VehicleTyreTest, ADrivenCarOnTheGroundAcceleratesAndStaysFinite) {
    qvDynVehicle* car = AppliedCar();
    StandOnGround(car, car->wheels[0].top - car->wheels[0].give);
    for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
    car->driveForce = 4000.0f;
    // The budgets have to be worked out from the loads before the step; with none, the drive force
    // would only spin the wheels up and the car would not move.
    qv_DynVehicle_GripAndStability(car);
    qv_DynVehicle_TyreStep(car);
    EXPECT_GT(car->body->velocity.z, 0.0f);
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_TRUE(std::isfinite(w.spin));
}

}  // namespace
