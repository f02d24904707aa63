// Every car of the sample race is drawn whole where it stands: the application, on a copy of the sample
// data, is taken through its front end by key presses to the race its race set-up offers (the player's
// car and the computer's five on the grid) and runs into the count-down. Then every lump of every car has
// a renderer slot of its own, and the slot of each drawn car's body (the lower body with the cabin, the
// car's largest part) holds the body's world matrix: the matrix the renderer draws it with; each driver figure
// sits in its car's seat. Drawing on OpenGL, a presented frame shows the player's car's paint where its
// body's side facing the camera lies on the screen.
//
// What this catches: lumps sharing a slot are all drawn at whichever matrix was written last, so that with
// several cars on the grid their bodies show at another car's place or nowhere near (only the wheels left
// where a car stands); a figure that keeps the world-absolute placement it came with from the ped pool
// sits at the world's origin. A single car in a world of its own cannot show either.
//
// The pixel check is skipped where no OpenGL context can be had; the slot checks run on either back end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/graphics/render/qv_InstanceSlots.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/app/CRustpail.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "support/child_process.h"
#include "support/images/reference_picture.h"
#include "support/temp_folder.h"
#include "tests/game/app/car_paint.h"
#include "tests/game/app/main_loop_passes.h"
#include "support/sample_copy.h"

