// The game view's fog blocks, conversions, clipping, ambient-occlusion tuning, light rig and dollies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/current_race_double.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/levels/view/ITrackViewServices.h"
#include "game/race/CGameRace.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/platform/qv_Window.h"
#include "game/core/CConfig.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "tests/support/child_process.h"
#include "engine/graphics/post/qv_InterleavedSSAO.h"
#include "game/graphics/CGraphics.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/game_view_fixtures.h"

namespace {

using Block = CGameViewImp::FogBlock;
using game_view_test::OneViewServices;
using game_view_test::SunScene;

// Members are destroyed in reverse order of declaration, so the view goes first, then the
// environment it points at, then the services the environment points at. Keep this order when
// adding members.
struct ViewFixture : ::testing::Test {
    OneViewServices services;
    CGameTrackView environment;
    std::unique_ptr<CGameViewImp> view;
    void SetUp() override {
        // The environment gets its services before the view is built over it, so each test body
        // can write through the view and read the result in services at once.
        environment.SetServices(&services);
        view = std::make_unique<CGameViewImp>(&environment, nullptr);
    }
};

TEST(GameViewNoRace, GettersReadTheShownValuesAndSettersChangeNothing) {
    CGameViewImp view(nullptr, nullptr);
    // With a null environment the 300 has nowhere to be kept: the getter below gives 0, and the
    // call must not touch the null pointer.
    view.SetFogEnd(Block::Normal, 300.0f);
    view.SetAmbient(Block::Normal, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(view.GetFogEnd(Block::Normal), 0.0f);
    EXPECT_FALSE(view.GetFogEnabled(Block::Underwater));
    EXPECT_TRUE(view.QuerySupport());
    // Support is checked on both sides of the detach, since the true reading beforehand shows that
    // the detach is what turns it off.
    view.DetachScriptInterfaces();
    EXPECT_FALSE(view.QuerySupport());
}

// No override is written here, so both blocks read the first view's record. Fog end falls through
// to 420 for either block, but the enabled state falls through only for the normal one.
TEST_F(ViewFixture, UnsetValuesFallBackToTheFirstViewAndUnderwaterFogToOff) {
    services.view.scalarB = 420.0f;
    // The view's fog bit is on, so the false reading for the underwater block cannot come from the
    // view itself.
    services.view.flags = kQvEnvironmentOverrideFlag;
    EXPECT_EQ(view->GetFogEnd(Block::Normal), 420.0f);
    EXPECT_EQ(view->GetFogEnd(Block::Underwater), 420.0f);
    EXPECT_TRUE(view->GetFogEnabled(Block::Normal));
    EXPECT_FALSE(view->GetFogEnabled(Block::Underwater));
}

TEST_F(ViewFixture, ColourConversionsPackAndClamp) {
    struct Case {
        // Packed as 0xAARRGGBB with alpha always FF. Fractions are cut, not rounded: 10.7 becomes
        // 10, or 0x0A. Values outside 0 to 255 stop at the nearer end, so 300 gives FF and -4
        // gives 00.
        float r, g, b;
        std::uint32_t packed;
    } cases[] = {
        {255.0f, 128.0f, 0.0f, 0xFFFF8000u},
        {10.7f, 0.0f, 0.0f, 0xFF0A0000u},
        {300.0f, -4.0f, 255.0f, 0xFFFF00FFu},  // clamped, not wrapped to 44
    };
    for (const Case& c : cases) {
        view->SetAmbient(Block::Normal, c.r, c.g, c.b);
        EXPECT_EQ(environment.GetNormalOverrides().WorldValue, c.packed) << c.r;
        // The getter unpacks the stored bytes, so it returns what survived the packing: after 10.7
        // is written, red reads 10.
        float rgb[3];
        view->GetAmbient(Block::Normal, rgb);
        EXPECT_EQ(rgb[0], float((c.packed >> 16) & 0xFF));
        EXPECT_EQ(rgb[1], float((c.packed >> 8) & 0xFF));
        EXPECT_EQ(rgb[2], float(c.packed & 0xFF));
    }
    // The last case is still in force after the loop. Finding its colour in the view's record
    // shows that the setter also pushes to the view, not just to the override block.
    EXPECT_EQ(services.view.worldValue, 0xFFFF00FFu);

    view->SetFogColour(Block::Normal, 255.0f, 0.0f, 0.0f);
    const LightingOverrides& normal = environment.GetNormalOverrides();
    // The normal block keeps fog colour as floats from 0 to 1, so 255 is stored as 255 / 255 = 1,
    // with the fourth component set to 1. The getter scales back up, hence the small tolerance on
    // the 255 below.
    EXPECT_FLOAT_EQ(normal.Values[0], 1.0f);
    EXPECT_EQ(normal.Values[1], 0.0f);
    EXPECT_EQ(normal.Values[3], 1.0f);
    float rgb[3];
    view->GetFogColour(Block::Normal, rgb);
    EXPECT_NEAR(rgb[0], 255.0f, 1e-3);

    // The underwater colour goes through bytes: the fraction is dropped.
    view->SetFogColour(Block::Underwater, 10.7f, 0.0f, 0.0f);
    // 10.7 is cut to 10 before the division, giving about 0.0392. Without the byte step it would
    // be about 0.0420, far enough apart for the check to tell.
    EXPECT_FLOAT_EQ(environment.GetAlternateOverrides().Values[0], 10.0f / 255.0f);
}

TEST_F(ViewFixture, TheBlockInForceReachesEveryPlayersCubeMapFaces) {
    // The player count is set ahead of the setters because the faces are filled during those
    // calls; nothing in the test reapplies the look afterwards.
    services.players = 1;
    view->SetFogEnd(Block::Normal, 640.0f);
    view->SetAmbient(Block::Normal, 255.0f, 0.0f, 0.0f);
    for (const TrackEnvironmentRecord& face : services.faces) {
        EXPECT_EQ(face.scalarB, 640.0f);
        EXPECT_EQ(face.worldValue, 0xFFFF0000u);
    }
}

TEST_F(ViewFixture, WritingTheUnderwaterBlockReappliesTheNormalOneAboveWater) {
    // 800 is the view's own value. It would show up again below if writing the underwater block
    // restored the view without putting the normal override of 500 back.
    services.view.scalarB = 800.0f;
    view->SetFogEnd(Block::Normal, 500.0f);
    EXPECT_EQ(services.view.scalarB, 500.0f);
    // Storing and applying are separate here: 100 goes into the alternate block and reads back
    // from it, while the view stays at 500 until alternate lighting is switched on.
    view->SetFogEnd(Block::Underwater, 100.0f);
    EXPECT_EQ(environment.GetAlternateOverrides().ScalarB, 100.0f);
    EXPECT_EQ(services.view.scalarB, 500.0f);
    EXPECT_EQ(view->GetFogEnd(Block::Underwater), 100.0f);
    environment.SetAlternateLighting(true);
    EXPECT_EQ(services.view.scalarB, 100.0f);
}

TEST_F(ViewFixture, FogAlphaIsKeptButReadsZero) {
    view->SetFogAlphaStart(Block::Normal, 5.0f);
    EXPECT_EQ(environment.GetNormalOverrides().AlphaStart, 5.0f);
    // The mask bit marks the value as set, as distinct from a field that merely holds a number.
    // The getter still answers 0, so a caller cannot read back the 5 it wrote.
    EXPECT_TRUE(environment.GetNormalOverrides().Mask & kQvOverrideAlphaStart);
    EXPECT_EQ(view->GetFogAlphaStart(Block::Normal), 0.0f);
}

TEST(GameViewClipping, PlanesReadBackAsGivenAndCubeMapFarFollowsQuality) {
    CGameViewImp view(nullptr, nullptr);
    float nearPlane = 0.0f, farPlane = 0.0f;
    view.GetClippingPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 0.5f);
    EXPECT_EQ(farPlane, 20000.0f);
    // The view keeps 0.0001 exactly as given. The lower limit of 0.001 belongs to the lenses, so
    // the view's planes and a lens's planes may differ.
    view.SetClippingPlanes(0.0001f, 500.0f);
    view.GetClippingPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 0.0001f);
    EXPECT_EQ(farPlane, 500.0f);
    // Quality scales the far plane: with 100 given, level 2 yields 35, level 3 yields 100 and
    // level 4 yields 150. Levels outside these, such as 7 and -1, leave the distance unscaled.
    struct Case {
        int quality;
        float far;
    } cases[] = {{2, 35.0f}, {3, 100.0f}, {4, 150.0f}, {7, 100.0f}, {-1, 100.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CGameViewImp::CubeMapFarPlane(c.quality, 100.0f), c.far) << c.quality;
}

// The planes reach every player view's lens, the near one no closer than 0.001, and a change puts the
// lens's projection out of date; planes out of order reach no lens.
TEST(GameViewClipping, PlanesReachThePlayerViewsLenses) {
    qv_test::RunInChild([] {
        // The maker has to be in place before SunScene is built, as the scene's graphics object
        // creates the views.
        qv_Renderer_InstallMaker();  // the player views' viewports live on the renderer's compositor
        SunScene scene;
        QV::Camera* lens = scene.graphics.GetView(0) ? scene.graphics.GetView(0)->GetCamera() : nullptr;
        QV_CHILD_CHECK(lens != nullptr);
        // This makes the projection valid first, so that the cleared flag checked below can only
        // come from the change of planes.
        lens->UpdateProjection();
        scene.view->SetClippingPlanes(0.0001f, 500.0f);
        QV_CHILD_CHECK(lens->GetNear() == 0.001f && lens->GetFar() == 500.0f) << lens->GetNear() << " " << lens->GetFar();
        QV_CHILD_CHECK(!(lens->GetFlags() & QV::Camera::kProjectionValid)) << "a changed plane rebuilds the projection";
        QV::Camera* second = scene.graphics.GetView(1) ? scene.graphics.GetView(1)->GetCamera() : nullptr;
        QV_CHILD_CHECK(second != nullptr && second->GetFar() == 500.0f);
        // The projection is made valid again before the repeat. The given 0.0001 still differs
        // from the lens's 0.001, yet the repeat must count as no change, or every identical call
        // would force a rebuild.
        lens->UpdateProjection();
        scene.view->SetClippingPlanes(0.0001f, 500.0f);
        QV_CHILD_CHECK(lens->GetFlags() & QV::Camera::kProjectionValid) << "the same planes again change nothing";
        // The refusal covers both planes together: neither 900 nor 800 is taken, and the lens
        // keeps the last ordered pair.
        scene.view->SetClippingPlanes(900.0f, 800.0f);
        QV_CHILD_CHECK(lens->GetNear() == 0.001f && lens->GetFar() == 500.0f) << "near past far reaches no lens";
    });
}

// Without the race's views the fog and ambient getters read player view 0's viewport: its fog bit (never
// for the underwater block), its fog colour and range, and its world's colour as the ambient.
TEST(GameViewFog, WithoutTheRacesViewsTheGettersReadTheFirstPlayerViewport) {
    qv_test::RunInChild([] {
        qv_Renderer_InstallMaker();
        SunScene scene;
        QV::Viewport* viewport = scene.graphics.GetView(0);
        QV_CHILD_CHECK(viewport != nullptr);
        QV_CHILD_CHECK(!scene.view->GetFogEnabled(Block::Normal)) << "the display opens without fog";
        // The fog bit is ORed in so that the viewport's other flags stay as they were.
        viewport->SetFlags(viewport->GetFlags() | 0x10u);
        viewport->SetFogColour(qvV3{0.5f, 0.25f, 1.0f});
        viewport->SetFogRange(10.0f, 200.0f);
        QV_CHILD_CHECK(scene.view->GetFogEnabled(Block::Normal));
        QV_CHILD_CHECK(!scene.view->GetFogEnabled(Block::Underwater));
        // Both blocks read the same viewport here, so their colour, range and ambient agree; only
        // the enabled state tells them apart.
        for (const Block block : {Block::Normal, Block::Underwater}) {
            float rgb[3] = {};
            scene.view->GetFogColour(block, rgb);
            // The colour is scaled by 255 without passing through bytes, so 0.5 gives 127.5 and
            // 0.25 gives 63.75. Exact comparison works because these fractions are exact in
            // binary.
            QV_CHILD_CHECK(rgb[0] == 127.5f && rgb[1] == 63.75f && rgb[2] == 255.0f) << rgb[0] << " " << rgb[1];
            QV_CHILD_CHECK(scene.view->GetFogStart(block) == 10.0f && scene.view->GetFogEnd(block) == 200.0f);
            scene.view->GetAmbient(block, rgb);
            // Each colour byte of the world's 0xff404040 is 0x40, which is 64. The fog colour set
            // above plays no part in the ambient.
            QV_CHILD_CHECK(rgb[0] == 64.0f && rgb[2] == 64.0f) << "the view's world colour 0xff404040: " << rgb[0];
        }
    });
}

TEST(GameViewAO, DefaultsAndBlurSwitchDropsHistoryOnlyOnChange) {
    CGameViewImp view(nullptr, nullptr);
    // A reference to the view's live settings, not a copy, so the checks after each setter see its
    // effect.
    const GameViewAOSettings& ao = view.GetAO();
    EXPECT_EQ(ao.sampleOffset, 1.0f);
    EXPECT_EQ(ao.bias, 0.0001f);
    EXPECT_EQ(ao.scale, 1.0f);
    EXPECT_EQ(ao.powerExponent, 2.0f);
    EXPECT_TRUE(ao.blur);
    EXPECT_EQ(ao.bilateralSensitivity, 750.0f);
    // The 9 is a marker planted in the blur history. Switching blur on while it is already on must
    // leave it alone; switching it off must clear it to 0.
    view.GetAO().blurState[3] = 9;
    view.SetAOBlur(true);
    EXPECT_EQ(ao.blurState[3], 9);
    view.SetAOBlur(false);
    EXPECT_EQ(ao.blurState[3], 0);
    EXPECT_FALSE(ao.blur);
}

// The AO properties tune the view's own ambient-occlusion effect, which the post-process contexts are given.
TEST(GameViewAO, ThePropertiesReachTheViewsAmbientOcclusionEffect) {
    CGameViewImp view(nullptr, nullptr);
    QV::Post::InterleavedSSAO* effect = view.GetAmbientOcclusionEffect();
    ASSERT_NE(effect, nullptr);
    // Each value written differs from the view's default, such as 2.5 against 1 for the offset, so
    // a match on the effect cannot come from a setting that was never passed on.
    view.setAOSampleOffset(2.5f);
    view.setAOBias(0.25f);
    view.ScriptSetAOScale(3.0f);
    view.setAOPowerExponent(4.0f);
    view.setAOBilateralSensitivity(10.0f);
    view.setAODebug(true);
    view.SetAOBlur(false);
    EXPECT_EQ(effect->GetSampleOffset(), 2.5f);
    EXPECT_EQ(effect->GetBias(), 0.25f);
    EXPECT_EQ(effect->GetScale(), 3.0f);
    EXPECT_EQ(effect->GetPowerExponent(), 4.0f);
    EXPECT_EQ(effect->GetBilateralSensitivity(), 10.0f);
    EXPECT_TRUE(effect->IsDebugDisplayOn());
    EXPECT_TRUE(view.getAODebug()) << "the debug getter asks the effect";
    EXPECT_FALSE(effect->GetBlur());
}

TEST(GameViewLight, ReloadBeforeAnyRigDoesNothingAndLaterNamesWaitForTheReload) {
    CGameTrackView environment;
    CGameViewImp view(&environment, nullptr);
    // No light name has been given yet, so the reload has nothing to load and the environment's
    // light lump stays null.
    view.ReloadTheSun();
    EXPECT_EQ(environment.GetLightsLump(), nullptr);
    view.LoadLight("first");
    EXPECT_EQ(view.GetLightRigName(), "first");
    // The reported name is the latest one given, even though no reload has run since, so it does
    // not tell which rig is loaded.
    view.LoadLight("second");
    EXPECT_EQ(view.GetLightRigName(), "second");
}

TEST(GameViewLife, LiveCountFollowsTheViews) {
    // Counts are compared with this starting value rather than with zero, so views alive elsewhere
    // in the process do not upset the test.
    const int before = CGameViewImp::GetLiveCount();
    {
        CGameViewImp a(nullptr, nullptr), b(nullptr, nullptr);
        EXPECT_EQ(CGameViewImp::GetLiveCount(), before + 2);
    }
    EXPECT_EQ(CGameViewImp::GetLiveCount(), before);
}

TEST(GameViewDolly, NamesPickTheDollyAndAnythingElsePicksTheFirst) {
    struct Case {
        // Letter case is ignored: n, f, rn and rf map to 0 to 3. An unknown name, an empty one or
        // a null pointer gives 0, so a misspelt name silently addresses the first dolly.
        const char* text;
        int index;
    } cases[] = {{"n", 0}, {"F", 1}, {"rN", 2}, {"RF", 3}, {"x", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(CGameViewImp::DollyIndex(c.text), c.index) << (c.text ? c.text : "none");
}

TEST(GameViewDolly, WithoutAGripNothingIsWrittenAndGettersGiveZero) {
    core_test::CurrentRaceDouble race(4, false);
    CGameViewImp view(nullptr, nullptr);
    // The name RF is valid, so the write is dropped for lack of a grip, and the getter gives 0
    // instead of following a null pointer.
    view.SetDollyDistance(12.0f, "RF");
    EXPECT_EQ(view.GetDollyDistance("RF"), 0.0f);
    EXPECT_EQ(view.GetCameraHeightHalfLife(), 0.0f);
}

TEST(GameViewDolly, GripDollyIndexOutsideTheFourIsIgnored) {
    CGameCameraGrip grip(0);
    grip.SetDollyDistance(3, 12.0f);
    // 4 and -1 lie just outside the valid range of 0 to 3. The checks on 3 and 0 show that a bad
    // index is neither pulled to the nearest dolly nor sent to the first; reading index 4 gives 0.
    grip.SetDollyDistance(4, 99.0f);
    grip.SetDollyDistance(-1, 99.0f);
    EXPECT_EQ(grip.GetDollyDistance(3), 12.0f);
    EXPECT_EQ(grip.GetDollyDistance(0), 0.0f);
    EXPECT_EQ(grip.GetDollyDistance(4), 0.0f);
}

TEST(GameViewSun, BiasWritesOnlyChangesAndMarksTheShadowStates) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.AddSun();
        scene.sun->RebuildShadowRasterStates();  // a new light starts with everything to rebuild
        const std::uint32_t before = scene.sun->GetDirty();
        QV_CHILD_CHECK(!(before & QV::LIGHT_DIRTY_SHADOW_STATES));
        // Writing back the value just read must leave the whole dirty word as it was, because a
        // set flag would make the sun rebuild its shadow states for nothing.
        scene.view->SetShadowBias(scene.view->GetShadowBias());
        scene.view->SetShadowSlopeBias(scene.view->GetShadowSlopeBias());
        QV_CHILD_CHECK((scene.sun->GetDirty()) == (before)) << "the current values change no flag";
        scene.view->SetShadowBias(0.25f);
        QV_CHILD_CHECK((scene.view->GetShadowBias()) == (0.25f));
        QV_CHILD_CHECK(scene.sun->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
    });
}

TEST(GameViewSun, SplitDistributionStaysInZeroToOneAndDebugIsTheSunsRuntimeFlag) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.AddSun();
        const struct {
            // NaN needs its own case: every ordered comparison with it is false, so a plain test
            // against 0 and 1 would let it through. Here it ends as 0.
            float given, kept;
        } cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 0.0f}, {0.4f, 0.4f}};
        for (const auto& c : cases) {
            scene.view->SetShadowSplitDistribution(c.given);
            QV_CHILD_CHECK(scene.view->GetShadowSplitDistribution() == c.kept) << c.given;
        }
        scene.view->SetShadowSplitDebug(true);
        QV_CHILD_CHECK(scene.view->GetShadowSplitDebug() && (scene.sun->GetFlags() & 0x10));
        scene.view->SetShadowSplitDebug(false);
        QV_CHILD_CHECK(!scene.view->GetShadowSplitDebug());
    });
}

