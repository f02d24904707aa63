// The AI driver's paths and steering on a real vehicle: the aim point and the speed limit for bends within
// the grip, the loop links, the reversing rule, the steering towards a point (never NaN), the route and
// race-line paths over a route graph, the segment under a point, and the charge.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ai_TestSupport.h"
#include "game/vehicles/sample_car_TestSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/core/current_race_double.h"

namespace {

constexpr float kGravity = 9.80665f;

qvV3 SideOf(const qvV3& d) {
    const float length = std::sqrt(d.z * d.z + d.x * d.x);
    return {d.z / length, 0.0f, -d.x / length};
}

AIPathSegment Segment(const qvV3& start, const qvV3& direction, float length, std::uint32_t flags = 0,
                      std::uint32_t type = 0) {
    AIPathSegment s;
    s.start = start;
    s.direction = direction;
    s.side = SideOf(direction);
    s.halfWidth = 4.0f;
    s.length = length;
    s.linkFlags = flags;
    s.nodeType = type;
    return s;
}

class AIPath : public qv_vehicle_test::SampleCarTest {
protected:
    void SetUp() override {
        SampleCarTest::SetUp();
        car = LoadSampleCar({0.0f, 0.1f, 0.0f}, &owner);
        owner.vehicle = car;
        driver = std::make_unique<CAIVehicleDriver>(car);
        owner.driver = driver.get();
        // The first refresh applies the car's set-up block (its steering limit and grips among it); then
        // grips of 1 on every wheel, so that the bends' arithmetic below is the textbook one.
        driver->UpdateFromVehicle();
        ASSERT_NE(driver->GetDynamicsVehicle(), nullptr);
        for (qvDynVehicleWheel& wheel : driver->GetDynamicsVehicle()->wheels) wheel.grip = 1.0f;
    }
    void TearDown() override {
        AI_SetLevelRoutes(nullptr);
        owner.driver = nullptr;
        driver.reset();
        AINodeGraph_Destroy(&graph);
        SampleCarTest::TearDown();
    }
    // The car at the point facing along the horizontal heading, moving forwards at the speed, and the
    // blackboard refreshed from it.
    void Pose(const qvV3& at, const qvV3& heading, float speed) {
        qvM34& m = car->GetBody()->worldMatrix;
        const qvV3 z = heading;
        const qvV3 x = SideOf(heading);
        m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
        m.m[1][0] = 0, m.m[1][1] = 1, m.m[1][2] = 0;
        m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        car->GetBody()->velocity = {z.x * speed, z.y * speed, z.z * speed};
        driver->UpdateFromVehicle();
    }
    // How far the front point lies ahead of the body's position.
    float Front() const { return driver->GetBoundsMax().z; }

