// The sample race's HUD, through the game's own start-up and an automated race on a copy of the sample
// data: the HUD controller runs its elements from the sample "hud.main" package, and they follow the race.
// The count-down counts on the player's announcer while the race holds the car; once the car drives, the
// speedometer reads its speed, the HUD's elapsed time runs from the start and the minimap shows the
// player's place, as the menu properties the HUD scripts draw from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/race/CGameRace.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace race_hud_test {
namespace {

constexpr int kMaxPasses = 50000000;

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

const CZorvProperty* Property(const std::string& name) {
    return GameSetup_GetProperty(SettingKey_Compute(name.c_str(), name.size()));
}

// The speedometer's text as a number (0 when it has none yet).
double SpeedShown() {
    const CZorvProperty* speed = Property("speed_value[1]");
    const char* text = speed ? speed->getString() : nullptr;
    return text ? std::atof(text) : 0.0;
}


std::string ElapsedShown() { return GameSetup_ReadText(SettingKey_Compute("elapsed_time", 12)); }

float MinimapOwnerX() {
    const CZorvProperty* x = Property("mini_map_owner_position_x[1]");
    return x ? x->getFloat() : 0.0f;
}

TEST(RaceHud, TheSampleHudFollowsTheRaceFromTheCountDownToTheDrive) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_hud");
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    { std::ofstream(folder.path / "race_tasks.lua") << kRaceTasks; }
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        {
            CRustpail application(nullptr, "-dumplogs LOGS -process_tasks race_tasks.lua -disable_game_threading");
            application.StartupStepTable();
            qv_System_RecordFrame();
            bool running = true;
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; running && pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    running = application.NextMainLoopPass();
                }
                return condition();
            };
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }));
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }));
            CGamePlayerManager* players = race()->GetPlayerManager();
            QV_CHILD_CHECK(players && !players->GetHumans().empty());
            const CGamePlayer& player = *players->GetHumans().front();
            IPlayerAnnouncer* announcer = Players_GetAnnouncer();
            QV_CHILD_CHECK(announcer != nullptr) << "the race made no HUD";

            // The accelerator held through the count-down: the HUD counts it down while the car waits.
            const std::uint32_t start = qv_System_GetFrameCount();
            const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
            std::int32_t highestCount = -1;
            const std::int32_t from = qv_Time_GetGameTimeMs();
            QV_CHILD_CHECK(passUntil([&] {
                highestCount = std::max(highestCount, announcer->GetCountDown(player));
                return race()->IsRacingStarted() || qv_Time_GetGameTimeMs() - from > 20000;
            }) && race()->IsRacingStarted()) << "the count-down never ended";
            QV_CHILD_CHECK(highestCount >= 1) << "the HUD showed no count-down (highest " << highestCount << ")";
            const float gridX = MinimapOwnerX();
            QV_CHILD_CHECK(ElapsedShown() <= "00:00.5") << "the race's time ran before the start: " << ElapsedShown();

            // Three seconds of driving: the elements follow the car.
            const std::int32_t driving = qv_Time_GetGameTimeMs();
            passUntil([&] { return qv_Time_GetGameTimeMs() - driving > 3000; });
            QV_CHILD_CHECK(SpeedShown() > 5.0) << "the speedometer reads " << SpeedShown();
            const std::string elapsed = ElapsedShown();
            QV_CHILD_CHECK(elapsed >= "00:02.5" && elapsed <= "00:04.0") << "after three seconds the HUD's time reads " << elapsed;
            QV_CHILD_CHECK(MinimapOwnerX() != gridX) << "the minimap's player stayed at " << gridX;
            QV_CHILD_CHECK(announcer->GetCountDown(player) <= 0) << "the count-down went on after the start";

            QV_CHILD_CHECK(running) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

}  // namespace
}  // namespace race_hud_test
