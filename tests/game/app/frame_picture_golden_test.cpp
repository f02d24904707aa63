// Three frames of the game look as they did when a person last looked at them: the application, on a copy of
// the sample data in a 640 x 360 window drawn on OpenGL, takes its front end's first page (the legal notice:
// the game's title, the notice's lines, the button and its label), the race start (the player's car on the
// grid with the HUD counting down) and a frame some seconds into the race (the car driving, the HUD's laps,
// order, speed and minimap), each through "-screenshot"'s capture of a presented frame. Each is compared
// with its checked-in picture (golden/*.png) within what a software rasteriser's rounding moves: a channel
// may differ by a few steps, and a small share of pixels (edges rasterised the other way) by more. The
// smoke's particles are the one thing that differs between runs (their generators are seeded from their
// addresses), so below the horizon a race frame is compared by the mean colours of 16-pixel squares. A
// frame with no text, a black race or a HUD that never draws fails however the picture is judged.
//
// The game runs on the virtual clock (each pass of the main loop a fixed step later) and its update runs on
// the main thread (-disable_game_threading), so the same frames show the same moment of the race on every
// run.
//
// QV_UPDATE_GOLDEN=1 writes the pictures again (scripts/regen-frame-golden.sh); look at each one before
// committing it. Skipped where no OpenGL context can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/app/CRustpail.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/CGraphics.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "support/child_process.h"
#include "tests/game/app/image_loader_settle.h"
#include "support/images/reference_picture.h"
#include "support/temp_folder.h"
#include "support/sample_copy.h"

namespace qv_frame_picture_golden_test {

constexpr int kMaxPasses = 50000000;
constexpr std::uint32_t kWidth = 640, kHeight = 360;
// The frame after which the front end is taken: its menus' images have loaded by then.
constexpr std::uint32_t kFrontEndFrame = 30;
// The virtual clock's step: every pass of the main loop is one 30 Hz frame later.
constexpr std::uint32_t kFrameMs = 33;
// How long the race start may take to count down to 2, in game milliseconds after the race loaded.
constexpr std::int32_t kCountDownWaitMs = 20000;
// How long into the race, in game milliseconds after the start, the mid-race frame is taken.
constexpr std::int32_t kMidRaceMs = 4000;
// A channel may differ from the golden by this much anywhere (the rasteriser's rounding of blends and
// filtered texels), and by more on at most this share of the pixels (edges and glyph borders).
constexpr int kChannelTolerance = 12;
constexpr double kOutlierShare = 0.01;
// Below the horizon a race frame is compared by the mean colours of 16-pixel squares, most of which must
// agree (the smoke moves the rest).
constexpr std::uint32_t kBlock = 16;
constexpr int kBlockTolerance = 40;
constexpr double kBlocksOffShare = 0.2;
// Above it (the sky and the HUD's top lines) nothing moves between runs: there, pixel by pixel.
constexpr double kRaceStrictBottom = 0.33;

// The race the second run boots into: the sample lap race, the human's car against the computer's.
const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

// The text the sample HUD's count-down part shows ("" when none, "?" without the HUD).
const char* const kCountDownText =
    "local item = ui:get_menu('hud.main') and ui:get_menu('hud.main'):get_item_by_id(1)\n"
    "local part = item and item:get_part_by_id(3)\n"
    "result = part and tostring(part:get_text() or '') or '?'\n";

struct Difference {
    int largest = 0;           // the largest channel difference
    std::size_t outliers = 0;  // pixels with a channel beyond the tolerance
};

// Pixel by pixel over the rows above bottom (a fraction of the height).
Difference Compare(const qv_test::Picture& a, const qv_test::Picture& b, double bottom) {
    Difference d;
    for (std::uint32_t y = 0; y < std::uint32_t(bottom * a.height); ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
            d.largest = std::max(d.largest, worst);
            d.outliers += worst > kChannelTolerance ? 1 : 0;
        }
    }
    return d;
}

// The share of kBlock-pixel squares whose mean colour differs by more than kBlockTolerance in a channel.
double BlocksOff(const qv_test::Picture& a, const qv_test::Picture& b) {
    std::size_t off = 0, blocks = 0;
    for (std::uint32_t by = 0; by + kBlock <= a.height; by += kBlock) {
        for (std::uint32_t bx = 0; bx + kBlock <= a.width; bx += kBlock, ++blocks) {
            int sum[3] = {};
            for (std::uint32_t y = by; y < by + kBlock; ++y)
                for (std::uint32_t x = bx; x < bx + kBlock; ++x)
                    for (int c = 0; c < 3; ++c) sum[c] += int(a.At(x, y)[c]) - int(b.At(x, y)[c]);
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sum[c]) / int(kBlock * kBlock));
            off += worst > kBlockTolerance ? 1 : 0;
        }
    }
    return blocks ? double(off) / double(blocks) : 0.0;
}