    qv_ai_test::AIOwner owner;
    CVehicle* car = nullptr;
    AINodeGraph graph;
    std::unique_ptr<CAIVehicleDriver> driver;
};

TEST_F(AIPath, TheAimPointLiesTwentyAheadLessTheOffsetFromTheCentreLine) {
    struct Case {
        float offset;
        float ahead;  // from the front point's projection
    };
    const Case cases[] = {{0.0f, 20.0f}, {5.0f, 15.0f}, {-5.0f, 15.0f}, {20.0f, 0.0f}, {26.0f, 0.0f}};
    for (const Case& c : cases) {
        driver->GetPath() = {Segment({0, 0, 0}, {0, 0, 1}, 200.0f)};
        Pose({c.offset, 0, 10}, {0, 0, 1}, 0.0f);
        float limit = 10000.0f;
        qvV3 aim{};
        ASSERT_TRUE(driver->LimitSpeedAlongPath(0, &limit, &aim)) << c.offset;
        EXPECT_NEAR(aim.x, 0.0f, 1e-4f) << c.offset;
        EXPECT_NEAR(aim.z, 10.0f + Front() + c.ahead, 1e-3f) << c.offset;
        EXPECT_FLOAT_EQ(limit, 10000.0f) << "no bend, no race cap";
    }
    // The aim walks on into the following segments, and past the path's end there is none.
    driver->GetPath() = {Segment({0, 0, 0}, {0, 0, 1}, 10.0f + Front() + 5.0f), Segment({0, 0, 15 + Front()}, {1, 0, 0}, 50.0f)};
    Pose({0, 0, 10}, {0, 0, 1}, 0.0f);
    float limit = 10000.0f;
    qvV3 aim{};
    ASSERT_TRUE(driver->LimitSpeedAlongPath(0, &limit, &aim));
    EXPECT_NEAR(aim.x, 15.0f, 1e-3f);
    driver->GetPath().pop_back();
    EXPECT_FALSE(driver->LimitSpeedAlongPath(0, &limit, &aim)) << "the path ends first";
}

TEST_F(AIPath, BendsAheadLimitTheSpeedToWhatTheGripHolds) {
    // g1 = g2 = 1, speed factor 1, no tyre modifiers: C = 0.6. A quarter turn is a bend of radius 20.
    const float quarter = std::sqrt(20.0f * 0.6f * kGravity);
    ASSERT_NEAR(quarter, 10.848f, 1e-3f);
    // A straight, its angle capped at 175 degrees.
    const float straight = std::sqrt(std::tan(87.5f * 3.14159265f / 180.0f) * 20.0f * 0.6f * kGravity);
    ASSERT_NEAR(straight, 51.92f, 0.01f);
    struct Case {
        const char* name;
        qvV3 second;           // the direction of the second segment
        std::uint32_t flags;   // of the first
        std::uint32_t type;    // of the first
        float speed;
        float limit;
    };
    const Case cases[] = {
        {"a quarter turn ahead", {1, 0, 0}, 0, 0, 30.0f, quarter},
        {"slower than the bend", {1, 0, 0}, 0, 0, 8.0f, 10000.0f},
        {"straight on at normal speed", {0, 0, 1}, 0, 0, 30.0f, 10000.0f},
        {"straight on very fast", {0, 0, 1}, 0, 0, 60.0f, straight},
        {"a loop link takes every bend", {1, 0, 0}, kAILinkFlag_Loop, 0, 30.0f, 10000.0f},
        {"a slow zone", {1, 0, 0}, 0, kAINodeType_SlowZone, 30.0f, std::sqrt(20.0f * 0.6f * 0.7f * kGravity)},
    };
    for (const Case& c : cases) {
        driver->GetPath() = {Segment({0, 0, 0}, {0, 0, 1}, 40.0f, c.flags, c.type), Segment({0, 0, 40}, c.second, 40.0f)};
        Pose({0, 0, 10}, {0, 0, 1}, c.speed);
        float limit = 10000.0f;
        qvV3 aim{};
        driver->LimitSpeedAlongPath(0, &limit, &aim);
        EXPECT_NEAR(limit, c.limit, 1e-3f) << c.name;
    }
    // The race's cap (mph) and speed factor: the cap bounds the limit, the factor scales the grip.
    core_test::CurrentRaceDouble race(4, false);
    race.balancing.aiSpeedFactor = 1.0f;
    race.balancing.aiSpeedCap = 20.0f;
    driver->GetPath() = {Segment({0, 0, 0}, {0, 0, 1}, 40.0f), Segment({0, 0, 40}, {0, 0, 1}, 40.0f)};
    Pose({0, 0, 10}, {0, 0, 1}, 5.0f);
    float limit = 10000.0f;
    qvV3 aim{};
    driver->LimitSpeedAlongPath(0, &limit, &aim);
    EXPECT_NEAR(limit, 20.0f * 0.44704f, 1e-4f);
    race.balancing.aiSpeedCap = 0.0f;
    race.balancing.aiSpeedFactor = 0.5f;
    driver->GetPath() = {Segment({0, 0, 0}, {0, 0, 1}, 40.0f), Segment({0, 0, 40}, {1, 0, 0}, 40.0f)};
    Pose({0, 0, 10}, {0, 0, 1}, 30.0f);
    limit = 10000.0f;
    driver->LimitSpeedAlongPath(0, &limit, &aim);
    EXPECT_NEAR(limit, std::sqrt(20.0f * 0.3f * kGravity), 1e-3f);
}

TEST_F(AIPath, SteeringTowardAPointNeverGivesNaN) {
    Pose({0, 0, 0}, {0, 0, 1}, 5.0f);
    const qvV3 centre = car->GetBody()->centreOfMass;
    const float maximum = driver->GetState().maxSteer;
    ASSERT_GT(maximum, 0.0f);
    // Behind: full lock towards its side; reversing mirrors it.
    EXPECT_FLOAT_EQ(driver->SteerToward({5, 0, -10}), 1.0f);
    EXPECT_FLOAT_EQ(driver->SteerToward({-5, 0, -10}), -1.0f);
    // Ahead: the lateral over the forward distance from the centre of mass, clamped.
    const float expected = std::clamp((1.0f - centre.x) / (50.0f - centre.z), -maximum, maximum) / maximum;
    EXPECT_NEAR(driver->SteerToward({1, 0, 50}), expected, 1e-5f);
    Pose({0, 0, 0}, {0, 0, 1}, -5.0f);
    EXPECT_FLOAT_EQ(driver->SteerToward({5, 0, -10}), -1.0f) << "reversing";
    EXPECT_NEAR(driver->SteerToward({1, 0, 50}), -expected, 1e-5f);
    // A point level with the centre of mass: straight on or full lock, never 0/0.
    Pose({0, 0, 0}, {0, 0, 1}, 5.0f);
    car->GetBody()->centreOfMass = {0.0f, 0.0f, 2.0f};
    for (const float x : {0.0f, 3.0f, -3.0f}) {
        const float steer = driver->SteerToward({x, 0, 2});
        EXPECT_FALSE(std::isnan(steer)) << x;
        EXPECT_FLOAT_EQ(steer, x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f) << x;
    }
    car->GetBody()->centreOfMass = centre;
}

TEST_F(AIPath, AGoalBehindIsReversedToOnlyAfterFourSecondsAndForTwoToFour) {
    driver->Start();
    Pose({0, 0, 0}, {0, 0, 1}, 0.0f);
    const std::int32_t t0 = qv_Time_GetMechanicsMs();
    ASSERT_EQ(driver->GetState().reverseChanged, t0);
    driver->GoToPoint({0, 0, -30});
    const auto at = [&](std::int32_t ms) {
        qv_Time_SetMechanicsMs(ms);
        driver->DriveToTarget(0.0f);
        return driver->GetState().reversing != 0;
    };
    EXPECT_FALSE(at(t0 + 3960)) << "not before 4000 ms without a change";
    EXPECT_TRUE(at(t0 + 4000));
    EXPECT_FLOAT_EQ(driver->GetState().targetSpeed, -20.0f);
    EXPECT_FLOAT_EQ(driver->GetState().steer, 0.0f) << "slower than 15 in reverse, the wheels stay straight";
    const std::int32_t t1 = t0 + 4000;
    driver->GoToPoint({0, 0, 30});  // the goal is ahead again
    EXPECT_TRUE(at(t1 + 1960)) << "at least 2000 ms in reverse";
    EXPECT_FALSE(at(t1 + 2000)) << "then the wish decides";
    // Kept behind, reversing stops after 4000 ms all the same.
    driver->GoToPoint({0, 0, -30});
    const std::int32_t t2 = t1 + 2000;
    EXPECT_TRUE(at(t2 + 4000));
    EXPECT_TRUE(at(t2 + 8000));
    EXPECT_FALSE(at(t2 + 8040)) << "more than 4000 ms";
    // Reversing fast, the wheels lock towards the side of the aim point (mirrored like the steering).
    driver->GetState().reversing = 1;
    driver->GetState().reverseChanged = t2 + 8040;
    qv_Time_SetMechanicsMs(t2 + 8080);
    car->GetBody()->velocity = {0, 0, -20};
    driver->UpdateFromVehicle();
    driver->GoToPoint({10, 0, -30});
    driver->DriveToTarget(0.0f);
    EXPECT_FLOAT_EQ(driver->GetState().steer, -1.0f);
}

TEST_F(AIPath, ADriverHeadsStraightForAGoalOnItsOwnLinkAndLeadsAPlayer) {
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, qv_ai_test::SquareLoop()));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    // Beside link 0 near node 0, the goal at its other half's start: the start node is the goal node.
    Pose({10, 0, 2}, {1, 0, 0}, 0.0f);
    driver->GoToPoint({40, 0, 1});
    driver->BuildRoutePath(false, false);
    EXPECT_TRUE(driver->GetPath().empty()) << "start link and goal link are one";
    driver->BuildRoutePath(false, true);
    EXPECT_TRUE(driver->GetPath().empty()) << "start node and goal node are one";
    driver->DriveToTarget(0.0f);
    EXPECT_NEAR(driver->GetState().steer, driver->SteerToward({40, 0, 1}), 1e-6f) << "straight at the goal";
    EXPECT_FLOAT_EQ(driver->GetState().targetSpeed, 10000.0f);
    EXPECT_FLOAT_EQ(driver->GetState().throttle, 1.0f);
}

