// The sample race's first view through the cameras' eyes: the player's camera grip puts its camera into
// the graphics object's first view, so the camera preset's field of view, the mounts' near plane and
// their shake are what the view draws with; the view distance, the screen transform and the post-process
// values the mounts write land on that view too.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "game/app/CRustpail.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"
#include "game/core/core_test_support.h"
#include "game/graphics/CGraphics.h"
#include "game/race/CGameRace.h"
#include "automated_race_support.h"
#include "support/temp_folder.h"

namespace race_camera_views_test {
namespace {

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

// The camera object's default angle, which a view keeps when no preset reaches it.
constexpr float kDefaultFov = 45.0f;
// Main-loop passes a racing view is given to take a camera's settings.
constexpr int kSettlingPasses = 2000;

TEST(RaceCameraViews, TheFirstViewDrawsThroughThePlayersCameraAtItsPresetsAngle) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_camera_views");
    automated_race::RunInChild(folder, kRaceTasks, "-renderer record -disable_game_threading", [](automated_race::Run& run) {
        if (!run.UntilRacing()) return;
        CGraphics* graphics = run.Application().GetGraphics();
        ICameraViews* views = qv_Cameras_GetServices().views;
        QV_CHILD_CHECK(graphics && views) << "the race runs without the cameras reaching the views";
        if (!graphics || !views) return;
        QV::Viewport* first = views->GetFirstViewport();
        QV_CHILD_CHECK(first && first == graphics->GetView(0) && views->GetViewport(0) == first);
        QV_CHILD_CHECK(views->GetViewport(1) == graphics->GetView(1));
        if (!first) return;

        // The view looks through the grip's own camera, which hangs under the scene root.
        CGameCameraGrip* grip = run.Race()->GetCameraGrip(0);
        QV::Lump* gripLump = grip && grip->GetCamera() ? grip->GetCamera()->GetLump() : nullptr;
        QV_CHILD_CHECK(gripLump && first->GetCameraLump() == gripLump);
        QV_CHILD_CHECK(gripLump && gripLump->parent == graphics->GetSceneRootLump());

        // The preset for the view's shape sets the angle the view draws at.
        CLuaCameraSetupPreset preset;
        QV_CHILD_CHECK(qv_CameraSetup_GetManager() &&
                       qv_CameraSetup_GetManager()->GetPresetForAspect(first->GetAspect(), &preset));
        QV_CHILD_CHECK(preset.fov != kDefaultFov) << "the sample's preset cannot tell itself from the default";
        int passes = 0;
        const bool fovReached =
            run.PassUntil([&] { return std::fabs(first->GetFov() - preset.fov) < 0.5f || ++passes > kSettlingPasses; }) &&
            passes <= kSettlingPasses;
        QV_CHILD_CHECK(fovReached) << "the view draws at " << first->GetFov() << " degrees, the preset asks "
                                   << preset.fov;

        // The mounts shake and fit the near plane of the camera they hold, so that camera must stay the one
        // the view looks through while the race runs.
        passes = 0;
        run.PassUntil([&] { return ++passes > 100; });
        QV_CHILD_CHECK(first->GetCameraLump() == gripLump);
        float near = 0.0f, far = 0.0f;
        first->GetNearFar(&near, &far);
        QV_CHILD_CHECK(first->GetCamera() && near == first->GetCamera()->GetNear() && near > 0.0f && far > near);

        // What the mounts write of the view comes back from it.
        views->SetViewDistance(250.0f);
        QV_CHILD_CHECK(first->GetViewDistance() == 250.0f && views->GetViewDistance() == 250.0f);
        qvM34 turn{{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {3.0f, 4.0f, 5.0f}}};
        views->SetScreenTransform(turn);
        const qvM34& screen = first->GetScreenTransform();
        QV_CHILD_CHECK(screen.m[0][1] == 1.0f && screen.m[1][0] == -1.0f && screen.m[3][0] == 0.0f &&
                       screen.m[3][2] == 0.0f)
            << "the screen transform is a turn: the translation stays zero";
        QV_CHILD_CHECK(views->HasPostProcess());
        qvAccessorValue off;
        off.SetBool(false);
        views->SetPostProcessValue("motionblur_enabled", off);
        qvAccessorValue back;
        views->GetPostProcessValue("motionblur_enabled", &back);
        QV_CHILD_CHECK(back.tag() == qvAccessorValue::kBool && back.payload() == 0u) << "tag " << back.tag();

        QV_CHILD_CHECK(core_test::MenusRun(*run.Application().GetGameUI(), "Application:Quit()") == "");
    });
}

}  // namespace
}  // namespace race_camera_views_test
