// The route legs of the maps' route sectors, cut from the race route at the checkpoints (fixture: the AI
// tests' square loop of four race links, 400 long, its lap starting at node 0 and running along +x).
#include "game/hud/map/HudRouteLegs.h"

#include <gtest/gtest.h>

#include "game/ai/route/AINodeGraph.h"
#include "tests/game/ai/routes_TestSupport.h"

#include <vector>

namespace {

void ExpectLeg(const MapHudRouteLeg& leg, const MapHudRouteLeg& expected, const char* what) {
    ASSERT_EQ(leg.size(), expected.size()) << what;
    for (std::size_t i = 0; i < leg.size(); ++i) {
        EXPECT_NEAR(leg[i].x, expected[i].x, 1e-3f) << what << " point " << i;
        EXPECT_NEAR(leg[i].y, expected[i].y, 1e-3f) << what << " point " << i;
    }
}

class RouteLegs : public ::testing::Test {
protected:
    void SetUp() override {
        AINodeGraph_Init(&route);
        ASSERT_TRUE(qv_ai_test::LoadRoutes(&route, qv_ai_test::SquareLoop()));
        const qvV3 start = {50, 0, 1};
        const qvV3 along = {1, 0, 0};
        ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&route, &start, &along));
        ASSERT_FLOAT_EQ(route.lapLength, 400.0f);
    }
    void TearDown() override { AINodeGraph_Destroy(&route); }

    AINodeGraph route;
};

// Checkpoints either side of the start: leg 0 runs from the last checkpoint over the start to the first,
// leg 1 the long way round; every point is (x, -z).
TEST_F(RouteLegs, TheLegsRunBetweenTheCheckpointsOverTheStart) {
    const std::vector<MapHudRouteLeg> legs = Hud_BuildRouteLegs({{30, 0, 0}, {0, 0, 50}}, &route);
    ASSERT_EQ(legs.size(), 2u);
    ExpectLeg(legs[0], {{0, -50}, {0, 0}, {30, 0}}, "over the start");
    ExpectLeg(legs[1], {{30, 0}, {100, 0}, {100, -100}, {0, -100}, {0, -50}}, "the long way");

    // Checkpoints off the route take the nearest point of their segments; the last one lies in the lap's
    // second half on a segment that starts at the half, and leg 0 still runs on round the lap's end.
    const std::vector<MapHudRouteLeg> off = Hud_BuildRouteLegs({{50, 0, -7}, {100, 0, 50}, {50, 0, 103}}, &route);
    ASSERT_EQ(off.size(), 3u);
    ExpectLeg(off[0], {{50, -100}, {0, -100}, {0, 0}, {50, 0}}, "leg 0");
    ExpectLeg(off[1], {{50, 0}, {100, 0}, {100, -50}}, "leg 1");
    ExpectLeg(off[2], {{100, -50}, {100, -100}, {50, -100}}, "leg 2");
}

TEST_F(RouteLegs, NoLegsWithoutARouteOrWithOneCheckpoint) {
    EXPECT_TRUE(Hud_BuildRouteLegs({{30, 0, 0}}, &route).empty());
    EXPECT_TRUE(Hud_BuildRouteLegs({{30, 0, 0}, {0, 0, 50}}, nullptr).empty());
    AINodeGraph empty;
    AINodeGraph_Init(&empty);
    EXPECT_TRUE(Hud_BuildRouteLegs({{30, 0, 0}, {0, 0, 50}}, &empty).empty());
    AINodeGraph_Destroy(&empty);
}

}  // namespace
