// The minimap as the menus see it: the owner's position, zoom and hidden state, the item passes'
// statuses, the special objects' arrivals and removals, the rotation policies, each owner's own writes,
// and the Lua object "mini_map_lua_hud".
#include "tests/game/hud/map_hud_fixture.h"

#include "game/hud/map/CMiniMapLuaHud.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using map_hud_test::Address;

class MiniMap : public map_hud_test::MapHudFixture {
protected:
    // One owner (player 1, HUD index 1) on a level centred at (0, 0).
    void OneOwner(qvV3 position = {}) {
        scene.players = {Player(1, position), Player(2, {30.0f, 0.0f, 40.0f}, 3)};
        scene.owners = {{1, 0}};
    }
    void SetUpMap() { minimap.Setup(scene, scaling, heights, legs); }

    CMiniMapLuaHud minimap{hud};
    MapHudScene scene;
    CLuaMinimapScalingData scaling{-500.0f, -400.0f, 500.0f, 400.0f, 150.0f, 300.0f, 120.0f};
    std::shared_ptr<CLuaMapHeightIndicator> heights;
    std::vector<MapHudRouteLeg> legs;
};

TEST(MapItemRecords, FreshRecordsHoldTheNeverPublishedValues) {
    std::unique_ptr<MapLuaHudCommonTypes::CMapItemInfo> record = std::make_unique<MapLuaHudCommonTypes::CMiniMapItemInfo>();
    EXPECT_EQ(record->rotation, -1);
    EXPECT_EQ(record->status, -1);
    EXPECT_EQ(record->visible, -1);
    EXPECT_EQ(record->type, -1);
    EXPECT_EQ(record->token, -1);
    EXPECT_EQ(record->ownerMapRotation, 0);
    EXPECT_EQ(static_cast<MapLuaHudCommonTypes::CMiniMapItemInfo&>(*record).alwaysVisible, -1);
    record.reset();  // the whole record goes through the base (AddressSanitizer checks the size)
}

TEST(MapHeadings, TheZAxisGivesDegreesClockwiseFromPlusZ) {
    struct Case {
        qvV3 z;
        float degrees;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f}, 0.0f},   {{1.0f, 0.0f, 0.0f}, 90.0f},     {{-1.0f, 0.0f, 0.0f}, -90.0f},
        {{0.0f, 0.0f, -1.0f}, 180.0f}, {{1.0f, 0.0f, -1.0f}, 135.0f},   {{-1.0f, 0.0f, -1.0f}, -135.0f},
        {{1.0f, 0.0f, 1e-15f}, 90.0f},  {{-1.0f, 0.0f, 1e-15f}, -90.0f}, {{1.0f, 0.0f, -1e-15f}, -90.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(MapHud_Heading(c.z), c.degrees, 1e-3f) << c.z.x << " " << c.z.z;
    EXPECT_EQ(MapHud_WholeDegrees(-0.9f), 0);
    EXPECT_EQ(MapHud_WholeDegrees(179.99f), 179);
    EXPECT_EQ(MapHud_WholeDegrees(std::nanf("")), 0);
}

