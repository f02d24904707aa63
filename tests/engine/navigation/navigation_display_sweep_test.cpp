// The navigation debug display (selection, modes, texts, region and joins models) and the move sweeps
// against obstacles and bodies.
#include "engine/content/model/qv_Model.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavSweep.h"
#include "engine/physics/core/qv_BodyList.h"
#include "tests/engine/navigation/navigation_fixtures.h"
#include "tests/engine/physics/physics_TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace qv_nav_test;

// The show mode and join filter live in the one shared navigation state, so a test that left them
// set would change what the next one sees.
class NavDisplayTest : public NavTest {
protected:
    void TearDown() override {
        // Both are put back before the base teardown, which shuts the navigation down and then
        // resets the state as a whole.
        qvNavState& s = qv_NavState_Get();
        s.showMode = kQvNavShow_None;
        s.joinType = kQvNavJoinFilter_None;
        NavTest::TearDown();
    }
};

// Five separate regions of different surface kinds along X.
MapPtr FiveRegions(NavWorld& world) {
    // Pad i spans x from 3i to 3i + 1 (0 to 1, 3 to 4, and so on). All five share the ground
    // material, so it is the gap of 2 that keeps them apart as regions.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "pad" + std::to_string(i);
        world.Add(name.c_str(), Quad(3.0f * i, 0, 3.0f * i + 1, 1, 0));
    }
    return BuildMap(world);
}

TEST_F(NavDisplayTest, SelectionWrapsAndModeRequestsAreClamped) {
    NavWorld world;
    MapPtr map = FiveRegions(world);
    ASSERT_EQ(map->regions.size(), 5u);
    // An index past the end goes to the first region: 7 of five gives 0, not the 2 a modulo would
    // give.
    qv_Nav_SelectDisplay(map.get(), 7, 2, false);
    EXPECT_EQ(qv_Nav_GetSelectedRegion(), 0);
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_Region);
    ASSERT_NE(map->regions[0].regionModel, nullptr);
    EXPECT_TRUE(map->regions[0].regionModel->flags & QV::Lump::ACTIVE);
    // A negative index goes to the last region: -3 gives 4. Moving the selection also drops region
    // 0's model, so pointers to it must not be kept across a selection.
    qv_Nav_SelectDisplay(map.get(), -3, -1, false);
    EXPECT_EQ(qv_Nav_GetSelectedRegion(), 4);
    EXPECT_EQ(map->regions[0].regionModel, nullptr) << "the old selection's models are removed";
    // 9 is cut to 4, a value that is accepted as a mode but has no text of its own.
    qv_Nav_SelectDisplay(map.get(), 0, 9, false);
    EXPECT_EQ(qv_Nav_GetShowMode(), 4);
    EXPECT_STREQ(qv_Nav_GetShowModeText(), "SHOW MODE: UNKNOWN");
    qv_Nav_SelectDisplay(map.get(), 0, -2, false);  // cycles from 4 to 0
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_None);
    qv_Nav_DisplayOff(map.get());
}

TEST_F(NavDisplayTest, AMapWithoutRegionsSelectsNothing) {
    NavWorld world;
    MapPtr map(qv_Nav_NewMap());
    qv_Nav_SetParams(map.get(), &world.params, world.root);
    // The preset 0 matters: with no regions, "last region" would work out as -1, and the check
    // shows that the selection stays at 0 instead.
    qv_NavState_Get().selectedRegion = 0;
    qv_Nav_SelectDisplay(map.get(), -1, 2, false);
    EXPECT_EQ(qv_Nav_GetSelectedRegion(), 0);
    // The mode is still Region from the call above, so the request for mode 1 was dropped along
    // with the selection of 3.
    qv_Nav_SelectDisplay(nullptr, 3, 1, false);
    EXPECT_EQ(qv_Nav_GetShowMode(), kQvNavShow_Region) << "without a map nothing changes";
}