TEST_F(AIPath, ARoutePathRunsOverTheRouteNodesAndTheGoalLink) {
    ASSERT_TRUE(qv_ai_test::LoadSquareLoopLap(&graph));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    // Past the middle of link 0, heading for the first half of link 2: the route from node 1 to node 2,
    // led into by the start link (its whole length, from node 0) and continued along the goal link.
    Pose({70, 0, 1}, {1, 0, 0}, 0.0f);
    driver->GoToPoint({60, 0, 100});
    driver->BuildRoutePath(false, false);
    const std::vector<AIPathSegment>& path = driver->GetPath();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_FLOAT_EQ(path[0].start.x, 0.0f);
    EXPECT_FLOAT_EQ(path[0].direction.x, 1.0f) << "the start link towards the first route node";
    EXPECT_FLOAT_EQ(path[0].length, 100.0f);
    EXPECT_FLOAT_EQ(path[1].start.x, 100.0f);
    EXPECT_FLOAT_EQ(path[1].start.z, 0.0f);
    EXPECT_FLOAT_EQ(path[1].direction.z, 1.0f) << "along link 1 from node 1";
    EXPECT_FLOAT_EQ(path[2].start.x, 100.0f);
    EXPECT_FLOAT_EQ(path[2].start.z, 100.0f);
    EXPECT_FLOAT_EQ(path[2].direction.x, -1.0f) << "the goal link, on from the goal node";
    EXPECT_FALSE(driver->IsRaceLinePath());
    // Short of the middle of link 0, the route starts at node 0 and the first segment covers link 0.
    Pose({20, 0, 1}, {1, 0, 0}, 0.0f);
    driver->GoToPoint({100, 0, 70});
    driver->BuildRoutePath(true, true);
    EXPECT_TRUE(driver->IsRaceLinePath());
    ASSERT_EQ(path.size(), 2u);
    EXPECT_FLOAT_EQ(path[0].start.x, 0.0f);
    EXPECT_FLOAT_EQ(path[0].direction.x, 1.0f);
    EXPECT_FLOAT_EQ(path[1].start.x, 100.0f);
    EXPECT_FLOAT_EQ(path[1].direction.z, 1.0f);
    // The segment under a point, and the nearest corridor off the path.
    EXPECT_EQ(driver->FindPathSegment({50, 0, 2}, false), 0);
    EXPECT_EQ(driver->FindPathSegment({101, 0, 60}, false), 1);
    EXPECT_EQ(driver->FindPathSegment({130, 0, 60}, false), 1) << "outside every corridor: the nearest";
    EXPECT_EQ(driver->FindPathSegment({100, 0, 0}, false), 1) << "in both: the last one";
}

