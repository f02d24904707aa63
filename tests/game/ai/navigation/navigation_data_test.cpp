// The navigation data of walkers and the level's navigation map holder.
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/navigation/qv_NavQuery.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/ai/navigation/CNavigationData.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "tests/engine/navigation/navigation_fixtures.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using namespace qv_nav_test;

class NavigationDataTest : public NavTest {
protected:
    // The join filter and the show mode sit in one global state that outlasts a test, so they are
    // put back here, before the base fixture cleans up.
    void TearDown() override {
        qv_NavState_Get().joinType = kQvNavJoinFilter_None;
        qv_NavState_Get().showMode = kQvNavShow_None;
        NavTest::TearDown();
    }
};

// A level of three unit pads 3 apart along x (regions 0, 1 and 2) with its map holder loaded, the display
// on; the display goes off and the map goes with the level.
struct ThreePadLevel {
    // The pads cover x = 0 to 1, 3 to 4 and 6 to 7. The gaps of 2 keep them from joining, so that
    // each becomes a region of its own, numbered in the order added.
    ThreePadLevel() {
        for (int i = 0; i < 3; ++i) {
            const std::string name = "pad" + std::to_string(i);
            world.Add(name.c_str(), Quad(3.0f * i, 0, 3.0f * i + 1, 1, 0));
        }
        holder.Load(world.root, (folder.Path() + "\\level").c_str());
    }
    // The display is switched off first because that call needs the map, which Clear gives up.
    ~ThreePadLevel() {
        qv_Nav_DisplayOff(holder.GetMap());
        holder.Clear();
    }
    // Members are destroyed in reverse order, so the holder goes before the world whose root
    // carries its display lump, and the folder goes last.
    qv_test::TempFolder folder;
    NavWorld world;
    CLevelNavMap holder{true, CLevelNavMap::kDisplayVisualisation};
};

TEST_F(NavigationDataTest, PlacingNeedsTheGroundWithinTwoUnits) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 2, 2, 1.0f));
    MapPtr map = BuildMap(world);
    QV::Lump owner("walker");
    // The data takes its starting position from the owner, but that alone does not put it on the
    // map: it stays invalid until a Place succeeds.
    owner.SetPosition({0.3f, 0, 0.6f});
    CNavigationData data(map.get(), &owner);
    EXPECT_FLOAT_EQ(data.GetPosition()->x, 0.3f);
    EXPECT_FLOAT_EQ(data.GetHeading()->z, 1.0f);
    EXPECT_FALSE(data.IsValid());
    // The height difference decides: from y = 4 the floor at 1 is 3 away and refused, while 2.5
    // leaves 1.5 and is accepted. A refusal leaves the data invalid.
    EXPECT_FALSE(data.Place({0.3f, 4.0f, 0.6f}, false)) << "3 units above the floor";
    EXPECT_FALSE(data.IsValid());
    EXPECT_TRUE(data.Place({0.3f, 2.5f, 0.6f}, false));
    EXPECT_TRUE(data.IsValid());
    EXPECT_FLOAT_EQ(data.GetPosition()->y, 1.0f) << "the position follows the ground";
    // A step shorter than the shortest move only reads the ground again.
    data.SetPosition({0.3f, 7.0f, 0.6f});
    // Starts at a value that no move is expected to give, so that the check shows Move has written
    // it.
    int result = -9;
    EXPECT_TRUE(data.Move({0.3005f, 0, 0.6f}, 0, true, &result));
    EXPECT_EQ(result, kQvNavMove_Stayed);
    EXPECT_FLOAT_EQ(data.GetPosition()->y, 1.0f);
    // A real move across the grid.
    EXPECT_TRUE(data.Move({1.6f, 0, 1.7f}, 0, false, &result));
    EXPECT_EQ(result, kQvNavMove_SameRegion);
    EXPECT_TRUE(qv_Nav_TestTriangle(map.get(), data.GetPlace()->region, data.GetPlace()->face, data.GetPlace()->triangle,
                                    {1.6f, 0, 1.7f}, nullptr, nullptr));
    // Off the map edge: refused, the position kept.
    EXPECT_FALSE(data.Move({-3.0f, 0, 1.7f}, 0, false, &result));
    EXPECT_FLOAT_EQ(data.GetPosition()->x, 1.6f);
    qvV3 normal{};
    EXPECT_TRUE(data.GetSurfaceNormal({0.3f, 0, 0.3f}, &normal));
    // The sign is left open, since it depends on which way round the triangle is wound.
    EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-5f);
}

