// A race frame can be seen: the application on a copy of the sample data, drawing on OpenGL, races on the
// sample level and writes its last presented frame to a PNG ("-screenshot") as it ends. It is a lit picture of
// the level: the textured road and grass fill the lower part of the frame, lit, and the level's sky, blue,
// lies above them. The checks are tolerant (software rasterisers differ in the last bit); what they catch
// is a frame that stays black or flat, geometry that is not transformed by the view (no horizon), a
// lighting pass that accumulates over frames (everything white), albedo without the material's colour
// (the ground black), a missing sky and cars left out of the drawn world.
// The player's car keeps a reflection cube map of its surroundings, which the debug dump writes out.
// The sun shadows the level in a race: the shadow quality, applied once the level's lights are in the scene,
// gives it cascades fitted to the view, and a point its shadow falls on is darker than the same point lit.
// The game's own screenshot of the player's view, drawn smaller than the screen, still shows the player's
// car some way ahead of the camera (a copy that culls small objects against its own few pixels leaves it out).
//
// Skipped where no OpenGL context can be had (the record back end draws nothing).
#include <gtest/gtest.h>

#include <png.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "game/graphics/CGraphics.h"
#include "game/app/CRustpail.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tests/game/app/car_paint.h"
#include "tests/game/app/stepping_clock.h"
#include "support/sample_copy.h"

namespace qv_race_image_test {

constexpr int kMaxPasses = 50000000;
constexpr int kRaceFrames = 4;

using qv_app_test::SteppingClock;

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top down
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return rgb.data() + 3 * (std::size_t(y) * width + x); }
};

// The PNG as 8-bit RGB; false when it cannot be read.
bool ReadPng(const std::filesystem::path& path, Picture* out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != 3 * out->width) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    out->rgb.assign(3 * std::size_t(out->width) * out->height, 0);
    for (std::uint32_t y = 0; y < out->height; ++y) png_read_row(png, out->rgb.data() + 3 * std::size_t(y) * out->width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Over a band of rows (fractions of the height), sampled on a grid: the mean brightness and the mean red
// and blue.
struct Band {
    double mean = 0.0;
    double red = 0.0, blue = 0.0;
};
Band Measure(const Picture& p, double top, double bottom) {
    Band band;
    int samples = 0;
    for (std::uint32_t y = std::uint32_t(top * p.height); y < std::uint32_t(bottom * p.height); y += 7) {
        for (std::uint32_t x = 3; x < p.width; x += 11) {
            const std::uint8_t* c = p.At(x, y);
            band.mean += (c[0] + c[1] + c[2]) / 3.0;
            band.red += c[0];
            band.blue += c[2];
            ++samples;
        }
    }
    if (samples) {
        band.mean /= samples;
        band.red /= samples;
        band.blue /= samples;
    }
    return band;
}

// Runs the application on a copy of the sample data in the folder, drawing on OpenGL with the extra
// arguments, into a race on the sample level; once the race has run a few frames, check(application,
// race) runs, and the game is quit; with forward, the rendering-mode command is run through the race's cheat
// manager as the race starts, so the frames are shaded forward. False (nothing run) where no OpenGL context
// can be had, with the reason.
template <class Check>
bool RunGLRace(const qv_test::TempFolder& folder, const std::string& arguments, bool forward, const Check& check,
               std::string* why) {
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    const std::filesystem::path skipped = folder.path / "no_gl.txt";
    qv_test::ChildProcess([&] {
        // The context is made here, in the child, as the game makes it: the parent never opens a display.
        std::string reason;
        if (!qvGL_IsAvailable(&reason)) {
            std::ofstream(skipped) << reason;
            return;
        }
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        qv_Timer_SetClockSource(&SteppingClock::Source());
        {
            CRustpail application(nullptr, ("-dumplogs LOGS -renderer gl " + arguments).c_str());
            application.StartupStepTable();
            qv_System_RecordFrame();
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    if (!application.NextMainLoopPass()) return condition();
                }
                return false;
            };
            GameSetup_SetLevel("sample");
            GameSetup_SetRace("race_lap");
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "setup:end_setup()") == "");
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() != nullptr; })) << "the front end was not left for the race";
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_LoadingFinished; }))
                << "the race did not load: phase " << race()->GetRaceState();
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }))
                << "the race did not start: phase " << race()->GetRaceState();
            if (forward) {
                auto* cheats = dynamic_cast<CCheatManager*>(race()->GetCheats());
                QV_CHILD_CHECK(cheats != nullptr) << "the race has no cheat manager";
                QV_CHILD_CHECK(qv_GetRenderer()->IsDeferredShading());
                cheats->RunCheat("TOGGLE_RENDERING_MODE");
                QV_CHILD_CHECK(!qv_GetRenderer()->IsDeferredShading());
            }
            for (int i = 0; i < kRaceFrames; ++i) {
                const std::uint32_t start = qv_System_GetFrameCount();
                QV_CHILD_CHECK(passUntil([&] { return qv_System_GetFrameCount() != start; }));
            }
            check(application, race());
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            passUntil([] { return false; });
            qv_System_ClearRecording();
        }
    }, 300).Finish();
    if (!std::filesystem::exists(skipped)) return true;
    std::ostringstream text;
    text << std::ifstream(skipped).rdbuf();
    *why = text.str();
    return false;
}

