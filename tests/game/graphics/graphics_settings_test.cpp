// The graphics front object: the aspect rule, unique modes, display start on the headless device with its
// configuration write-backs and mode flags, cube-map sizes and face phases, the player views' rectangles,
// the setters' keys, and the shadow quality table applied to the lights under the scene root and to the
// graphic system's shadow-map pool. Display scenarios open the process's one display, so each runs in a
// child.
#include "game/graphics/CGraphics.h"

#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/texconv/qvTex_Texture.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/graphics/post/qv_YebisPostProcessSystem.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_WorldShadows.h"
#include "engine/system/platform/qv_Window.h"
#include "game/core/CConfig.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/graphics/ScreenFX.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "tests/game/core/core_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using qv_test::RunInChild;

// The factor is the ratio in the text over the display's own. "16:9" on 1280 x 1024 gives 1.778 /
// 1.25 = 1.422, and "4:3" on 1024 x 768 gives 1. A text without two usable numbers, or a display
// without height, falls back to 1, so there is never a division by zero.
TEST(GraphicsSettings, TheAspectFactorNeedsTwoNonZeroNumbers) {
    const struct {
        const char* text;
        std::uint32_t width, height;
        float factor;
    } cases[] = {
        {"auto", 1280, 1024, 1.0f}, {"", 1280, 1024, 1.0f},   {"16", 1280, 1024, 1.0f},
        {"16:0", 1280, 1024, 1.0f}, {"x:9", 1280, 1024, 1.0f}, {"16:9", 1280, 0, 1.0f},
        {"16:9", 1280, 1024, (16.0f / 9.0f) / 1.25f},          {"4:3", 1024, 768, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CGraphics::AspectFactor(c.text, c.width, c.height), c.factor) << '"' << c.text << '"';
}

// Of the six modes, the second and the fifth have a side of 0 and are dropped. The third differs
// from the first only in its format, which does not count as a difference, while the fourth stays
// because its refresh rate is another one. The order of the survivors is kept.
TEST(GraphicsSettings, UniqueModesDropEmptyOnesAndKeepTheFirstOfEqualModes) {
    const std::vector<qvDisplayMode> modes = {
        {1280, 720, 60, 1, 28, 0}, {0, 720, 60, 1, 0, 0},  {1280, 720, 60, 1, 87, 0},
        {1280, 720, 50, 1, 28, 0}, {800, 0, 60, 1, 0, 0},  {640, 480, 60, 1, 87, 1},
    };
    const std::vector<qvDisplayMode> unique = CGraphics::UniqueModes(modes);
    ASSERT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0].format, 28u) << "the first of the two equal 1280 x 720 at 60";
    EXPECT_EQ(unique[1].refreshNumerator, 50u);
    EXPECT_EQ(unique[2].width, 640u);
}

// A level outside 0 to 4 reads the same values as level 0 and does not index past the table. The
// distances fit 10 to the power of 1 + value / 50: 70 gives 10^2.4 = 251.19 and 100 gives 10^3 =
// 1000.
TEST(GraphicsSettings, ShadowQualityRowsAndTheirCullingDistances) {
    const struct {
        std::int32_t level;
        std::int32_t cascades, filtering;
        bool pool;
        std::int32_t value;
        float distance;
    } cases[] = {
        {0, 0, 0, false, 50, 100.0f},       {1, 0, 0, false, 50, 100.0f}, {2, 3, 0, false, 70, 251.18864f},
        {3, 3, 1, true, 90, 630.95734f},    {4, 4, 2, true, 100, 1000.0f}, {5, 0, 0, false, 50, 100.0f},
        {-1, 0, 0, false, 50, 100.0f},
    };
    for (const auto& c : cases) {
        const ShadowQualityRow& row = ShadowQuality_Row(c.level);
        EXPECT_EQ(row.sunCascades, c.cascades) << c.level;
        EXPECT_EQ(row.sunFiltering, c.filtering) << c.level;
        EXPECT_EQ(row.poolOn, c.pool) << c.level;
        EXPECT_EQ(row.lightCullingValue, c.value) << c.level;
        EXPECT_FLOAT_EQ(row.lightCullingDistance, c.distance) << c.level;
    }
}

// The headless display as the display tests set it up, with the graphic system's shadow-map pool.
void StartHeadless(std::uint32_t modeWidth = 1280, std::uint32_t modeHeight = 720) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // The added mode takes the format of the profile's first mode, so that it fits in with the
    // modes already there; the fixed number serves only when the profile has none.
    profile.modes.push_back({modeWidth, modeHeight, 60, 1, profile.modes.empty() ? 28u : profile.modes[0].format, 0, 0});
    qvDXGI_SetProfile(profile);
    // The device and window records are process-wide, so they are reset before the display opens
    // and a test starts from no device and no window.
    qv_GraphicsDevice_ResetState();
    qv_Window_ResetState();
    qv_Window_SetGraphicsEnabled(true);
    // Only the pool's maker is installed here. A test that needs the viewports or the compositor
    // installs the renderer's maker as well, before it opens the display.
    qv_ShadowMapPool_InstallMaker();
}

// OpenDisplay takes the window's size and rate from these keys, so this has to run before it. The
// rate of 60 / 1 is that of the mode StartHeadless adds.
void Windowed(CConfig& config, std::int32_t width, std::int32_t height) {
    config.WriteBool("display.start_in_fullscreen", false);
    config.WriteInt("display.windowed.width", width);
    config.WriteInt("display.windowed.height", height);
    config.WriteInt("display.refresh_rate.numerator", 60);
    config.WriteInt("display.refresh_rate.denominator", 1);
}

