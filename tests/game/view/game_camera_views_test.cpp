// The graphics views as the cameras reach them: nothing answers before the display gives the views their
// viewports; afterwards a grip's camera goes into the view it names and under the scene root, and leaves
// both when the view gets its default camera back.
#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/graphics/CGraphics.h"
#include "game/view/cameras/CGameCameraViews.h"
#include "game/view/game_view_fixtures.h"
#include "tests/support/child_process.h"

namespace {

TEST(GameCameraViews, BeforeTheDisplayOpensThereIsNoView) {
    CGraphics graphics(nullptr);
    CGameCameraViews views(graphics);
    EXPECT_EQ(views.GetFirstViewport(), nullptr);
    EXPECT_EQ(views.GetViewport(1), nullptr);
    EXPECT_FALSE(views.HasPostProcess());
    qvAccessorValue value;
    value.SetInt(7);
    views.GetPostProcessValue("colour_hsb", &value);
    EXPECT_EQ(value.tag(), qvAccessorValue::kEmpty) << "a view without post-process has no value of that name";
    views.SetViewDistance(100.0f);
    EXPECT_EQ(views.GetViewDistance(), 0.0f);
    views.SetScreenTransform(qvM34{});
    QV::Lump camera("camera");
    EXPECT_FALSE(views.ReplaceViewportCamera(0, &camera));
    EXPECT_EQ(camera.parent, nullptr);
    views.RestoreDefaultCamera(0);
}

TEST(GameCameraViews, AGripsCameraTakesItsViewAndLeavesItWithTheSceneRoot) {
    qv_test::RunInChild([] {
        qv_Renderer_InstallMaker();
        game_view_test::SunScene scene;
        CGameCameraViews views(scene.graphics);
        QV::Viewport* first = scene.graphics.GetView(0);
        QV::Viewport* second = scene.graphics.GetView(1);
        QV_CHILD_CHECK(first && second && views.GetFirstViewport() == first && views.GetViewport(1) == second);
        QV_CHILD_CHECK(views.GetViewport(CGraphics::kViewCount) == nullptr);

        const qvM34 place{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}}};
        // Owned here, as a grip owns its camera: the scene root must not keep it past RestoreDefaultCamera.
        QV::Lump* camera = QV::Lump::CreateCamera(&place, 70.0f);
        QV_CHILD_CHECK(!views.ReplaceViewportCamera(CGraphics::kViewCount, camera)) << "no such view";
        QV_CHILD_CHECK(camera->parent == nullptr);
        QV_CHILD_CHECK(views.ReplaceViewportCamera(1, camera));
        QV_CHILD_CHECK(second->GetCameraLump() == camera && first->GetCameraLump() == scene.graphics.GetDefaultCameraLump());
        QV_CHILD_CHECK(camera->parent == scene.graphics.GetSceneRootLump());
        QV_CHILD_CHECK(views.ReplaceViewportCamera(1, camera)) << "a second time changes nothing";

        views.RestoreDefaultCamera(1);
        QV_CHILD_CHECK(second->GetCameraLump() == scene.graphics.GetDefaultCameraLump());
        QV_CHILD_CHECK(camera->parent == nullptr);
        delete camera;

        // Turns and distances land on the first view only.
        views.SetViewDistance(320.0f);
        QV_CHILD_CHECK(first->GetViewDistance() == 320.0f && second->GetViewDistance() == 0.0f);
        const qvM34 shaken{{{0.9f, 0.1f, 0}, {-0.1f, 0.9f, 0}, {0, 0, 1}, {0, 0, 0}}};
        views.SetScreenTransform(shaken);
        QV_CHILD_CHECK(first->GetScreenTransform().m[0][1] == 0.1f && second->GetScreenTransform().m[0][1] == 0.0f);
    });
}

TEST(GameCameraViews, TakingThemOutLeavesViewsOthersInstalled) {
    qv_Cameras_ResetState();
    CGraphics graphics(nullptr);
    CGameCameraViews ours(graphics), theirs(graphics);
    CameraServices services;
    services.views = &theirs;
    qv_Cameras_SetServices(services);
    GameCameraViews_Uninstall(&ours);
    EXPECT_EQ(qv_Cameras_GetServices().views, &theirs);
    GameCameraViews_Uninstall(&theirs);
    EXPECT_EQ(qv_Cameras_GetServices().views, nullptr);
    qv_Cameras_ResetState();
}

}  // namespace
