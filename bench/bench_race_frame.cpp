// The frame time of the sample race in a 1280 x 720 window on the software rasteriser: the whole game (its
// own start-up on a copy of data/sample, an automated race of the sample car and a computer car on the
// sample level) with a real SDL window (SDL's off-screen video driver, so no display is needed) that every
// frame is presented into, the drawing back end on Mesa's software rasteriser, vertical sync off. One
// iteration is one main-loop frame of the running race: the frame's game update, the mechanics steps it
// owes, the renderer's passes on the drawing back end and the present into the window.
//
// The player's accelerator is held through the window's key messages for the whole run, so the frames
// measured are those of a car driving. The check after the timed loop: the race is still running and the
// player's car drove away from its place on the grid.
//
// There is no peer: no other program runs this race.
#include "qv_BenchCheck.h"
#include "qv_BenchSampleGame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/app/CRustpail.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/win32/qvWin_Window.h"

namespace {

// Frames run before the timing starts: the race's first frames settle the cars on the grid.
constexpr std::uint32_t kSettleFrames = 30;

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }, { human = false, car = \"hatchet\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";
// The window the race is drawn into: windowed at 1280 x 720, frames not held back for the display.
const char* const kConfig =
    "config = { display = { start_in_fullscreen = false, vsync = false,\n"
    "  windowed = { width = 1280, height = 720 } } }\n";

float GroundDistance(const qvV3& a, const qvV3& b) {
    const float x = a.x - b.x, z = a.z - b.z;
    return std::sqrt(x * x + z * z);
}

void BM_RaceFrame_Engine(benchmark::State& state) {
    qv_bench::SampleGameFolder folder("qv_bench_race_frame");
    { std::ofstream(folder.Path() / "race_tasks.lua") << kRaceTasks; }
    { std::ofstream(folder.Path() / "config.lua") << kConfig; }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DISPLAY", ":bench", 1);
    unsetenv("QV_HEADLESS");
    qvDesktop_Start(qvDesktopOptions{}, [](const char*) {});
    if (!qvDesktop_IsDesktop()) {
        state.SkipWithError("SDL's off-screen video driver did not start");
        return;
    }
    qv_File_Init();
    qv_PathResolver_Clear();
    {
        auto application = std::make_unique<CRustpail>(nullptr, "-dumplogs LOGS -process_tasks race_tasks.lua");
        application->StartupStepTable();
        qv_bench::SampleGameLoop loop(*application);
        const auto race = [&] { return dynamic_cast<CGameRace*>(application->GetCurrentState()); };
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }), true,
                          "the race loads");
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }), true,
                          "the race starts");
        // The cars wait on their hand brakes through the rules' count-down.
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race()->IsRacingStarted(); }), true, "the count-down ends");
        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 1000000);
        QV_BENCH_CHECK_EQ(qv_Window_SetScriptedKeys(keys.c_str()), true, "the accelerator's key script reads");
        loop.PassUntil([&] { return qv_System_GetFrameCount() - start >= kSettleFrames; });
        // The window the frames are presented into has the size asked for.
        qvWinRect client{};
        QV_BENCH_CHECK_EQ(qvWin_GetClientRect(qv_Window_GetHandle(), &client), true, "the game window is there");
        QV_BENCH_CHECK_EQ(client.right - client.left, 1280, "the window's width");
        QV_BENCH_CHECK_EQ(client.bottom - client.top, 720, "the window's height");
        CVehicle* player = race()->GetVehicle(0);
        qvV3 grid{};
        player->GetPosition(&grid);
        for (auto _ : state) loop.RunFrame();
        state.SetItemsProcessed(state.iterations());
        QV_BENCH_CHECK_EQ(loop.IsRunning() && race() && race()->GetRaceState() == RaceState_InProgress, true,
                          "the race still runs after the timed frames");
        qvV3 now{};
        race()->GetVehicle(0)->GetPosition(&now);
        QV_BENCH_CHECK_EQ(GroundDistance(now, grid) > 5.0f, true, "the player's car drove away from the grid");
        qv_Window_SetScriptedKeys("");
        loop.Quit();
    }
    qvDesktop_Stop();
}
// One session: the game starts and shuts down once per process.
BENCHMARK(BM_RaceFrame_Engine)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
