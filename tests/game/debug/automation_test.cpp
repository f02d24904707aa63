// The automated task manager: the benchmark script and its set-up, the driver's timing, the boot chain,
// the slots made from the players list, the script's operations and what a bad start does.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/automation/CAutoTaskManager.h"
#include "game/graphics/graphics_TestSupport.h"
#include "game/players/CGamePlayer.h"
#include "game/race/race_TestSupport.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using race_test_support::RaceApplication;

// A number global of the manager's host (0 when it is not a number).
double Global(CAutoTaskManager& manager, const char* name) {
    QV::CLua* lua = manager.GetLua();
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    lua_getglobal(L, name);
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return value;
}

// A task file in a temporary folder.
std::string WriteTaskFile(const qv_test::TempFolder& folder, const std::string& text) {
    const std::string path = folder.Path() + "/tasks.lua";
    std::ofstream(path) << text;
    return path;
}

class Automation : public ::testing::Test {
protected:
    RaceApplication application;
    qv_test::TempFolder folder;
};

TEST_F(Automation, BenchmarkBootsADeathRaceOfSixCarsWithOneHuman) {
    const std::string script = CAutoTaskManager::BenchmarkScript("aardvark", "dev");
    EXPECT_NE(script.find("level = \"aardvark\",\n"), std::string::npos);
    EXPECT_NE(script.find("race = \"dev\",\n"), std::string::npos);

    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadBenchmark("aardvark:dev"));
    EXPECT_TRUE(manager.IsBenchmarkingEnabled());
    // Nobody is at the controls of a benchmark: it asks for the human's car to be driven by the AI.
    EXPECT_TRUE(manager.IsAIDrivingRequested());
    EXPECT_FALSE(manager.IsDamageEnabled());
    EXPECT_TRUE(manager.ApplyGameSettings());
    manager.ApplyBootToGame(application.setup);
    EXPECT_EQ(GameSetup_GetLevel(), "aardvark");
    EXPECT_EQ(GameSetup_GetRace(), "dev");
    EXPECT_EQ(application.setup.gameType, "death_race");
    ASSERT_EQ(application.setup.participants.size(), 6u);
    int humans = 0;
    for (const GameSetupSlot& slot : application.setup.participants) {
        if (slot.type != kQvSlotHuman) {
            EXPECT_EQ(slot.type, kQvSlotComputer);
            continue;
        }
        ++humans;
        EXPECT_EQ(slot.car, "Vanguard_R");
        EXPECT_EQ(slot.playerNumber, 1);
        EXPECT_EQ(slot.localOrder, 0);
    }
    EXPECT_EQ(humans, 1);
    EXPECT_EQ(GameSetup_GetNumberAICars(), 5);
    // It races with the level's pick-ups, as the menus' race set-up does.
    EXPECT_EQ(GameSetup_ReadText(SettingKeys::powerups()), "respawn");
}

TEST_F(Automation, BenchmarkValueWithoutColonOrWithAQuoteCannotRunCode) {
    CAutoTaskManager refused;
    EXPECT_FALSE(refused.LoadBenchmark("aardvark"));
    // The level reaches the script as a string literal: the quote is text, not code.
    CAutoTaskManager quoted;
    ASSERT_TRUE(quoted.LoadBenchmark("a\", injected = 1, x = \"\\:dev"));
    quoted.ApplyBootToGame(application.setup);
    EXPECT_EQ(GameSetup_GetLevel(), "a\", injected = 1, x = \"\\");
    EXPECT_EQ(Global(quoted, "injected"), 0.0);
}

TEST_F(Automation, DelaysCountRaceUpdates) {
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "ran = 0\n"
        "tasks = { in_game_tasks = {\n"
        "  { do_task = function() ran = ran + 1 end, delay = 3000 },\n"
        "  { do_task = function() ran = ran + 10 end, delay = 1 },\n"
        "} }\n")));
    manager.RunInGameTasks();
    EXPECT_EQ(Global(manager, "ran"), 1.0);
    for (int update = 1; update < 3000; ++update) manager.RunInGameTasks();
    EXPECT_EQ(Global(manager, "ran"), 1.0) << "the delay of 3000 lasts 3000 updates";
    manager.RunInGameTasks();
    EXPECT_EQ(Global(manager, "ran"), 11.0);
}

TEST_F(Automation, TasksWithoutDelayAllRunInTheFirstUpdate) {
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "ran = 0\n"
        "tasks = { in_game_tasks = {\n"
        "  { do_task = function() ran = ran + 1 end, delay = 0 },\n"
        "  { do_task = function() ran = ran + 1 end, delay = 0 },\n"
        "  { do_task = function() ran = ran + 1 end, delay = 0 },\n"
        "} }\n")));
    // Without boot_to_game the front end stays.
    EXPECT_FALSE(manager.ApplyGameSettings());
    manager.RunInGameTasks();
    EXPECT_EQ(Global(manager, "ran"), 3.0);
}