TEST_F(NavDisplayTest, JoinTypeTextsFollowTheModeAndFilter) {
    NavWorld world;
    MapPtr map = FiveRegions(world);
    qv_Nav_SetShowMode(map.get(), kQvNavShow_Region);
    // The filter is stored in this mode too, but the text reports NONE and omits the key hint
    // until the detailed mode is on.
    qv_Nav_SetJoinType(3);
    EXPECT_STREQ(qv_Nav_GetJoinTypeText(), "SHOWING JOIN TYPE: NONE");
    qv_Nav_SetShowMode(map.get(), kQvNavShow_RegionDetailed);
    // 5 lies past the last filter, 4, and wraps to -1, which as a stored value means that no joins
    // are shown.
    qv_Nav_SetJoinType(5);
    EXPECT_EQ(qv_Nav_GetJoinType(), -1);
    EXPECT_STREQ(qv_Nav_GetJoinTypeText(), "SHOWING JOIN TYPE: NONE (F6 to cycle)");
    // As a request, -2 moves on from the stored -1 to 4, all joins. A request of -1 means "leave
    // it", so it cannot be used to switch the joins off.
    qv_Nav_SetJoinType(-2);
    EXPECT_EQ(qv_Nav_GetJoinType(), 4);
    EXPECT_STREQ(qv_Nav_GetJoinTypeText(), "SHOWING JOIN TYPE: ALL JOINS (F6 to cycle)");
    qv_Nav_SetJoinType(-1);
    EXPECT_EQ(qv_Nav_GetJoinType(), 4) << "-1 leaves the filter";
    EXPECT_STREQ(qv_Nav_GetShowModeText(),
                 "SHOW MODE: INDIVIDUAL REGION DETAILED (F5 to jump to the region under the car - if any)");
    qv_Nav_DisplayOff(map.get());
    for (const qvNavRegion& r : map->regions) EXPECT_EQ(r.regionModel, nullptr);
}

// The lump handed in is just a parent; the model with the faces hangs on its first child. Nothing
// is checked on the way, so the region must have produced at least one child.
std::uint32_t FirstColour(const QV::Lump* regionModel) {
    const QV::Model* model = regionModel->firstChild->object->AsModel();
    return model->appData->faces[0].colours[0];
}

TEST_F(NavDisplayTest, RegionModelsTakeThePaletteFromEntryTwo) {
    NavWorld world;
    MapPtr map = FiveRegions(world);
    // Built directly, the models come back inactive and belong to the caller, whereas a selection
    // stores its model in the region and makes it active.
    QV::Lump* first = qv_Nav_BuildRegionModel(map.get(), 0);
    QV::Lump* second = qv_Nav_BuildRegionModel(map.get(), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(FirstColour(first), 0xFFFF0000u);
    EXPECT_EQ(FirstColour(second), 0xFFFFFF00u);
    EXPECT_STREQ(first->GetName(), "Region faces parent");
    EXPECT_EQ(first->parent, world.root);
    EXPECT_FALSE(first->flags & QV::Lump::ACTIVE);
    const QV::Model* model = first->firstChild->object->AsModel();
    // One pad is one quad, hence two triangles. The pads lie at y 0, so the 0.05 below is the lift
    // the display adds to the faces.
    EXPECT_EQ(model->appData->FaceCount(), 2);
    EXPECT_FLOAT_EQ(model->appData->vertices[0].position.y, 0.05f);
    // Both hang under the world root, so they are deleted while the world still exists.
    delete first;
    delete second;
}

TEST_F(NavDisplayTest, AJoinsModelHasSixVerticesAndEightTrianglesPerJoin) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 1, 1, 0));
    MapPtr map = BuildMap(world);
    qv_Nav_SetJoinType(4);
    QV::Lump* joins = qv_Nav_BuildJoinsModel(map.get(), 0);
    ASSERT_NE(joins, nullptr);
    // Two triangles, three edge nodes each.
    EXPECT_EQ(QV::Lump::GetChildCount(joins), 6);
    // Each triangle lists its own three edges, so the quad's diagonal turns up twice and the four
    // outer edges once: 2 + 4 = 6 children.
    int shared = 0;
    for (QV::Lump* join = joins->firstChild; join; join = join->nextSibling) {
        const QV::Model* model = join->object->AsModel();
        EXPECT_EQ(model->appData->VertexCount(), 6);
        EXPECT_EQ(model->appData->FaceCount(), 8);
        const std::uint32_t colour = model->appData->faces[0].colours[0];
        EXPECT_TRUE(colour == kQvNavJoinColours[0] || colour == kQvNavJoinColours[2] || colour == kQvNavJoinColours[3]);
        shared += colour == kQvNavJoinColours[0] ? 1 : 0;
    }
    EXPECT_EQ(shared, 2) << "the diagonal, seen from both triangles";
    // Filter 3 must at least leave out the two entries of the diagonal, so no more than 6 - 2 = 4
    // remain.
    qv_Nav_SetJoinType(3);
    QV::Lump* none = qv_Nav_BuildJoinsModel(map.get(), 0);
    EXPECT_LE(QV::Lump::GetChildCount(none), 4);
    delete joins;
    delete none;
}

