// The UI host: starting the menu library once with the configured guides, the enumeration tables the boot
// publishes, the safe border, clearing a published global, and leaving job mode after the menu job.
#include "game/core/core_test_support.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <mutex>
#include <string>

#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/qv_ZorvPlatformEMU.h"
#include "game/core/CGameUI.h"

namespace {

// Takes a CGameUI from before its start through Start, Boot, package loading and menu passes that
// run inline or as a job. The fixture hangs the host on a test application, so the free GameUI_
// functions and the host's own methods reach the same object. Many checks evaluate a Lua
// expression in the menus' own state and compare the text that comes back. Start has to come
// before Boot, since the Lua context and the wrapper are null until then. Chunks that the boot
// should run are cached between the two calls.
CZorvPropertyIndex UiKey(const char* name) { return qv_CrcKey_Continue(name, 0); }

// Runs "return tostring(<expression>)" in the menus' Lua state; "error: ..." when it fails.
std::string UiEval(CGameUI& ui, const std::string& expression) {
    QV::CLua* lua = ui.GetLuaContext();
    // A host that was not started gives a readable mismatch here instead of a null dereference on
    // the next line.
    if (!lua) return "no context";
    // A menu pass can run as a job on another thread, so the state stays locked until the result
    // text has been built.
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    return qv_luatest::EvalIn(lua->GetLuaState(), expression);
}

class GameUITest : public ::testing::Test {
protected:
    GameUITest() { application.gameUI = &ui; }

