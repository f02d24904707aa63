// The cheat manager: shortcut texts, the configuration's bindings (the "cheats" list needs exact modifiers,
// the "hidden" table does not; a later binding replaces an earlier one with a warning; an unknown command
// name gives its powerup), and the shortcut poll over the keyboard.
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <string>

#include "engine/input/input_TestSupport.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/race/race_TestSupport.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/system/log_capture.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace cheat_manager_test {

using Manager = CCheatManager;

std::uint32_t FlagsOf(std::uint64_t shortcut) { return static_cast<std::uint32_t>(shortcut >> 32); }
std::uint32_t KeyOf(std::uint64_t shortcut) { return static_cast<std::uint32_t>(shortcut); }

TEST(CheatShortcuts, TokensGiveModifierFlagsAndKeyCodes) {
    const std::uint32_t a = static_cast<std::uint32_t>(qv_Control_KeyFromName("A"));
    ASSERT_EQ(a, 30u);
    EXPECT_EQ(qv_Control_KeyFromName("pc_f5"), qv_Control_KeyFromName("F5"));
    EXPECT_EQ(qv_Control_KeyFromName("DPAD_UP"), -1) << "a pad input is no key";
    struct Case {
        const char* text;
        bool fromCheats;
        std::uint32_t flags;
        std::uint32_t key;
    };
    const Case cases[] = {
        {"ctrl-shift-a", false, 0x12000000u | 0x42000000u, a},
        {"Ctrl-Shift-A", true, 0x12000000u | 0x42000000u | 0x06000000u, a},
        {"a", false, 0, a},
        {"a", true, 0x06000000u, a},
        {"F9", false, 0x0A000000u, 0},
        {"Ralt--a-", false, 0x02400000u, a},  // empty tokens are dropped
        {"ctrl-nosuchkey", false, Manager::kNoShortcut, 0},
        {"", true, Manager::kNoShortcut, 0},
        {"---", false, Manager::kNoShortcut, 0},
    };
    for (const Case& c : cases) {
        const std::uint64_t parsed = Manager::ParseShortcut(c.text, c.fromCheats);
        EXPECT_EQ(FlagsOf(parsed), c.flags) << c.text;
        EXPECT_EQ(KeyOf(parsed), c.key) << c.text;
    }
}

class CheatManagerTest : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
    }
    void TearDown() override {
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        InputTest::TearDown();
    }
    // The configuration module's tables, as "scripts.cheat_config" sets them.
    void Config(const std::string& tables) { lua->parseStream(("scripts = {cheat_config = {" + tables + "}}").c_str()); }
    // The key goes down this frame.
    static void Press(int code) {
        SetKey(code, true);
        Tick();
    }
    static void Release(int code) {
        SetKey(code, false);
        Tick();
    }

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
};