TEST_F(NavDisplayTest, TheVisualisationsCoverEveryRegion) {
    NavWorld world;
    MapPtr map = FiveRegions(world);
    QV::Lump* vis = qv_Nav_BuildVisualisation(map.get());
    QV::Lump* bounds = qv_Nav_BuildBoundingVisualisation(map.get());
    EXPECT_EQ(QV::Lump::GetChildCount(vis), 5);
    // The last region comes first among the children, so their order is the reverse of the region
    // indices.
    EXPECT_STREQ(vis->firstChild->GetName(), "region 4");
    EXPECT_TRUE(vis->firstChild->flags & kQvNavDisplayLumpFlag);
    EXPECT_EQ(QV::Lump::GetChildCount(bounds), 5);
    QV::Lump* pool = qv_Nav_BuildPoolModel(map.get());
    ASSERT_NE(pool, nullptr);
    // The pool model holds all regions in a single model: 5 pads of 2 triangles make 10 faces.
    EXPECT_EQ(pool->object->AsModel()->appData->FaceCount(), 10);
    // The pool model is not passed in here, so building it must have left it where the display can
    // find it; mode 1 then makes it active.
    qv_Nav_SelectDisplay(map.get(), 0, 1, false);
    EXPECT_TRUE(pool->flags & QV::Lump::ACTIVE);
    delete vis;
    delete bounds;
}

// ---- Sweeps ------------------------------------------------------------------------------------------------

class NavSweepTest : public qv_physics_test::PhysicsTest {
protected:
    // The navigation starts on top of a running physics world, and the teardown takes the two down
    // in the reverse order.
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_File_Init();
        ASSERT_EQ(qv_Nav_StartUp(), 0);
    }
    void TearDown() override {
        qv_Nav_ShutDown();
        qv_NavState_Reset();
        PhysicsTest::TearDown();
    }
    // A moving unit box body at the point.
    QV::Lump* BodyAt(const qvV3& at) {
        QV::Lump* lump = BodyLump(static_cast<std::uint32_t>(lumps.size() + 1));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, &at, nullptr, kQvPhysDynamic), 0);
        return lump;
    }
};

TEST_F(NavSweepTest, TheBodySweepTestsBodiesWithinTenUnits) {
    // The box reaches from z 4.5 to 5.5, in the path of the move along z from 0 to 12.
    BodyAt({0, 0.5f, 5.0f});
    qvNavMoveInfo info{};
    EXPECT_TRUE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 12}, 0.3f, nullptr, &info));
    EXPECT_NE(info.body, nullptr);
    EXPECT_FALSE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 12}, 0.3f, info.body, nullptr)) << "the excluded body";
    EXPECT_FALSE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 0}, 0.3f, nullptr, nullptr)) << "a move of length 0";
    // The box ends at x 0.5. A radius of 0.2 reaches back to 0.4 from 0.6, which touches it, but
    // only to 0.6 from 0.8.
    EXPECT_TRUE(qv_Nav_IsBodyNear({0.6f, 0, 5.0f}, 0.2f, nullptr));
    EXPECT_FALSE(qv_Nav_IsBodyNear({0.8f, 0, 5.0f}, 0.2f, nullptr));
}

TEST_F(NavSweepTest, ABodyTenAndAHalfAwayIsNeverTested) {
    // The box spans z 10 to 11 and the move runs to 12, so it is the distance limit that makes
    // this a miss, not the length of the move.
    BodyAt({0, 0.5f, 10.5f});
    EXPECT_FALSE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 12}, 0.3f, nullptr, nullptr));
}

TEST_F(NavSweepTest, ABodyListWrittenElsewhereCountsAsAHit) {
    // The first promise tells the test that the list is held for writing, the second tells the
    // writer to let go. Without the first wait the sweep could run before the write began.
    std::promise<void> writing, done;
    std::thread writer([&] {
        qv_BodyList_BeginWrite();
        writing.set_value();
        done.get_future().wait();
        qv_BodyList_EndWrite();
    });
    writing.get_future().wait();
    EXPECT_FALSE(qv_BodyList_TryShared());
    // The world holds no body, so the hit comes purely from the list being unreadable: a sweep
    // that cannot look reports blocked. After the join the same sweep finds nothing.
    EXPECT_TRUE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 1}, 0.3f, nullptr, nullptr));
    done.set_value();
    writer.join();
    EXPECT_FALSE(qv_Nav_SweepBodies({0, 0, 0}, {0, 0, 1}, 0.3f, nullptr, nullptr));
}