// The owner stands at the level centre minus its position; the visible width grows with speed up to its
// maximum (and at once when the full-zoom speed is 0).
TEST_F(MiniMap, TheOwnerPositionAndZoomFollowTheVehicle) {
    struct Case {
        float x, speedMph, speedForMax, width;
    } cases[] = {
        {0.0f, 0.0f, 120.0f, 150.0f},  {10.0f, 60.0f, 120.0f, 225.0f}, {0.0f, 120.0f, 120.0f, 300.0f},
        {0.0f, 400.0f, 120.0f, 300.0f}, {0.0f, 0.0f, 0.0f, 300.0f},     {0.0f, 50.0f, 0.0f, 300.0f},
    };
    for (const Case& c : cases) {
        CMiniMapLuaHud element(hud);
        scaling.speedForMaxMinimapArea = c.speedForMax;
        OneOwner({c.x, 0.0f, 0.0f});
        scene.players[0].speed = c.speedMph / 2.23694f;
        element.Setup(scene, scaling, nullptr, {});
        element.Frame(scene);
        EXPECT_FLOAT_EQ(Float("mini_map_owner_position_x[1]"), -c.x) << c.x;
        EXPECT_FLOAT_EQ(Float("mini_map_owner_position_y[1]"), 0.0f);
        EXPECT_NEAR(Float("mini_map_visible_width[1]"), c.width, 1e-3f) << c.speedMph << " mph, full at " << c.speedForMax;
    }
    // The level's area and origin come from its bounds.
    scaling = {-100.0f, -50.0f, 300.0f, 150.0f, 1.0f, 2.0f, 3.0f};
    OneOwner({100.0f, 0.0f, 50.0f});
    scene.players[1].markerColour = {0.5f, 1.5f, -0.2f, 1.0f};
    scene.players[1].minimapImage = "van_red_minimap";
    SetUpMap();
    minimap.Frame(scene);
    EXPECT_FLOAT_EQ(Float("level_area_in_map_image_width"), 400.0f);
    EXPECT_FLOAT_EQ(Float("level_area_in_map_image_height"), 200.0f);
    EXPECT_FLOAT_EQ(Float("level_origin_inmap_image_x"), -100.0f);
    EXPECT_FLOAT_EQ(Float("level_origin_inmap_image_y"), -50.0f);
    EXPECT_FLOAT_EQ(Float("mini_map_owner_position_x[1]"), 0.0f) << "the vehicle stands at the centre";
    EXPECT_EQ(Text("mini_map_image[1]"), "map_image");
    EXPECT_EQ(U32("mini_map_owner_handler[1]"), 1u);
    // The other vehicle is placed relative to the owner, +z going up the map.
    EXPECT_FLOAT_EQ(Float("mini_map_item_position_x[1][2]"), -70.0f);
    EXPECT_FLOAT_EQ(Float("mini_map_item_position_y[1][2]"), 10.0f);
    EXPECT_EQ(S32("mini_map_item_type[1][2]"), 3);
    EXPECT_EQ(S32("mini_map_item_type[1][1]"), 2);
    EXPECT_EQ(Text("mini_map_item_image[1][1]"), "default_car_1_MINIMAP.img");
    // The other car shows its skin's picture and, at the minimap's edge, its colour: each component at
    // most 1 (and not below 0) in 255ths.
    EXPECT_EQ(Text("mini_map_item_image[1][2]"), "van_red_minimap");
    EXPECT_EQ(U32("mini_map_item_colourization_when_out_of_map_red[1][2]"), 127u);
    EXPECT_EQ(U32("mini_map_item_colourization_when_out_of_map_green[1][2]"), 255u);
    EXPECT_EQ(U32("mini_map_item_colourization_when_out_of_map_blue[1][2]"), 0u);
}

// "map_hidden" is published in the first frame and then only when it changes; hiding the map also
// closes the full map.
TEST_F(MiniMap, TheHiddenStateIsPublishedOncePerChange) {
    OneOwner();
    SetUpMap();
    minimap.Frame(scene);
    ASSERT_TRUE(Has("map_hidden[1]"));
    EXPECT_FALSE(Bool("map_hidden[1]"));
    Find("map_hidden[1]")->setBool(true);  // a write of the next frame would put it back
    minimap.Frame(scene);
    EXPECT_TRUE(Bool("map_hidden[1]")) << "no change, no write";
    Make("map_visibility[1]")->setBool(true);
    scene.players[0].mapHidden = true;
    minimap.Frame(scene);
    EXPECT_TRUE(Bool("map_hidden[1]"));
    EXPECT_FALSE(Bool("map_visibility[1]"));
    scene.players[0].mapHidden = false;
    minimap.Frame(scene);
    EXPECT_FALSE(Bool("map_hidden[1]"));
}