// The share of pixels of a band of rows (fractions of the height) brighter than a level in any channel.
double LitShare(const qv_test::Picture& p, double top, double bottom, int level) {
    std::size_t lit = 0, all = 0;
    for (std::uint32_t y = std::uint32_t(top * p.height); y < std::uint32_t(bottom * p.height); ++y)
        for (std::uint32_t x = 0; x < p.width; ++x, ++all) {
            const std::uint8_t* c = p.At(x, y);
            lit += std::max({c[0], c[1], c[2]}) > level ? 1 : 0;
        }
    return all ? double(lit) / double(all) : 0.0;
}

// The picture at path checked against golden/<name>.png, or written there with QV_UPDATE_GOLDEN: pixel by
// pixel above strictBottom (a fraction of the height), by block means over the whole frame.
void ExpectMatchesGolden(const std::filesystem::path& path, const std::string& name, double strictBottom) {
    SCOPED_TRACE(name);
    qv_test::Picture picture;
    ASSERT_TRUE(qv_test::ReadPng(path.string(), &picture)) << "no readable frame at " << path;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    const std::string golden = std::string(QV_GOLDEN_DIR) + "/" + name + ".png";
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(qv_test::WritePng(golden, picture)) << golden;
        return;
    }
    qv_test::Picture expected;
    ASSERT_TRUE(qv_test::ReadPng(golden, &expected)) << "no golden picture " << golden;
    ASSERT_EQ(expected.width, picture.width);
    ASSERT_EQ(expected.height, picture.height);
    const Difference d = Compare(picture, expected, strictBottom);
    const std::size_t allowed = std::size_t(kOutlierShare * kWidth * kHeight * strictBottom);
    const double blocksOff = BlocksOff(picture, expected);
    if (d.outliers <= allowed && blocksOff <= kBlocksOffShare) return;
    // The frame outlives the test's folder, so that it can be looked at beside the golden.
    const std::string kept = ::testing::TempDir() + "frame_golden_" + name + ".png";
    qv_test::WritePng(kept, picture);
    ADD_FAILURE() << name << " differs from " << golden << ": " << d.outliers << " pixels of the top "
                  << strictBottom * 100 << "% beyond " << kChannelTolerance << " (largest " << d.largest << "), "
                  << blocksOff * 100 << "% of the blocks beyond " << kBlockTolerance << "; the frame is kept at "
                  << kept;
}

// One game process on the copy of the sample data, on OpenGL, with its window at the golden's size: the
// application started, frames passed by the steps, then quit. Where no OpenGL context can be had the
// run writes why to the skip file and does nothing.
struct GameRun {
    CRustpail& application;
    // Whether each pass first waits (on the wall clock) for the image loader's thread to finish what it
    // was given: the menus' images then arrive at the same frame however loaded the machine is, and so
    // do the animations that start with them.
    bool settleImageLoads = false;
    // Passes the main loop until the condition holds (true) or the game ends (the condition then).
    template <class Condition>
    bool PassUntil(const Condition& condition) {
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            if (condition()) return true;
            if (settleImageLoads) qv_app_test::WaitForImageLoader();
            if (!application.NextMainLoopPass()) return condition();
        }
        return false;
    }
    // The next presented frame, written to path.
    void Take(const std::filesystem::path& path) {
        qv_Graphics_SetFrameCapture(path.c_str(), 1);
        const std::uint32_t now = qv_System_GetFrameCount();
        QV_CHILD_CHECK(PassUntil([&] { return qv_System_GetFrameCount() > now + 1; }));
        qv_Graphics_SetFrameCapture(nullptr, 0);
        QV_CHILD_CHECK(std::filesystem::exists(path)) << "no frame written to " << path;
    }
};

template <class Steps>
void RunGame(const qv_test::TempFolder& folder, const std::string& options, const std::filesystem::path& skipped,
             const Steps& steps) {
    qv_test::ChildProcess([&] {
        std::string why;
        if (!qvGL_IsAvailable(&why)) {
            std::ofstream(skipped) << why;
            return;
        }
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        qv_VirtualClock_Install(kFrameMs);
        {
            CRustpail application(nullptr, ("-dumplogs LOGS -renderer gl -headless -disable_game_threading " + options).c_str());
            application.StartupStepTable();
            qv_System_RecordFrame();
            GameRun run{application};
            steps(run);
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            run.PassUntil([] { return false; });
            qv_System_ClearRecording();
        }
    }, 600).Finish();
}

