// The tyre step: the two tyre curves, combined slip, the low-speed blend, friction budgets and stability
// control, wheels without load, and the differentials.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics_VehicleSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

using qv_vehicle_test::StandOnGround;
using qv_vehicle_test::VehicleTest;

// The fixture adds nothing to its base. It gives the tests that need a car a suite of their own,
// while the tests of the bare curve functions use plain TEST and build no vehicle.
class VehicleTyreTest : public VehicleTest {};

TEST(VehicleTyreCurves, TheCurvesReachTheirPeaksAndBendAsDesigned) {
    // The longitudinal force peaks at x when the slip is p, the lateral force at y when the
    // tangent of the slip angle is t. The lateral curve takes the side speed's sign first and
    // returns a force against it, hence the -y for +1.
    const float x = 1000.0f, p = 0.2f, y = 800.0f, t = 0.105f;
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"slip at the peak", qv_DynVehicle_LongitudinalCurve(p, x, p), x},
        {"slip past the peak", qv_DynVehicle_LongitudinalCurve(-2.0f * p, x, p), -x},
        {"half the peak slip", qv_DynVehicle_LongitudinalCurve(p / 2, x, p), 0.9459f * x},
        {"tangent at the critical angle", qv_DynVehicle_LateralCurve(1.0f, t, y, t), -y},
        {"half the critical tangent", qv_DynVehicle_LateralCurve(-1.0f, t / 2, y, t), 0.7691f * y},
        {"no slip", qv_DynVehicle_LongitudinalCurve(0.0f, x, p), 0.0f},
    };
    // The tolerance is 0.2 for each row, the lateral ones included, because it is scaled by x =
    // 1000 and not by y.
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 2e-4f * x) << c.name;
    // The fast exponential is held to (1 + 1/32)^32, about 2.677, and not to e, about 2.718. A
    // more exact exponential would fail here, and the curve values expected above may shift with
    // it.
    EXPECT_NEAR(qv_DynVehicle_FastExp(1.0f), std::pow(1.0f + 1.0f / 32.0f, 32.0f), 1e-5f);
}