// Next checkpoint 3 of 3: it is the target (3), checkpoint 1 comes after it (1), checkpoint 2 is any other
// (5); without the property only display state 1 makes a target. A wrecked vehicle reads 4 even when
// highlighted.
TEST_F(MiniMap, CheckpointAndVehicleStatuses) {
    OneOwner();
    for (int n = 1; n <= 3; ++n) scene.checkpoints.push_back(Checkpoint(n, {10.0f * n, 0.0f, 0.0f}));
    SetUpMap();
    struct Case {
        std::uint32_t next;
        std::int32_t displayState2;
        std::int32_t statuses[3];
    } cases[] = {
        {3, 0, {1, 5, 3}},
        {0, 0, {5, 5, 5}},
        {0, 1, {5, 3, 5}},
        {1, 0, {3, 1, 5}},
    };
    for (const Case& c : cases) {
        scene.players[0].nextCheckpoint = c.next;
        scene.checkpoints[1].displayState = c.displayState2;
        minimap.Frame(scene);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(S32("mini_map_item_status[1][" + std::to_string(100 + n) + "]"), c.statuses[n - 1])
                << "next " << c.next << ", checkpoint " << n;
    }
    EXPECT_EQ(Text("mini_map_item_text[1][102]"), "2");
    EXPECT_EQ(S32("mini_map_item_type[1][101]"), 4);

    scene.players[1].highlight = true;
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_item_status[1][2]"), 3);
    scene.players[1].wrecked = true;
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_item_status[1][2]"), 4);
    EXPECT_EQ(S32("mini_map_item_set_floating_capable[1][2]"), 0);
    EXPECT_FALSE(Bool("mini_map_item_always_visible[1][2]"));

    // A hidden checkpoint is published invisible and keeps its status; switching checkpoints off gives 6.
    scene.checkpoints[0].shown = false;
    minimap.SetObjectTypeActive(4, false);
    minimap.Frame(scene);
    EXPECT_FALSE(Bool("mini_map_item_visible[1][101]"));
    EXPECT_EQ(S32("mini_map_item_status[1][101]"), 3);
    EXPECT_EQ(S32("mini_map_item_status[1][102]"), 6);
}

// The height band of an item against the owner's vehicle, and 2 without a setup.
TEST_F(MiniMap, ItemsCarryTheirHeightBand) {
    heights = ThreeBands();
    OneOwner();
    scene.players.push_back(Player(3, {0.0f, -2.0f, 0.0f}, 3));
    scene.players[1].position.y = 10.0f;
    SetUpMap();
    minimap.Frame(scene);
    EXPECT_EQ(S32("map_item_height_status[1][2]"), 3);
    EXPECT_EQ(S32("map_item_height_status[1][3]"), 2);
    scene.players[1].wrecked = true;
    minimap.Frame(scene);
    EXPECT_EQ(S32("map_item_height_status[1][2]"), 2) << "a wreck shows the zero band";
}

// Kinds 2 and 4 at set-up take 1000 and 1001 quietly; kind 3 never gets a record; an object that leaves
// is announced to every owner, and one that comes later takes a token never handed out before.
TEST_F(MiniMap, SpecialObjectsComeAndGoWithTheirOwnTokens) {
    OneOwner();
    scene.players.push_back(Player(3, {}, 1));
    scene.owners.push_back({2, 2});
    scene.objects = {Object(1, 2), Object(2, 3), Object(3, 4)};
    SetUpMap();
    EXPECT_EQ(minimap.GetMapTokens(false), (std::vector<std::int32_t>{1, 2, 3, 1000, 1001}));
    minimap.Frame(scene);
    EXPECT_FALSE(Has("mini_map_new_active_item[1]")) << "set-up objects are not announced";
    EXPECT_EQ(S32("mini_map_item_status[1][1000]"), 3);

    scene.objects = {Object(3, 4), Object(4, 5), Object(5, 2)};
    minimap.Frame(scene);
    EXPECT_TRUE(Bool("mini_map_remove_item[1][1000]"));
    EXPECT_TRUE(Bool("mini_map_remove_item[2][1000]"));
    EXPECT_EQ(minimap.GetMapTokens(false), (std::vector<std::int32_t>{1, 2, 3, 1001, 1002, 1003}))
        << "the new objects take tokens after every one handed out, never 1000 + the store's size";
    EXPECT_EQ(U32("mini_map_new_active_item[2]"), 1003u);
    EXPECT_EQ(S32("mini_map_item_type[1][1002]"), 8);
    EXPECT_EQ(S32("mini_map_item_type[2][1003]"), 6);

    minimap.SetObjectTypeActive(7, false);
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_item_status[1][1001]"), 6);
    EXPECT_EQ(S32("mini_map_item_status[2][1003]"), 6);

    // Everything gone, then one new object: a token derived from the store's size would be 1001 again,
    // the token of an item the menu was told is gone.
    scene.objects = {};
    minimap.Frame(scene);
    scene.objects = {Object(6, 2)};
    minimap.Frame(scene);
    EXPECT_EQ(minimap.GetMapTokens(false), (std::vector<std::int32_t>{1, 2, 3, 1004}));
}