TEST_F(Automation, BootChainReloadsTheRaceOncePerEntryThenRunsTheFinalTaskOnce) {
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "final = 0\n"
        "tasks = { boot_to_game = { level = \"first\" },\n"
        "  in_game_tasks = { { do_task = function() end, delay = 0 } },\n"
        "  boot_chain = { { level = \"second\" }, { level = \"third\" } },\n"
        "  final_task = function() final = final + 1 end }\n")));
    for (int update = 0; update < 5; ++update) manager.RunInGameTasks();
    int reloads = 0;
    for (int id : application.messages) reloads += id == kGameMessageStartRace;
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(GameSetup_GetLevel(), "third");
    EXPECT_EQ(Global(manager, "final"), 1.0);
}

TEST_F(Automation, SlotsNumberHumansFirstAndTheFifthHumanHasNoController) {
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "tasks = { boot_to_game = { players = {\n"
        "  { human = false, car = \"a\" }, { human = true }, { human = true }, 7, { human = true },\n"
        "  { human = true }, { human = true },\n"
        "} } }\n")));
    manager.ApplyBootToGame(application.setup);
    const auto& slots = application.setup.participants;
    ASSERT_EQ(slots.size(), 6u) << "an entry that is not a table is ignored";
    EXPECT_EQ(slots[0].type, kQvSlotComputer);
    EXPECT_EQ(slots[0].car, "a");
    EXPECT_EQ(slots[0].playerNumber, 6);
    const int controllers[] = {0, 1, 2, 3, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(slots[i + 1].type, kQvSlotHuman);
        EXPECT_EQ(slots[i + 1].localOrder, controllers[i]);
        EXPECT_EQ(slots[i + 1].playerNumber, i + 1);
        EXPECT_EQ(slots[i + 1].car, "default");
    }
    // Every player is named after its car, the computer player too: the HUD shows a computer player's
    // display name, which must not be blank.
    for (const GameSetupSlot& slot : slots) {
        const std::u16string car(slot.car.begin(), slot.car.end());
        EXPECT_EQ(slot.name, car);
        EXPECT_EQ(slot.narrowName, slot.car);
        EXPECT_EQ(GamePlayer_DisplayName(slot, 19, u"..."), car) << "the player in " << slot.car << " (kind " << slot.type << ")";
    }
}

TEST_F(Automation, NoSlotsSetsBothCountsToZeroAndKeepsTheList) {
    application.setup.participants.resize(2);
    GameSetup_SetNumberAICars(3);
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder, "tasks = { boot_to_game = { players = {} } }\n")));
    manager.ApplyBootToGame(application.setup);
    EXPECT_EQ(application.setup.participants.size(), 2u);
    EXPECT_EQ(GameSetup_GetNumberAICars(), 0);
    // A task that is not a benchmark leaves the power-ups setting to the menus.
    EXPECT_EQ(GameSetup_ReadText(SettingKeys::powerups()), "");
}

TEST_F(Automation, AMissingOrFailingTaskFileFailsTheStart) {
    CAutoTaskManager missing;
    EXPECT_FALSE(missing.LoadTaskFile(folder.Path() + "/none.lua"));
    CAutoTaskManager raising;
    EXPECT_FALSE(raising.LoadTaskFile(WriteTaskFile(folder, "error(\"stop\")\n")));
    CAutoTaskManager broken;
    EXPECT_FALSE(broken.LoadTaskFile(WriteTaskFile(folder, "tasks = {\n")));
}

TEST_F(Automation, ScriptOperationsCheckTheirArgumentsAndNeedARace) {
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "a = select('#', auto:get_player_paint_jobs(0))\n"
        "b = select('#', auto:get_player_paint_jobs(1, 2))\n"
        "c = select('#', auto:get_car_structure_bounds())\n"
        "auto:quit() auto:restart() auto:restart() auto:set_ai_active(false)\n"
        "auto:enable_vehicle_ik(false)\n")));
    EXPECT_EQ(Global(manager, "a"), 0.0);
    EXPECT_EQ(Global(manager, "b"), 0.0);
    EXPECT_EQ(Global(manager, "c"), 0.0);
    EXPECT_FALSE(manager.IsVehicleIkEnabled());
    ASSERT_TRUE(manager.RunText("auto:enable_vehicle_ik()"));
    EXPECT_TRUE(manager.IsVehicleIkEnabled());
    // A first value the typed read cannot take as a bool (a table) is refused with its error and stores
    // nothing; values after the first are ignored.
    EXPECT_FALSE(manager.RunText("auto:enable_vehicle_ik({})"));
    EXPECT_TRUE(manager.IsVehicleIkEnabled());
    ASSERT_TRUE(manager.RunText("auto:enable_vehicle_ik(false, 7, 'x')"));
    EXPECT_FALSE(manager.IsVehicleIkEnabled());
    // The crush script's number is required.
    EXPECT_FALSE(manager.RunText("auto:run_crush_script()"));
    EXPECT_FALSE(manager.RunText("auto:run_crush_script('three')"));
}

