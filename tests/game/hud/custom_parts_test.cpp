// The maps' custom menu parts and their store: lookups by position, the owner binding of setup, the
// minimap's visible height, where the pedestrian dots are drawn (read back from the 2D queue), the blink
// and the click event.
#include "tests/game/hud/map_hud_fixture.h"

#include "game/hud/map/CMapLuaHud.h"
#include "game/hud/map/CMiniMapLuaHud.h"
#include "game/hud/map/CustomPartStore.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/ui/services/qv_IZorvInput.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

qvM23 Transform(float scale, float tx, float ty) {
    qvM23 t{};
    t.m[0][0] = scale;
    t.m[1][1] = scale;
    t.m[2][0] = tx;
    t.m[2][1] = ty;
    return t;
}

// The dots queued: the first vertex (x + 1, y) of each five-point strip, less the 1, and its colour.
struct Dot {
    float x, y;
    std::uint32_t colour;
};

class EventLog : public IZorvContentEventHandler {
public:
    void PostEvent(const char* name) override { events.emplace_back(name); }
    std::vector<std::string> events;
};

class PointerInput : public IZorvInput {
public:
    bool down = false;
    bool released = false;
    bool IsMouseClick() override { return false; }
    bool IsMouseRelease() override { return released; }
    bool IsMouseDown() override { return down; }
    bool IsMouseUp() override { return !down; }
    bool IsMouseRClick() override { return false; }
    bool IsMouseRRelease() override { return false; }
    bool IsMouseRDown() override { return false; }
    bool IsMouseRUp() override { return true; }
    bool IsMouseMUp() override { return true; }
    bool IsMouseMDown() override { return false; }
    bool IsMouseMRelease() override { return false; }
    bool IsMouseMClick() override { return false; }
    bool IsMouseWheelUp() override { return false; }
    bool IsMouseWheelDown() override { return false; }
    bool IsMouseMoved() override { return false; }
    bool IsControlTriggered(int) override { return false; }
    bool IsControlPressed(int) override { return false; }
    bool IsControlRepeating(int) override { return false; }
    float GetControlValue(int) override { return 0.0f; }
};

class CustomParts : public map_hud_test::MapHudFixture {
protected:
    CustomParts() {
        qv_ImageMaps_Open();
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetOpen(true);
        qv_DynamicVertices_SetPools(&pools);
        qv_2D_GetThreadState() = qv2DThreadState{};
        store.RegisterLua(&lua);
    }
    ~CustomParts() override {
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_2D_GetThreadState() = qv2DThreadState{};
        MapHudPedestrians::Clear();
    }
    std::vector<Dot> Dots() {
        std::vector<Dot> dots;
        for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
            for (const qv2DCommand& command : list.commands) {
                const auto vertices = qv_2d_test::VerticesOf<qv2DVertexTextured>(command.vertexData);
                EXPECT_EQ(vertices.size(), 5u);
                if (vertices.size() != 5) continue;
                EXPECT_EQ(vertices[4].x, vertices[0].x);
                EXPECT_EQ(vertices[1].y, vertices[0].y + 1.0f);
                dots.push_back({vertices[0].x - 1.0f, vertices[0].y, vertices[0].colour});
            }
        return dots;
    }

    qv_2d_test::KeepingPools pools;
    CustomPartStore store;
};

// Positions from 1; 0, past the end, a negative number and a cleared store give nil; a part pushed
// twice is the same object.
TEST_F(CustomParts, TheStoreHandsOutPartsByPosition) {
    CMapCustomPart* first = store.CreateMapPart();
    store.AddMapPart(std::make_unique<CMapCustomPart>());
    store.CreateMiniMapPart();
    EXPECT_EQ(store.GetMapPart(1), first);
    EXPECT_EQ(Eval("custom_ui:get_hud_map(2) ~= nil and custom_ui:get_hud_map(2) ~= custom_ui:get_hud_map(1)"), "true");
    EXPECT_EQ(Eval("custom_ui:get_hud_map(2) == custom_ui:get_hud_map(2)"), "true");
    EXPECT_EQ(Eval("custom_ui:get_hud_map(3)"), "nil");
    EXPECT_EQ(Eval("custom_ui:get_hud_map(0)"), "nil");
    EXPECT_EQ(Eval("custom_ui:get_mini_map(-1)"), "nil");
    EXPECT_NE(Eval("custom_ui:get_mini_map(1)"), "nil");
    store.Clear();
    EXPECT_EQ(Eval("custom_ui:get_mini_map(1)"), "nil");
    EXPECT_EQ(Eval("custom_ui:get_hud_map(1)"), "nil");
}