TEST(GraphicsDisplay, AWindowedStartWritesItsSizeBackAndLaterOpeningsReuseTheWindow) {
    // The child is a process of its own with its own test state, which is why the checks inside
    // are QV_CHILD_CHECK and not the usual EXPECT.
    RunInChild([] {
        StartHeadless();
        CConfig config;
        Windowed(config, 1280, 720);
        config.WriteInt("graphics.shadow_quality", 3);
        config.WriteBool("graphics.translucent_shadows", true);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        // The pool exists only once the display has opened, so the switch written to the
        // configuration beforehand has to be carried to it by the display start.
        QV_CHILD_CHECK(qv_GetShadowMapPool() && qv_GetShadowMapPool()->GetTranslucentShadows())
            << "the configured translucent switch reaches the pool";
        std::int32_t width = 0, height = 0;
        graphics.GetDisplaySize(&width, &height);
        QV_CHILD_CHECK(width == 1280 && height == 720) << width << " x " << height;
        // An exact comparison: on the first opening no window exists yet, so the 0x20 that every
        // case further down carries must be absent.
        QV_CHILD_CHECK(graphics.GetModeFlags() == kQvGraphicsModeWindowed);
        // Only the windowed size was configured, yet the full-screen keys hold it as well after
        // the start.
        for (const char* key : {"display.windowed.width", "display.fullscreen.width"})
            QV_CHILD_CHECK(config.ReadInt(key) == 1280) << key;
        QV_CHILD_CHECK(config.ReadInt("display.fullscreen.height") == 720);
        QV_CHILD_CHECK(config.ReadInt("display.refresh_rate.numerator") == 60);
        QV_CHILD_CHECK(!config.ReadBool("display.start_in_fullscreen"));
        QV_CHILD_CHECK(graphics.GetSceneRootLump() && std::string(graphics.GetSceneRootLump()->GetName()) == "SceneRootLump");
        QV_CHILD_CHECK(ScreenFX::Instance() != nullptr) << "the display start makes the screen effects service";
        QV_CHILD_CHECK(graphics.GetShadowQuality() == 3 && graphics.IsShadowPoolOn()) << "the configured level applied";
        QV_CHILD_CHECK(!graphics.GetUniqueModes().empty());

        // The window exists now: every later opening says so. Full screen with and without vsync.
        const struct {
            bool fullScreen, vsync;
            std::uint32_t flags;
        } cases[] = {{true, true, 0x4407 | 0x20}, {true, false, 0x4487 | 0x20}, {false, true, 0x3 | 0x20}};
        for (const auto& c : cases) {
            // The flags are compared as a whole. Turning vsync off in full screen adds 0x80,
            // 0x4407 becoming 0x4487, and each case carries the 0x20 for the window that is
            // already there. The mode chosen is also written back as the start mode.
            graphics.ApplyDisplayMode(1280, 720, c.fullScreen, "auto", c.vsync, 60, 1);
            QV_CHILD_CHECK(graphics.GetModeFlags() == c.flags) << std::hex << graphics.GetModeFlags();
            QV_CHILD_CHECK(config.ReadBool("display.start_in_fullscreen") == c.fullScreen);
        }

        // A width:height ratio sets the display-wide factor the screen layouts read; "auto" puts it back.
        graphics.ApplyDisplayMode(1280, 720, false, "4:3", true, 60, 1);
        // "4:3" on a 16:9 display gives 1.333 / 1.778 = 0.75. The object's own factor and the
        // display-wide one must be the same number, since the layouts read the latter.
        QV_CHILD_CHECK(std::fabs(qv_AspectFactor() - (4.0f / 3.0f) / (1280.0f / 720.0f)) < 1e-6f) << qv_AspectFactor();
        QV_CHILD_CHECK(qv_AspectFactor() == graphics.GetAspectFactor());
        graphics.ApplyDisplayMode(1280, 720, false, "auto", true, 60, 1);
        QV_CHILD_CHECK(qv_AspectFactor() == 1.0f);
        // The screen effects service was made by the display start and is shut down before the
        // graphic system is destroyed. The other tests that close down by hand keep the same
        // order.
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// Qualities 2, 3 and 4 give 64, 128 and 256 at 1280 x 720. Quality 5 at 640 x 480 gives 256, since
// 512 would not fit in the smaller side of 480. The debugging override of 1000 fits in 1080 and is
// taken as it is, without rounding to a power of two.
TEST(GraphicsDisplay, CubeMapSizesFollowTheQualityAndTheSmallerDisplaySide) {
    const struct {
        std::int32_t quality, override_;
        std::uint32_t width, height, resolution;
    } cases[] = {
        {5, 0, 640, 480, 256}, {5, 1000, 1920, 1080, 1000}, {2, 0, 1280, 720, 64},
        {4, 0, 1280, 720, 256}, {3, 0, 1280, 720, 128},
    };
    for (const auto& c : cases) {
        // Each case needs a display of another size, and a process can open only one, so the child
        // is started inside the loop.
        RunInChild([&c] {
            StartHeadless(c.width, c.height);
            CConfig config;
            Windowed(config, std::int32_t(c.width), std::int32_t(c.height));
            // Both keys are written before the graphics object is made, because the display start
            // is what turns them into a resolution.
            config.WriteInt("graphics.cube_map_quality", c.quality);
            config.WriteInt("debugging.dynamic_cube_mapping.resolution", c.override_);
            CGraphics graphics(&config);
            graphics.OpenDisplay();
            QV_CHILD_CHECK(graphics.GetCubeMapResolution() == c.resolution)
                << "quality " << c.quality << ": " << graphics.GetCubeMapResolution();
            ScreenFX::Shutdown();
            QV::GraphicSystem::Destroy();
        });
    }
}

// Entry i is the phase in which face i has its turn. Quality 3 gives every face its own phase, 4
// puts two faces in each, 5 puts three, and any other quality gives -1 for all six. With two
// processors quality 3 takes the pairs of quality 4, while quality 2 stays at -1.
TEST(GraphicsSettings, FacePhasesByQualityAndWithTwoProcessors) {
    CConfig config;
    const struct {
        std::int32_t quality;
        bool multiGpu;
        std::int32_t phases[6];
    } cases[] = {
        {3, false, {0, 1, 2, 3, 4, 5}},      {4, false, {0, 0, 1, 1, 2, 2}},      {5, false, {0, 0, 0, 1, 1, 1}},
        {2, false, {-1, -1, -1, -1, -1, -1}}, {6, false, {-1, -1, -1, -1, -1, -1}}, {3, true, {0, 0, 1, 1, 2, 2}},
        {2, true, {-1, -1, -1, -1, -1, -1}},
    };
    // The graphics object is new for each case but the configuration is shared, so what is left in
    // the key after the loop is the quality of the last case, 2.
    for (const auto& c : cases) {
        CGraphics graphics(&config);
        graphics.SetMultiGpu(c.multiGpu);
        graphics.SetCubeMapQuality(c.quality);
        std::int32_t phases[6];
        graphics.GetCubeMapFacePhases(phases);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(phases[i], c.phases[i]) << "quality " << c.quality << " face " << i;
    }
    EXPECT_EQ(config.ReadInt("graphics.cube_map_quality"), 2) << "the setter writes its key";
}

// The camera presets' field of view reaches the camera of every player view, on the axis each camera
// measures it on; a camera that has it already is left alone (its projection stays valid).
// The gamma goes to the post-processing as the value over the menus' "gamma_divisor", once the display has
// made the post-processing; a divisor that is not positive leaves it as it is.
TEST(GraphicsDisplay, TheGammaIsTheValueOverTheMenusDivisor) {
    RunInChild([] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 640, 360);
        CZorvProperties settings;
        // The divisor is a setting of the menus, so an application holding a settings store is in
        // place before it is written.
        core_test::TestApplication application(&config);
        application.settings = &settings;
        GameSetup_WriteFloat(SettingKeys::gamma_divisor(), 100.0f);
        CGraphics graphics(&config);
        // If this value were kept for later, the display would open with 50 / 100 = 0.5. The check
        // after OpenDisplay finds 2.2, so an early call is dropped.
        graphics.SetGamma(50.0f);  // no post-processing yet: nothing to set
        graphics.OpenDisplay();
        // The cast goes to the general interface, so the check does not depend on which
        // post-processing the display made.
        auto* post = dynamic_cast<QV::PostProcessGenericInterface*>(QV::GraphicSystem::Instance()->GetPostProcessSystem().get());
        QV_CHILD_CHECK(post != nullptr);
        QV_CHILD_CHECK(post->GetGamma() == 2.2f) << "the display's own value, untouched before it existed";
        graphics.SetGamma(250.0f);
        // 250 over the divisor of 100.
        QV_CHILD_CHECK(std::fabs(post->GetGamma() - 2.5f) < 1e-6f) << post->GetGamma();
        GameSetup_WriteFloat(SettingKeys::gamma_divisor(), 0.0f);
        // With a divisor of 0 the quotient would be infinite, so the call is skipped and the 2.5
        // from before stays.
        graphics.SetGamma(100.0f);
        QV_CHILD_CHECK(std::fabs(post->GetGamma() - 2.5f) < 1e-6f) << "a zero divisor changes nothing";
    });
}

TEST(GraphicsDisplay, TheFieldOfViewReachesEveryPlayerViewsCamera) {
    RunInChild([] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        // The identity: no rotation, and the last row, which holds the position, is zero.
        const qvM34 place{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        QV::Lump* own = QV::Lump::CreateCamera(&place, 50.0f);
        QV::Camera* vertical = own->GetObject() ? own->GetObject()->AsCamera() : nullptr;
        QV_CHILD_CHECK(vertical != nullptr);
        vertical->SetVerticalFov(50.0f);
        // View 1 gets a camera of its own while view 0 keeps the one the display start gave it.
        // The two differ in the axis their angle is measured on, so one call has to serve both
        // kinds.
        graphics.SetViewCamera(1, own);
        QV::Camera* shared = graphics.GetView(0) ? graphics.GetView(0)->GetCamera() : nullptr;
        QV_CHILD_CHECK(shared != nullptr && shared != vertical);
        graphics.SetFieldOfView(70.0f);
        for (QV::Camera* camera : {shared, vertical}) {
            QV_CHILD_CHECK(camera->GetFov() == 70.0f && camera->IsFovSet());
            // The tangent is taken of the angle itself and not of its half: 70 degrees gives about
            // 2.747. The constant turns degrees into radians.
            QV_CHILD_CHECK(std::fabs(camera->GetFovTangent() - std::tan(70.0f * 0.017453292f)) < 1e-5f);
        }
        QV_CHILD_CHECK(vertical->IsFovVertical()) << "the axis is kept";
        // Brings the projection up to date, so that its valid flag is set. A second call with 70
        // would clear the flag if it did not compare the angle first.
        vertical->UpdateProjection();
        graphics.SetFieldOfView(70.0f);
        QV_CHILD_CHECK((vertical->GetFlags() & QV::Camera::kProjectionValid) != 0) << "the same angle changes nothing";
        // The view only borrows the camera lump, so it is taken off the view before it is deleted.
        graphics.SetViewCamera(1, nullptr);
        delete own;
    });
}

// No renderer is installed here, so the display start makes no viewports. The rectangles are
// worked out all the same, because they live in the player view records.
TEST(GraphicsDisplay, PlayerViewsTakeTheirRectanglesFromTheirFractions) {
    RunInChild([] {
        StartHeadless();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        const CGraphics::PlayerView* view = graphics.GetPlayerView(0);
        QV_CHILD_CHECK(view && view->pixelLeft == 0 && view->pixelTop == 0);
        // Two views share the screen from the start, and the first has the upper half: the full
        // width of 1280 and 360 of the 720 lines.
        QV_CHILD_CHECK(view->pixelWidth == 1280 && view->pixelHeight == 360);
        QV_CHILD_CHECK(std::fabs(view->aspect - 1280.0f / 360.0f) < 1e-5f);
        graphics.SetViewRect(1, 0.05f, 0.2f, 0.3f, 0.7f);
        const CGraphics::PlayerView* inset = graphics.GetPlayerView(1);
        QV_CHILD_CHECK(inset->pixelLeft == 384 && inset->pixelWidth == 512 && inset->pixelTop == 36 && inset->pixelHeight == 108)
            << inset->pixelLeft << " " << inset->pixelWidth << " " << inset->pixelTop << " " << inset->pixelHeight;
        // Top and bottom are equal, so the height is 0 and the aspect must fall back to 1.
        graphics.SetViewRect(1, 0.5f, 0.5f, 0.0f, 1.0f);
        QV_CHILD_CHECK(graphics.GetPlayerView(1)->aspect == 1.0f) << "no height, no division";
        graphics.SetViewRect(7, 0, 1, 0, 1);  // outside the views: nothing
        QV_CHILD_CHECK(graphics.GetPlayerView(7) == nullptr);
        // Filled with other numbers first, so that the zeros below prove all four entries were
        // written and not just left alone.
        float projected[4] = {1, 2, 3, 4};
        const qvV3 point{1, 2, 3};
        graphics.ProjectToView(projected, 2, &point);
        QV_CHILD_CHECK(projected[0] == 0 && projected[1] == 0 && projected[2] == 0 && projected[3] == 0);
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// With a renderer, display start makes the player views' viewports and the overlay on its compositor: not
// drawn until the race starts them, their rectangles following the views', the scene root under the
// default world's root.
TEST(GraphicsDisplay, DisplayStartMakesTheViewportsOnTheRenderersCompositor) {
    RunInChild([] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        // Written before the display opens, so that the viewports are made with the ambient
        // occlusion flag already set.
        config.WriteBool("graphics.ambient_occlusion", true);
        {
            // The graphics object lives in a block of its own, so that it is destroyed before the
            // compositor is looked at again at the end of the test.
            CGraphics graphics(&config);
            graphics.OpenDisplay();
            QV::Renderer* renderer = qv_GetRenderer();
            QV_CHILD_CHECK(renderer != nullptr);
            QV::Compositor& compositor = renderer->GetCompositor();
            // One pair each for the two player views and the overlay. There is no third player
            // view, so index 2 gives null for the view as well as for its renderer.
            QV_CHILD_CHECK(compositor.GetPairs().size() == 3u) << compositor.GetPairs().size();
            QV::Viewport* first = graphics.GetView(0);
            QV::Viewport* overlay = graphics.GetOverlayViewport();
            QV_CHILD_CHECK(first && graphics.GetView(1) && overlay && graphics.GetView(2) == nullptr);
            QV_CHILD_CHECK(graphics.GetViewRenderer(0) == renderer && graphics.GetViewRenderer(2) == nullptr);
            QV_CHILD_CHECK(first->GetPriority() == 200 && overlay->GetPriority() == 400);
            QV_CHILD_CHECK(first->GetColour() == 0xff3c0078u && overlay->GetColour() == 0xff1e003cu);
            QV_CHILD_CHECK(first->GetFlags() == (CGraphics::kViewFlags | CGraphics::kViewFlagAmbientOcclusion)) << first->GetFlags();
            // Until a camera is set, a view looks through the default camera. The second half of
            // the check rules out that both are null.
            QV_CHILD_CHECK(first->GetCameraLump() == graphics.GetDefaultCameraLump() && graphics.GetDefaultCameraLump());
            QV_CHILD_CHECK(first->GetWidth() == 1280 && first->GetHeight() == 360);
            QV_CHILD_CHECK(overlay->GetWidth() == 1280 && overlay->GetHeight() == 720);
            // The scene root hangs under the default world's root, so what the game adds below it
            // belongs to that world.
            QV_CHILD_CHECK(graphics.GetSceneRootLump()->parent == qv_World_GetDefault()->GetRoot());
            QV_CHILD_CHECK(qv_World_GetDefault()->GetColour() == 0xff404040u);
            QV_CHILD_CHECK(compositor.CollectViewRecords().empty()) << "nothing is drawn before the race starts a view";
            // The main view's scale-and-offset pairs: the identity at first; a block handed over reaches view 0
            // alone, every pair of it.
            QV_CHILD_CHECK(first->GetParameters().pairs[5].scale == 1.0f && first->GetParameters().pairs[5].offset == 0.0f);
            QV::ViewportParameters parameters;
            // Every pair gets its own values, pair 3 for example 3.5 and -3, so that a pair that
            // was skipped or swapped with another shows up.
            for (int i = 0; i < QV::kQvViewportParameterPairs; ++i) parameters.pairs[i] = {0.5f + float(i), -float(i)};
            graphics.SetMainViewParameters(parameters);
            for (int i = 0; i < QV::kQvViewportParameterPairs; ++i) {
                QV_CHILD_CHECK(first->GetParameters().pairs[i].scale == 0.5f + float(i) &&
                               first->GetParameters().pairs[i].offset == -float(i)) << i;
            }
            QV_CHILD_CHECK(graphics.GetView(1)->GetParameters().pairs[0].scale == 1.0f &&
                           overlay->GetParameters().pairs[5].offset == 0.0f) << "the other views keep theirs";

            // Only view 0 is started, so exactly one record is expected below although three
            // viewports exist.
            graphics.StartViewRendering(0);
            graphics.SetViewRect(0, 0.0f, 1.0f, 0.0f, 1.0f);
            // The flag is taken off a view that is already running. The record must then carry the
            // plain view flags, without the ambient occlusion that the configuration asked for.
            graphics.SetAmbientOcclusion(false);
            const std::vector<QV::Graphics::ViewRecord*>& records = compositor.CollectViewRecords();
            QV_CHILD_CHECK(records.size() == 1u && records[0]->flags == CGraphics::kViewFlags && records[0]->clearColour == 0xff3c0078u);
            // The rectangle set above has to arrive at the view that draws: the whole screen in
            // place of the upper half it began with.
            std::int32_t rect[4] = {};
            records[0]->view->GetViewport(rect);
            QV_CHILD_CHECK(rect[0] == 0 && rect[1] == 0 && rect[2] == 1280 && rect[3] == 720) << rect[2] << "x" << rect[3];
            QV::Lump* camera = QV::Lump::CreateCamera(nullptr, 50.0f);
            // The lump stays the test's own: the view only points to it, so it has to outlive its
            // use here and is deleted by hand further down.
            graphics.SetViewCamera(0, camera);
            QV_CHILD_CHECK(first->GetCameraLump() == camera);
            // The view looks through the viewport's camera: its position, a perspective projection (w is the
            // view-space depth) and the camera's near and far.
            qvM34 placed;
            qv_M34_SetIdentity(&placed);
            // Row 3 holds the position, so the camera stands at (3, 0, -4) and looks along
            // positive z.
            placed.m[3][0] = 3.0f;
            placed.m[3][2] = -4.0f;
            camera->SetMatrix(placed);
            // The records are collected again after the camera has moved, before the matrix is
            // read from the view.
            QV::Graphics::View* view = compositor.CollectViewRecords()[0]->view;
            QV_CHILD_CHECK(view->GetCameraMatrix().m[3][0] == 3.0f && view->GetCameraMatrix().m[3][2] == -4.0f);
            // With a 1 here and a 0 in the corner, w comes out as the depth in view space. A
            // parallel projection would have them the other way round.
            QV_CHILD_CHECK(view->GetProjection().m[2][3] == 1.0f && view->GetProjection().m[3][3] == 0.0f);
            float nearDistance = 0.0f, farDistance = 0.0f;
            first->GetNearFar(&nearDistance, &farDistance);
            QV_CHILD_CHECK(view->GetNear() == nearDistance && view->GetFar() == farDistance && farDistance > nearDistance);
            // Projection into the view: a point straight ahead lands on the centre with w its distance; one
            // behind the camera has a negative w; an offset point keeps 1/aspect of its offset from the
            // centre; outside the views, four zeros.
            const qvV3 ahead{3.0f, 0.0f, 6.0f};
            float projected[4] = {};
            graphics.ProjectToView(projected, 0, &ahead);
            QV_CHILD_CHECK(std::fabs(projected[0] - 640.0f) < 1e-3f && std::fabs(projected[1] - 360.0f) < 1e-3f &&
                           std::fabs(projected[3] - 10.0f) < 1e-4f)
                << projected[0] << " " << projected[1] << " " << projected[3];
            // The depth is -14 - (-4) = -10. Callers can tell a point behind the camera by the
            // sign of w.
            const qvV3 behind{3.0f, 0.0f, -14.0f};
            graphics.ProjectToView(projected, 0, &behind);
            QV_CHILD_CHECK(projected[3] < 0.0f) << projected[3];
            // Two units to the right and one up from the camera's axis. On the screen that is
            // right of 640 and above 360, as y grows downwards there.
            const qvV3 aside{5.0f, 1.0f, 6.0f};
            float rawX = 0.0f, rawY = 0.0f;
            // The plain projection of the same viewport serves as the reference, to which the
            // division by the aspect is then applied by hand.
            QV_CHILD_CHECK(qv_Viewport_Project(first, aside, &rawX, &rawY, nullptr));
            graphics.ProjectToView(projected, 0, &aside);
            const float aspect = graphics.GetPlayerView(0)->aspect;
            QV_CHILD_CHECK(rawX > 640.0f && rawY < 360.0f && aspect > 1.7f);
            // Only the distance from the centre is divided by the aspect of 1.778, on both axes,
            // and the centre itself stays in place. A point 178 pixels to the right of it would
            // come back about 100 to the right.
            QV_CHILD_CHECK(std::fabs(projected[0] - (640.0f + (rawX - 640.0f) / aspect)) < 1e-3f &&
                           std::fabs(projected[1] - (360.0f + (rawY - 360.0f) / aspect)) < 1e-3f)
                << projected[0] << " " << projected[1];
            graphics.ProjectToView(projected, 3, &ahead);
            QV_CHILD_CHECK(projected[0] == 0.0f && projected[3] == 0.0f);
            // Setting no camera puts the default one back. This has to come before the delete, or
            // the view would go on pointing to a freed lump.
            graphics.SetViewCamera(0, nullptr);
            QV_CHILD_CHECK(first->GetCameraLump() == graphics.GetDefaultCameraLump()) << "back to the default camera";
            delete camera;
            graphics.StopViewRendering(0);
            QV_CHILD_CHECK(compositor.CollectViewRecords().empty());
        }
        // The graphics object's viewports were retired with it: at the next maintenance they leave the pairs
        // for the free list, where frames still reading them have time to finish.
        QV::Compositor& compositor = qv_GetRenderer()->GetCompositor();
        // Retired viewports stay in the pairs until this call. All three then move to the free
        // list, the overlay included.
        compositor.Maintain();
        QV_CHILD_CHECK(compositor.GetPairs().empty() && compositor.GetFreeViewportCount() == 3u);
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// No display is opened here: the switches and levels go through the configuration alone, so they
// can be set and read back without a device.
TEST(GraphicsSettings, SettersWriteTheirKeysAndMissingKeysReadAsNothing) {
    CConfig config;
    CGraphics graphics(&config);
    EXPECT_FALSE(graphics.IsBloom()) << "a missing key reads false";
    graphics.SetMainViewParameters(QV::ViewportParameters{});  // no views before display start: nothing to set
    EXPECT_EQ(graphics.GetView(0), nullptr);
    // The node exists but holds a text. It is not converted, whatever it says.
    config.WriteString("graphics.motion_blur", "yes");
    EXPECT_FALSE(graphics.IsMotionBlur()) << "a text node reads false";
    graphics.SetBloom(true);
    graphics.SetDepthOfField(true);
    graphics.SetAntiAliasing(true);
    graphics.SetAmbientOcclusion(true);
    graphics.SetGroundCoverQuality(3);
    EXPECT_TRUE(graphics.IsBloom());
    EXPECT_TRUE(graphics.IsDepthOfField());
    EXPECT_TRUE(graphics.IsAntiAliasing() && config.ReadBool("graphics.anti_aliasing"));
    EXPECT_TRUE(graphics.IsAmbientOcclusion() && config.ReadBool("graphics.ambient_occlusion"));
    EXPECT_EQ(graphics.GetGroundCoverQuality(), 3);
    // Looks at the node in the tree itself, because ReadBool alone would not show what type the
    // setter stored.
    const QV::CDataObject* bloom = config.GetConfigTree().FindPath("graphics.bloom");
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->GetType(), QV::CDataObject::kBool) << "switches are stored as booleans";
}

TEST(GraphicsSettings, AccessoryCullingTakesTheLevelsBandSquared) {
    // The tuning files are written into a temporary working folder and loaded from there, so the
    // test brings its own tables.
    core_test::WorkingFolder folder;
    core_test::WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    CGraphics graphics(&config);
    const struct {
        // The squares belong to distances of 10 at level 2, 20 at level 3 and 30 at level 4. Level
        // 0 ends up with the 20 of level 3. Keeping the square lets distances be compared without
        // taking a root.
        std::int32_t level;
        bool cullStatic, on;
        float squared;
    } cases[] = {{2, true, true, 100.0f}, {4, false, true, 900.0f}, {3, false, true, 400.0f}, {0, false, true, 400.0f}};
    for (const auto& c : cases) {
        graphics.ApplyAccessoryCulling(c.level);
        const AccessoryCullingValues& v = graphics.GetAccessoryCulling();
        EXPECT_EQ(v.cullStatic, c.cullStatic) << c.level;
        EXPECT_EQ(v.on, c.on) << c.level;
        EXPECT_EQ(v.squaredDistance, c.squared) << c.level;
    }
    // Without loaded tables the distance is 0, which must switch the culling off and not cull
    // everything.
    CConfig empty;
    CGraphics none(&empty);
    none.ApplyAccessoryCulling(2);
    EXPECT_FALSE(none.GetAccessoryCulling().on) << "a distance of 0 culls nothing";
}

// The shadow quality's light culling numbers and the world detail's six levels (as both the current and
// the wanted set) go into the occlusion settings; without the settings record nothing is written.
TEST(GraphicsSettings, ShadowQualityAndWorldDetailReachTheOcclusionSettings) {
    core_test::WorkingFolder folder;
    core_test::WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    CGraphics graphics(&config);
    // The record has to exist before the levels are applied, since the setters write into it and
    // do not make it.
    qv_OcclusionSettings_Create();
    // No level follows itself in this list, because setting the level that is already in force
    // applies nothing and would leave the old numbers standing.
    for (const std::int32_t level : {4, 2, 3, 0}) {
        graphics.SetShadowQuality(level);
        const ShadowQualityRow& row = ShadowQuality_Row(level);
        EXPECT_EQ(qv_OcclusionSettings_GetLightCullingPercentage(), row.lightCullingValue) << level;
        EXPECT_EQ(qv_OcclusionSettings_GetLightCullingDistance(), row.lightCullingDistance) << level;
    }
    const struct {
        std::int32_t level;
        std::int32_t levels[QV::kQvOcclusionDetailKinds];
    } cases[] = {{2, {1, 0, 0, 0, 0, 6}}, {4, {3, 4, 5, 6, 7, 8}}, {3, {2, 0, 3, 0, 0, 0}}};
    for (const auto& c : cases) {
        graphics.ApplyWorldDetail(c.level);
        // Both sets must hold the same six numbers after one call. Were only one written, the
        // current and the wanted levels would differ.
        for (int set = 0; set < 2; ++set)
            for (int kind = 0; kind < QV::kQvOcclusionDetailKinds; ++kind)
                EXPECT_EQ(qv_OcclusionSettings_GetDetailLevel(set, kind), c.levels[kind]) << c.level << " " << set << " " << kind;
    }
    qv_OcclusionSettings_Delete();
    // With the record in place kind 0 would now be 3, the first number of level 4. The 0 read back
    // shows that the write was dropped.
    graphics.ApplyWorldDetail(4);
    EXPECT_EQ(qv_OcclusionSettings_GetDetailLevel(0, 0), 0) << "no record, nothing kept";
}

TEST(GraphicsSettings, TheLevelsCaptureSetUpIsInstalledAtOnceAndTheToggleAlternates) {
    // There is no configuration at all: the capture setups are kept by the object and the world,
    // so none is needed.
    CGraphics graphics(nullptr);
    QV::World* world = qv_World_GetDefault();
    graphics.SelectCaptureSetup(false);  // the selector expects the level's: nothing happens
    EXPECT_EQ(world->GetCaptureSetup().type, QV::CaptureSetup::kFrustum);
    // The level's setup reaches the world in this same call, without a toggle or a selection.
    graphics.SetLevelCaptureSetup({QV::CaptureSetup::kOcclusion, "umbra.setup"});
    EXPECT_EQ(world->GetCaptureSetup().type, QV::CaptureSetup::kOcclusion);
    EXPECT_EQ(world->GetCaptureSetup().name, "umbra.setup");
    // The level's setup is in force when the loop starts, so the first toggle leads away from it,
    // the second back to it and the third away again.
    const std::int32_t expected[] = {QV::CaptureSetup::kFrustum, QV::CaptureSetup::kOcclusion, QV::CaptureSetup::kFrustum};
    for (const std::int32_t type : expected) {
        graphics.ToggleCaptureSetup();
        EXPECT_EQ(world->GetCaptureSetup().type, type);
    }
    // The default world is shared by the whole process and this test does not run in a child, so
    // the world is handed on with an empty setup.
    world->SetCaptureSetup({});
}

TEST(GraphicsSettings, TheCubeMapCameraViewsSwitchFlipsInTheStore) {
    CConfig config;
    CGraphics graphics(&config);
    // The switch starts off, so the first flip shows the views and the second hides them again.
    for (const bool shown : {true, false}) {
        graphics.ToggleCubeMapCameraViews();
        EXPECT_EQ(config.GetShowCameraViews(), shown);
    }
    CGraphics without(nullptr);
    without.ToggleCubeMapCameraViews();  // nothing to flip
}

// A scene of three lights under the root, one of them the sun.
struct Scene {
    // These pointers only borrow: the lumps belong to the tree they were appended to, and the
    // scene frees none of them.
    QV::Lump* sun;
    QV::Lump* lamp;
    QV::Lump* nested;
    explicit Scene(QV::Lump* root) {
        // All the lights are made alike, so the name is the one thing that sets the sun apart from
        // the others.
        sun = Add(root, "Sun");
        lamp = Add(root, "lamp");
        // Hangs under the lamp and not under the root, so that it is reached only if the whole
        // tree is walked.
        nested = Add(lamp, "bulb");
        // A lump without any object, which the walk has to pass over.
        QV::Lump* plain = new QV::Lump("plain");
        root->AppendChild(plain);
    }
    static QV::Lump* Add(QV::Lump* parent, const char* name) {
        auto* lump = new QV::Lump(name);
        auto* light = new QV::Light(name);
        lump->SetObject(light);
        // The lump holds a reference of its own after SetObject, so the one from creation is given
        // up here. Otherwise the light would never be freed.
        light->Release();
        parent->AppendChild(lump);
        return lump;
    }
    static QV::Light* LightOf(QV::Lump* lump) { return lump->GetObject()->AsLight(); }
};

TEST(GraphicsDisplay, ShadowQualitySetsTheLightsThePoolAndTheSun) {
    RunInChild([] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();  // shadow quality 0 from the empty key
        // The lights are added after the display start has applied its level, so they take their
        // flags from the calls in the loop below.
        Scene scene(graphics.GetSceneRootLump());
        // The last number is how many maps of the size are wanted: two here and one in the next
        // line, which makes the 3 of the table.
        graphics.AddShadowPoolRequest(256, 256, 2);
        graphics.AddShadowPoolRequest(128, 128, 1);
        QV::Graphics::ShadowMapPool* pool = qv_GetShadowMapPool();
        QV_CHILD_CHECK(pool != nullptr);

        const struct {
            std::int32_t level;
            std::uint32_t poolMaps;
            bool othersCast, sunCasts;
            std::int32_t cascades, filtering;
        } cases[] = {
            {2, 0, true, true, 3, 0}, {3, 3, true, true, 3, 1}, {4, 3, true, true, 4, 2},
            {5, 0, true, false, 0, 0}, {1, 0, false, false, 0, 0},
        };
        // The requests stay with the graphics object while the pool follows the level. It is empty
        // at level 2, holds 3 maps at levels 3 and 4, and is emptied again at 5 and 1. At level 5,
        // which has no cascades, the sun stops casting while the other lights still do.
        for (const auto& c : cases) {
            graphics.SetShadowQuality(c.level);
            QV_CHILD_CHECK(pool->TotalCount() == c.poolMaps) << "level " << c.level << ": " << pool->TotalCount();
            for (QV::Lump* other : {scene.lamp, scene.nested}) {
                const std::uint32_t flags = Scene::LightOf(other)->GetFlags();
                QV_CHILD_CHECK(((flags & QV::F_LIGHT_CASTS_SHADOWS) != 0) == c.othersCast) << "level " << c.level;
                QV_CHILD_CHECK((flags & 0x100) != 0) << "every light but the sun gets 0x100";
            }
            const QV::Light* sun = Scene::LightOf(scene.sun);
            QV_CHILD_CHECK(((sun->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) != 0) == c.sunCasts) << "level " << c.level;
            // The sun is marked with 0x200 in place of 0x100, so the two kinds of light can be
            // told apart by their flags.
            QV_CHILD_CHECK((sun->GetFlags() & 0x100) == 0 && (sun->GetFlags() & 0x200) != 0);
            QV_CHILD_CHECK(sun->GetCascadeCount() == c.cascades && sun->GetShadowFiltering() == c.filtering);
        }
        // The same level again applies nothing: a request added since does not reach the pool.
        graphics.SetShadowQuality(3);
        graphics.AddShadowPoolRequest(64, 64, 4);
        // Had the request been applied, the pool would hold 3 + 4 = 7 maps.
        graphics.SetShadowQuality(3);
        QV_CHILD_CHECK(pool->TotalCount() == 3);

        // The debug cycle of the sun's filtering: 2 -> 3 -> 4 -> 2, starting from filtering 0.
        graphics.SetSunShadowLevel(2);
        std::vector<std::int32_t> cycle;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t next = graphics.GetSunShadowLevel() == 2 ? 3 : graphics.GetSunShadowLevel() == 3 ? 4 : 2;
            graphics.SetSunShadowLevel(next);
            cycle.push_back(graphics.GetSunShadowLevel());
        }
        QV_CHILD_CHECK((cycle == std::vector<std::int32_t>{3, 4, 2}));
        graphics.SetSunCastsShadows(false);
        QV_CHILD_CHECK(!graphics.IsSunCastingShadows());

        // Translucent shadows: the key is written even when the switch does not change.
        graphics.SetTranslucentShadows(true);
        QV_CHILD_CHECK(pool->GetTranslucentShadows() && config.ReadBool("graphics.translucent_shadows"));
        // Changed without telling the graphics object, so the pool's switch is still on. The next
        // call therefore finds nothing to switch and must write the key all the same.
        config.WriteBool("graphics.translucent_shadows", false);
        graphics.SetTranslucentShadows(true);
        QV_CHILD_CHECK(config.ReadBool("graphics.translucent_shadows"));

        // Without a recovery-plane box the capture says so.
        qv_test::LogCapture log;
        graphics.CaptureBigShadowMap();
        QV_CHILD_CHECK(qv_test::LogCapture::Count("there isn't one!\nReverting to world bound") == 1);
        // With a box of its own the capture no longer has to fall back on the world's bound.
        graphics.SetRecoveryPlaneBounds(qvBox{{-1, -1, -1}, {1, 1, 1}});
        graphics.CaptureBigShadowMap();
        QV_CHILD_CHECK(qv_test::LogCapture::Count("Reverting to world bound") == 1);
        // The world got its big map from the sun (one view, over the box) and stretches its cascades over
        // the world from now on.
        QV::Renderer* renderer = qv_GetRenderer();
        QV_CHILD_CHECK(renderer != nullptr);
        QV::Graphics::WorldShadows* shadows = renderer->GetWorldShadows(qv_World_GetDefault());
        QV_CHILD_CHECK(shadows && shadows->GetGlobalSet() && shadows->GetGlobalSet()->GetViewCount() == 1);
        QV_CHILD_CHECK(shadows && dynamic_cast<QV::Graphics::BoundCascadeShadowViewUpdater*>(shadows->GetCascadeUpdater().get()));
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

}  // namespace

namespace {

// The display opens with the kit post-process system, every effect allowed; the game's switches reach it.
// The spherical-harmonics settings give the renderer its light-probe scale (0 while they are off), for
// the light buffers it builds again.
TEST(GraphicsDisplay, TheSphericalHarmonicsSettingsSetTheRenderersProbeScale) {
    // The scale and the switch are kept apart: 2.5 becomes 0 while the switch is off and is back
    // as 2.5 when it is turned on, without being set again.
    RunInChild([] {
        StartHeadless(320, 200);
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 320, 200);
        {
            CGraphics graphics(&config);
            graphics.OpenDisplay();
            QV::Renderer* renderer = qv_GetRenderer();
            QV_CHILD_CHECK(renderer != nullptr);
            graphics.SetSphericalHarmonicsScale(2.5f);
            QV_CHILD_CHECK(renderer->GetLightProbeScale() == 2.5f) << renderer->GetLightProbeScale();
            graphics.SetSphericalHarmonicsEnabled(false);
            QV_CHILD_CHECK(renderer->GetLightProbeScale() == 0.0f) << "off";
            graphics.SetSphericalHarmonicsEnabled(true);
            QV_CHILD_CHECK(renderer->GetLightProbeScale() == 2.5f) << "the scale comes back";
        }
    });
}

TEST(GraphicsDisplay, TheDisplayOpensWithThePostProcessSystemAndItsSwitches) {
    RunInChild([] {
        StartHeadless();
        CConfig config;
        Windowed(config, 640, 480);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        QV::PostProcessGenericInterface* post = qv_PostProcess_Get();
        QV_CHILD_CHECK(dynamic_cast<QV::YebisPostProcessSystem*>(post) != nullptr);
        // The configuration holds none of the effect keys, and a missing key reads false, yet the
        // effects start active. The setters below are what turns them off.
        QV_CHILD_CHECK(post->IsEnabled() && post->IsMotionBlurActive() && post->IsGlareActive() && post->GetGamma() == 2.2f);
        graphics.SetMotionBlur(false);
        graphics.SetBloom(false);
        graphics.SetDepthOfField(false);
        graphics.SetAntiAliasing(false);
        // What the setter calls bloom is the glare of the post-processing.
        QV_CHILD_CHECK(!post->IsMotionBlurActive() && !post->IsGlareActive() && !post->IsDepthOfFieldActive());
        QV_CHILD_CHECK(!post->IsAntiAliasingAllowed());
        QV_CHILD_CHECK(!config.ReadBool("graphics.motion_blur"));
        // The screen effects hand their sun to the light shafts.
        ScreenFX::Get()->SetSunPosition(1.0f, 2.0f, 3.0f);
        // The position was given to the screen effects only, so finding its y of 2 here shows that
        // it was passed on.
        QV_CHILD_CHECK(static_cast<QV::YebisPostProcessSystem*>(post)->GetLightShaftSource().y == 2.0f);
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// ---- Screenshots ----

TEST(GraphicsScreenshots, NamesStayFourDigitsAndTheIndexWrapsToOne) {
    const struct {
        std::int32_t index;
        const char* name;
        std::int32_t next;
    } cases[] = {{0, "screenshot_0000", 1}, {9, "screenshot_0009", 10}, {9999, "screenshot_9999", 1},
                 {10000, "screenshot_0000", 1}, {-5, "screenshot_0000", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CGraphics::ScreenshotName(c.index), c.name) << c.index;
        // The step to the next index is checked only for an index within the four digits; the last
        // two rows are there for their names.
        if (c.index >= 0 && c.index <= 9999) {
            EXPECT_EQ(CGraphics::NextScreenshotIndex(c.index), c.next) << c.index;
        }
    }
}

// Taking a screenshot numbers it from the profile's keys (a missing key reads 0; an index outside the four
// digits is taken as 0) and moves the index on; a size of 0 borrows no target and leaves the request on
// view 0's renderer, a size the pool has no target for gets one made at once; a second request replaces
// the first.
TEST(GraphicsScreenshots, TakingOneNumbersItFromTheProfileAndMovesTheIndexOn) {
    RunInChild([] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        QV::Compositor& compositor = qv_GetRenderer()->GetCompositor();
        // The count is kept for the whole process, so it is compared with its value from before
        // the first screenshot and not with 0.
        const std::int32_t queued = QV::Compositor::GetPendingRequestCount();

        QV::CDataObject settings;
        // The profile is still empty, so the index, the width and the height all read as 0.
        graphics.TakeScreenshot(&settings);
        const CGraphics::ScreenshotRequest* request = graphics.GetScreenshotRequest();
        QV_CHILD_CHECK(request && request->fileName == "screenshot_0000.tga") << (request ? request->fileName : "none");
        QV_CHILD_CHECK(settings.FindNamed("screenshot_index", false)->GetInt() == 1);
        QV_CHILD_CHECK(request->target == nullptr && request->renderer == graphics.GetViewRenderer(0));
        QV_CHILD_CHECK(QV::Compositor::GetPendingRequestCount() == queued) << "a zero size asks for no target";

        // The true makes the entry if it is missing, whereas the checks pass false so that they
        // only look.
        settings.FindNamed("screenshot_index", true)->SetInt(9999);
        settings.FindNamed("screenshot_width", true)->SetInt(64);
        settings.FindNamed("screenshot_height", true)->SetInt(32);
        graphics.TakeScreenshot(&settings);
        // Fetched again after each screenshot, since a new request takes the place of the one
        // before.
        request = graphics.GetScreenshotRequest();
        QV_CHILD_CHECK(request->fileName == "screenshot_9999.tga" && request->width == 64 && request->height == 32);
        // The pool had no target of the size: one is made at once, and no request is left queued.
        QV_CHILD_CHECK(request->target && request->target->width.load() == 64 && request->target->height.load() == 32);
        QV_CHILD_CHECK(QV::Compositor::GetPendingRequestCount() == queued);
        // 9999 was used for the name, and the stored index has already wrapped to 1.
        QV_CHILD_CHECK(settings.FindNamed("screenshot_index", false)->GetInt() == 1);
        settings.FindNamed("screenshot_index", true)->SetInt(123456);
        graphics.TakeScreenshot(&settings);
        QV_CHILD_CHECK(graphics.GetScreenshotRequest()->fileName == "screenshot_0000.tga");
        (void)compositor;
        graphics.TakeScreenshot(nullptr);  // no profile: nothing changes
        QV_CHILD_CHECK(graphics.GetScreenshotRequest()->fileName == "screenshot_0000.tga");
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// A pooled target cleared to red is what the capture writes: an uncompressed TGA of the request's size,
// every pixel red in BGRX. The copy of view 0 that draws into it is lit as view 0 is (ambient, fog, shadow
// level). Afterwards view 0 has the whole screen again, drawn each frame, the renderer's
// screen is the view's size and the target is back in the pool; a smaller screenshot that borrows it
// is written at its own size.
TEST(GraphicsScreenshots, TheCaptureWritesTheTargetAndRestoresViewZero) {
    qv_test::TempFolder folder("qv_screenshot");
    const std::string base = folder / "shot";
    std::filesystem::create_directories(folder.path / "shots");
    // Mixes both kinds of separator on purpose, as the game's own paths use the backslash.
    const std::string small = folder.Path() + "/shots\\small";
    const std::string smallFile = (folder.path / "shots" / "small.tga").string();
    RunInChild([base, small, smallFile] {
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        QV::Renderer* renderer = qv_GetRenderer();
        QV::Compositor& compositor = renderer->GetCompositor();
        qvImage* target = qv_Image_Create(64, 32, QV_IMAGE_8888, kQvImageCreate_RenderTarget | 0x3, "DynamicRenderTarget", nullptr);
        QV_CHILD_CHECK(target && target->GetRenderTargetViewCount() > 0);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        // No frame is drawn before the capture below, so this red is exactly what the file must
        // contain.
        renderer->GetCommandProcessor()->GetContext()->ClearRenderTargetView(target->GetRenderTargetView(0), red);
        // The target goes into the pool before the count is taken, so "pooled" includes it, and
        // the request for the same size must find this one and not make another.
        compositor.ReturnRenderTarget(target);
        const std::size_t pooled = compositor.GetPooledTargetCount();

        QV_CHILD_CHECK(!graphics.CaptureScreenshot(renderer)) << "nothing pending";
        graphics.StartViewRendering(0);
        // View 0's own lighting, which the copy must draw with (without it the picture is unlit).
        const std::uint32_t ambient = 0xFF404850u;
        // The lighting set from here on consists of values that the copy would not have by itself,
        // so finding them there proves that they were copied.
        graphics.GetView(0)->SetAmbient(&ambient);
        graphics.GetView(0)->SetFogColour(qvV3{0.25f, 0.5f, 0.75f});
        graphics.GetView(0)->SetFogRange(10.0f, 400.0f);
        graphics.GetView(0)->SetShadowLevel(3);
        graphics.RequestScreenshot(base, 64, 32, nullptr);
        const CGraphics::PlayerView* view = graphics.GetPlayerView(0);
        QV_CHILD_CHECK(graphics.GetScreenshotRequest()->target == target);
        QV_CHILD_CHECK(compositor.GetPooledTargetCount() == pooled - 1);
        // While the request is pending, view 0's record has the size of the picture, and the view
        // itself neither is enabled nor draws. The copy draws in its place.
        QV_CHILD_CHECK(view->pixelWidth == 64 && view->pixelHeight == 32) << view->pixelWidth << "x" << view->pixelHeight;
        QV_CHILD_CHECK(!graphics.GetView(0)->IsEnabled() && !graphics.GetView(0)->IsRenderedEachFrame());
        // A copy of view 0 draws into the target until the capture: its camera, on the target's view.
        QV::Viewport* copy = graphics.GetScreenshotRequest()->viewport;
        QV_CHILD_CHECK(copy && copy->GetCameraLump() == graphics.GetView(0)->GetCameraLump());
        QV_CHILD_CHECK(copy->GetWidth() == 64 && copy->GetHeight() == 32 && copy->IsRenderedEachFrame());
        QV_CHILD_CHECK(copy->GetOwnAmbient() && *copy->GetOwnAmbient() == ambient) << "the view's ambient";
        QV_CHILD_CHECK(copy->GetFogColour().y == 0.5f && copy->GetFogStart() == 10.0f && copy->GetFogEnd() == 400.0f);
        QV_CHILD_CHECK(copy->GetShadowLevel() == 3);
        // Finds the drawing view that the compositor pairs with a viewport, or null once the
        // viewport has left the pairs.
        const auto pairOf = [&compositor](const QV::Viewport* viewport) -> const QV::Graphics::View* {
            for (const auto& pair : compositor.GetPairs())
                if (pair.first == viewport) return pair.second.get();
            return nullptr;
        };
        QV_CHILD_CHECK(pairOf(copy) && pairOf(copy)->GetTarget(0) == target);

        // Does everything in one call: it writes the file, drops the request, restores view 0 and
        // returns the target to the pool. The checks below take these one by one.
        QV_CHILD_CHECK(graphics.CaptureScreenshot(renderer));
        QV_CHILD_CHECK(graphics.GetScreenshotRequest() == nullptr);
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(base + ".tga");
        // The 18 bytes of the TGA header and four bytes for each pixel: 18 + 64 x 32 x 4 = 8210.
        QV_CHILD_CHECK(bytes.size() == 18u + 64 * 32 * 4) << bytes.size();
        // Byte 2 is the type, where 2 means uncompressed colour. Bytes 12 and 14 are the low bytes
        // of width and height, enough for sizes below 256, and byte 16 is the number of bits per
        // pixel.
        QV_CHILD_CHECK(bytes[2] == 2 && bytes[12] == 64 && bytes[14] == 32 && bytes[16] == 32);
        bool allRed = true;
        // Blue, green and red in this order; the fourth byte is not looked at.
        for (std::size_t i = 18; i + 3 < bytes.size(); i += 4) allRed = allRed && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 255;
        QV_CHILD_CHECK(allRed);
        QV_CHILD_CHECK(view->top == 0.0f && view->bottom == 1.0f && view->left == 0.0f && view->right == 1.0f);
        QV_CHILD_CHECK(graphics.GetView(0)->IsEnabled() && graphics.GetView(0)->IsRenderedEachFrame());
        QV_CHILD_CHECK(renderer->GetScreenWidth() == 1280 && renderer->GetScreenHeight() == 720);
        QV_CHILD_CHECK(compositor.GetPooledTargetCount() == pooled);
        // As with any retired viewport, the copy leaves the pairs only at the next maintenance.
        // From here on its pointer may be compared but not followed.
        compositor.Maintain();
        QV_CHILD_CHECK(pairOf(copy) == nullptr) << "the copy is retired with the capture";

        // A smaller screenshot borrows the same target (the best fit) and is written at its own size, into
        // the folder its name gives with "\\".
        graphics.RequestScreenshot(small, 40, 20, nullptr);
        QV_CHILD_CHECK(graphics.GetScreenshotRequest()->target == target) << "the best fit is the larger target";
        QV_CHILD_CHECK(graphics.CaptureScreenshot(renderer));
        const std::vector<std::uint8_t> smaller = qv_test::ReadBytes(smallFile);
        QV_CHILD_CHECK(smaller.size() == 18u + 40 * 20 * 4 && smaller[12] == 40 && smaller[14] == 20) << smaller.size();
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

// A cube map of one colour per face: an 8-bit one becomes a TGA six faces wide, a floating-point one a
// DDS file instead; the probe file and the picture carry the same number, which then moves on.
TEST(GraphicsScreenshots, ACubeMapDumpWritesThePictureAndItsProbeUnderOneNumber) {
    qv_test::TempFolder folder("qv_cube_dump");
    const std::string where = folder.Path();
    RunInChild([where] {
        // The dump writes to relative names, so the child moves into the temporary folder. The
        // test process keeps its own working folder.
        QV_CHILD_CHECK(::chdir(where.c_str()) == 0);
        qv_File_Init();
        StartHeadless();
        qv_Renderer_InstallMaker();
        CConfig config;
        Windowed(config, 1280, 720);
        CGraphics graphics(&config);
        graphics.OpenDisplay();
        qvD3D11Device* device = qv_GraphicSystem_GetDevice()->GetDevice();
        const auto makeCube = [device](std::uint32_t format) {
            qvTex::ScratchImage faces;
            // One cube of 4 x 4 faces with a single mip level, which makes six images.
            faces.InitializeCube(format, 4, 4, 1, 1);
            for (std::size_t i = 0; i < faces.GetImageCount(); ++i) {
                const qvTex::Image& face = faces.GetImages()[i];
                // Face i is filled with the byte 40 x i + 10, from 10 for face 0 to 210 for face
                // 5. All channels are equal, so the order of the colours does not matter to the
                // check.
                for (std::size_t b = 0; b < face.slicePitch; ++b) face.pixels[b] = static_cast<std::uint8_t>(40 * i + 10);
            }
            // Starts as null, so that a texture that could not be made is caught by the checks on
            // "bytes" and "floats".
            qvD3D11Texture2D* cube = nullptr;
            qvTex::CreateTexture(device, faces.GetImages(), faces.GetImageCount(), faces.GetMetadata(), &cube);
            return cube;
        };
        QV::CDataObject settings;
        settings.FindNamed("screenshot_index", true)->SetInt(7);
        qvD3D11Texture2D* bytes = makeCube(QVDXGI_FORMAT_R8G8B8A8_UNORM);
        QV_CHILD_CHECK(bytes && graphics.DumpCubeMapTexture(bytes, &settings));
        const std::vector<std::uint8_t> tga = qv_test::ReadBytes("cubemap_0007.tga");
        // Six faces of 4 pixels side by side make a picture 24 wide and 4 high: 18 + 24 x 4 x 4 =
        // 402 bytes.
        QV_CHILD_CHECK(tga.size() == 18u + 24 * 4 * 4 && tga[12] == 24 && tga[14] == 4) << tga.size();
        // Face 5 begins after five faces of 4 pixels with 4 bytes each, at byte 80 behind the
        // header, and its value is 210.
        QV_CHILD_CHECK(tga[18 + 4 * 4 * 5] == 5 * 40 + 10) << "face 5 starts at x = 20";
        QV_CHILD_CHECK(qv_World_GetDefault()->GetLightProbes().size() == 1u);
        QV_CHILD_CHECK(std::filesystem::exists("spherical_harmonic_dump_0007.shp"));
        std::vector<qvSHProbe> probes;
        QV_CHILD_CHECK(qv_SHProbes_Load("spherical_harmonic_dump_0007.shp", probes) == 1u);
        QV_CHILD_CHECK(settings.FindNamed("screenshot_index", false)->GetInt() == 8);
        // Loading the probe file fills only the vector passed in. The world still has the one
        // probe that the dump gave it.
        QV_CHILD_CHECK(qv_World_GetDefault()->GetLightProbes().size() == 1u);

        qvD3D11Texture2D* floats = makeCube(QVDXGI_FORMAT_R16G16B16A16_FLOAT);
        QV_CHILD_CHECK(floats && graphics.DumpCubeMapTexture(floats, &settings));
        // The number has moved on to 8, and the floating-point cube leaves no TGA beside its DDS
        // file.
        QV_CHILD_CHECK(std::filesystem::exists("cubemap_0008.dds") && !std::filesystem::exists("cubemap_0008.tga"));
        QV_CHILD_CHECK(std::filesystem::exists("spherical_harmonic_dump_0008.shp"));
        QV_CHILD_CHECK(settings.FindNamed("screenshot_index", false)->GetInt() == 9);
        QV_CHILD_CHECK(!graphics.DumpCubeMapTexture(nullptr, &settings));
        QV_CHILD_CHECK(settings.FindNamed("screenshot_index", false)->GetInt() == 9) << "nothing dumped, the index stays";
        QV_CHILD_CHECK(!graphics.DumpCubeMap()) << "no race";
        // The dump did not take over the textures, so the references from makeCube are released
        // here, before the graphic system is destroyed.
        bytes->Release();
        floats->Release();
        ScreenFX::Shutdown();
        QV::GraphicSystem::Destroy();
    });
}

}  // namespace