// The race's frame as the last presented picture (shaded forward with forward); the picture's checks follow.
void CheckLitRaceFrame(bool forward) {
    qv_test::TempFolder folder("qv_race_image");
    const std::filesystem::path shot = folder.path / "race.png";
    std::string why;
    const bool ran = RunGLRace(folder, "-screenshot " + shot.string(), forward, [&](CRustpail& application, CGameRace* race) {
        // Every racer's car is among what the views draw, beside the level.
        const std::vector<QV::Lump*>& drawn = qv_World_GetDefault()->GetDrawables();
        for (CGamePlayer* player : race->GetPlayerManager()->GetRacers()) {
            const QV::Lump* car = player->GetVehicle() ? player->GetVehicle()->GetRootLump() : nullptr;
            QV_CHILD_CHECK(car != nullptr);
            const bool listed = std::any_of(drawn.begin(), drawn.end(), [&](const QV::Lump* lump) {
                return lump == car || QV::Lump::IsDescendantOf(lump, car);
            });
            QV_CHILD_CHECK(listed) << "the car of " << player->GetVehicle()->GetName() << " is not drawn";
        }
        // The player's car reflects its surroundings: its cube map renders one face a frame and is
        // filtered every frame, under an environment index of its own; the debug dump writes it out.
        CVehicle* mine = race->GetVehicle(0);
        const QV::DynamicCubeMap* reflection = mine ? mine->GetReflectionMap() : nullptr;
        QV_CHILD_CHECK(reflection && !reflection->IsInert()) << "the player's car keeps no reflection";
        QV_CHILD_CHECK(reflection->GetEnvironmentIndex() != QV::kQvSharedEnvironmentIndex);
        QV_CHILD_CHECK(qv_GetRenderer()->GetLumpCubeMapId(mine->GetRootLump()) == reflection->GetEnvironmentIndex())
            << "the car's lumps reflect another image: " << qv_GetRenderer()->GetLumpCubeMapId(mine->GetRootLump());
        QV_CHILD_CHECK(std::bitset<32>(reflection->GetLastRenderedFaces()).count() == 1)
            << "faces rendered in the last frame: " << std::bitset<6>(reflection->GetLastRenderedFaces());
        QV_CHILD_CHECK(reflection->GetQueuedMipTasks() > 0);
        QV_CHILD_CHECK(application.GetGraphics()->DumpCubeMap()) << "the reflection was not dumped";
        bool dumped = false;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            dumped |= entry.path().filename().string().rfind("cubemap_", 0) == 0;
        QV_CHILD_CHECK(dumped) << "no cubemap_ file in the working folder";
    }, &why);
    if (!ran) GTEST_SKIP() << "no OpenGL here: " << why;

    Picture picture;
    ASSERT_TRUE(ReadPng(shot, &picture)) << "no readable screenshot at " << shot;
    ASSERT_GT(picture.width, 64u);
    ASSERT_GT(picture.height, 64u);
    // The lower third is the ground seen from the chase camera: the road's grey tarmac and lines, the grass
    // and the car, lit by the ambient term, the sun and the lamp past the grid: neither black nor white,
    // and not the sky's blue.
    const Band ground = Measure(picture, 0.7, 1.0);
    EXPECT_GT(ground.mean, 40.0) << "the ground is not lit";
    EXPECT_LT(ground.mean, 200.0) << "the ground is washed out: does the lighting accumulate?";
    EXPECT_LT(ground.blue, ground.red + 20.0) << "the ground is as blue as the sky (red " << ground.red << ", blue "
                                              << ground.blue << ")";
    // The top is the level's sky: its blue, brighter than the ground.
    const Band sky = Measure(picture, 0.0, 0.1);
    EXPECT_GT(sky.blue, sky.red + 25.0) << "no sky: the top is not blue (red " << sky.red << ", blue " << sky.blue << ")";
    EXPECT_GT(sky.mean, ground.mean) << "no horizon: the sky is no brighter than the ground";
}