TEST(FrameGolden, TheFrontEndTheRaceStartAndAFrameMidRaceLookAsTheirGoldenPictures) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer";
#endif
    qv_test::TempFolder folder("qv_frame_pictures");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    // The window's size: the user configuration the game reads from its working folder.
    std::ofstream(folder.path / "config.lua") << "config = { settings_version = 3, display = { start_in_fullscreen = false, "
                                                 "windowed = { width = "
                                              << kWidth << ", height = " << kHeight << " } } }\n";
    const std::filesystem::path front = folder.path / "front_end.png", start = folder.path / "race_start.png",
                                mid = folder.path / "mid_race.png", skipped = folder.path / "no_gl.txt";
    std::ofstream(folder.path / "race_tasks.lua") << kRaceTasks;
    // The front end on its own run: the menus it opens with.
    RunGame(folder, "", skipped, [&](GameRun& run) {
        run.settleImageLoads = true;
        QV_CHILD_CHECK(run.PassUntil([] { return qv_System_GetFrameCount() >= kFrontEndFrame && !qv_AsyncImageLoader_IsBusy(); }))
            << "the menus' images never loaded";
        run.Take(front);
    });
    // A race of the human's car and the computer's, booted by the automation task straight from start-up.
    RunGame(folder, "-process_tasks race_tasks.lua", skipped, [&](GameRun& run) {
        // Without the player's reflection cube map: its faces are drawn one a frame, so what it shows
        // depends on the frame a face was drawn at.
        run.application.GetGraphics()->SetCubeMapQuality(kQvQualityInvalid);
        const auto race = [&] { return dynamic_cast<CGameRace*>(run.application.GetCurrentState()); };
        QV_CHILD_CHECK(run.PassUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }))
            << "the race did not load";
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
        QV_CHILD_CHECK(run.PassUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }))
            << "the race did not start: phase " << race()->GetRaceState();
        // The accelerator held from here on, as a player waiting at the grid holds it.
        const std::uint32_t now = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(now + 1) + "-" + std::to_string(now + 1000000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        // The race start: the count-down's "2" on the HUD, the car held on the grid.
        CGameUI& ui = *run.application.GetGameUI();
        std::set<std::string> shown;
        const std::int32_t loaded = qv_Time_GetGameTimeMs();
        QV_CHILD_CHECK(run.PassUntil([&] {
            shown.insert(core_test::MenusResult(ui, kCountDownText));
            return shown.count("2") || qv_Time_GetGameTimeMs() - loaded > kCountDownWaitMs;
        }) && shown.count("2"))
            << "the HUD never counted down to 2; it showed " << [&] {
                   std::string texts;
                   for (const std::string& text : shown) texts += "'" + text + "' ";
                   return texts;
               }();
        run.Take(start);
        // The accelerator, held through the count-down, drives the car off at the start: a frame while it
        // drives its first lap.
        QV_CHILD_CHECK(run.PassUntil([&] { return race()->IsRacingStarted(); })) << "the race never started";
        const std::int32_t from = qv_Time_GetGameTimeMs();
        QV_CHILD_CHECK(run.PassUntil([&] { return qv_Time_GetGameTimeMs() - from >= kMidRaceMs; }));
        run.Take(mid);
    });
    if (std::filesystem::exists(skipped)) GTEST_SKIP() << "no OpenGL here: " << std::ifstream(skipped).rdbuf();

    // Whatever the goldens say: the front end shows its texts in the middle of the screen (the title and
    // the notice between a fifth and a half of the height), and the race frames are not black.
    qv_test::Picture picture;
    ASSERT_TRUE(qv_test::ReadPng(front.string(), &picture));
    EXPECT_GT(LitShare(picture, 0.28, 0.5, 160), 0.02) << "no text on the front end";
    for (const std::filesystem::path& race : {start, mid}) {
        ASSERT_TRUE(qv_test::ReadPng(race.string(), &picture)) << race;
        EXPECT_GT(LitShare(picture, 0.5, 1.0, 40), 0.5) << race << ": the ground is not drawn";
    }
    ExpectMatchesGolden(front, "front_end", 1.0);
    ExpectMatchesGolden(start, "race_start", kRaceStrictBottom);
    ExpectMatchesGolden(mid, "mid_race", kRaceStrictBottom);
}

}  // namespace qv_frame_picture_golden_test