// A task script runs with the content system's indexed look-ups off, and the switch it found comes back
// after the run, even when the script set it or failed; the script's own switch answers the previous value.
TEST_F(Automation, ScriptsRunWithIndexingOffAndTheSwitchComesBack) {
    const bool ownSource = qv_Content_GetSource() == nullptr;
    if (ownSource) qv_Content_Init(0);
    const bool before = qv_Content_IsIndexed();
    qv_Content_SetIndexed(true);
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder,
        "during = auto:enable_content_system_indexing(true) and 1 or 0\n"
        "again = auto:enable_content_system_indexing(false) and 1 or 0\n")));
    EXPECT_EQ(Global(manager, "during"), 0.0) << "off while the script runs";
    EXPECT_EQ(Global(manager, "again"), 1.0) << "the script's own setting held until it changed it";
    EXPECT_TRUE(qv_Content_IsIndexed()) << "restored after the run";

    qv_Content_SetIndexed(false);
    EXPECT_FALSE(manager.RunText("auto:enable_content_system_indexing(true) error('stop')"));
    EXPECT_FALSE(qv_Content_IsIndexed()) << "a failing run restores the switch too";
    qv_Content_SetIndexed(before);
    if (ownSource) qv_Content_Shutdown();
}

// "set_hud" shows or hides every menu with the race's HUD, unless the level is the minimal one.
TEST_F(Automation, SetHudShowsOrHidesTheMenusUnlessTheLevelIsMinimal) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    struct Case {
        bool minimal;
        const char* call;
        bool shown;
    };
    const Case cases[] = {
        {false, "auto:set_hud(false)", false},
        {false, "auto:set_hud(true)", true},
        {true, "auto:set_hud(false)", true},
    };
    CAutoTaskManager manager;
    ASSERT_TRUE(manager.LoadTaskFile(WriteTaskFile(folder, "ready = 1\n")));
    for (const Case& c : cases) {
        GameSetup_WriteBool(SettingKeys::minimal_level(), c.minimal);
        ASSERT_TRUE(manager.RunText(c.call)) << c.call;
        EXPECT_EQ(ui.IsDrawingEnabled(), c.shown) << c.call << (c.minimal ? " on a minimal level" : "");
    }
    GameSetup_WriteBool(SettingKeys::minimal_level(), false);
    application.gameUI = nullptr;
}

// "set_fog" switches the fog bit of the graphics object's first view, leaving its other flags; without a
// graphics object it does nothing.
TEST(AutomationDisplay, SetFogSwitchesTheFirstViewsFogBit) {
    qv_test::RunInChild([] {
        RaceApplication application;
        const qv_test::TempFolder folder;
        CAutoTaskManager manager;
        QV_CHILD_CHECK(manager.LoadTaskFile(WriteTaskFile(folder, "auto:set_fog(true)\n")))
            << "nothing to switch without a graphics object";
        CConfig config;
        const std::unique_ptr<CGraphics> graphics = graphics_test::OpenHeadlessGraphics(config, 640, 360);
        application.graphics = graphics.get();
        QV::Viewport* view = graphics->GetView(0);
        QV_CHILD_CHECK(view != nullptr);
        const std::uint32_t before = view->GetFlags();
        QV_CHILD_CHECK((before & QV::Graphics::kQvViewportFlagFog) == 0);
        QV_CHILD_CHECK(manager.RunText("auto:set_fog(true)"));
        QV_CHILD_CHECK(view->GetFlags() == (before | QV::Graphics::kQvViewportFlagFog)) << view->GetFlags();
        QV_CHILD_CHECK(manager.RunText("auto:set_fog(false)"));
        QV_CHILD_CHECK(view->GetFlags() == before) << view->GetFlags();
        application.graphics = nullptr;
    });
}

