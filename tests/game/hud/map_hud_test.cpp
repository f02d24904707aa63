// The full map as the menus see it: the level's area, map positions, tokens, statuses, height bands,
// the special objects' arrivals, and the Lua object "map_lua_hud".
#include "tests/game/hud/map_hud_fixture.h"

#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "game/hud/map/CMapLuaHud.h"
#include "game/hud/map/CMiniMapLuaHud.h"

#include <memory>

namespace {

class FullMap : public map_hud_test::MapHudFixture {
protected:
    void OneOwner(qvV3 position = {}) {
        scene.players = {Player(1, position), Player(2, {100.0f, 0.0f, 0.0f}, 3)};
        scene.owners = {{1, 0}};
    }
    void SetUpMap() { map.Setup(scene, scaling, heights, legs); }

    CMapLuaHud map{hud};
    MapHudScene scene;
    CLuaMinimapScalingData scaling{-100.0f, -50.0f, 300.0f, 150.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<CLuaMapHeightIndicator> heights;
    std::vector<MapHudRouteLeg> legs;
};

// The area (-100, -50)..(300, 150): the level centre (100, 50) is map (0, 0), and +z runs up the map.
TEST_F(FullMap, ItemsStandAtTheirMapPositions) {
    OneOwner({100.0f, 0.0f, 50.0f});
    scene.checkpoints = {Checkpoint(1, {0.0f, 0.0f, 150.0f})};
    legs = {{{0.0f, 0.0f}}, {{100.0f, -50.0f}, {300.0f, -150.0f}}};
    SetUpMap();
    map.Frame(scene);
    EXPECT_FLOAT_EQ(Float("level_area_in_map_image_width"), 400.0f);
    EXPECT_FLOAT_EQ(Float("level_area_in_map_image_height"), 200.0f);
    EXPECT_FLOAT_EQ(Float("level_origin_inmap_image_x"), -100.0f);
    EXPECT_FLOAT_EQ(Float("level_origin_inmap_image_y"), -50.0f);
    EXPECT_FALSE(Has("hud_map_item_position_x[1][1]")) << "a fresh record already holds (0, 0): nothing to write";
    EXPECT_FLOAT_EQ(Float("hud_map_item_position_x[1][2]"), 0.0f);
    EXPECT_FLOAT_EQ(Float("hud_map_item_position_y[1][2]"), 50.0f);
    EXPECT_FLOAT_EQ(Float("hud_map_item_position_x[1][101]"), -100.0f);
    EXPECT_FLOAT_EQ(Float("hud_map_item_position_y[1][101]"), -100.0f);
    EXPECT_EQ(Text("hud_map_image[1]"), "map_image");
    EXPECT_EQ(U32("hud_map_owner_handler[1]"), 1u);
    EXPECT_EQ(S32("hud_map_item_type[1][2]"), 3);
    EXPECT_EQ(Text("hud_map_item_image[1][2]"), "default_car_1_MINIMAP.img");
    EXPECT_TRUE(Bool("hud_map_route_nodes_list_invalidate[1][501]"));
    // The route points at their map positions.
    EXPECT_EQ(Eval("table.concat(map_lua_hud:get_sector_nodes_positions(), ',')"), "0,0,200,-100");
}

// "cars_on_map" off: the owner's marker and the checkpoints, then the special objects; kind 3 takes no
// token; the routes only while the rules draw them.
TEST_F(FullMap, TokensListTheShownItems) {
    OneOwner();
    scene.carsOnMap = false;
    scene.checkpoints = {Checkpoint(1, {}), Checkpoint(2, {})};
    scene.objects = {Object(1, 2), Object(2, 3), Object(3, 4)};
    legs = {{}, {}};
    SetUpMap();
    EXPECT_EQ(Eval("table.concat(map_lua_hud:get_map_tokens(), ',')"), "1,101,102,1000,1001");
    EXPECT_EQ(Eval("#map_lua_hud:get_map_tokens(true)"), "0");
    scene.drawRoutes = true;
    map.Frame(scene);
    EXPECT_EQ(Eval("table.concat(map_lua_hud:get_map_tokens(true), ',')"), "500,501");
    EXPECT_FALSE(Has("hud_map_item_status[1][2]")) << "no marker for the other vehicle";
}

// Ten checkpoints, next 10: it is the target, checkpoint 1 comes after it, the rest are others; without
// the property only display state 1 makes a target; with hidden inactive checkpoints one that stops
// being the target goes invisible.
TEST_F(FullMap, CheckpointStatusesFollowTheNextCheckpoint) {
    OneOwner();
    for (int n = 1; n <= 10; ++n) scene.checkpoints.push_back(Checkpoint(n, {}));
    scene.hideInactiveCheckpoints = true;
    SetUpMap();
    scene.players[0].nextCheckpoint = 10;
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][110]"), 3);
    EXPECT_EQ(S32("hud_map_item_status[1][101]"), 1);
    for (int t = 102; t <= 109; ++t) EXPECT_EQ(S32("hud_map_item_status[1][" + std::to_string(t) + "]"), 5) << t;
    EXPECT_TRUE(Bool("hud_map_item_visible[1][110]"));
    EXPECT_EQ(Text("hud_map_item_text[1][110]"), "10");