TEST(VehicleTyreCurves, CombinedSlipIsContinuousWhereTheForcesReachTheEllipse) {
    // Both forces are sqrt(e / 2) of their 1000 limit, so the squares of the two ratios add up to
    // e. The ellipse is reached at e = 1, and 0.999 and 1.001 lie just on either side of it.
    const auto lateral_at = [](float e) {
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
    // Taking the load off the other wheels leaves wheel 2 as the only one that can push, so the
    // change in the car's speed comes from it alone.
    for (qvDynVehicleWheel& w : car->wheels) w.load = 0.0f;
    qvDynVehicleWheel& w = car->wheels[2];
    w.load = 3000.0f;
    w.budget = 3000.0f;
    w.limit = 1.0f;
    w.forward = {0, 0, 1};
    w.side = {-1, 0, 0};
    // With a zero lever the force acts through the centre and turns nothing, which keeps the case
    // to straight-line motion.
    w.lever = {0, 0, 0};
    w.applied = 0.0f;
    // A road speed of 4 is half of the 8 where the blend ends, so both parts weigh 0.5. The tread
    // runs at 4.1, which makes the slip 0.1 / 4 = 0.025, well below the peak slip of 0.2.
    const float vf = 4.0f, spin = 4.1f / car->radius;  // rolls slightly faster than the road
    qvTyreState state{{0, 0, vf}, {0, 0, 0}, {0, 0, spin, 0}, 0.0f};
    qvTyreState out;
    qv_DynVehicle_TyreForces(car, state, state, 0.001f, &out, nullptr);
    const float x = car->tractionFactor * w.grip * w.load;
    const float slip = (spin * car->radius - vf) / vf;
    const float curve = qv_DynVehicle_LongitudinalCurve(slip, x, 0.2f);
    const float dt = qv_DynVehicle_StepSeconds(car);
    // This is the force that would bring the wheel to the road's speed in exactly one step: the
    // spin difference over the step time, times the inertia, over the radius. It is clamped to the
    // grip limit x because a short step can ask for more than the tyre holds.
    float stop = ((spin - vf / car->radius) / (car->radius * dt)) * car->wheelInertia;
    stop = std::clamp(stop, -x, x);
    EXPECT_NEAR(w.longForce, 0.5f * curve + 0.5f * stop, 1e-2f);
    EXPECT_GT(out.velocity.z, vf) << "a wheel turning faster than the road pushes the car";
}

TEST_F(VehicleTyreTest, AWheelWithoutLoadOrBudgetGivesNoForceAndIsOnlyDrivenAndBraked) {
    // Either lack is enough by itself: the first pass has neither load nor budget, the second has
    // a load of 1000 and still no budget.
    for (const bool no_budget : {false, true}) {
        SCOPED_TRACE(no_budget);
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        for (qvDynVehicleWheel& w : car->wheels) {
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
    car->wheels[1].brakeTorque = 2000.0f;
    qv_DynVehicle_TyreStep(car);
    EXPECT_EQ(car->wheels[1].brakeTorque, 0.0f) << "a brake is used up";
    EXPECT_LT(car->wheels[1].spin, car->wheels[0].spin);
    EXPECT_GT(car->wheels[0].spin, 10.0f);
}

TEST_F(VehicleTyreTest, FrictionBudgetsGrowWithTheRootOfTheLoad) {
    qvDynVehicle* car = AppliedCar();
    StandOnGround(car, 0.2f);
    // The load q is 3125, the share of one wheel when 1250 kg at a gravity of 10 rests on four.
    // The budget is grip x sqrt(load x q), so a load of 4q gives grip x 2q: four times the load
    // brings only twice the grip.
    const float q = 1250.0f * 2.5f;
    const float loads[4] = {q, 4.0f * q, 0.0f, q};
    for (int i = 0; i < 4; ++i) car->wheels[i].load = loads[i];
    car->wheels[3].gripBoost = 0.5f;
    // A negative threshold turns stability control off, so the budgets below depend on load and
    // boost alone.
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
    // Only the middle row shifts grip: 0.4 / 2 = 0.2 of the base grip leaves the front and goes to
    // the rear. The first row is switched off by its threshold, the last has nothing to move.
    const Case cases[] = {{-1.0f, 0.4f, 0.0f}, {0.5f, 0.4f, 1.0f}, {0.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        qvDynVehicle* car = AppliedCar();
        StandOnGround(car, 0.2f);
        car->wheelsOnGround = 4;
        // At the reference load the root factor is 1, so a budget differs from grip x load only by
        // what stability control moved.
        for (qvDynVehicleWheel& w : car->wheels) w.load = 1250.0f * 2.5f;
        car->setup->Set(kQvVpStabilityThreshold, c.threshold);
        car->setup->Set(kQvVpStabilityGripChange, c.change);
        car->body->velocity = {0, 0, 20};
        // Holding this turn would take 20 x 5 = 100 of sideways acceleration, about ten times
        // gravity.
        car->body->omega = {0, 5.0f, 0};  // far beyond what the tyres can hold
        qv_DynVehicle_GripAndStability(car);
        const qvDynVehicleWheel& front = car->wheels[0];
        const qvDynVehicleWheel& rear = car->wheels[2];
        const float base_budget = front.grip * 1250.0f * 2.5f;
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
        // The sign names the faster side: 1 when the right wheel leads, -1 when the left does, 0
        // while the axle is open.
        std::int8_t lock;
        float expected_left, expected_right;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 50.0f, 0, 0.0f, 50.0f},   // never locks
        {10.0f, 0.0f, 12.0f, 1, 6.0f, 6.0f},
        {10.0f, 12.0f, 0.0f, -1, 6.0f, 6.0f},
        {10.0f, 0.0f, 8.0f, 0, 0.0f, 8.0f},     // within the threshold
    };
    for (const Case& c : cases) {
        qvDynVehicle* car = AppliedCar();
        car->lsdThreshold[0] = c.threshold;
        // The other two differentials are kept from locking, so only the first one can change the
        // front spins.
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
    // The budgets must be computed from the loads before the tyre step, since a wheel with no
    // budget passes no force to the body.
    qv_DynVehicle_GripAndStability(car);
    qv_DynVehicle_TyreStep(car);
    EXPECT_GT(car->body->velocity.z, 0.0f);
    EXPECT_TRUE(qv_vehicle_test::Finite(car->body->omega));
    for (const qvDynVehicleWheel& w : car->wheels) EXPECT_TRUE(std::isfinite(w.spin));
}

}  // namespace