TEST(GameViewSun, ShadowMapCountIsLoggedKeptByTheViewAndClampedOnTheSun) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.AddSun();
        scene.view->SetShadowMapCount(3);
        QV_CHILD_CHECK((scene.view->GetShadowMapCount()) == (3));
        QV_CHILD_CHECK((scene.sun->GetCascadeCount()) == (3));
        QV_CHILD_CHECK(scene.sun->GetFlags() & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
        // The view reports the 40 as given, while the placements list stops at five. Its size of 6
        // is one leading count plus those five, so the view's own count must not be used to index
        // the placements.
        scene.view->SetShadowMapCount(40);
        QV_CHILD_CHECK((scene.view->GetShadowMapCount()) == (40));
        std::vector<float> placements;
        QV_CHILD_CHECK(scene.view->GetShadowSplitManualPlacement(&placements));
        QV_CHILD_CHECK((placements.size()) == (6u)) << "never past the five placements";
    });
}

TEST(GameViewSun, ManualPlacementsTakeAtMostFiveAndKeepTheRest) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.AddSun();
        const float seven[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
        // Of the seven values the first five are taken, and 0.6 and 0.7 are dropped. The list read
        // back starts with the count, 5, followed by the placements.
        scene.view->SetShadowSplitManualPlacement(seven, 7);
        std::vector<float> placements;
        QV_CHILD_CHECK(scene.view->GetShadowSplitManualPlacement(&placements));
        QV_CHILD_CHECK((placements) == ((std::vector<float>{5.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f})));
        const float two[] = {0.3f, 0.6f};
        // Only the first two slots are overwritten and the count becomes 2. The counted list
        // therefore ends after 0.6, while the collection, which has no leading count, still shows
        // 0.3, 0.4 and 0.5 from the earlier call in the remaining slots.
        scene.view->SetShadowSplitManualPlacement(two, 2);
        QV_CHILD_CHECK(scene.view->GetShadowSplitManualPlacement(&placements));
        QV_CHILD_CHECK((placements) == ((std::vector<float>{2.0f, 0.3f, 0.6f})));
        QV_CHILD_CHECK((scene.view->GetShadowSplitManualPlacementCollection()) ==
                       ((std::vector<float>{0.3f, 0.6f, 0.3f, 0.4f, 0.5f})));
        // Manual use reads false while the sun casts no shadows.
        scene.view->SetShadowSplitManualUse(true);
        // Turning shadows off hides the manual setting without erasing it: the getter reads true
        // again once shadows return, with no second call to set it.
        scene.view->SetSunCastsShadows(false);
        QV_CHILD_CHECK(!(scene.view->GetShadowSplitManualUse()));
        scene.view->SetSunCastsShadows(true);
        QV_CHILD_CHECK(scene.view->GetShadowSplitManualUse());
    });
}