    scene.players[0].nextCheckpoint = 0;
    scene.checkpoints[3].displayState = 1;
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][104]"), 3);
    EXPECT_EQ(S32("hud_map_item_status[1][110]"), 5);
    EXPECT_EQ(S32("hud_map_item_status[1][101]"), 5);
    EXPECT_FALSE(Bool("hud_map_item_visible[1][110]"));
    EXPECT_EQ(S32("hud_map_item_type[1][101]"), 4);
}

// Headings in whole degrees (straight back is 180), the height bands against the owner's vehicle (2
// without a setup), and the wreck's zero band.
TEST_F(FullMap, HeadingsAndHeightBands) {
    OneOwner();
    scene.players[1].zAxis = {0.0f, 0.0f, -1.0f};
    scene.players[1].position.y = 10.0f;
    scene.players.push_back(Player(3, {0.0f, -2.0f, 0.0f}, 3));
    scene.players[2].zAxis = {-1.0f, 0.0f, 0.0f};
    {
        CMapLuaHud bare(hud);
        bare.Setup(scene, scaling, nullptr, {});
        bare.Frame(scene);
        EXPECT_EQ(S32("map_item_height_status[1][2]"), 2);
        EXPECT_EQ(S32("map_item_height_status[1][3]"), 2);
    }
    ForgetAll();
    heights = ThreeBands();
    SetUpMap();
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_rotation[1][2]"), 180);
    EXPECT_EQ(S32("hud_map_item_rotation[1][3]"), -90);
    EXPECT_EQ(S32("map_item_height_status[1][2]"), 3);
    EXPECT_EQ(S32("map_item_height_status[1][3]"), 2);
    scene.players[1].wrecked = true;
    scene.players[1].highlight = true;
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][2]"), 4);
    EXPECT_EQ(S32("map_item_height_status[1][2]"), 2);
}

// An object that leaves is announced, one that comes back is a new item with a new token, and the
// object switch turns every object to 6 in the next frame and back to 3.
TEST_F(FullMap, SpecialObjectsDuringTheRace) {
    OneOwner();
    scene.objects = {Object(1, 2), Object(2, 4)};
    SetUpMap();
    map.Frame(scene);
    EXPECT_FALSE(Has("hud_map_new_active_item[1]"));
    EXPECT_EQ(S32("hud_map_item_status[1][1000]"), 3);
    scene.objects = {Object(2, 4)};
    map.Frame(scene);
    EXPECT_TRUE(Bool("hud_map_remove_item[1][1000]"));
    scene.objects = {Object(2, 4), Object(1, 2), Object(3, 5)};
    map.Frame(scene);
    EXPECT_EQ(U32("hud_map_new_active_item[1]"), 1002u) << "never 1000 + the store's size (1001 is taken)";
    EXPECT_EQ(S32("hud_map_item_type[1][1002]"), 6);
    EXPECT_EQ(map.GetMapTokens(false), (std::vector<std::int32_t>{1, 2, 1001, 1002})) << "kind 5 is the minimap's only";
    map.SetObjectTypeActive(7, false);
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][1001]"), 6);
    EXPECT_EQ(S32("hud_map_item_status[1][1002]"), 6);
    map.SetObjectTypeActive(7, true);
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][1002]"), 3);
}