TEST_F(AIPath, ARoutePreferringTheRaceLineRunsWithTheLapToAGoalThatLiesNearerBehind) {
    // A driver carried past its goal (on link 1, the goal back on link 0 past its middle: node 1, one link
    // behind, three ahead). Preferring the race line it goes on round with the lap, every segment along
    // it; an ordinary route (an attacker's) takes the short way back.
    ASSERT_TRUE(qv_ai_test::LoadSquareLoopLap(&graph));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    Pose({100, 0, 70 - Front()}, {0, 0, 1}, 0.0f);
    driver->GoToPoint({70, 0, 1});
    driver->BuildRoutePath(true, false);
    const std::vector<AIPathSegment>& path = driver->GetPath();
    const qvV3 starts[] = {{100, 0, 0}, {100, 0, 100}, {0, 0, 100}, {0, 0, 0}};
    ASSERT_EQ(path.size(), 4u) << "link 1 from node 1, then links 2, 3 and 0";
    for (std::size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(path[i].start.x, starts[i].x);
        EXPECT_FLOAT_EQ(path[i].start.z, starts[i].z);
        const qvV3& d = path[i].direction;
        const qvV3 middle = {path[i].start.x + 50.0f * d.x, 0.0f, path[i].start.z + 50.0f * d.z};
        const AILink* link = AINodeGraph_FindNearestLink(&graph, middle, kAILinkType_Race);
        ASSERT_NE(link, nullptr);
        const qvV3 lap = AINodeGraph_GetLapDirection(&graph, link);
        EXPECT_GT(d.x * lap.x + d.z * lap.z, 0.99f) << "with the lap";
    }
    driver->BuildRoutePath(false, false);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_FLOAT_EQ(path[0].direction.z, -1.0f) << "back down link 1 to node 1, then on along link 0";
}