TEST_F(CheatManagerTest, BindingsReachTheirCommandsAndUnknownNamesGiveTheirPowerup) {
    // "cheats" is a list of tables of bindings; "hidden" one table of bindings.
    Config("cheats = {{{text = 'NITRO', shortcut = 'a'}}, 'not a binding', {{text = 'NOKEY'}}},"
           "hidden = {{text = 'AFTERTOUCHINGCLOTH', shortcut = 'ctrl-b'}, {TEXT = 'AFTERTOUCHINGCLOTH', Shortcut = 'ctrl-c'},"
           " {text = 'BROKEN', shortcut = 'ctrl-nosuchkey'}}");
    qv_test::LogCapture capture;
    Manager manager;
    const std::uint32_t c = static_cast<std::uint32_t>(qv_Control_KeyFromName("C"));
    // The built-in command keeps its networked flag; the second binding wins, with one warning.
    const Manager::Entry* cloth = manager.FindEntry("AFTERTOUCHINGCLOTH");
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->Key(), c);
    EXPECT_EQ(cloth->Flags(), 0x12000000u | Manager::kNetworkAllowed);
    EXPECT_EQ(manager.GetGroups()[3].count("AFTERTOUCHINGCLOTH"), 1u);
    EXPECT_EQ(qv_test::LogCapture::Count("WARNING :: Cheat Manager found duplicate entry for AFTERTOUCHINGCLOTH"), 1);
    // Names no group holds go to group 0 as powerup gifts, allowed in networked games.
    const Manager::Entry* nitro = manager.FindEntry("NITRO");
    ASSERT_NE(nitro, nullptr);
    EXPECT_EQ(manager.GetGroups()[0].count("NITRO"), 1u);
    EXPECT_EQ(nitro->Flags(), 0x06000000u | Manager::kNetworkAllowed);
    EXPECT_EQ(nitro->handler, &Cheat_GivePowerUp);
    const Manager::Entry* broken = manager.FindEntry("BROKEN");
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->Flags() & Manager::kNoShortcut) << "an invalid shortcut still files the name";
    EXPECT_EQ(manager.FindEntry("NOKEY"), nullptr) << "a binding without a shortcut is skipped";
    // Running by name: unknown names and gifts outside a race do nothing.
    EXPECT_TRUE(manager.RunCheat("LOSE")) << "a command of the name exists";
    EXPECT_TRUE(manager.RunCheat("NITRO"));
    EXPECT_FALSE(manager.RunCheat("NO_SUCH_COMMAND")) << "the scripted console's test of a race command";
    manager.SetAutoWinMode(2);
    EXPECT_EQ(manager.GetAutoWinMode(), 2);
    manager.ResetAutoWin();
    EXPECT_EQ(manager.GetAutoWinMode(), 0);
}

TEST_F(CheatManagerTest, EveryBuiltInCommandIsListedInItsGroupAndABindingReachesIt) {
    Config("hidden = {{text = 'SHADOWS', shortcut = 'a'}}");
    Manager manager;
    const std::size_t sizes[Manager::kGroupCount] = {0, 11, 65, 1, 7, 59, 10, 5, 2, 24};
    int networked = 0;
    for (int g = 0; g < Manager::kGroupCount; ++g) {
        EXPECT_EQ(manager.GetGroups()[g].size(), sizes[g]) << g;
        for (const auto& [name, entry] : manager.GetGroups()[g]) {
            EXPECT_NE(entry.handler, nullptr) << name;
            if (entry.Flags() & Manager::kNetworkAllowed) ++networked;
        }
    }
    EXPECT_EQ(networked, 16);
    // A built-in command's binding is its own, not a powerup gift.
    EXPECT_EQ(manager.GetGroups()[2].at("SHADOWS").Key(), 30u);
    EXPECT_TRUE(manager.GetGroups()[0].empty());
    // The destination switch flips by name; a race command outside a race does nothing.
    ASSERT_TRUE(Cheat_GetDestinationIsPlayer());
    manager.RunCheat("TOGGLECHEATDESTINATION");
    EXPECT_FALSE(Cheat_GetDestinationIsPlayer());
    manager.RunCheat("TOGGLECHEATDESTINATION");
    EXPECT_TRUE(Cheat_GetDestinationIsPlayer());
    manager.RunCheat("LOSE");
    manager.RunCheat("FREEZEOPPONENTS");
}

TEST_F(CheatManagerTest, TheCarDamageHudModeCyclesThroughFourModesWithoutARace) {
    Manager manager;
    const std::int32_t start = CVehicle_GetDamageHudMode();
    for (std::int32_t step = 1; step <= 5; ++step) {
        manager.RunCheat("CARDAMAGEHUD");
        EXPECT_EQ(CVehicle_GetDamageHudMode(), (start + step) % 4) << step;
    }
    // The vehicle commands without a first vehicle, and the shadow capture without game graphics, do nothing.
    for (const char* name : {"ADDSPLAT", "SPLATHISTORYFWD", "SPLATHISTORYBACK", "CAPTURE_BIG_SHADOW_MAP"})
        manager.RunCheat(name);
}

