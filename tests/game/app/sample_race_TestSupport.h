// A whole game on a copy of the sample data, in a child process: the game boots with a task file that
// starts a race, and once the race is under way the test's `watch` runs with the race and a pass-until
// helper (main loop passes until a condition holds); then the game is quit through the menus and ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace sample_race_test {

inline constexpr int kMaxPasses = 50000000;

// A copy of the sample without what a run of the main job in it leaves behind (scripts/run.sh plays in
// data/sample): the navigation map its race built, the user configuration and the logs.
inline void CopySample(const qv_test::TempFolder& folder) {
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(folder.path / "Data_Core" / "Content" / "Levels" / "sample" / "NAVMAP.QVN");
    std::filesystem::remove(folder.path / "config.lua");
    std::filesystem::remove_all(folder.path / "LOGS");
    std::filesystem::remove_all(folder.path / "RUNLOGS");
}

// Runs the tasks (a race_tasks.lua text) on a fresh copy of the sample; `watch(race, passUntil)` is called
// once the race is in progress, passUntil(condition) answering whether the condition came to hold.
template <class Watch>
void RunSampleRace(const char* folderName, const char* tasks, const Watch& watch) {
    qv_test::TempFolder folder(folderName);
    CopySample(folder);
    { std::ofstream(folder.path / "race_tasks.lua") << tasks; }
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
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
            watch(race(), passUntil);
            QV_CHILD_CHECK(running) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

}  // namespace sample_race_test