TEST(GameViewSun, WithoutASunLightValuesAreZeroAndTheViewKeepsItsCopies) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.view->SetShadowBias(1.0f);
        QV_CHILD_CHECK((scene.view->GetShadowBias()) == (0.0f));
        // The list starts with an entry so that the empty check proves the getter clears it even
        // when it returns false.
        std::vector<float> placements{1.0f};
        QV_CHILD_CHECK(!(scene.view->GetShadowSplitManualPlacement(&placements)));
        QV_CHILD_CHECK(placements.empty());
        QV_CHILD_CHECK(scene.view->GetShadowSplitManualPlacementCollection().empty());
        // Unlike the bias, the split resolution is held by the view itself, so it survives without
        // a sun and keeps its fraction, 1024.5.
        scene.view->SetShadowSplitResolution(1024.5f, 512.0f);
        float width = 0.0f, height = 0.0f;
        scene.view->GetShadowSplitResolution(&width, &height);
        QV_CHILD_CHECK((width) == (1024.5f));
        QV_CHILD_CHECK((height) == (512.0f));
        // A sun that arrives later does not have them, and the view still reports them.
        scene.AddSun();
        // The sun stores whole sizes, so 2048.9 becomes 2048. This setter leaves the view's split
        // resolution alone, which still reads 1024.5 below.
        scene.view->SetBigShadowMapResolution(2048.9f, 1024.0f);
        QV_CHILD_CHECK((scene.sun->GetShadowParams().width) == (2048));
        scene.view->GetShadowSplitResolution(&width, &height);
        QV_CHILD_CHECK((width) == (1024.5f));
    });
}

