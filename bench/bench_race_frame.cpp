// The frame of the sample race on the software rasteriser, the engine's against a hand-written OpenGL
// program's drawing the same frame (qv_BenchHandFrame.h), at one window size per process:
// QV_BENCH_FRAME_SIZE=1920x1080 (default 1280x720; scripts/bench-frame.sh runs both). The whole game runs
// (its own start-up on a copy of data/sample, an automated race of the sample car and a computer car on
// the sample level) in a real SDL window (SDL's off-screen video driver, so no display is needed) that
// every frame is presented into, the drawing back end on Mesa's software rasteriser, vertical sync off,
// the reflection cube map off (neither side draws it).
//
// One engine frame is one main-loop frame of the running race: the frame's game update, the mechanics
// steps it owes, the renderer's passes on the drawing back end and the present into the window. One
// hand-written frame is the same frame's passes and present: an engine frame is recorded by the render
// device (its draws and clears with the data they read, and the engine's pass marks), and the peer draws
// that frame's work with GL calls of its own on the back end's context. The race moves on (smoke, the cars
// in the cascades), so the peer is made again from a fresh recording before each of its blocks of frames
// and before each frame of the split, from the engine frame just before those it is set beside.
//
// Both pictures are checked: the engine's back buffer of the recorded frame and the peer's, read back as the
// present reads them, may differ in at most 0.1 % of their pixels by more than 2 steps of a channel (the
// peer draws the same work in the same order, so on one rasteriser they come out the same but for that).
//
// The sides run interleaved, a block of engine frames then one of hand-written ones, so that the machine's
// load falls on both alike; the engine's jobs are let finish before each hand-written block, so that the
// peer runs beside none of the engine's work. Each side's benchmark reports its own frames' wall times
// (manual time, the mean of each block). Then both are split by pass for kSplitFrames more frames, each
// pass finished before the next and timed by the clock (the engine's pass timer, the peer at the same
// brackets), as counters: each pass's median over those frames in milliseconds. The checks after the
// timed frames: the race still runs and the player's car drove away from its place on the grid.
//
// Diagnostics: QV_BENCH_DUMP_FRAME=1 prints the hand-written frame's operations pass by pass;
// QV_BENCH_DUMP_PICTURES=<path> writes both pictures of the check (<path>_engine.ppm, <path>_hand.ppm).
#include "qv_BenchCheck.h"
#include "qv_BenchHandFrame.h"
#include "qv_BenchSampleGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_PassTimer.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/app/CRustpail.h"
#include "game/graphics/CGraphics.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/win32/qvWin_Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Frames run before anything is measured: the race's first frames settle the cars on the grid.
constexpr std::uint32_t kSettleFrames = 30;
// Frames timed on each side, interleaved a block at a time.
constexpr std::uint32_t kTimedFrames = 200;
constexpr std::uint32_t kBlockFrames = 10;
// Frames split by pass on each side, after the timed ones.
constexpr std::uint32_t kSplitFrames = 120;
// The picture check: a channel may differ by this many steps, and this share of pixels by more.
constexpr int kChannelSteps = 2;
constexpr double kDifferingShare = 0.001;

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }, { human = false, car = \"hatchet\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

struct FrameSize {
    std::uint32_t width = 1280, height = 720;
};

FrameSize ChosenSize() {
    FrameSize size;
    if (const char* text = std::getenv("QV_BENCH_FRAME_SIZE")) {
        unsigned w = 0, h = 0;
        if (std::sscanf(text, "%ux%u", &w, &h) == 2 && w >= 64 && h >= 64) size = {w, h};
    }
    return size;
}

float GroundDistance(const qvV3& a, const qvV3& b) {
    const float x = a.x - b.x, z = a.z - b.z;
    return std::sqrt(x * x + z * z);
}

// The median over frames of one pass's milliseconds.
template <std::size_t N>
double Median(const std::vector<std::array<double, N>>& frames, int pass) {
    std::vector<double> values;
    for (const auto& frame : frames) values.push_back(frame[static_cast<std::size_t>(pass)]);
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Everything one session measured, for both sides' benchmarks to report.
struct Session {
    bool ran = false;
    std::string error;
    std::vector<double> engine, hand;  // seconds per frame
    std::array<double, QV::Graphics::kRenderPassCount> enginePasses{};  // milliseconds per frame (medians)
    std::array<double, qv_bench::HandFrame::kPassCount> handPasses{};
    double splitFrames = 0;
    std::size_t draws = 0;
    double differingShare = 0, meanDifference = 0;
    int largestDifference = 0;
};

// Compares the two pictures (4 bytes a pixel): the share of pixels with a channel off by more than the
// steps allowed, the mean difference of a channel and the largest.
void ComparePictures(const std::vector<std::uint8_t>& engine, const std::vector<std::uint8_t>& hand, Session& out) {
    if (engine.size() != hand.size() || engine.empty()) {
        out.differingShare = 1.0;
        return;
    }
    std::size_t differing = 0;
    double sum = 0;
    for (std::size_t p = 0; p < engine.size(); p += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(engine[p + c]) - int(hand[p + c]));
            worst = std::max(worst, d);
            sum += d;
        }
        out.largestDifference = std::max(out.largestDifference, worst);
        if (worst > kChannelSteps) ++differing;
    }
    const double pixels = static_cast<double>(engine.size() / 4);
    out.differingShare = static_cast<double>(differing) / pixels;
    out.meanDifference = sum / (3.0 * pixels);
}