// The renderer's debug switches, each flipped by its command both ways; without a renderer they do nothing.
TEST_F(CheatManagerTest, RendererSwitchCommandsFlipTheMainRenderersFlags) {
    Manager manager;
    manager.RunCheat("TOGGLE_RENDERING_MODE");  // no graphics system: nothing to switch
    qv_Renderer_InstallMaker();
    {
        qv_image_test::HeadlessGraphics graphics;
        QV::Renderer* renderer = qv_GetRenderer();
        ASSERT_NE(renderer, nullptr);
        struct Case {
            const char* command;
            bool (*read)(const QV::Renderer&);
        };
        const Case cases[] = {
            {"TOGGLE_RENDERING_MODE", [](const QV::Renderer& r) { return r.IsDeferredShading(); }},
            {"TOGGLE_FWD_RENDER_LIGHT_SELECT_MODE", [](const QV::Renderer& r) { return r.GetForwardLightSelectMode(); }},
            {"TOGGLE_INSTANCING", [](const QV::Renderer& r) { return r.GetInstancing(); }},
            {"DEPTH_BOUND_TEST", [](const QV::Renderer& r) { return r.GetDepthBoundTest(); }},
        };
        for (const Case& c : cases) {
            const bool before = c.read(*renderer);
            manager.RunCheat(c.command);
            EXPECT_EQ(c.read(*renderer), !before) << c.command;
            manager.RunCheat(c.command);
            EXPECT_EQ(c.read(*renderer), before) << c.command;
        }
        // Deferred shading switched on by the command draws through the lighting resolve's renderer.
        if (!renderer->IsDeferredShading()) manager.RunCheat("TOGGLE_RENDERING_MODE");
        EXPECT_NE(renderer->GetDeferredRenderer(), nullptr);
    }
    qv_GraphicSystem_SetRendererMaker(nullptr);
}

TEST_F(CheatManagerTest, AShortcutFiresOnItsKeyOnceAndExactBindingsWantTheirModifiersAlone) {
    Config("cheats = {{{text = 'NITRO', shortcut = 'a'}}}, hidden = {{text = 'TURBO', shortcut = 'b'}}");
    Manager manager;
    const int a = qv_Control_KeyFromName("A");
    const int b = qv_Control_KeyFromName("B");
    const int leftShift = 0x2A;
    EXPECT_FALSE(manager.Update()) << "no key";
    Press(a);
    EXPECT_TRUE(manager.Update());
    Tick();
    EXPECT_FALSE(manager.Update()) << "only the frame the key went down";
    Release(a);
    // With Shift held the exact binding stays quiet; the hidden one fires whatever is held.
    Press(leftShift);
    Press(a);
    EXPECT_FALSE(manager.Update());
    Press(b);
    EXPECT_TRUE(manager.Update());
}

TEST(CheatHudElements, HidingOrRetextingAnElementSetsItsPropertiesAndMarksItChanged) {
    race_test_support::RaceApplication application;
    const auto text = [](const char* name) { return GameSetup_ReadText(SettingKey_Compute(name, std::strlen(name))); };
    const auto flag = [](const char* name) { return GameSetup_ReadBool(SettingKey_Compute(name, std::strlen(name))); };
    struct Case {
        CheatHudElement element;
        const char* hide;
        const char* changeText;
        const char* changed;
        const char* other;  // the other element's mark, which stays untouched
    } cases[] = {
        {CheatHudElement::kRecoveryTimer, "hide_recovery_timer[1]", "change_text_recovery_timer[1]", "recovery_timer[1]",
         "network_notification[1]"},
        {CheatHudElement::kNetworkNotification, "hide_network_notification[1]", "change_text_network_notification[1]",
         "network_notification[1]", "recovery_timer[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        application.settings.deleteAll();
        Cheat_SetHudElementText(c.element, "RECOVERING");
        EXPECT_EQ(text(c.changeText), "RECOVERING");
        EXPECT_TRUE(flag(c.changed));
        EXPECT_FALSE(flag(c.hide));
        EXPECT_FALSE(flag(c.other));

        application.settings.deleteAll();
        Cheat_HideHudElement(c.element);
        EXPECT_TRUE(flag(c.hide));
        EXPECT_TRUE(flag(c.changed));
        EXPECT_EQ(text(c.changeText), "");
        EXPECT_FALSE(flag(c.other));
    }
}

}  // namespace cheat_manager_test