// With "cars_on_map" off the owner's own vehicle is the only marker; with two owners every item is
// published under both owner indices, each from its own position.
TEST_F(MiniMap, MarkersFollowCarsOnMapAndEachOwnerGetsItsOwnWrites) {
    OneOwner();
    scene.carsOnMap = false;
    scene.checkpoints = {Checkpoint(1, {5.0f, 0.0f, 5.0f})};
    SetUpMap();
    EXPECT_EQ(minimap.GetMapTokens(false), (std::vector<std::int32_t>{1, 101}));

    CMiniMapLuaHud shared(hud);
    scene.carsOnMap = true;
    scene.players.push_back(Player(3, {100.0f, 0.0f, 0.0f}, 1));
    scene.owners.push_back({2, 2});
    scene.hideInactiveCheckpoints = false;
    shared.Setup(scene, scaling, nullptr, {});
    shared.Frame(scene);
    for (const char* owner : {"[1]", "[2]"}) {
        const std::string item = std::string(owner) + "[101]";
        EXPECT_TRUE(Has("mini_map_item_status" + item)) << owner;
        EXPECT_TRUE(Has("mini_map_item_always_visible" + item)) << owner;
        EXPECT_EQ(Text("mini_map_item_text" + item), "1") << owner;
    }
    EXPECT_FLOAT_EQ(Float("mini_map_item_position_x[1][101]"), 5.0f);
    EXPECT_FLOAT_EQ(Float("mini_map_item_position_x[2][101]"), -95.0f);
}

// A policy set from the menus waits for the next frame and is then the owner's alone; policy 2 turns
// the map against the vehicle and keeps the own marker up.
TEST_F(MiniMap, RotationPoliciesTurnTheMapOrTheItems) {
    OneOwner();
    scene.players.push_back(Player(3, {}, 1));
    scene.owners.push_back({2, 2});
    scene.players[0].zAxis = {1.0f, 0.0f, 0.0f};  // owner 1 faces +x (90 degrees)
    scene.players[1].zAxis = {-1.0f, 0.0f, 0.0f};
    SetUpMap();
    EXPECT_EQ(minimap.GetRotationPolicy(1), 0);
    minimap.Frame(scene);
    EXPECT_FALSE(Has("mini_map_rotation[1]")) << "no policy, no rotation";
    EXPECT_FALSE(Has("mini_map_item_rotation[1][2]"));

    Make("player_2_mini_map_rotation_policy")->setS32(1);
    minimap.OnPropertyChanged(Find("player_2_mini_map_rotation_policy"));
    EXPECT_EQ(minimap.GetRotationPolicy(2), 0) << "applied by the next frame";
    minimap.Frame(scene);
    EXPECT_EQ(minimap.GetRotationPolicy(2), 1);
    EXPECT_EQ(minimap.GetRotationPolicy(1), 0);
    EXPECT_EQ(S32("mini_map_rotation[2]"), 0);
    EXPECT_EQ(S32("mini_map_item_rotation[2][2]"), -90);
    EXPECT_FALSE(Has("mini_map_item_rotation[1][2]"));

    minimap.SetRotationPolicy(1, 2);
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_rotation[1]"), -90) << "the map turns against the owner's heading";
    EXPECT_EQ(S32("mini_map_item_rotation[1][2]"), -90);
    EXPECT_EQ(S32("mini_map_item_owner_map_rotation[1][2]"), -90);
    minimap.SetRotationPolicy(1, 7);
    Make("mini_map_rotation[1]")->setS32(55);
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_rotation[1]"), 55) << "an unknown policy writes no rotation";
}