TEST_F(NavigationDataTest, TheGroundHeightNeedsAFaceThatLiesAcrossXAndZ) {
    NavWorld world;
    world.Add("floor", Grid(0, 0, 2, 2, 1.0f));
    MapPtr map = BuildMap(world);
    QV::Lump owner("walker");
    owner.SetPosition({0.3f, 0, 0.6f});
    CNavigationData data(map.get(), &owner);
    EXPECT_FLOAT_EQ(data.GetGroundHeight(), 0.0f) << "no face yet";
    ASSERT_TRUE(data.Place({0.3f, 1.0f, 0.6f}, false));
    EXPECT_FLOAT_EQ(data.GetGroundHeight(), 1.0f);
    // A face seen edge-on from above (its edges parallel in X and Z) gives its mean height, not a division by 0.
    qvNavPosition& place = *data.GetPlace();
    // In X and Z these edges are (1, 0) and (2, 0), whose cross product 1 x 0 - 0 x 2 is 0, so the
    // plane cannot be solved for a height. The mean is set to 2.5 to tell it from the floor's 1.
    place.edge1 = {1, 2, 0};
    place.edge2 = {2, 5, 0};
    place.meanHeight = 2.5f;
    EXPECT_FLOAT_EQ(data.GetGroundHeight(), 2.5f);
}

TEST_F(NavigationDataTest, IgnoredAvoidanceStoresAnEmptyMask) {
    // Neither a map nor an owner is needed to make the data. Placing then fails and the ground
    // height reads 0, so callers need no test of their own for a missing map.
    CNavigationData data(nullptr, nullptr);
    EXPECT_EQ(data.SetAvoidMask(0x10000), 0x10000u);
    data.SetIgnoreAvoidance(true);
    // The return value is the mask actually stored, which differs from the one asked for while
    // avoidance is ignored.
    EXPECT_EQ(data.SetAvoidMask(0x10000), 0u);
    EXPECT_EQ(data.GetPlace()->avoidMask, 0u);
    EXPECT_FALSE(data.Place({0, 0, 0}, false)) << "no map";
    EXPECT_EQ(data.GetGroundHeight(), 0.0f);
    data.SetHeading(0.5f, 2.0f);
    EXPECT_EQ(data.GetHeading()->y, 0.0f);
}

TEST_F(NavigationDataTest, TheHolderBuildsWithTheGamesParameters) {
    // The values are compared exactly, since they decide which faces become ground and how regions
    // are cut. The normal limit is the cosine of 0.8028514 rad (46 degrees), about 0.695.
    const qvNavBuildParams& p = CLevelNavMap::GetBuildParams();
    EXPECT_EQ(p.stepDownLimit, 0.21f);
    EXPECT_EQ(p.stepUpLimit, 0.21f);
    EXPECT_EQ(p.barStep, 0.2f);
    EXPECT_EQ(p.precipiceStep, 0.2f);
    EXPECT_EQ(p.minTriangleArea, 0.12f);
    EXPECT_EQ(p.probeLean, 0.2f);
    EXPECT_EQ(p.minNormalY, std::cos(0.8028514f));
    EXPECT_EQ(p.minEdgeOverlap, 0.01f);
    EXPECT_EQ(p.deepCoverDepth, 1.0f);
    EXPECT_EQ(p.clearanceHeight, 2.0f);
    EXPECT_EQ(p.headroomHeight, 3.5f);
    EXPECT_EQ(p.maxRegionTriangles, 1000);
    EXPECT_EQ(p.materialPrefix, nullptr);
    EXPECT_EQ(p.prefixLength, 0);
    EXPECT_EQ(p.eligibleMaterialBits, 29u);
    EXPECT_EQ(p.storedMaterialBits, 255u);
    EXPECT_EQ(p.sourceLumpMask, 255u);
    EXPECT_EQ(p.sourceLumpValue, 16u);
}

TEST_F(NavigationDataTest, AFileOfThreeBytesGivesNoData) {
    qv_test::TempFolder folder;
    const std::string shortFile = folder.Path() + "/navmap.qvn";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // read. Opening it again below truncates the file, which makes it exactly four bytes long.
    std::ofstream(shortFile, std::ios::binary) << "abc";
    CLevelNavMap holder(false, 0);
    holder.ReadFile(shortFile.c_str());
    EXPECT_FALSE(holder.HasFileData());
    std::ofstream(shortFile, std::ios::binary) << "abcd";
    holder.ReadFile(shortFile.c_str());
    ASSERT_TRUE(holder.HasFileData());
    EXPECT_EQ(holder.GetFileData().size(), 4u);
    // A failed read also drops what an earlier one had stored, so old data cannot pass for that of
    // the new file.
    holder.ReadFile((folder.Path() + "/missing.qvn").c_str());
    EXPECT_FALSE(holder.HasFileData());
}