Session& RunSession(const FrameSize& size) {
    static Session session;
    if (session.ran) return session;
    session.ran = true;
    qv_bench::SampleGameFolder folder("qv_bench_race_frame");
    { std::ofstream(folder.Path() / "race_tasks.lua") << kRaceTasks; }
    {
        // The window the race is drawn into, frames not held back for the display.
        std::ofstream(folder.Path() / "config.lua")
            << "config = { display = { start_in_fullscreen = false, vsync = false,\n  windowed = { width = " << size.width
            << ", height = " << size.height << " } } }\n";
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DISPLAY", ":bench", 1);
    unsetenv("QV_HEADLESS");
    qvDesktop_Start(qvDesktopOptions{}, [](const char*) {});
    if (!qvDesktop_IsDesktop()) {
        session.error = "SDL's off-screen video driver did not start";
        return session;
    }
    qv_File_Init();
    qv_PathResolver_Clear();
    {
        // The frame is measured on the GL back end whatever the environment asks for (the benchmark smoke
        // run, as the tests do, asks for the recording device).
        auto application = std::make_unique<CRustpail>(nullptr, "-dumplogs LOGS -process_tasks race_tasks.lua -renderer gl");
#if defined(__SANITIZE_ADDRESS__)
        // As the game's main: the engine heap ignores every free once the application has shut the engine
        // down, so its own block (and what its members still hold) stays. Not a leak to report.
        __lsan_ignore_object(application.get());
#endif
        application->StartupStepTable();
        qv_bench::SampleGameLoop loop(*application);
        const auto race = [&] { return dynamic_cast<CGameRace*>(application->GetCurrentState()); };
        // No reflection cube map: set before the race makes its cars' maps.
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return application->GetGraphics() != nullptr; }), true, "the graphics start");
        application->GetGraphics()->SetCubeMapQuality(kQvQualityInvalid);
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
        qvWinRect client{};
        QV_BENCH_CHECK_EQ(qvWin_GetClientRect(qv_Window_GetHandle(), &client), true, "the game window is there");
        QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(client.right - client.left), size.width, "the window's width");
        QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(client.bottom - client.top), size.height, "the window's height");
#if defined(__SANITIZE_ADDRESS__)
        // The world's collision-cache page is the world's until the engine's heap goes: never freed.
        if (qvFaceList* page = application->GetWorldCachePage()) __lsan_ignore_object(page);