TEST(RaceImage, ARaceFrameOfTheSampleLevelIsALitPictureOfItsGround) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer; "
                    "the drawing back end has its own image tests";
#endif
    CheckLitRaceFrame(false);
}

// Switched to forward shading by the developers' command, the frame is still a lit picture of the level
// under its sky (not black, not washed out).
TEST(RaceImage, AFrameShadedForwardIsStillALitPicture) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer";
#endif
    CheckLitRaceFrame(true);
}

// A screenshot's TGA (uncompressed, 24 or 32 bits a pixel) as 8-bit RGB; false when it cannot be read.
bool ReadTga(const std::filesystem::path& path, Picture* out) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 18 || bytes[2] != 2 || (bytes[16] != 24 && bytes[16] != 32)) return false;
    out->width = std::uint32_t(bytes[12] | bytes[13] << 8);
    out->height = std::uint32_t(bytes[14] | bytes[15] << 8);
    const std::size_t size = bytes[16] / 8, first = 18 + std::size_t(bytes[0]);
    if (bytes.size() < first + size * out->width * out->height) return false;
    out->rgb.resize(3 * std::size_t(out->width) * out->height);
    for (std::size_t i = 0; i < std::size_t(out->width) * out->height; ++i)
        for (int c = 0; c < 3; ++c) out->rgb[3 * i + std::size_t(c)] = bytes[first + size * i + std::size_t(2 - c)];
    return true;
}

// Where the paint of the player's body facing the camera lands in a screenshot of that size of view 0 (its
// camera at the shot's size, as the shot draws it), written as "x y" to the file.
void NoteCarInShot(CGraphics& graphics, CGameRace& race, std::int32_t width, std::int32_t height,
                   const std::filesystem::path& out) {
    CVehicle* mine = race.GetVehicle(0);
    QV_CHILD_CHECK(mine && mine->GetRootLump()) << "the race has no car of the player's";
    QV::Lump* body = qv_app_test::ChildNamed(mine->GetRootLump(), "body");
    QV_CHILD_CHECK(body != nullptr) << "the player's car has no body";
    const QV::Viewport* view = graphics.GetView(0);
    QV_CHILD_CHECK(view && view->GetCameraLump()) << "view 0 has no camera";
    QV::Viewport::Description description;
    description.width = std::uint32_t(width);
    description.height = std::uint32_t(height);
    description.camera = view->GetCameraLump();
    QV::Viewport shot;
    shot.Setup(description);
    qvM34 eye{};
    description.camera->GetWorldMatrix(&eye);
    float x = 0.0f, y = 0.0f, w = 0.0f;
    const qvV3 paint = qv_app_test::NearestPaintPoint(body, {eye.m[3][0], eye.m[3][1], eye.m[3][2]});
    QV_CHILD_CHECK(qv_Viewport_Project(&shot, paint, &x, &y, nullptr, &w) && w > 0.0f && x >= 1.0f && y >= 1.0f &&
                   x + 2.0f < float(width) && y + 2.0f < float(height))
        << "the player's car is not in front of the camera: (" << x << ", " << y << ")";
    std::ofstream(out) << int(x) << " " << int(y);
}

// The sun's shadow in the race: the sun shadows the level through the three cascades of the configured
// quality, the first ending well inside the level (not one map over all of it); and the player's view,
// drawn with the sun's shadows on, has a patch that is darker than in the same view drawn with them off,
// and nothing that is brighter. The shot with the shadows, a sixth of the screen across, shows the player's car
// (its paint where its body lies in the shot).
TEST(RaceImage, TheSunShadowsTheRaceThroughCascadesFittedToTheView) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer; "
                    "the drawing back end has its own image tests";
