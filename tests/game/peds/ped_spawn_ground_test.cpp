// Putting a spawn candidate on the ground of a navigation map: the range above and below (with the extra
// depth), the second search from the ground, the region that forbids peds, and points off the map.
#include <gtest/gtest.h>

#include "game/peds/spawning/PedSpawnShapes.h"
#include "tests/engine/navigation/navigation_fixtures.h"

namespace ped_spawn_ground_test {

using qv_nav_test::NavWorld;

class PedSpawnGround : public qv_nav_test::NavTest {};

TEST_F(PedSpawnGround, ACandidateWithinRangeIsMovedOntoTheGround) {
    NavWorld world;
    world.Add("low", qv_nav_test::Grid(0.0f, 0.0f, 4, 4, 0.0f));
    world.Add("high", qv_nav_test::Grid(10.0f, 0.0f, 4, 4, 5.0f));
    qv_nav_test::MapPtr map = qv_nav_test::BuildMap(world);
    ASSERT_TRUE(map);
    ASSERT_GE(map->regions.size(), 2u);

    struct Case {
        qvV3 point;
        float depth;
        bool placed;
        float groundY;
    };
    const float range = 3.0f;
    const Case cases[] = {
        {{1.5f, 0.0f, 1.5f}, 0.0f, true, 0.0f},
        {{1.5f, 2.5f, 1.5f}, 0.0f, true, 0.0f},    // ground 2.5 below
        {{1.5f, -2.5f, 1.5f}, 0.0f, true, 0.0f},   // ground 2.5 above
        {{1.5f, -3.5f, 1.5f}, 0.0f, false, 0.0f},  // ground more than the range above
        {{1.5f, 3.5f, 1.5f}, 0.0f, false, 0.0f},   // more than the range below
        {{1.5f, 7.0f, 1.5f}, 5.0f, true, 0.0f},    // within the range plus the depth below
        {{1.5f, 8.5f, 1.5f}, 5.0f, false, 0.0f},
        {{11.5f, 4.0f, 1.5f}, 0.0f, true, 5.0f},
        {{50.0f, 0.0f, 50.0f}, 10.0f, false, 0.0f},  // off the map
    };
    for (const Case& c : cases) {
        qvV3 point = c.point;
        std::uint32_t flags = 0xDEAD;
        const bool placed = PedSpawn_PutOnGround(map.get(), range, c.depth, &point, &flags);
        EXPECT_EQ(placed, c.placed) << c.point.x << " " << c.point.y << " depth " << c.depth;
        if (placed) {
            EXPECT_NEAR(point.y, c.groundY, 1e-3f);
            EXPECT_EQ(point.x, c.point.x);
            EXPECT_EQ(point.z, c.point.z);
            EXPECT_NE(flags, 0xDEADu);
        } else {
            EXPECT_EQ(point.y, c.point.y) << "a refused point stays where it was";
        }
    }
}

TEST_F(PedSpawnGround, GroundWherePedsAreForbiddenIsRefused) {
    NavWorld world;
    world.Add("ground", qv_nav_test::Grid(0.0f, 0.0f, 4, 4, 0.0f));
    qv_nav_test::MapPtr map = qv_nav_test::BuildMap(world);
    ASSERT_TRUE(map);
    qvV3 point{1.5f, 0.5f, 1.5f};
    ASSERT_TRUE(PedSpawn_PutOnGround(map.get(), 3.0f, 0.0f, &point, nullptr));
    for (qvNavRegion& region : map->regions) region.flags |= kPedNoPedsRegionFlag;
    point = {1.5f, 0.5f, 1.5f};
    EXPECT_FALSE(PedSpawn_PutOnGround(map.get(), 3.0f, 0.0f, &point, nullptr));
    EXPECT_EQ(point.y, 0.5f);
    EXPECT_FALSE(PedSpawn_PutOnGround(nullptr, 3.0f, 0.0f, &point, nullptr));
}

}  // namespace ped_spawn_ground_test