// The map elements append one part per owner at set-up; the controller's next set-up starts again.
TEST_F(CustomParts, TheMapElementsAppendAPartPerOwner) {
    MapHudScene scene;
    scene.players = {Player(1, {}), Player(2, {})};
    scene.owners = {{1, 0}, {2, 1}};
    {
        CMiniMapLuaHud minimap(hud);
        CMapLuaHud map(hud);
        minimap.Setup(scene, {}, nullptr, {});
        map.Setup(scene, {}, nullptr, {});
        EXPECT_EQ(store.GetMiniMapPartCount(), 2u);
        EXPECT_EQ(store.GetMapPartCount(), 2u);
    }
    hud.DestroyElements();
    EXPECT_EQ(store.GetMiniMapPartCount(), 0u);
}

// setup(i, _, _) centres the owner's map, stops its turning and its dots; one argument is too few.
TEST_F(CustomParts, SetupBindsThePartToItsOwner) {
    store.CreateMiniMapPart();
    store.CreateMapPart();
    Make("mini_map_owner_position_x[1]")->setFloat(4.0f);
    Make("peds_on_map[1]")->setBool(true);
    Make("level_origin_inmap_image_x")->setFloat(-3.0f);
    EXPECT_EQ(Run("custom_ui:get_mini_map(1):setup(1, 0, 0)"), "");
    for (const char* name : {"mini_map_owner_position_x[1]", "mini_map_owner_position_y[1]", "mini_map_rotation[1]"}) {
        ASSERT_TRUE(Has(name)) << name;
        EXPECT_EQ(Find(name)->getType(), kQvPropertyType_S32) << name;
        EXPECT_EQ(Find(name)->getS32(), 0) << name;
    }
    EXPECT_TRUE(Has("peds_on_map[1]"));
    EXPECT_FALSE(Bool("peds_on_map[1]"));
    EXPECT_NE(Run("custom_ui:get_mini_map(1):setup(1)"), "");
    EXPECT_NE(Run("custom_ui:get_hud_map(1):setup(2)"), "");
    EXPECT_EQ(Run("custom_ui:get_hud_map(1):setup(2, 0, 0)"), "");
    EXPECT_FALSE(Bool("peds_on_map[2]"));
}

// The visible height keeps the part's aspect; a pedestrian at the owner's position is at the centre
// whatever the rotation, one 10 along +x is 10 pixels right at rotation 0 and 10 down at 90.
TEST_F(CustomParts, MinimapDotsSitRelativeToTheOwnerAndTurnWithTheMap) {
    CMiniMapCustomPart& part = *store.CreateMiniMapPart();
    part.Setup(1);
    Make("mini_map_visible_width[1]")->setFloat(300.0f);
    part.Draw(Transform(1.0f, 0.0f, 0.0f), 200.0f, 100.0f, 255, nullptr);
    EXPECT_FLOAT_EQ(Float("mini_map_visible_height[1]"), 150.0f);
    EXPECT_TRUE(Dots().empty()) << "no dots while the menu has them off";

    // The owner at world (20, 0, 30): what the minimap element writes for it on a level centred at 0.
    Make("mini_map_owner_position_x[1]")->setFloat(-20.0f);
    Make("mini_map_owner_position_y[1]")->setFloat(-30.0f);
    Make("mini_map_visible_width[1]")->setFloat(200.0f);
    Make("peds_on_map[1]")->setBool(true);
    MapHudPedestrians::Publish({{20.0f, 30.0f}, {30.0f, 30.0f}});
    struct Case {
        float rotation;
        float dx, dy;
    } cases[] = {{0.0f, 10.0f, 0.0f}, {90.0f, 0.0f, 10.0f}, {-90.0f, 0.0f, -10.0f}};
    for (const Case& c : cases) {
        Make("mini_map_rotation[1]")->setFloat(c.rotation);
        part.Draw(Transform(1.0f, 0.0f, 0.0f), 200.0f, 100.0f, 255, nullptr);
        const std::vector<Dot> dots = Dots();
        ASSERT_EQ(dots.size(), 2u);
        EXPECT_NEAR(dots[0].x, 100.0f, 1e-3f) << c.rotation;
        EXPECT_NEAR(dots[0].y, 50.0f, 1e-3f) << c.rotation;
        EXPECT_NEAR(dots[1].x, 100.0f + c.dx, 1e-3f) << c.rotation;
        EXPECT_NEAR(dots[1].y, 50.0f + c.dy, 1e-3f) << c.rotation;
    }
    // No visible width: no scale, no dots.
    Make("mini_map_visible_width[1]")->setFloat(0.0f);
    part.Draw(Transform(1.0f, 0.0f, 0.0f), 200.0f, 100.0f, 255, nullptr);
    EXPECT_TRUE(Dots().empty());
}