TEST_F(NavSweepTest, ObstaclesBlockOnlyInDetailMode) {
    NavWorld world;
    world.Add("floor", Quad(0, 0, 4, 4, 0));
    // This raises the world's top to 8. Region boxes are raised by 3 but cut at that top, so with
    // the floor alone its region would have almost no height.
    world.Add("tower top", Quad(10, 10, 11, 11, 8));
    MapPtr map = BuildMap(world);
    // The prop below gets the same owner type, the one this map takes as its obstacles.
    map->obstacleOwnerType = kQvNavObstacleOwnerType;
    QV::Lump* prop = QV::Lump::CreateBox("prop", {{1.5f, 0, 2.5f}, {2.5f, 1, 3.5f}}, 0, nullptr);
    prop->ownerType = kQvNavObstacleOwnerType;
    prop->flags |= QV::Lump::POOL_OWNED;
    qv_Nav_AddObstacleNow(map.get(), prop);
    qvNavPosition p;
    qv_Nav_InitPosition(&p);
    ASSERT_TRUE(qv_Nav_PlacePosition(&p, map.get(), {2, 0, 1}, {0, 0, 0}, nullptr));
    ASSERT_NE(p.obstacles, nullptr);
    // The prop's near side is at z 2.5. The move goes from z 1 to 2.4, and the radius of 0.3
    // carries it to 2.7, into the prop.
    qvNavMoveResult result;
    // The prop has neither body nor pool entry: the detailed test counts it as a hit.
    EXPECT_EQ(qv_Nav_Move(map.get(), &p, 0.3f, {2, 0, 1}, {0, 0, 1.4f}, true, &result, nullptr, nullptr, 1), kQvNavMove_Obstacle);
    EXPECT_NE(qv_Nav_Move(map.get(), &p, 0.3f, {2, 0, 1}, {0, 0, 1.4f}, true, &result, nullptr, nullptr, 0), kQvNavMove_Obstacle);
    EXPECT_FALSE(qv_Nav_SweepObstacles({2, 0, 1}, {0, 0, 0}, &p, 0.3f, nullptr, 1)) << "a move of length 0";
    // A moving body: 6 for a zero displacement with obstacle tests, but MoveIfNeeded skips the sweeps.
    BodyAt({2, 0.5f, 1.5f});
    // The body's box covers z 1 to 2 and x 1.5 to 2.5, so the mover already touches it at the
    // start. The second call moves 0.0005, too little to count, and returns before any sweep.
    EXPECT_EQ(qv_Nav_Move(map.get(), &p, 0.3f, {2, 0, 1}, {0, 0, 0.3f}, true, &result, nullptr, nullptr, 0), kQvNavMove_Body);
    EXPECT_EQ(qv_Nav_MoveIfNeeded(map.get(), &p, 0.3f, {2, 0, 1}, {0, 0, 0.0005f}, true, &result, nullptr, nullptr, 0),
              kQvNavMove_Stayed);
    // The position refers to the map's obstacles and the map to the prop, so they go in that
    // order: position, map, prop.
    qv_Nav_ReleasePosition(&p);
    map.reset();
    delete prop;
}

TEST_F(NavSweepTest, TheDetailedTestNeverHitsOnAMoveOfLengthZero) {
    // The box spans z -0.3 to 0.7 and so surrounds the mover's start, yet a length of 0 still
    // gives no hit.
    QV::Lump* body = BodyAt({0, 0.5f, 0.2f});
    qvM34 frame;
    qv_Nav_MoverFrame(&frame, {0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(qv_Nav_TestSweptShape(body, frame, 1.0f, 0.3f));
    EXPECT_FALSE(qv_Nav_TestSweptShape(body, frame, 0.0f, 0.3f));
    // From y 3 the mover is well above the box, whose top is at y 1.
    qv_Nav_MoverFrame(&frame, {0, 3, 0}, {0, 0, 1});
    EXPECT_FALSE(qv_Nav_TestSweptShape(body, frame, 1.0f, 0.3f)) << "entirely below the boxes";
    // The body is now 5.2 ahead, while the limit for a length of 1 and a radius of 0.3 is 1 + 0.3
    // + 0.2 = 1.5.
    qv_Nav_MoverFrame(&frame, {0, 0, -5}, {0, 0, 1});
    EXPECT_FALSE(qv_Nav_TestSweptShape(body, frame, 1.0f, 0.3f)) << "beyond d + r + 0.2";
}

}  // namespace
