// The in-game picker: the answers' names published for scripts, picks through a view (what they hit, the
// pick range, a view without size) and through the game's first viewport, the placeholder's blinking
// and its life under the level.
#include "game/levels/picker/InGamePicker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <lua.hpp>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/camera_test_support.h"

namespace {

class Picker : public qv_luacontext::ContextTest {
protected:
    std::string Eval(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        return qv_luatest::EvalIn(lua.GetLuaState(), expression);
    }
};

// A camera at the origin looking along +Z (rows X, Y, forward, position).
InGamePickerView ViewOf(QV::Lump* root) {
    InGamePickerView view;
    view.width = 640.0f;
    view.height = 480.0f;
    qv_M34_SetIdentity(&view.camera);
    view.root = root;
    return view;
}

// A unit box lump of the group at (0, 0, z).
QV::Lump* BoxAt(QV::Lump* parent, const char* name, float z, std::uint32_t group) {
    auto* lump = new QV::Lump(name);
    QV::Model* model = qv_Model_CreateBox(name, {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr);
    lump->SetObject(model);
    model->Release();
    lump->SetPosition({0.0f, 0.0f, z});
    lump->ownerType = group;
    parent->AppendChild(lump);
    return lump;
}

TEST_F(Picker, ScriptsSeeTheAnswersNames) {
    InGamePicker picker(&lua);
    const std::pair<const char*, const char*> cases[] = {{"mouse_raycast_result.dynamic", "0"},
                                                        {"mouse_raycast_result.static", "1"},
                                                        {"mouse_raycast_result.empty", "2"},
                                                        {"mouse_raycast_result.far_away", "3"}};
    for (const auto& [expression, value] : cases) EXPECT_EQ(Eval(expression), value) << expression;
    EXPECT_EQ(picker.GetBlinkCount(), InGamePicker::kBlinkSteps);
    EXPECT_FALSE(picker.IsBlinking());
}

TEST(PickerPicks, WhatTheRayHitsWithinAndBeyondThePickRange) {
    QV::Lump world("world");
    QV::Lump* ped = BoxAt(&world, "ped", 10.0f, 48);
    InGamePicker picker(nullptr);
    struct Case {
        std::uint32_t group;
        float range;
        std::int32_t result;
        bool hitLump;
    };
    const Case cases[] = {
        {48, 100.0f, kPickDynamic, true},  // a pedestrian in range
        {32, 100.0f, kPickDynamic, true},
        {17, 100.0f, kPickDynamic, true},
        {16, 100.0f, kPickStatic, true},   // the level
        {48, 5.0f, kPickFarAway, false},   // the same hit beyond the range
    };
    for (const Case& c : cases) {
        ped->ownerType = c.group;
        PickerSettings settings;
        settings.pickRange = c.range;
        picker.SetSettings(settings);
        // The centre of the screen looks straight down +Z at the box's near face (z 9).
        EXPECT_EQ(picker.PickThrough(320.0f, 240.0f, ViewOf(&world)), c.result) << c.group << " " << c.range;
        EXPECT_EQ(picker.GetHitLump(), c.hitLump ? ped : nullptr);
        EXPECT_NEAR(picker.GetHitPosition().z, 9.0f, 1e-4f);
    }
    // A pixel to the side misses; a view without size or without a root hits nothing and divides by nothing.
    EXPECT_EQ(picker.PickThrough(0.0f, 0.0f, ViewOf(&world)), kPickEmpty);
    InGamePickerView flat = ViewOf(&world);
    flat.height = 0.0f;
    EXPECT_EQ(picker.PickThrough(320.0f, 240.0f, flat), kPickEmpty);
    EXPECT_EQ(picker.PickThrough(320.0f, 240.0f, ViewOf(nullptr)), kPickEmpty);
}

// A pick casts through the game's first viewport: its size, its camera (angle and placement) and the world
// it shows; without a view, or with a view that has no camera, nothing is hit.
TEST(PickerPicks, APickCastsThroughTheFirstViewportIntoItsWorld) {
    InGamePicker picker(nullptr);
    const CameraServices saved = qv_Cameras_GetServices();
    EXPECT_EQ(picker.Pick(320.0f, 240.0f), kPickEmpty) << "no view";
    QV::World* world = qv_World_Create("picker_world", 4);
    QV::Lump* ped = BoxAt(world->GetRoot(), "ped", 10.0f, 48);
    QV::Lump cameraLump("camera");
    auto* camera = new QV::Camera();
    camera->SetNearFar(0.1f, 1000.0f);
    cameraLump.SetObject(camera);
    camera->Release();
    QV::Viewport viewport;
    viewport.Setup({0, 0, 640, 480, &cameraLump});
    viewport.SetWorld(world);
    camera_test::ViewsDouble views;
    views.viewport = &viewport;
    CameraServices services = saved;
    services.views = &views;
    qv_Cameras_SetServices(services);
    struct Case {
        float degrees;
        bool vertical;
        float x;  // pixel column; the box's near face spans x -1..1 at z 9
        std::int32_t result;
    };
    const Case cases[] = {
        {45.0f, false, 320.0f, kPickDynamic},  // the centre of the screen looks at the box
        {45.0f, false, 340.0f, kPickDynamic},  // tan 45 * 40 / 640 * 9 = 0.5625 across
        {45.0f, false, 360.0f, kPickEmpty},    // 1.125 across: past the box
        // A vertical angle is widened by 640 / 480: a column that the horizontal angle keeps on the box
        // (tan 10 * 352 / 640 * 9 = 0.87 across) leaves it (1.16).
        {10.0f, false, 496.0f, kPickDynamic},
        {10.0f, true, 496.0f, kPickEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << (c.vertical ? " vertical" : " horizontal") << " at " << c.x);
        if (c.vertical) {
            camera->SetVerticalFov(c.degrees);
        } else {
            camera->SetHorizontalFov(c.degrees);
        }
        EXPECT_EQ(picker.Pick(c.x, 240.0f), c.result);
        EXPECT_EQ(picker.GetHitLump(), c.result == kPickDynamic ? ped : nullptr);
        picker.ClearHit();
    }
    // The camera moved beside the box looks past it.
    cameraLump.SetPosition({5.0f, 0.0f, 0.0f});
    camera->SetHorizontalFov(45.0f);
    EXPECT_EQ(picker.Pick(320.0f, 240.0f), kPickEmpty);
    // A viewport without a camera.
    viewport.Setup({0, 0, 640, 480, nullptr});
    EXPECT_EQ(picker.Pick(320.0f, 240.0f), kPickEmpty);
    qv_Cameras_SetServices(saved);
    qv_World_Destroy(world);
}

TEST(PickerPicks, BlinkingAlternatesForSixStepsAndEndsShown) {
    QV::Lump level("level");
    InGamePicker picker(nullptr);
    picker.SetLevelLump(&level);
    picker.SetPlaceholder(new QV::Lump(InGamePicker::kPlaceholderName));
    picker.StartBlinking();
    EXPECT_FALSE(picker.IsBlinking()) << "blinking is off in the settings";
    PickerSettings settings;
    settings.blinkEnabled = true;
    picker.SetSettings(settings);
    picker.ShowPlaceholder();
    picker.StartBlinking();
    std::string seen;
    for (int step = 0; step < 6; ++step) {
        picker.UpdateBlink(0.1f);
        picker.UpdateBlink(0.0667f);
        seen += picker.IsPlaceholderShown() ? 'S' : 'h';
    }
    EXPECT_EQ(seen, "hShShS");
    EXPECT_FALSE(picker.IsBlinking());
    EXPECT_EQ(picker.GetBlinkCount(), 0);
    EXPECT_EQ(level.firstChild, picker.GetPlaceholder()) << "shown as the level's first child";
    picker.HidePlaceholder();
    EXPECT_FALSE(picker.IsPlaceholderShown());
}

TEST(PickerPicks, APlaceholderDeletedWithItsLevelIsForgotten) {
    InGamePicker picker(nullptr);
    auto* level = new QV::Lump("level");
    picker.SetLevelLump(level);
    picker.SetPlaceholder(new QV::Lump(InGamePicker::kPlaceholderName));
    picker.ShowPlaceholder();
    delete level;
    EXPECT_EQ(picker.GetPlaceholder(), nullptr);
    picker.ShowPlaceholder();  // nothing left to show, nothing freed twice
}

}  // namespace
