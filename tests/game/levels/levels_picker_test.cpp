// The in-game picker: the answers' names published for scripts, picks through a view (what they hit, the
// pick range, a view without size), the placeholder's blinking and its life under the level.
#include "game/levels/picker/InGamePicker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <lua.hpp>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"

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
    EXPECT_EQ(picker.Pick(320.0f, 240.0f), kPickEmpty) << "no render view to cast through";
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
