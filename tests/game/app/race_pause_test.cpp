// The sample race's pause, through the game's own start-up and an automated race on a copy of the sample
// data: the pause key stops the race and the sample's menus show their pause screen over it (the race asks
// the menus' call-back "pause"), and the screen's first button takes the race on where it stopped. Without
// the screen a paused race waited for good, since only the menus resume it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/race/CGameRace.h"
#include "support/child_process.h"
#include "sample_race_TestSupport.h"

namespace race_pause_test {
namespace {

const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAlone, false);

std::string FocusMenu() {
    CGameUI* ui = GameUI_Get();
    QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr;
    const char* name = wrapper ? wrapper->GetFocusMenuName() : nullptr;
    return name ? name : "";
}

// Whether the pause screen has come in and waits for no item's event, so that a key reaches its buttons.
bool PauseScreenTakesInput() {
    CGameUI* ui = GameUI_Get();
    return ui && core_test::MenusRun(*ui, "local menu = ui:get_menu('in_game.pause') "
                                          "assert(menu and not menu:is_in_transition() and not menu:is_waiting_for_item_event())") == "";
}

// A key pressed on the next main-loop pass, as a player presses it.
void PressNext(const char* key) {
    const std::string keys = std::string(key) + "@" + std::to_string(qv_System_GetFrameCount() + 1);
    QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
}

TEST(RacePause, ThePauseKeyShowsThePauseScreenWhoseFirstButtonRacesOnWhereTheRaceStopped) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's races";
#endif
    sample_race_test::RunSampleRace("qv_race_pause", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        QV_CHILD_CHECK(FocusMenu() != "in_game.pause") << "the pause screen showed before any pause";
        int frames = 0;
        PressNext("ESCAPE");
        passUntil([&] { return race->GetRaceState() == RaceState_Paused || ++frames > 50; });
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_Paused) << "the pause key left the race in " << race->GetRaceState();
        frames = 0;
        passUntil([&] { return FocusMenu() == "in_game.pause" || ++frames > 50; });
        QV_CHILD_CHECK(FocusMenu() == "in_game.pause") << "the paused race shows " << FocusMenu();

        // The race stands still behind the screen.
        const std::int32_t pausedAt = qv_Time_GetGameTimeMs();
        frames = 0;
        passUntil([&] { return ++frames > 30; });
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_Paused);
        QV_CHILD_CHECK(qv_Time_GetGameTimeMs() == pausedAt) << "the race's clock ran while paused";

        // Its first button (selected when it shows) resumes the race and takes the screen away. A menu takes
        // no input while it comes in or waits for an item's event, which run on the wall clock: the key goes
        // down once the screen is ready for it, as a player's would be read.
        frames = 0;
        passUntil([&] { return PauseScreenTakesInput() || ++frames > 5000; });
        QV_CHILD_CHECK(PauseScreenTakesInput()) << "the pause screen never became ready for its buttons";
        PressNext("RETURN");
        frames = 0;
        passUntil([&] { return race->GetRaceState() == RaceState_InProgress || ++frames > 50; });
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_InProgress) << "the resume left the race in " << race->GetRaceState();
        frames = 0;
        passUntil([&] { return FocusMenu() != "in_game.pause" || ++frames > 50; });
        QV_CHILD_CHECK(FocusMenu() == "hud.main") << "after the resume the menus show " << FocusMenu() << ", not the HUD";
        frames = 0;
        passUntil([&] { return qv_Time_GetGameTimeMs() > pausedAt || ++frames > 50; });
        QV_CHILD_CHECK(qv_Time_GetGameTimeMs() > pausedAt) << "the race's clock stood still after the resume";
    });
}

}  // namespace
}  // namespace race_pause_test