TEST_F(NavigationDataTest, TheHolderLoadsBuildsAndServesTheDebugCommands) {
    ThreePadLevel level;
    CLevelNavMap& holder = level.holder;
    ASSERT_NE(holder.GetMap(), nullptr);
    EXPECT_EQ(holder.GetMap()->regions.size(), 3u);
    ASSERT_NE(holder.GetDisplayLump(), nullptr);
    EXPECT_EQ(holder.GetDisplayLump()->parent, level.world.root);
    EXPECT_TRUE(qv_Nav_AreObstacleQueuesDiscarded());
    EXPECT_EQ(holder.RegionAt({6.5f, 0, 0.5f}), 2);
    EXPECT_EQ(holder.RegionAt({20, 0, 0.5f}), -1);
    holder.ShowModeAt(kQvNavShow_Region, {3.5f, 0, 0.5f});
    EXPECT_EQ(qv_Nav_GetSelectedRegion(), 1);
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_Region);
    // A value inside the range is stored as it is. One that is too high comes out as -1 and one
    // that is too low as 4, the opposite end, so 7 gives -1 and -5 gives 4.
    for (const auto& [value, filter] : {std::pair{7, -1}, {-5, 4}, {2, 2}}) {
        holder.JoinTypeAt(value, {0.5f, 0, 0.5f});
        EXPECT_EQ(qv_Nav_GetJoinType(), filter) << value;
    }
    // Setting the join type selects the region at the given point as well, here the first pad in
    // place of region 1.
    EXPECT_EQ(qv_Nav_GetSelectedRegion(), 0);
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_Region) << "the mode is kept";
}

// The debug commands queued for the step act on the region under the first player's vehicle; with no such
// vehicle they go unserved. Either way the queue empties.
TEST_F(NavigationDataTest, TheStepServesTheQueuedCommandsWhereTheFirstPlayersVehicleStands) {
    ThreePadLevel level;
    CLevelNavMap& holder = level.holder;
    ASSERT_NE(holder.GetMap(), nullptr);
    VehicleCreateInfo info;
    info.name = "car";
    CVehicle vehicle(info);
    qvM34 at = *qv_M34_Identity();
    // Row 3 of the matrix holds the translation, so the vehicle stands at (6.5, 0, 0.5), on the
    // third pad.
    at.m[3][0] = 6.5f;
    at.m[3][2] = 0.5f;
    vehicle.SetStartPlacement(at);
    // The case without a race comes first because the show mode is kept once it is set. After the
    // other case it would no longer read as none.
    const struct {
        bool race;
        int region;
        int mode;
    } cases[] = {{false, -1, kQvNavShow_None}, {true, 2, kQvNavShow_Region}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.race);
        qv_vehicle_test::TestRace race;
        race.raceVehicles = {&vehicle};
        Vehicles_SetRace(c.race ? &race : nullptr);
        holder.QueueRequest(CLevelNavMap::kShowMode, kQvNavShow_Region);
        holder.Update();
        EXPECT_TRUE(holder.GetRequests().empty());
        EXPECT_EQ(qv_Nav_GetShowMode(), c.mode);
        if (c.race) {
            EXPECT_EQ(qv_Nav_GetSelectedRegion(), c.region);
        }
        // The race is local to this pass of the loop, so the global pointer to it is taken back
        // before it goes out of scope.
        Vehicles_SetRace(nullptr);
    }
}

TEST_F(NavigationDataTest, WithoutAMapTheCommandsReportIt) {
    qv_test::LogCapture log;
    CLevelNavMap holder(true, 0);
    holder.ShowModeAt(1, {0, 0, 0});
    holder.SelectRegionAt({0, 0, 0});
    holder.Update();
    // One line for each of the two direct commands. The update finds an empty queue and adds none.
    EXPECT_EQ(qv_test::LogCapture::Count(CLevelNavMap::kNoMapMessage), 2);
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_None);
    // Join types are taken only while the display switch is on.
    CLevelNavMap quiet(false, 0);
    quiet.JoinTypeAt(3, {0, 0, 0});
    EXPECT_EQ(qv_Nav_GetJoinType(), kQvNavJoinFilter_None);
}

}  // namespace