TEST_F(AIPath, TownModePicksTheSegmentWhoseHeightSuitsThePoint) {
    // The point stands 8 above the first segment, 3 above the second, 8 below the third, 12 below the fourth.
    const qvV3 point = {0, 0, 10};
    const auto at = [](float y) { return Segment({0, y, 0}, {0, 0, 1}, 50.0f); };
    driver->GetPath() = {at(-8), at(-3), at(8), at(12)};
    EXPECT_EQ(driver->FindPathSegment(point, true), 1) << "of those at most 5 above the point, the nearest below it";
    EXPECT_EQ(driver->FindPathSegment(point, false), 3) << "outside town: the last one";
    driver->GetPath() = {at(8), at(-8), at(12)};
    EXPECT_EQ(driver->FindPathSegment(point, true), 1) << "one below the point beats any far above it";
    driver->GetPath() = {at(12), at(8)};
    EXPECT_EQ(driver->FindPathSegment(point, true), 1) << "far above only: the nearest";
    driver->GetPath() = {at(-3), at(-3)};
    EXPECT_EQ(driver->FindPathSegment(point, true), 0) << "the earlier of equals";
    driver->GetPath().clear();
    EXPECT_EQ(driver->FindPathSegment(point, true), -1);
}

TEST_F(AIPath, TheRaceLineRunsOnOverTheRaceLinksTheWayTheLapGrowsAndNeedsTheRouteNear) {
    // The square loop's race links, and a default link off to the side 30 beyond node 1.
    qv_ai_test::RoutesText routes = qv_ai_test::SquareLoop();
    routes.Node(4, 130, 0, -40).Node(5, 130, 0, 40).Link(4, 5, "<type>\r\n0\r\n");
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, routes));
    const qvV3 start = {50, 0, 0};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    AI_SetLevelRoutes(&graph);
    driver->Start();
    // On link 0 at x = 60, facing the way the lap runs from the grid: the line runs on to node 1, then
    // over link 1 (from node 1), link 2 and link 3, the lap's last, whose end node 0 counts as the lap's
    // end against node 3.
    Pose({60 - Front(), 0, 0}, {1, 0, 0}, 0.0f);
    driver->BuildRaceLinePath();
    const std::vector<AIPathSegment>& path = driver->GetPath();
    ASSERT_EQ(path.size(), 4u) << "40 + 100 + 100 + 100 reach 300";
    EXPECT_NEAR(path[0].start.x, 60.0f, 1e-3f);
    EXPECT_FLOAT_EQ(path[0].direction.x, 1.0f);
    EXPECT_NEAR(path[0].length, 40.0f, 1e-3f);
    EXPECT_FLOAT_EQ(path[1].start.x, 100.0f) << "link 1 from node 1";
    EXPECT_FLOAT_EQ(path[1].direction.z, 1.0f);
    EXPECT_FLOAT_EQ(path[2].start.z, 100.0f) << "then link 2 from node 2";
    EXPECT_FLOAT_EQ(path[2].direction.x, -1.0f);
    EXPECT_FLOAT_EQ(path[3].start.x, 0.0f) << "then link 3 from node 3";
    EXPECT_FLOAT_EQ(path[3].direction.z, -1.0f);
    // The aim point lies on the line ahead of the car, never behind it.
    float limit = 10000.0f;
    qvV3 aim{};
    ASSERT_TRUE(driver->LimitSpeedAlongPath(0, &limit, &aim));
    EXPECT_GT(aim.x, 60.0f);
    EXPECT_TRUE(driver->IsRaceLinePath());
    // Beside the default link, 25 off the race route: no race line.
    Pose({125 - Front(), 0, 0}, {1, 0, 0}, 0.0f);
    driver->BuildRaceLinePath();
    EXPECT_TRUE(driver->GetPath().empty());
    // The same distance off the route with no nearer link: the race line is built.
    AINodeGraph_Destroy(&graph);
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, qv_ai_test::SquareLoop()));
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    driver->Start();
    driver->BuildRaceLinePath();
    EXPECT_FALSE(driver->GetPath().empty());
}

TEST_F(AIPath, AChargeSlowsTo25MphWhileSteeringHard) {
    struct Target : IAITarget {
        qvV3 at;
        void GetTargetPosition(qvV3* out) override { *out = at; }
    } target;
    driver->ChargeTarget();
    EXPECT_FLOAT_EQ(driver->GetState().throttle, 0.0f) << "nothing without a target";
    Pose({0, 0, 0}, {0, 0, 1}, 0.0f);
    driver->SetTarget(&target);
    target.at = {0, 0, 50};
    driver->ChargeTarget();
    EXPECT_FLOAT_EQ(driver->GetState().targetSpeed, 10000.0f);
    target.at = {30, 0, -5};
    driver->ChargeTarget();
    EXPECT_FLOAT_EQ(driver->GetState().steer, 1.0f);
    EXPECT_FLOAT_EQ(driver->GetState().targetSpeed, 11.176f);
    EXPECT_NEAR(driver->GetState().throttle, 1.0f, 1e-6f);
}

}  // namespace
