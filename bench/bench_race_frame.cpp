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
// The peer: a hand-written OpenGL program drawing the frame's meshes with the same shaders and passes
// (qv_BenchHandFrame.h), once as a whole frame and once with each pass finished on its own for the frame's
// cost split by pass. The engine's frame is split by pass too: after the timed frames, its pass timer (GPU
// timestamps around each pass, each pass finished first as the peer's are, read back a couple of frames
// late) runs for kSplitFrames more, each pass a counter in milliseconds per frame beside the peer's. It runs first, on its own context, before the game starts. QV_BENCH_NO_CUBE_MAP=1
// leaves the player's reflection cube map out of the engine's frame, nearer to what the peer draws.
#include "qv_BenchCheck.h"
#include "qv_BenchHandFrame.h"
#include "qv_BenchSampleGame.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_PassTimer.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/app/CRustpail.h"
#include "game/graphics/CGraphics.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/win32/qvWin_Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Frames run before the timing starts: the race's first frames settle the cars on the grid.
constexpr std::uint32_t kSettleFrames = 30;
// Frames run with the pass timer on, after the timed ones.
constexpr std::uint32_t kSplitFrames = 100;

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

// The hand-written frame, whole (timed) or pass by pass (each pass finished before the next, its wall time
// a counter in milliseconds per frame).
void HandFrames(benchmark::State& state, bool byPass) {
    qv_bench::HandFrame frame;
    std::string why;
    if (!frame.Open(&why)) {
        state.SkipWithError(("no hand-written frame: " + why).c_str());
        return;
    }
    std::array<double, qv_bench::HandFrame::kPassCount> seconds{};
    std::uint64_t centre = 0;
    for (int i = 0; i < 3; ++i) frame.Frame(false, &seconds, &centre);  // the textures and programs warmed
    for (auto _ : state) frame.Frame(byPass, &seconds, &centre);
    QV_BENCH_CHECK_EQ(centre != 0, true, "the frame's centre pixel is lit");
    state.counters["objects"] = static_cast<double>(frame.Objects());
    if (!byPass) return;
    for (int pass = 0; pass < qv_bench::HandFrame::kPassCount; ++pass)
        state.counters[std::string(qv_bench::HandFrame::kPassNames[pass]) + "_ms"] =
            1000.0 * seconds[static_cast<std::size_t>(pass)] / static_cast<double>(state.iterations());
}

void BM_RaceFrame_HandGL(benchmark::State& state) { HandFrames(state, false); }
void BM_RaceFrame_HandGLByPass(benchmark::State& state) { HandFrames(state, true); }
BENCHMARK(BM_RaceFrame_HandGL)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_RaceFrame_HandGLByPass)->Unit(benchmark::kMillisecond)->Iterations(100);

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
#if defined(__SANITIZE_ADDRESS__)
        // As the game's main: the engine heap ignores every free once the application has shut the engine
        // down, so its own block (and what its members still hold) stays. Not a leak to report.
        __lsan_ignore_object(application.get());
#endif
        application->StartupStepTable();
        qv_bench::SampleGameLoop loop(*application);
        const auto race = [&] { return dynamic_cast<CGameRace*>(application->GetCurrentState()); };
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }), true,
                          "the race loads");
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
        // Without the player's reflection cube map (one of its faces drawn each frame) the engine draws what
        // the hand-written frame draws plus the wheels, smoke, HUD, post-processing and present.
        if (std::getenv("QV_BENCH_NO_CUBE_MAP")) application->GetGraphics()->SetCubeMapQuality(kQvQualityInvalid);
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
#if defined(__SANITIZE_ADDRESS__)
        // The world's collision-cache page is the world's until the engine's heap goes: never freed.
        if (qvFaceList* page = application->GetWorldCachePage()) __lsan_ignore_object(page);
#endif
        CVehicle* player = race()->GetVehicle(0);
        qvV3 grid{};
        player->GetPosition(&grid);
        for (auto _ : state) loop.RunFrame();
        state.SetItemsProcessed(state.iterations());
        // The split by pass, after the timed frames (it slows the frame it measures): as the peer's, each
        // pass finished before the next is stamped.
        QV::Graphics::PassTimer& passes = QV::Graphics::qv_Graphics_GetPassTimer();
        QV_BENCH_CHECK_EQ(qv_GraphicSystem_SetPassTiming(true, true), true, "the pass timer turns on");
        // The frames in flight when the timing starts are read back inside it: the totals start after them.
        for (std::uint32_t i = 0; i < QV::Graphics::PassTimer::kFramesInFlight; ++i) loop.RunFrame();
        passes.Reset();
        for (std::uint32_t i = 0; i < kSplitFrames; ++i) loop.RunFrame();
        qv_GraphicSystem_SetPassTiming(false);
        const std::uint64_t timed = passes.GetFramesRead();
        QV_BENCH_CHECK_EQ(timed > 0, true, "the pass timer read frames back");
        const auto totals = passes.GetTotalMilliseconds();
        double sum = 0.0;
        for (int pass = 0; pass < QV::Graphics::kRenderPassCount; ++pass) {
            const double each = totals[static_cast<std::size_t>(pass)] / static_cast<double>(timed);
            state.counters[std::string(QV::Graphics::kRenderPassNames[pass]) + "_ms"] = each;
            sum += each;
        }
        state.counters["passes_ms"] = sum;
        state.counters["split_frames"] = static_cast<double>(timed);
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