#endif
        CVehicle* player = race()->GetVehicle(0);
        qvV3 grid{};
        player->GetPosition(&grid);

        // One engine frame recorded with its passes marked (the pass timer on, without finishing passes,
        // unless the split by pass has it on already), and the peer's frame made of it.
        QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
        qvD3D11DeviceContext* context = device->GetImmediateContext();
        qvGLBackend* gl = device->GetDevice()->GetGLBackend();
        QV_BENCH_CHECK_EQ(gl != nullptr, true, "the render device draws on GL");
        auto hand = std::make_unique<qv_bench::HandFrame>();
        std::string why;
        const auto recordFrame = [&](bool timerOn) {
            if (!timerOn) QV_BENCH_CHECK_EQ(qv_GraphicSystem_SetPassTiming(true, false), true, "the pass timer turns on");
            std::vector<qvD3D11RecordedCall> recorded;
            context->SetRecording(&recorded);
            loop.RunFrame();
            context->SetRecording(nullptr);
            if (!timerOn) qv_GraphicSystem_SetPassTiming(false);
            return hand->Build(*gl, recorded, qv_Window_GetHandle(), &why);  // the peer holds what it needs of it
        };
        if (!recordFrame(false)) {
            session.error = "no hand-written frame: " + why;
            hand.reset();
            loop.Quit();
            qvDesktop_Stop();
            return session;
        }
        session.draws = hand->DrawCount();
        const std::vector<std::uint8_t> enginePicture = hand->ReadBackBuffer();
        std::array<double, qv_bench::HandFrame::kPassCount> unused{};
        hand->Frame(false, &unused);
        ComparePictures(enginePicture, hand->Presented(), session);
        if (const char* dump = std::getenv("QV_BENCH_DUMP_PICTURES")) {
            for (int which = 0; which < 2; ++which) {
                const std::vector<std::uint8_t>& p = which ? hand->Presented() : enginePicture;
                std::ofstream out(std::string(dump) + (which ? "_hand.ppm" : "_engine.ppm"), std::ios::binary);
                out << "P6\n" << hand->Width() << " " << hand->Height() << "\n255\n";
                for (std::size_t i = 0; i < p.size(); i += 4) {
                    const char rgb[3] = {char(p[i + (hand->PresentedBgra() ? 2 : 0)]), char(p[i + 1]), char(p[i + (hand->PresentedBgra() ? 0 : 2)])};
                    out.write(rgb, 3);
                }
            }
        }
        QV_BENCH_CHECK_EQ(session.differingShare <= kDifferingShare, true,
                          "the hand-written frame's picture is the engine's (" + std::to_string(session.differingShare * 100.0) +
                              " % of pixels differ by more than " + std::to_string(kChannelSteps) + " steps)");

        // The timed frames, the two sides in turn a block of frames at a time, each block run back to back
        // as the game runs its frames; before each hand-written block the engine's jobs are let finish, so
        // that the peer's frames run beside none of the engine's work.
        using Clock = std::chrono::steady_clock;
        for (std::uint32_t block = 0; block < kTimedFrames / kBlockFrames; ++block) {
            // The peer draws the frame the engine drew last: the scene moves on (the smoke, the cars in the
            // cascades) as the race does.
            if (block > 0) QV_BENCH_CHECK_EQ(recordFrame(false), true, "the hand-written frame is made again");
            qv_Jobs_WaitAll(false);
            const auto a = Clock::now();
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) loop.RunFrame();
            const auto b = Clock::now();
            qv_Jobs_WaitAll(false);
            const auto c = Clock::now();
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) hand->Frame(false, &unused);
            const auto d = Clock::now();
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
                session.engine.push_back(std::chrono::duration<double>(b - a).count() / kBlockFrames);
                session.hand.push_back(std::chrono::duration<double>(d - c).count() / kBlockFrames);
            }
        }
        // The split by pass: each pass finished before the next on both sides.
        QV::Graphics::PassTimer& passes = QV::Graphics::qv_Graphics_GetPassTimer();
        QV_BENCH_CHECK_EQ(qv_GraphicSystem_SetPassTiming(true, true), true, "the pass timer turns on");
        for (std::uint32_t i = 0; i < QV::Graphics::PassTimer::kFramesInFlight; ++i) loop.RunFrame();
        passes.Reset();
        // Each frame's pass times on both sides; the medians are reported (a loaded machine's slow frames
        // fall on single passes of single frames).
        std::vector<std::array<double, QV::Graphics::kRenderPassCount>> engineFrames;
        std::vector<std::array<double, qv_bench::HandFrame::kPassCount>> handFrames;
        for (std::uint32_t i = 0; i < kSplitFrames; ++i) {
            // A frame recorded for the peer (its own times left out), then the next one on both sides.
            QV_BENCH_CHECK_EQ(recordFrame(true), true, "the hand-written frame is made again");
            const std::uint64_t before = passes.GetFramesRead();
            loop.RunFrame();
            if (passes.GetFramesRead() != before) {
                std::array<double, QV::Graphics::kRenderPassCount> frame{};
                for (const QV::Graphics::PassTimer::Sample& sample : passes.GetLastFrame())
                    frame[static_cast<std::size_t>(sample.pass)] += static_cast<double>(sample.end - sample.begin) * 1e-6;
                engineFrames.push_back(frame);
            }
            qv_Jobs_WaitAll(false);
            std::array<double, qv_bench::HandFrame::kPassCount> seconds{};
            hand->Frame(true, &seconds);
            for (double& each : seconds) each *= 1000.0;
            handFrames.push_back(seconds);
        }
        qv_GraphicSystem_SetPassTiming(false);
        const std::uint64_t read = engineFrames.size();
        QV_BENCH_CHECK_EQ(read > 0, true, "the pass timer read frames back");
        for (int p = 0; p < QV::Graphics::kRenderPassCount; ++p)
            session.enginePasses[static_cast<std::size_t>(p)] = Median(engineFrames, p);
        for (int p = 0; p < qv_bench::HandFrame::kPassCount; ++p)
            session.handPasses[static_cast<std::size_t>(p)] = Median(handFrames, p);
        session.splitFrames = static_cast<double>(read);

        QV_BENCH_CHECK_EQ(loop.IsRunning() && race() && race()->GetRaceState() == RaceState_InProgress, true,
                          "the race still runs after the timed frames");
        qvV3 now{};
        race()->GetVehicle(0)->GetPosition(&now);
        QV_BENCH_CHECK_EQ(GroundDistance(now, grid) > 5.0f, true, "the player's car drove away from the grid");
        hand.reset();
        qv_Window_SetScriptedKeys("");
        loop.Quit();
    }
    qvDesktop_Stop();
    return session;
}