#endif
    constexpr std::int32_t kWidth = 320, kHeight = 180;
    // The balanced profile's shadow quality gives the sun this many cascades.
    constexpr std::uint32_t kSunCascades = 3;
    // The first cascade ends this near the camera at most (the level is 500 across).
    constexpr float kFirstSplitAtMost = 60.0f;
    qv_test::TempFolder folder("qv_race_sun_shadow");
    const std::filesystem::path carAt = folder.path / "car.txt";
    std::string why;
    const bool ran = RunGLRace(folder, "", false, [&](CRustpail& application, CGameRace* race) {
        QV::World* world = qv_World_GetDefault();
        QV::Lump* sun = nullptr;
        for (QV::Lump* lump : world->GetLights())
            if (lump->GetName() && std::string(lump->GetName()) == "sun") sun = lump;
        QV_CHILD_CHECK(sun != nullptr) << "the level has no sun";
        const QV::Graphics::ShadowMapSet* set = qv_GetRenderer()->GetLightShadowSet(world, sun);
        QV_CHILD_CHECK(set != nullptr) << "the sun has no shadow maps";
        QV_CHILD_CHECK(set->GetViewCount() == kSunCascades && set->GetActiveViewCount() == kSunCascades)
            << set->GetViewCount() << " cascades, " << set->GetActiveViewCount() << " drawn";
        QV_CHILD_CHECK(set->GetSplitDistances().size() > 1 && set->GetSplitDistances()[1] <= kFirstSplitAtMost)
            << "the first cascade reaches " << set->GetSplitDistances()[1];
        CGraphics* graphics = application.GetGraphics();
        // A light that stops casting gives its maps up at the next frame's assignment: the second picture
        // without them is the one kept.
        QV_CHILD_CHECK(graphics->TakeScreenshotNow("shadowed", kWidth, kHeight));
        NoteCarInShot(*graphics, *race, kWidth, kHeight, carAt);
        graphics->SetSunCastsShadows(false);
        QV_CHILD_CHECK(graphics->TakeScreenshotNow("unshadowed", kWidth, kHeight));
        QV_CHILD_CHECK(graphics->TakeScreenshotNow("unshadowed", kWidth, kHeight));
        graphics->SetSunCastsShadows(true);
    }, &why);
    if (!ran) GTEST_SKIP() << "no OpenGL here: " << why;

    Picture dark, lit;
    ASSERT_TRUE(ReadTga(folder.path / "shadowed.tga", &dark));
    ASSERT_TRUE(ReadTga(folder.path / "unshadowed.tga", &lit));
    ASSERT_EQ(dark.width, std::uint32_t(kWidth));
    ASSERT_EQ(lit.width, dark.width);
    ASSERT_EQ(lit.height, dark.height);
    // A pixel darker by more than this (its channels' sum) lies in the shadow; one brighter by more than the
    // rasteriser's rounding was lit by the shadow, which nothing should be.
    constexpr int kShadedBy = 12, kSame = 3;
    std::size_t shaded = 0, brighter = 0;
    for (std::uint32_t y = 0; y < dark.height; ++y)
        for (std::uint32_t x = 0; x < dark.width; ++x) {
            const std::uint8_t* d = dark.At(x, y);
            const std::uint8_t* l = lit.At(x, y);
            const int change = (d[0] + d[1] + d[2]) - (l[0] + l[1] + l[2]);
            if (change < -kShadedBy) ++shaded;
            if (change > kSame) ++brighter;
        }
    const std::size_t pixels = std::size_t(kWidth) * kHeight;
    EXPECT_GT(shaded, pixels / 200) << "no patch of the view lies in the sun's shadow";
    EXPECT_LT(shaded, pixels / 2) << "the whole view is shaded";
    EXPECT_LT(brighter, pixels / 500) << "the shadow lit what it fell on";

    // The car is a few pixels across in the shot: most of the 3 x 3 round its body's point are its paint.
    int x = 0, y = 0;
    ASSERT_EQ(dark.height, std::uint32_t(kHeight));
    ASSERT_TRUE(std::ifstream(carAt) >> x >> y) << "no point of the player's car noted";
    int paint = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) paint += qv_app_test::IsPaint(dark.At(std::uint32_t(x + dx), std::uint32_t(y + dy))) ? 1 : 0;
    const std::uint8_t* c = dark.At(std::uint32_t(x), std::uint32_t(y));
    EXPECT_GE(paint, 5) << "the player's car is not in the screenshot at (" << x << ", " << y << "): it shows " << int(c[0])
                        << ", " << int(c[1]) << ", " << int(c[2]) << " there";
}

}  // namespace qv_race_image_test