TEST(GameViewSun, PoolStatsTextRoundTripsAndMalformedTextGivesFewerEntries) {
    qv_test::RunInChild([] {
        SunScene scene;
        // The text is a count followed by width:height:maps groups. Groups are read as far as the
        // fields last, and the count written back is that of the groups kept: in 2048:2048:1 the
        // first number is taken as the count, and the two left do not make a group.
        struct Case {
            const char* text;
            const char* stats;
        } cases[] = {
            {"2:2048:2048:1:1024:1024:4", "2:2048:2048:1:1024:1024:4"},
            {"2048:2048:1", "0"},
            {"1:512:512", "0"},
            {"9::256:256:2:128", "1:256:256:2"},  // empty fields skipped, a trailing incomplete entry ignored
            {"2: 64x:32:1:0:16:1", "1:64:32:1"},  // digits end at the first other character; 0 refused
            {"1:99999:64:1", "0"},                // too large: refused
            {"1:64:64:65", "0"},                  // too many maps: refused
        };
        for (const Case& c : cases) {
            // Each call replaces the previous pool request; the second case reads 0 although the
            // first had just listed two groups.
            scene.view->SetShadowMapPoolStats(c.text);
            QV_CHILD_CHECK((scene.view->GetShadowMapPoolStats()) == (c.stats)) << c.text;
        }
    });
}