    // The order of these members matters: application is built with the address of config, so
    // config comes first. Destruction runs in reverse, so ui goes before the application and the
    // folder.
    core_test::WorkingFolder folder;
    CConfig config;
    core_test::TestApplication application{&config};
    CGameUI ui;
};

TEST_F(GameUITest, NothingRunsBeforeStart) {
    EXPECT_EQ(ui.GetProperty(UiKey("music")), nullptr);
    EXPECT_EQ(ui.GetLuaContext(), nullptr);
    // 20 is the failure result, the same one a module that raises an error gives after the start.
    EXPECT_EQ(ui.Require("anything"), 20);
    // These calls must do nothing without a menu library. The null wrapper at the end shows that
    // none of them starts it on the side.
    ui.Boot();
    ui.Update(false);
    ui.SetSafeBorder(40, 20);
    GameUI_ClearLuaGlobal("cheat");
    EXPECT_EQ(ui.GetWrapper(), nullptr);
}

TEST_F(GameUITest, StartsOnceWithTheGuidesOfTheConfiguration) {
    for (const bool guides : {true, false}) {
        // A new host for each round, because a second Start on the same one would keep the first
        // core and its guide setting.
        CGameUI host;
        config.WriteBool("debugging.ui_debugging.guides", guides);
        // The two settings always get opposite values, so reading one key in place of the other
        // fails in both rounds.
        config.WriteBool("debugging.ui_debugging.enabled", !guides);
        host.ReadDebugSettings(config);
        EXPECT_TRUE(host.AreSettingsRead());
        EXPECT_EQ(host.IsDebuggingEnabled(), !guides);
        host.Start();
        ASSERT_NE(host.GetCore(), nullptr);
        EXPECT_EQ(host.GetCore()->IsGuideOn(), guides);
        EXPECT_EQ(host.GetCore()->GetStackCount(), 1u);

        QV::CMenuSystemWrapper* wrapper = host.GetWrapper();
        CZorv* core = host.GetCore();
        host.Start();
        EXPECT_EQ(host.GetWrapper(), wrapper) << "a second start keeps the wrapper";
        EXPECT_EQ(host.GetCore(), core) << "and the core";
        EXPECT_EQ(qv_Properties_GetGlobal(), host.GetProperties()) << "the game-wide container is published";
    }
    // Each host died at the end of its round. The fixture's own ui was never started, so it has
    // published nothing that could stand here.
    EXPECT_EQ(qv_Properties_GetGlobal(), nullptr) << "and withdrawn with the menus";
}

TEST_F(GameUITest, BootPublishesTheEnumerationTablesAndTheUvProperty) {
    ui.Start();
    ui.Boot();
    // Values are compared as text because UiEval applies tostring. Lua keeps the string key '1'
    // and the number key 1 apart, so car_selection_ids['1'] finds a name while
    // car_selection_ids[1] is nil.
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"game_score_ids.wrecks", "1"},          {"game_score_ids.laps", "3"},
        {"game_score_ids.fox_time", "5"},        {"emergency_exit_direction.main_menu", "2"},
        {"car_selection_values.host_choice", "2"}, {"car_selection_ids['1']", "chosen"},
        {"car_selection_ids[1]", "nil"},         {"powerup_values.no_respawn", "1"},
        {"powerup_ids['2']", "respawn"},         {"powerup_ids[0]", "nil"},
        {"action_replay_cameras.main_chase", "0"}, {"action_replay_cameras.placeable", "7"},
        {"action_replay_cameras[1]", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(UiEval(ui, c.expression), c.value) << c.expression;
    CZorvProperty* uv = ui.GetProperty(UiKey("invalidUVcoloured"));
    EXPECT_EQ(uv->getType(), kQvPropertyType_S32);
    EXPECT_EQ(uv->getS32(), 0);
}

TEST_F(GameUITest, SafeBorderAndClearingAGlobal) {
    ui.Start();
    GameUI_SetSafeBorder(40, 20);
    // Each total is split over two opposite sides: 40 gives 20 at indices 0 and 2, and 20 gives 10
    // at indices 1 and 3. This works before Boot.
    const float* margins = ui.GetCore()->GetSafeBorder();
    EXPECT_EQ(margins[0], 20.0f);
    EXPECT_EQ(margins[1], 10.0f);
    EXPECT_EQ(margins[2], 20.0f);
    EXPECT_EQ(margins[3], 10.0f);

    ui.Boot();
    // Checked with ASSERT because the clearing below proves nothing unless the global was really
    // there first.
    ASSERT_EQ(ui.GetLuaContext()->parseStream("cheat = { god_mode = true }"), 0);
    EXPECT_EQ(UiEval(ui, "cheat.god_mode"), "true");
    GameUI_ClearLuaGlobal("cheat");
    EXPECT_EQ(UiEval(ui, "cheat"), "nil");
    EXPECT_EQ(UiEval(ui, "game_score_ids.kills"), "2") << "the other globals stay";
}

TEST_F(GameUITest, BootPackagesAndModulesRunInTheMenusContext) {
    ui.Start();
    QV::CLua* lua = ui.GetLuaContext();
    // Caching a chunk under a package name lets the loader find it with no file on disk. ui_boot
    // must be cached before Boot, which runs it. The counters are globals, so they survive from
    // one run of a chunk to the next.
    lua->cacheSet("ui_boot", QV::CLuaChunk("booted = (booted or 0) + 1"));
    lua->cacheSet("frontend.start_screen", QV::CLuaChunk("loads = (loads or 0) + 1 return { name = 'start_screen' }"));
    lua->cacheSet("validate_events", QV::CLuaChunk("validated = true"));
    lua->cacheSet("broken", QV::CLuaChunk("error('no menu here')"));
    ui.Boot();
    EXPECT_EQ(UiEval(ui, "booted"), "1");

    EXPECT_EQ(ui.LoadPackage("frontend.start_screen"), 0);
    EXPECT_EQ(ui.LoadPackage("frontend.start_screen"), 0);
    EXPECT_EQ(UiEval(ui, "loads"), "1") << "a loaded package is not loaded again";
    // Require and LoadPackage share one record of what is loaded, so this does not run the chunk
    // again. RequireAfresh runs it regardless, and Unload drops the record, so the next Require
    // makes the third run.
    EXPECT_EQ(ui.Require("frontend.start_screen"), 0);
    EXPECT_EQ(UiEval(ui, "loads"), "1");
    EXPECT_EQ(ui.RequireAfresh("frontend.start_screen"), 0);
    EXPECT_EQ(UiEval(ui, "loads"), "2");
    ui.Unload("frontend.start_screen");
    EXPECT_EQ(ui.Require("frontend.start_screen"), 0);
    EXPECT_EQ(UiEval(ui, "loads"), "3");

    // A module that returns no table runs again too.
    lua->cacheSet("frontend.ticker", QV::CLuaChunk("ticks = (ticks or 0) + 1"));
    EXPECT_EQ(ui.LoadPackage("frontend.ticker"), 0);
    EXPECT_EQ(ui.RequireAfresh("frontend.ticker"), 0);
    EXPECT_EQ(UiEval(ui, "ticks"), "2");

    EXPECT_EQ(ui.ValidateEvents(), 0);
    EXPECT_EQ(UiEval(ui, "validated"), "true");
    // A chunk that raises an error and a file that does not exist both end in the result 20, and
    // no Lua error escapes to the caller.
    EXPECT_EQ(ui.Require("broken"), 20);
    EXPECT_EQ(ui.LoadPackage("broken"), 20);
    EXPECT_EQ(ui.DoFile("no_such_file"), 20);
    EXPECT_EQ(UiEval(ui, "game_score_ids.laps"), "3") << "failures leave the state usable";
}

// Counts the changes it is told of (on whichever thread runs the menu pass).
class MenuPassListener : public IPropertyChangeListener {
public:
    void OnPropertyChanged(CZorvProperty*) override { heard.fetch_add(1); }
    std::atomic<int> heard{0};
};

TEST_F(GameUITest, LeavingJobModeWaitsForTheMenuJob) {
    // The job system is started before the host can queue work and shut down only after the last
    // update has finished.
    qv_Jobs_Init(1, 0);
    {
        ui.Start();
        MenuPassListener listener;
        ui.AddPropertyChangeListener(&listener);
        ui.GetWrapper()->MarkStarted();
        ui.Update(false);
        ui.PostUpdate();  // the tooltip set-up is reported and gone
        // Earlier reports are already counted here, so the check below sees just the one change
        // made to music.
        const int before = listener.heard.load();

        ui.GetProperty(UiKey("music"))->setBool(true);
        ui.Update(true);  // queued as a job: the update and the property reports run there
        EXPECT_TRUE(ui.GetWrapper()->GetJobMode());
        // An inline update after a queued one has to wait for the job first, or two passes would
        // work on the same menus at once.
        ui.Update(false);
        QV::TaskGroup* group = QV::CMenuSystemWrapper::GetUpdateTaskGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->PendingCount(), 0) << "the job finished before the inline update";
        // Exactly one more: the job reports the change, and the inline update that follows does
        // not report it again.
        EXPECT_EQ(listener.heard.load(), before + 1);
        EXPECT_FALSE(ui.GetWrapper()->GetJobMode());
        // The listener ends with this block while ui lives on, so it must be taken off before
        // then.
        ui.RemovePropertyChangeListener(&listener);
    }
    qv_Jobs_Shutdown();
}

}  // namespace

namespace {

TEST_F(GameUITest, StartPublishesThePlatformEmulationAndTheToolPortWidget) {
    ui.Start();
    ASSERT_NE(ui.GetPlatformEmulation(), nullptr);
    EXPECT_EQ(ui.GetPlatformEmulation()->GetSystem(), ui.GetCore());
    EXPECT_EQ(UiEval(ui, "platform_emu ~= nil"), "true");
    // select('#', ...) counts the returned values, so 0 means add_device returns nothing at all,
    // which is different from returning one nil.
    EXPECT_EQ(UiEval(ui, "select('#', platform_emu:add_device('a', 'b', 1, 2, 3))"), "0");
    EXPECT_EQ(UiEval(ui, "type(toolPortTestWidget)"), "function");
}

}  // namespace