// The owner's own marker is found by its player: a HUD index that differs from the game index still
// switches the right marker off.
TEST_F(FullMap, TheOwnMarkerIsTheOwnersVehicle) {
    scene.players = {Player(5, {}), Player(1, {}, 3)};
    scene.owners = {{1, 0}};
    SetUpMap();
    map.SetObjectTypeActive(1, false);
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][5]"), 6);
    EXPECT_EQ(S32("hud_map_item_status[1][1]"), 1);
}

// A route sector is highlighted when the rules highlight the current route and it leads to the next
// checkpoint; a hidden checkpoint hides its sector.
TEST_F(FullMap, RouteSectorsFollowTheirCheckpoints) {
    OneOwner();
    scene.checkpoints = {Checkpoint(1, {}), Checkpoint(2, {})};
    scene.highlightCurrentRoute = true;
    legs = {{}, {}, {}};
    SetUpMap();
    scene.players[0].nextCheckpoint = 2;
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][500]"), 1);
    EXPECT_EQ(S32("hud_map_item_status[1][501]"), 3);
    EXPECT_TRUE(Bool("hud_map_item_visible[1][501]"));
    EXPECT_FALSE(Has("hud_map_item_visible[1][502]")) << "no checkpoint to pair with";
    scene.checkpoints[1].shown = false;
    map.Frame(scene);
    EXPECT_FALSE(Bool("hud_map_item_visible[1][501]"));
}

// set_object_type_active takes exactly two arguments; any other count is the binding's mismatch error.
TEST_F(FullMap, TheLuaObjectChecksItsArguments) {
    OneOwner();
    SetUpMap();
    const std::string mismatch =
        "call parameter mismatch - too many or too few a parameter count declared, method set_object_type_active in class "
        "MapLuaHud";
    EXPECT_NE(Run("map_lua_hud:set_object_type_active(3)").find(mismatch), std::string::npos)
        << Run("map_lua_hud:set_object_type_active(3)");
    EXPECT_NE(Run("map_lua_hud:set_object_type_active(3, false, 1)").find(mismatch), std::string::npos);
    EXPECT_EQ(Run("map_lua_hud:set_object_type_active(9, false)"), "");
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][2]"), 1) << "nothing was switched off";
    EXPECT_EQ(Run("map_lua_hud:set_object_type_active(3, false)"), "");
    map.Frame(scene);
    EXPECT_EQ(S32("hud_map_item_status[1][2]"), 6);
    EXPECT_EQ(Run("map_lua_hud:set_active(false)"), "");
    EXPECT_FALSE(map.IsActive());
}

// Both maps hold the menus' map image from their set-up (once, however many owners) to their end, and
// give back only their own reference: the race's hold stays, so the entry outlives the HUD.
TEST_F(FullMap, EachMapHoldsTheMapImageOnlyWhileItLasts) {
    CZorvGFXInterface::Create();
    CZorvImageEntry* image = CZorvGFXInterface::AcquireMapImage();  // the race's hold
    ASSERT_NE(image, nullptr);
    scene.players = {Player(1, {}), Player(2, {})};
    scene.owners = {{1, 0}, {2, 1}};
    auto full = std::make_unique<CMapLuaHud>(hud);
    auto mini = std::make_unique<CMiniMapLuaHud>(hud);
    EXPECT_EQ(image->referenceCount.load(), 1) << "nothing is taken before the set-up";
    full->Setup(scene, scaling, heights, legs);
    mini->Setup(scene, scaling, heights, legs);
    EXPECT_EQ(image->referenceCount.load(), 3);
    full.reset();
    EXPECT_EQ(image->referenceCount.load(), 2);
    mini.reset();
    EXPECT_EQ(image->referenceCount.load(), 1);
    EXPECT_EQ(CZorvGFXInterface::FindEntry(kQvMapImageName), image);
    CZorvGFXInterface::ReleaseImages(kQvMapImageName);
    CZorvGFXInterface::Destroy();
    CZorvImageReleaseQueue::Get().Drain();
}

}  // namespace