TEST(GameViewSun, PoolAdditionsRefuseValuesThatCannotBeSizes) {
    qv_test::RunInChild([] {
        SunScene scene;
        const float nan = std::nanf("");
        const float inf = std::numeric_limits<float>::infinity();
        // Values arrive as floats and must be refused before they become integers: NaN, infinity
        // and 3.0e9 do not fit a 32-bit int, and such a conversion is undefined in C++. A fraction
        // alone is no reason to refuse, as 512.9 passes, but a count of 0.5 would leave no whole
        // map.
        struct Case {
            float width, height, count;
            bool taken;
        } cases[] = {
            {512.9f, 512.0f, 2.0f, true},  {nan, 512.0f, 1.0f, false},    {512.0f, inf, 1.0f, false},
            {3.0e9f, 512.0f, 1.0f, false}, {512.0f, 512.0f, 0.5f, false}, {512.0f, 512.0f, 65.0f, false},
        };
        for (const Case& c : cases)
            QV_CHILD_CHECK((scene.view->AddShadowMapsToPool(c.width, c.height, c.count)) == (c.taken)) << c.width;
        // One addition was accepted in the loop, yet the stats stay at 0, so this text cannot be
        // used to tell whether an addition was taken.
        QV_CHILD_CHECK((scene.view->GetShadowMapPoolStats()) == ("0")) << "additions are not listed";
    });
}