// The Lua object: tokens, route tables, the type switches' argument rules and the edge placement.
TEST_F(MiniMap, TheLuaObjectAnswersTheMenus) {
    OneOwner();
    legs = {{{0.0f, 0.0f}, {1.0f, -2.0f}}, {{3.0f, -4.0f}, {5.0f, -6.0f}}};
    scene.checkpoints = {Checkpoint(1, {}), Checkpoint(2, {})};
    SetUpMap();
    EXPECT_EQ(Eval("#mini_map_lua_hud:get_map_tokens(true)"), "0") << "the rules draw no routes";
    scene.drawRoutes = true;
    minimap.Frame(scene);
    EXPECT_EQ(Eval("table.concat(mini_map_lua_hud:get_map_tokens(true), ',')"), "500,501");
    EXPECT_EQ(Eval("table.concat(mini_map_lua_hud:get_map_tokens(), ',')"), "1,2,101,102");
    EXPECT_EQ(Eval("table.concat(mini_map_lua_hud:get_sector_nodes_positions(), ',')"), "3,-4,5,-6");
    EXPECT_EQ(Eval("select('#', mini_map_lua_hud:get_sector_nodes_positions(502))"), "0");

    EXPECT_EQ(Run("mini_map_lua_hud:set_object_type_active(4)"), "");
    EXPECT_EQ(Run("mini_map_lua_hud:set_object_type_active(4, false, 1)"), "");
    EXPECT_EQ(Run("mini_map_lua_hud:set_object_type_active(9, false)"), "");
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_item_status[1][101]"), 5) << "none of those switched the checkpoints off";
    EXPECT_EQ(Run("mini_map_lua_hud:set_object_type_active(4, false)"), "");
    minimap.Frame(scene);
    EXPECT_EQ(S32("mini_map_item_status[1][101]"), 6);

    EXPECT_EQ(Results("mini_map_lua_hud:calculate_angles_for_item(0, 0, 0, 10, 5)"), "0,0,0,0,true");
    EXPECT_EQ(Results("mini_map_lua_hud:calculate_angles_for_item(100, 0, 0, 10, 5)"), "10,0,10,0,false");
    const CMiniMapLuaHud::ItemAngles turned = CMiniMapLuaHud::CalculateAnglesForItem(0.0f, 100.0f, 1.5707964f, 10.0f, 5.0f);
    EXPECT_FALSE(turned.inside);
    EXPECT_NEAR(turned.u, 10.0f, 1e-3f) << "the angle is taken in radians";
    EXPECT_NEAR(turned.y, 10.0f, 1e-3f);

    EXPECT_EQ(Run("mini_map_lua_hud:set_active(false)"), "");
    EXPECT_FALSE(minimap.IsActive());
}

}  // namespace

namespace {

// Policies set from the menus' thread while the race's game update runs the frames: the frames pick up
// the last one set (ThreadSanitizer watches the hand-over).
TEST_F(MiniMap, PolicyChangesReachAFrameRunningOnAnotherThread) {
    OneOwner();
    for (int n = 1; n <= 4; ++n) scene.checkpoints.push_back(Checkpoint(n, {10.0f * n, 0.0f, 0.0f}));
    SetUpMap();
    Make("player_1_mini_map_rotation_policy");
    std::atomic<bool> running{true};
    std::thread update([&] {
        for (int frame = 0; frame < 200; ++frame) minimap.Frame(scene);
        running = false;
    });
    for (int change = 0; running; ++change) {
        CZorvProperty* policy = Find("player_1_mini_map_rotation_policy");
        policy->setS32(1 + change % 3);
        minimap.OnPropertyChanged(policy);
    }
    update.join();
    minimap.SetRotationPolicy(1, 2);
    minimap.Frame(scene);
    EXPECT_EQ(minimap.GetRotationPolicy(1), 2);
}

}  // namespace
