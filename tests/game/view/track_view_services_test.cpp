// The level's look reaching the race's views: the game view's fog and ambient setters, through the track
// view and the shared services, land in the player views' viewports (which the renderer draws from), the
// lights of the views' light lumps join the default world's light list while a view holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "game/core/core_test_support.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/env/CTrackViewServices.h"
#include "game/view/game_view_fixtures.h"
#include "tests/support/child_process.h"

namespace {

using Block = CGameViewImp::FogBlock;
using game_view_test::SunScene;

// A race's look as the game makes it: the graphics object of the application, a track view, and the game
// view from the maker the application installs (which hands the track view its services).
struct RaceLook {
    SunScene scene;
    core_test::TestApplication application;
    CGameTrackView environment;
    std::unique_ptr<IRaceGameView> made;
    CGameViewImp* view = nullptr;
    RaceLook() {
        application.graphics = &scene.graphics;
        made = GameView_MakeRaceView(&environment);
        view = static_cast<CGameViewImp*>(made.get());
    }
    ~RaceLook() {
        made.reset();
        environment.Unload();
    }
};

bool Listed(QV::Lump* lump) {
    const std::vector<QV::Lump*> lights = qv_World_GetDefault()->GetLights();
    return std::find(lights.begin(), lights.end(), lump) != lights.end();
}

TEST(RaceLook, TheGameViewsFogAndAmbientReachEveryPlayerViewport) {
    qv_test::RunInChild([] {
        qv_Renderer_InstallMaker();
        RaceLook race;
        QV_CHILD_CHECK(race.environment.GetServices() == &CTrackViewServices::Instance()) << "the maker hands the services";
        race.view->SetFogEnabled(Block::Normal, true);
        race.view->SetFogColour(Block::Normal, 255.0f, 127.5f, 0.0f);
        race.view->SetFogStart(Block::Normal, 20.0f);
        race.view->SetFogEnd(Block::Normal, 180.0f);
        race.view->SetAmbient(Block::Normal, 16.0f, 32.0f, 48.0f);
        for (int i = 0; i < CGraphics::kViewCount; ++i) {
            const QV::Viewport* viewport = race.scene.graphics.GetView(i);
            QV_CHILD_CHECK(viewport != nullptr) << i;
            QV_CHILD_CHECK(viewport->GetFlags() & kQvEnvironmentOverrideFlag) << "fog on in view " << i;
            QV_CHILD_CHECK(viewport->GetFlags() & QV::kQvViewportFlagClear) << "the view's own flags stay";
            QV_CHILD_CHECK(viewport->GetFogColour().x == 1.0f && viewport->GetFogColour().z == 0.0f);
            QV_CHILD_CHECK(viewport->GetFogStart() == 20.0f && viewport->GetFogEnd() == 180.0f);
            QV_CHILD_CHECK(viewport->GetAmbient(0u) == 0xFF102030u) << std::hex << viewport->GetAmbient(0u);
        }
        // A new display rectangle keeps the look; the getters read the live record.
        race.scene.graphics.UpdateViewports();
        QV_CHILD_CHECK(race.scene.graphics.GetView(0)->GetAmbient(0u) == 0xFF102030u) << "the ambient survives a resize";
        QV_CHILD_CHECK(race.view->GetFogEnd(Block::Normal) == 180.0f);
        // The alternate (under-water) block in force replaces what it sets, and only that.
        race.view->SetFogEnabled(Block::Underwater, false);
        race.environment.SetAlternateLighting(true);
        const QV::Viewport* first = race.scene.graphics.GetView(0);
        QV_CHILD_CHECK(!(first->GetFlags() & kQvEnvironmentOverrideFlag)) << "under water the fog is off";
        QV_CHILD_CHECK(first->GetFogEnd() == 180.0f) << "a value the block does not set stays";
    });
}

TEST(RaceLook, WithoutAnAmbientTheViewShowsItsWorldsColour) {
    qv_test::RunInChild([] {
        qv_Renderer_InstallMaker();
        RaceLook race;
        race.view->SetFogEnabled(Block::Normal, true);
        QV_CHILD_CHECK(race.scene.graphics.GetView(0)->GetOwnAmbient() == nullptr) << "fog alone sets no ambient";
    });
}

// The rig's lights light the views while it is their light source: loading another rig (or unloading)
// takes the old lights off the world's list before they are deleted.
TEST(RaceLook, TheViewsLightLumpsLightsJoinAndLeaveTheWorld) {
    qv_test::RunInChild([] {
        qv_Renderer_InstallMaker();
        RaceLook race;
        auto* rig = new QV::Lump("RIG");
        auto* lamp = new QV::Lump("LAMP");
        QV::Light* light = new QV::Light("LAMP");
        lamp->SetObject(light);
        light->Release();
        rig->AppendChild(lamp);
        CGraphics& graphics = race.scene.graphics;
        graphics.SetViewWorldLump(0, rig);
        graphics.SetViewWorldLump(1, rig);
        QV_CHILD_CHECK(Listed(lamp) && graphics.GetViewWorldLump(1) == rig);
        graphics.SetViewWorldLump(0, nullptr);
        QV_CHILD_CHECK(Listed(lamp)) << "view 1 still holds the rig";
        graphics.SetViewWorldLump(1, nullptr);
        QV_CHILD_CHECK(!Listed(lamp)) << "no view holds it: its lights leave";
        graphics.SetViewWorldLump(5, rig);
        QV_CHILD_CHECK(!Listed(lamp) && graphics.GetViewWorldLump(5) == nullptr) << "no such view";
        delete rig;
    });
}

}  // namespace