void Report(benchmark::State& state, const std::vector<double>& frames) {
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(frames[i++ % frames.size()]);
    state.SetItemsProcessed(state.iterations());
}

void BM_RaceFrame_Engine(benchmark::State& state) {
    const FrameSize size{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
    Session& session = RunSession(size);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    Report(state, session.engine);
    double sum = 0;
    for (int p = 0; p < QV::Graphics::kRenderPassCount; ++p) {
        const double each = session.enginePasses[static_cast<std::size_t>(p)];
        state.counters[std::string(QV::Graphics::kRenderPassNames[p]) + "_ms"] = each;
        sum += each;
    }
    state.counters["passes_ms"] = sum;
    state.counters["split_frames"] = session.splitFrames;
}

void BM_RaceFrame_HandGL(benchmark::State& state) {
    const FrameSize size{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
    Session& session = RunSession(size);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    Report(state, session.hand);
    double sum = 0;
    for (int p = 0; p < qv_bench::HandFrame::kPassCount; ++p) {
        const double each = session.handPasses[static_cast<std::size_t>(p)];
        state.counters[std::string(qv_bench::HandFrame::PassName(p)) + "_ms"] = each;
        sum += each;
    }
    state.counters["passes_ms"] = sum;
    state.counters["draws"] = static_cast<double>(session.draws);
    state.counters["differing_pixels_pct"] = 100.0 * session.differingShare;
    state.counters["mean_difference"] = session.meanDifference;
    state.counters["largest_difference"] = session.largestDifference;
}

}  // namespace

int main(int argc, char** argv) {
    // One window size per process: the game starts and shuts down once.
    const FrameSize size = ChosenSize();
    const std::vector<std::int64_t> args{size.width, size.height};
    for (auto* bench : {benchmark::RegisterBenchmark("BM_RaceFrame_Engine", BM_RaceFrame_Engine),
                        benchmark::RegisterBenchmark("BM_RaceFrame_HandGL", BM_RaceFrame_HandGL)})
        bench->Args(args)->Unit(benchmark::kMillisecond)->Iterations(kTimedFrames)->Repetitions(1)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