TEST(GameViewRace, ARaceMakesItsViewOverItsRecordAndItsCleanupDestroysItOnce) {
    const int before = CGameViewImp::GetLiveCount();
    // The maker must be installed before the race is constructed, since the race already has its
    // view when the constructor returns.
    Race_SetGameViewMaker(&GameView_MakeRaceView);
    {
        CGameRace race(false);
        // The downcast is unchecked and holds only because the maker installed above builds a
        // CGameViewImp.
        auto* view = static_cast<CGameViewImp*>(race.GetGameView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(CGameViewImp::GetLiveCount(), before + 1);
        view->SetFogStart(Block::Normal, 50.0f);
        EXPECT_EQ(race.GetTrackView()->GetNormalOverrides().ScalarA, 50.0f);
        EXPECT_EQ(view->GetFogStart(Block::Normal), 50.0f);
        // After this call the local view pointer dangles. The live count is checked while the race
        // still exists, which shows that the cleanup, and not the race's destructor, destroys the
        // view.
        race.CleanupOnce();
        EXPECT_EQ(race.GetGameView(), nullptr);
        EXPECT_EQ(CGameViewImp::GetLiveCount(), before);
    }
    // Clearing the maker sets up the next check, that a race without one has a null view, and also
    // keeps it from reaching races made by later tests in this process.
    Race_SetGameViewMaker(nullptr);
    {
        CGameRace without(false);
        EXPECT_EQ(without.GetGameView(), nullptr);
    }
    // The races' dynamics managers set the dynamics' gravity; put back the dynamics' own default.
    qv_DynMedium_SetGravity(9.80665f);
}

}  // namespace
