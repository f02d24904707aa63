// "-screenshot FILE.png" on the game program: a headless run of the sample race ("-bench sample:race_lap")
// drawing on OpenGL writes one picture, of the race's last frame, once the run has ended; the race's HUD is
// in it (the laps line and the race position, white glyphs over the sky top left, whichever way the
// race's frames ran their game update). With "-screenshot_frame N" the picture is the N-th frame with a
// picture, so frame 1 is the race's first and not a black loading frame; a frame the run never reaches
// writes nothing.
//
// Skipped where no OpenGL context can be had (the record back end draws nothing).
#include "tests/apps/wrakkmonger/main_job_support.h"
#include "tests/support/images/reference_picture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qv_screenshot_run_test {

using namespace qv_main_job_test;

// Pixels in the rectangle whose every channel is at least 235: the HUD's white glyphs. The sky behind them
// is never that white (its palest haze, at the horizon, is a light blue with red and green well below it).
int LightPixels(const qv_test::Picture& picture, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                std::uint32_t bottom) {
    int lit = 0;
    for (std::uint32_t y = top; y < std::min(bottom, picture.height); ++y)
        for (std::uint32_t x = left; x < std::min(right, picture.width); ++x) {
            const std::uint8_t* c = picture.At(x, y);
            lit += std::min({c[0], c[1], c[2]}) >= 235 ? 1 : 0;
        }
    return lit;
}

// Whether a log the run wrote says the render device drew on OpenGL.
bool DrewOnOpenGl(const std::string& folder) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".TXT") continue;
        if (ReadAll(entry.path().string()).find("render device: drawing on OpenGL") != std::string::npos) return true;
    }
    return false;
}

TEST(ScreenshotRun, TheSampleRaceEndsItsPictureWithTheRaceAndItsHud) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a whole race drawn on the software rasteriser runs too slowly under the sanitizers";
#endif
    WorkFolder folder;
    const std::string shot = folder.Path() + "/race.png";
    const Ended run = RunGame(folder.Path(), 0, std::string(),
                              {"-dumplogs", "RUNLOGS", "-renderer", "gl", "-bench", "sample:race_lap", "-screenshot", shot}, "200");
    ASSERT_TRUE(run.exited && run.code == 0) << run.err;
    if (!DrewOnOpenGl(folder.Path())) GTEST_SKIP() << "no OpenGL here: the run only recorded";
    EXPECT_FALSE(std::filesystem::exists(shot + ".part"));
    qv_test::Picture picture;
    ASSERT_TRUE(qv_test::ReadPng(shot, &picture)) << "no picture at " << shot << "\n" << run.err;
    ASSERT_EQ(picture.width, 1920u);
    ASSERT_EQ(picture.height, 1080u);
    EXPECT_GT(LightPixels(picture, 24, 24, 300, 100), 40) << "no HUD text top left: the picture is not of the race's HUD";
    EXPECT_LT(LightPixels(picture, 324, 24, 600, 100), 5) << "light pixels where the HUD draws nothing";

    // Frame 1 is the first one with a picture: the race's first, drawn before its HUD (the black frames of
    // the loading steps before it are not counted).
    const std::string early = folder.Path() + "/early.png";
    const Ended first = RunGame(folder.Path(), 0, std::string(),
                                {"-renderer", "gl", "-bench", "sample:race_lap", "-screenshot", early,
                                 "-screenshot_frame", "1"},
                                "200");
    ASSERT_TRUE(first.exited && first.code == 0) << first.err;
    qv_test::Picture front;
    ASSERT_TRUE(qv_test::ReadPng(early, &front)) << first.err;
    EXPECT_LT(LightPixels(front, 24, 24, 300, 100), 5) << "frame 1 shows the race's HUD";
    int unlit = 0;
    for (std::uint32_t y = 0; y < front.height; y += 8)
        for (std::uint32_t x = 0; x < front.width; x += 8) {
            const std::uint8_t* c = front.At(x, y);
            unlit += std::max({c[0], c[1], c[2]}) < 8 ? 1 : 0;
        }
    EXPECT_LT(unlit, static_cast<int>((front.width / 8) * (front.height / 8) / 2)) << "frame 1 is a black loading frame";

    const std::string never = folder.Path() + "/never.png";
    const Ended none = RunGame(folder.Path(), 0, std::string(),
                               {"-renderer", "gl", "-screenshot", never, "-screenshot_frame", "1000000"}, "5");
    ASSERT_TRUE(none.exited && none.code == 0) << none.err;
    EXPECT_FALSE(std::filesystem::exists(never)) << "a frame the run never reached was written";
}

}  // namespace qv_screenshot_run_test