// Both axes scale by the part's width over the level's: 512 over 1024 puts a pedestrian 100 along +x
// 50 pixels right of the transform's origin, and one 100 along +z 50 pixels up.
TEST_F(CustomParts, MapDotsSitAtTheirMapPositions) {
    CMapCustomPart& part = *store.CreateMapPart();
    Make("level_area_in_map_image_width")->setFloat(1024.0f);
    Make("level_origin_inmap_image_x")->setFloat(-100.0f);
    Make("level_origin_inmap_image_y")->setFloat(-50.0f);
    part.Setup(1);
    Make("peds_on_map[1]")->setBool(true);
    MapHudPedestrians::Publish({{100.0f, 50.0f}, {200.0f, 50.0f}, {100.0f, 150.0f}});
    part.Draw(Transform(1.0f, 40.0f, 60.0f), 512.0f, 256.0f, 255, nullptr);
    const std::vector<Dot> dots = Dots();
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_FLOAT_EQ(dots[0].x, 40.0f);
    EXPECT_FLOAT_EQ(dots[0].y, 60.0f);
    EXPECT_FLOAT_EQ(dots[1].x, 90.0f);
    EXPECT_FLOAT_EQ(dots[2].x, 40.0f);
    EXPECT_FLOAT_EQ(dots[2].y, 10.0f);

    // A level area of 0 (set up before the map published one) draws nothing.
    CMapCustomPart early;
    Make("level_area_in_map_image_width")->setFloat(0.0f);
    early.Setup(1);
    early.Draw(Transform(1.0f, 0.0f, 0.0f), 512.0f, 256.0f, 255, nullptr);
    EXPECT_TRUE(Dots().empty());
}

// Black up to 0.7 s, yellow until 1.4 s, then black again as the cycle restarts; the timer stands while
// the dots are off.
TEST_F(CustomParts, DotsBlinkAndClicksRaiseOneEvent) {
    CHudMapPedestrianDots dots;
    std::vector<std::uint32_t> colours;
    for (int frame = 0; frame < 9; ++frame) colours.push_back(dots.Blink(0.25f));
    const std::uint32_t black = CHudMapPedestrianDots::kBlack, yellow = CHudMapPedestrianDots::kYellow;
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{black, black, yellow, yellow, yellow, black, black, black, yellow}))
        << "0.25 and 0.5 black, 0.75 to 1.25 yellow, 1.5 black and back to 0";

    CMapCustomPart& part = *store.CreateMapPart();
    part.Setup(1);
    const float before = part.GetBlinkTimer();
    part.Draw(Transform(1.0f, 0.0f, 0.0f), 10.0f, 10.0f, 255, nullptr);
    EXPECT_EQ(part.GetBlinkTimer(), before) << "off: the timer stands";

    PointerInput input;
    EventLog log;
    input.down = true;
    EXPECT_TRUE(part.HandlePointer(0.0f, 0.0f, &input));
    part.DispatchEvents(log);
    EXPECT_TRUE(log.events.empty()) << "held down: nothing yet";
    input.down = false;
    input.released = true;
    EXPECT_TRUE(part.HandlePointer(0.0f, 0.0f, &input));
    EXPECT_TRUE(part.HandlePointer(0.0f, 0.0f, &input));
    part.DispatchEvents(log);
    part.DispatchEvents(log);
    EXPECT_EQ(log.events, std::vector<std::string>{"CMiniMapCustomPart_event_one"});
    input.released = false;
    EXPECT_FALSE(part.HandlePointer(0.0f, 0.0f, &input));
}

}  // namespace