namespace qv_race_car_bodies_test {

constexpr std::uint32_t kWidth = 640, kHeight = 360;
constexpr std::uint32_t kFrameMs = 33;
// Frames passed before each check: on the grid the cars have settled on their wheels by then, and after
// the start the race camera has caught up with the player's car.
constexpr int kGridFrames = 20;
// How far a slot's translation may lie from the body's (the cars rock a little on the grid): a shared
// slot puts the body at another car's place, metres away.
constexpr float kSlotTolerance = 0.1f;
// The square round the projected point of the body that is looked at, and the share of it that must be paint.
constexpr int kWindow = 3;
constexpr double kPaintShare = 0.5;

using qv_app_test::ChildNamed;
using qv_app_test::IsPaint;
using qv_app_test::NearestPaintPoint;

qvV3 PlaceOf(const QV::Lump* lump) {
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

std::vector<QV::Lump*> LumpsOf(QV::Lump* root) {
    std::vector<QV::Lump*> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (QV::Lump* child = out[i]->firstChild; child; child = child->nextSibling) out.push_back(child);
    return out;
}

// Where a world point lands in the viewport's frame (its own size), well inside it; false otherwise.
bool Project(const QV::Viewport& viewport, const qvV3& point, int* x, int* y) {
    float px = 0.0f, py = 0.0f, w = 0.0f;
    if (!qv_Viewport_Project(&viewport, point, &px, &py, nullptr, &w) || w <= 0.0f) return false;
    *x = static_cast<int>(px);
    *y = static_cast<int>(py);
    return *x >= kWindow && *y >= kWindow && *x + kWindow < static_cast<int>(viewport.GetWidth()) &&
           *y + kWindow < static_cast<int>(viewport.GetHeight());
}

TEST(RaceCarBodies, EveryCarOnTheGridIsDrawnWithItsOwnMatricesAndThePlayersBodyShows) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer";
#endif
    qv_test::TempFolder folder("qv_race_car_bodies");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    std::ofstream(folder.path / "config.lua") << "config = { settings_version = 3, display = { start_in_fullscreen = false, "
                                                 "windowed = { width = "
                                              << kWidth << ", height = " << kHeight << " } } }\n";
    const std::filesystem::path shot = folder.path / "grid.png", target = folder.path / "target.txt",
                                drawnOnGl = folder.path / "gl.txt";
    qv_test::ChildProcess([&] {
        std::string why;
        const bool gl = qvGL_IsAvailable(&why);
        if (gl) std::ofstream(drawnOnGl) << "gl";
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        qv_VirtualClock_Install(kFrameMs);
        {
            const std::string options = std::string("-dumplogs LOGS -headless -disable_game_threading") + (gl ? " -renderer gl" : "");
            CRustpail application(nullptr, options.c_str());
            application.StartupStepTable();
            qv_System_RecordFrame();
            const auto passUntil = [&](const auto& condition) { return qv_app_test::PassUntil(application, condition); };
            const auto frames = [&](int count) {
                const std::uint32_t from = qv_System_GetFrameCount();
                QV_CHILD_CHECK(passUntil([&] { return qv_System_GetFrameCount() >= from + static_cast<std::uint32_t>(count); }));
            };
            // The race a player starts from the front end: past the legal notice and the start screen, the
            // race set-up's default (the sample level, the player and five computer cars) taken as it stands.
            const std::uint32_t now = qv_System_GetFrameCount();
            const auto at = [now](std::uint32_t frame) { return "RETURN@" + std::to_string(now + frame); };
            const std::string keys = at(10) + " " + at(20) + " " + at(30);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }))
                << "the race did not load";
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; })) << "the race did not start";
            frames(kGridFrames);

            const std::vector<CGamePlayer*>& racers = race()->GetPlayerManager()->GetRacers();
            QV_CHILD_CHECK(racers.size() > 1) << "the sample race has " << racers.size() << " cars";
            QV::Renderer* renderer = qv_GetRenderer();
            QV_CHILD_CHECK(renderer != nullptr);
            std::map<std::int32_t, std::string> owners;  // slot -> the car and lump holding it
            int drawnCars = 0;
            for (CGamePlayer* player : racers) {
                CVehicle* car = player->GetVehicle();
                QV_CHILD_CHECK(car && car->GetRootLump());
                const std::string name = car->GetName();
                for (QV::Lump* lump : LumpsOf(car->GetRootLump())) {
                    const std::string who = name + "'s " + (lump->GetName() ? lump->GetName() : "(unnamed)");
                    QV_CHILD_CHECK(renderer->GetInstanceSlots().HasSlot(lump)) << who << " has no renderer slot";
                    const auto [held, fresh] = owners.emplace(lump->renderSlot, who);
                    QV_CHILD_CHECK(fresh) << who << " shares slot " << lump->renderSlot << " with " << held->second;
                }
                QV::Lump* body = ChildNamed(car->GetRootLump(), "body");
                QV_CHILD_CHECK(body != nullptr) << name << " has no body";
                qvM34 world{};
                body->GetWorldMatrix(&world);
                // A car no view has drawn yet (behind the camera, outside the sun's cascades) keeps the slot
                // its body was given when it was made, and takes the body's matrix at its first draw: the
                // cars drawn are checked.
                const qvRenderInstance& slot = renderer->GetInstanceSlots().Get(body);
                const bool everDrawn = slot.transformStamp != 0;
                drawnCars += everDrawn ? 1 : 0;
                const qvM34Columns& drawn = slot.current;
                for (int axis = 0; axis < 3 && everDrawn; ++axis) {
                    QV_CHILD_CHECK(std::fabs(drawn.m[axis][3] - world.m[3][axis]) < kSlotTolerance)
                        << name << "'s body is drawn at " << drawn.m[0][3] << ", " << drawn.m[1][3] << ", " << drawn.m[2][3]
                        << " but stands at " << world.m[3][0] << ", " << world.m[3][1] << ", " << world.m[3][2];
                }
                // The driver figure sits in the seat: it rides in the seat's frame, not at the world's origin.
                QV::Lump* seat = ChildNamed(car->GetRootLump(), "driver");
                QV_CHILD_CHECK(seat && seat->firstChild) << name << " has no driver figure in its seat";
                const qvV3 seated = PlaceOf(seat), figure = PlaceOf(seat->firstChild);
                const qvV3 off{figure.x - seated.x, figure.y - seated.y, figure.z - seated.z};
                QV_CHILD_CHECK(qv_V3_Length(off) < kSlotTolerance)
                    << name << "'s driver is at " << figure.x << ", " << figure.y << ", " << figure.z << ", its seat at "
                    << seated.x << ", " << seated.y << ", " << seated.z;
            }
            // The player's car and those ahead of it on the grid, at least.
            QV_CHILD_CHECK(drawnCars >= 2) << drawnCars << " cars drawn";

            if (gl) {
                // Once the count-down is over the race camera follows the player's car: the next presented
                // frame, and where the body's paint facing the camera lies in it.
                QV_CHILD_CHECK(passUntil([&] { return race()->IsRacingStarted(); })) << "the race never started";
                frames(kGridFrames);
                qv_Graphics_SetFrameCapture(shot.c_str(), 1);
                // The car and the camera as that frame drew them: looked at as soon as it is written.
                QV_CHILD_CHECK(passUntil([&] { return std::filesystem::exists(shot); })) << "no frame written to " << shot;
                qv_Graphics_SetFrameCapture(nullptr, 0);
                const CameraServices& cameras = qv_Cameras_GetServices();
                const QV::Viewport* viewport = cameras.views ? cameras.views->GetFirstViewport() : nullptr;
                QV_CHILD_CHECK(viewport != nullptr) << "no race view";
                CVehicle* mine = nullptr;
                for (CGamePlayer* player : racers)
                    if (player->GetVehicle()->GetPlayerKind() == kVehiclePlayer_LocalHuman) mine = player->GetVehicle();
                QV_CHILD_CHECK(mine != nullptr) << "no car of the local player";
                QV::Lump* body = ChildNamed(mine->GetRootLump(), "body");
                QV_CHILD_CHECK(viewport->GetWidth() == kWidth && viewport->GetHeight() == kHeight)
                    << "the race view is " << viewport->GetWidth() << " x " << viewport->GetHeight();
                qvM34 eye{};
                viewport->GetCameraLump()->GetWorldMatrix(&eye);
                int x = 0, y = 0;
                QV_CHILD_CHECK(Project(*viewport, NearestPaintPoint(body, {eye.m[3][0], eye.m[3][1], eye.m[3][2]}), &x, &y))
                    << "the player's car is not in front of the race camera";
                std::ofstream(target) << x << " " << y;
            }
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            passUntil([] { return false; });
            qv_System_ClearRecording();
        }
    }, 600).Finish();
    if (!std::filesystem::exists(drawnOnGl)) GTEST_SKIP() << "no OpenGL here: the slots were checked, the frame is not";

    qv_test::Picture picture;
    ASSERT_TRUE(qv_test::ReadPng(shot.string(), &picture)) << "no readable frame at " << shot;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    int x = 0, y = 0;
    std::ifstream(target) >> x >> y;
    int paint = 0, all = 0;
    for (int dy = -kWindow; dy <= kWindow; ++dy)
        for (int dx = -kWindow; dx <= kWindow; ++dx, ++all)
            paint += IsPaint(picture.At(static_cast<std::uint32_t>(x + dx), static_cast<std::uint32_t>(y + dy))) ? 1 : 0;
    const std::uint8_t* c = picture.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    EXPECT_GE(paint, static_cast<int>(kPaintShare * all))
        << "the player's body is not drawn at (" << x << ", " << y << "): the frame shows " << int(c[0]) << ", "
        << int(c[1]) << ", " << int(c[2]) << " there";
}

}  // namespace qv_race_car_bodies_test