// "screenshot" with both sizes asks for a picture of that size; with one or none, for the frame as the
// screen shows it (the display's size), which the game's frame then writes under the name.
TEST(AutomationDisplay, AScreenshotWithoutBothSizesTakesTheFrameAtTheDisplaysSize) {
    qv_test::RunInChild([] {
        RaceApplication application;
        const qv_test::TempFolder folder;
        CConfig config;
        const std::unique_ptr<CGraphics> graphics = graphics_test::OpenHeadlessGraphics(config, 640, 360);
        application.graphics = graphics.get();
        CAutoTaskManager manager;
        QV_CHILD_CHECK(manager.LoadTaskFile(WriteTaskFile(folder, "ready = 1\n")));
        struct Case {
            const char* sizes;
            std::int32_t width, height;
        };
        const Case cases[] = {{"width = 64, height = 32, ", 64, 32}, {"width = 64, ", 640, 360}, {"", 640, 360}};
        for (const Case& c : cases) {
            const std::string name = folder.Path() + "/shots/frame";
            QV_CHILD_CHECK(manager.RunText("auto:screenshot({" + std::string(c.sizes) + "name = '" + name + "'})")) << c.sizes;
            const CGraphics::ScreenshotRequest* request = graphics->GetScreenshotRequest();
            QV_CHILD_CHECK(request != nullptr) << c.sizes;
            QV_CHILD_CHECK(request->fileName == name + ".tga") << request->fileName;
            QV_CHILD_CHECK(request->width == c.width && request->height == c.height)
                << c.sizes << ": " << request->width << " x " << request->height;
        }
        application.graphics = nullptr;
    });
}

TEST(AutomationOperations, CameraDirectionFromItsModeText) {
    struct Case {
        const char* mode;
        bool parallel;
        float x, y, z;
    };
    const Case cases[] = {
        {"-x+z", true, 1.0f, 0.0f, -1.0f},
        {"+y", true, 0.0f, -1.0f, 0.0f},
        {"-Y", true, 0.0f, 1.0f, 0.0f},
        {"-xq?z", true, 1.0f, 0.0f, -1.0f},
        {"zzz", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float direction[3] = {9, 9, 9};
        EXPECT_EQ(AutoTask_DirectionFromMode(c.mode, direction), c.parallel) << c.mode;
        if (!c.parallel) continue;
        EXPECT_EQ(direction[0], c.x) << c.mode;
        EXPECT_EQ(direction[1], c.y) << c.mode;
        EXPECT_EQ(direction[2], c.z) << c.mode;
    }
}

TEST(AutomationOperations, ThumbnailFolderAndVirtualTextureLog) {
    EXPECT_EQ(AutoTask_ThumbnailFolder(""), ".\\screenshots\\accessories\\");
    EXPECT_EQ(AutoTask_ThumbnailFolder("out"), "out\\");
    EXPECT_EQ(AutoTask_ThumbnailFolder("out\\"), "out\\");
    EXPECT_EQ(AutoTask_VirtualTextureLog({}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Knapsack>\n\t<Groups>\n\t\t<Group Name=\"\" />\n"
              "\t</Groups>\n</Knapsack>\n");
    const std::string log = AutoTask_VirtualTextureLog({"A\\B.img", "A\\NON_VT\\C.img"});
    EXPECT_NE(log.find("\t<Image FilePath=\"A\\B.img\" />\n"), std::string::npos);
    EXPECT_EQ(log.find("NON_VT"), std::string::npos);
}

// The pieces of the thumbnails, the bounds file and the common-texture list: the accessory's name from its
// path in any case and with or without the extension; the framed box about the camera; only texture paths
// give a line, each backslash doubled.
TEST(AutomationOperations, AccessoryNamesBoundsAndCommonTextureLines) {
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"Accessories\\Barrel\\accessory.CNT", "barrel"},
        {"Accessories\\Sample_Lights\\accessory", "sample_lights"},
        {"Crate\\ACCESSORY.cnt", "crate"},
        {"accessory.cnt", "accessory.cnt"},
    };
    for (const auto& c : names) EXPECT_EQ(AutoTask_AccessoryName(c.path), c.name) << c.path;

    EXPECT_EQ(AutoTask_BoundsFile(10.0f, -4.0f, 8.0f, 6.0f, 1.0f, 21.0f),
              "bounds = { \n  min = { 6, -9.5, -7 },\n  max = { 14, 9.5, -1 }\n}\n");
    EXPECT_EQ(AutoTask_BoundsFile(0.0f, 0.0f, 1.0f / 3.0f, 2.0f, 0.0f, 2.0f),
              "bounds = { \n  min = { -0.166667, -1, -1 },\n  max = { 0.166667, 1, 1 }\n}\n")
        << "six significant digits";

    EXPECT_EQ(AutoTask_CommonTextureLines({"Data_Core\\Content\\Textures\\Sky\\Blue", "Data_Core\\Content\\Levels\\x",
                                           "/data/Data_Core/CONTENT/TEXTURES/road.IMG"}),
              " \"+:\\\\content\\\\textures\\\\sky\\\\blue.img\" ^\n"
              " \"+:\\\\content\\\\textures\\\\road.img\" ^\n");
    EXPECT_EQ(AutoTask_CommonTextureLines({}), "");
}

}  // namespace
