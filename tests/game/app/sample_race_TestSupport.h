// A whole game on a copy of the sample data, in a child process: the game boots with a task file that
// starts a race, and once the race is under way the test's `watch` runs with the race and a pass-until
// helper (main loop passes until a condition holds); then the game is quit through the menus and ends.
// A run can hook in before the game starts (a clock of its own), before every main-loop pass (moving that
// clock), while the race's loading screen waits (for something loaded in the background) and after the
// game has ended (its logs and captures, in the run's folder).
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "automated_race_support.h"
#include "support/sample_copy.h"

namespace sample_race_test {

// The players of a race's task file: the player's sample car alone, or with the computer's beside it.
inline constexpr const char* kPlayerAlone = "{ human = true, car = \"Ironclad\" }";
inline constexpr const char* kPlayerAndComputer =
    "{ human = true, car = \"Ironclad\" }, { human = false, car = \"hatchet\" }";

// The task file of a race on the sample level, on the lap rules, with damage on.
inline std::string RaceTasks(const char* players, bool peds) {
    return std::string("tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
                       "  players = {") +
           players +
           "},\n"
           "  game_type = \"classic\", game_settings = { laps = 5 },\n"
           "  peds_enabled = " +
           (peds ? "true" : "false") +
           ", cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
           "  in_game_tasks = {} }\n";
}

// Where a car stands, and where a lump is in the world.
inline qvV3 PositionOf(CVehicle* car) {
    qvV3 at{};
    car->GetPosition(&at);
    return at;
}
inline qvV3 PositionOf(const QV::Lump& lump) {
    qvM34 world{};
    lump.GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}
// How far apart two places are along the ground (a car placed on the grid settles onto its wheels as the
// race starts).
inline float Distance(const qvV3& a, const qvV3& b) {
    const float x = a.x - b.x, z = a.z - b.z;
    return std::sqrt(x * x + z * z);
}

// A copy of the sample without what a run of the main job in it leaves behind (scripts/run.sh plays in
// data/sample): the navigation map its race built, the user configuration and the logs.
inline void CopySample(const qv_test::TempFolder& folder) {
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    std::filesystem::remove(folder.path / "Data_Core" / "Content" / "Levels" / "sample" / "NAVMAP.QVN");
    std::filesystem::remove(folder.path / "config.lua");
    std::filesystem::remove_all(folder.path / "LOGS");
    std::filesystem::remove_all(folder.path / "RUNLOGS");
}

// A fresh copy of the sample with the tasks (a race_tasks.lua text), for runs that share the folder or
// change its data first.
inline void PrepareSampleRace(const qv_test::TempFolder& folder, const std::string& tasks) {
    CopySample(folder);
    std::ofstream(folder.path / "race_tasks.lua") << tasks;
}

// What a run does besides booting the race, watching it and quitting; every hook runs in the child.
struct RaceHooks {
    std::function<void()> beforeStart;  // before the file layer and the game start
    std::function<void()> beforePass;   // before every main-loop pass, the quit's as well
    // Once the race has loaded, before the loading screen lets it go: the race's clock does not run yet.
    std::function<void(CGameRace*, automated_race::Run&)> whileLoading;
    std::function<void()> afterQuit;    // once the game has ended, in the run's folder
    // More command-line options ("-renderer record" for a run that never looks at a drawn frame).
    std::string options;
};

// Runs the race of the folder's race_tasks.lua (PrepareSampleRace made it); `watch(race, passUntil)` is
// called once the race is in progress.
template <class Watch>
void RunRaceIn(const std::filesystem::path& folder, const Watch& watch, const RaceHooks& hooks = {}) {
    qv_test::ChildProcess([&] {
        if (hooks.beforeStart) hooks.beforeStart();
        QV_CHILD_CHECK(chdir(folder.c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        {
            // The game update inline in the frame: the checks read the game between its passes, and a
            // threaded frame's update meets the frame's screen effects on another thread.
            const std::string commandLine =
                "-dumplogs LOGS -process_tasks race_tasks.lua -disable_game_threading " + hooks.options;
            CRustpail application(nullptr, commandLine.c_str());
            application.StartupStepTable();
            qv_System_RecordFrame();
            automated_race::Run run(application, hooks.beforePass);
            run.UntilRacing([&] {
                if (hooks.whileLoading) hooks.whileLoading(run.Race(), run);
            });
            watch(run.Race(), [&](const auto& condition) { return run.PassUntil(condition); });
            QV_CHILD_CHECK(run.Running()) << "the game ended by itself";
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            run.PassUntil([] { return false; });
            qv_System_ClearRecording();
        }
        if (hooks.afterQuit) hooks.afterQuit();
    }, 300).Finish();
}

// Runs the tasks on a fresh copy of the sample, as RunRaceIn does.
template <class Watch>
void RunSampleRace(const char* folderName, const std::string& tasks, const Watch& watch, const RaceHooks& hooks = {}) {
    qv_test::TempFolder folder(folderName);
    PrepareSampleRace(folder, tasks);
    RunRaceIn(folder.path, watch, hooks);
}

}  // namespace sample_race_test
