/*
 * Opens the display from the stored settings, keeps the player views and the 2D overlay fitted to
 * it, and hands quality choices to the engine. OpenDisplay comes first: it opens the mode through
 * ApplyDisplayMode, which records the sizes and aspect factor that CreateViews and ComputeView
 * then work from. A later mode change goes through ApplyDisplayMode again, and that refits the
 * existing viewports. Setters for graphics options generally pass the value to the engine and
 * write it to the config, while the matching getters read the config. Views, scene lumps, capture
 * setups and light probes depend on a renderer or a world being there, and are passed over when it
 * is not.
 */
#include "game/graphics/CGraphics.h"

#include "engine/graphics/effects/qv_VFX.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/graphics/post/qv_YebisPostProcessSystem.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/qv_PostProcess.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/device/qv_DisplayFlags.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/ScreenFX.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <cmath>
#include <strings.h>

namespace {

// Shared by the whole process rather than held in a CGraphics, so a second CGraphics still counts
// as a later open. ApplyDisplayMode sets it and uses the old value to decide whether
// kQvDisplayNoWindow is added.
std::atomic<bool> g_displayOpened{false};

// Engine frames run once the display is open.
constexpr int kWarmUpFrames = 2;

// On a screen narrower than this width-to-height ratio the views get a wider aspect value, so the picture
// is not squeezed.
constexpr float kNarrowViewAspect = 1.2f;

// The default camera: its field of view (degrees) and its place, 10 up, looking straight down (turned 90
// degrees about X).
constexpr float kDefaultCameraFov = 40.601f;
constexpr float kDefaultCameraHeight = 10.0f;
// The views' priorities, colour words and depth ranges; their world's colour word.
constexpr std::int32_t kPlayerViewPriority = 200;
constexpr std::int32_t kOverlayPriority = 400;
constexpr std::uint32_t kPlayerViewColour = 0xff3c0078u;
constexpr std::uint32_t kOverlayColour = 0xff1e003cu;
constexpr std::uint32_t kWorldColour = 0xff404040u;
constexpr float kViewNear = 0.1f;
constexpr float kPlayerViewFar = 200.0f;
constexpr float kOverlayFar = 20.0f;

// The renderer of the graphics system (null without one), read inside the system's use bracket.
QV::Renderer* CurrentRenderer() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use ? qv_GetRenderer() : nullptr;
}

// A viewport of the rectangle on the renderer's compositor, looking through the camera lump; null without
// a renderer or for a zero area.
QV::Viewport* MakeViewport(QV::Renderer* renderer, std::int32_t priority, QV::Lump* camera, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height) {
    // The size test comes before the casts below: a width of -1 cast to unsigned would ask for
    // 4294967295 pixels.
    if (!renderer || width <= 0 || height <= 0) return nullptr;
    // A negative corner moves to 0 without shortening the side, so x -10 with width 100 covers 0
    // to 100.
    QV::Viewport* viewport = renderer->GetCompositor().CreateViewport(priority, priority, std::uint32_t(std::max(0, x)),
                                                                      std::uint32_t(std::max(0, y)), std::uint32_t(width),
                                                                      std::uint32_t(height));
    if (!viewport) return nullptr;
    // Setup gets the rectangle read back from the viewport, so the description agrees with what
    // the compositor created and not merely with what was asked for.
    QV::Viewport::Description description;
    description.x = viewport->GetX();
    description.y = viewport->GetY();
    description.width = viewport->GetWidth();
    description.height = viewport->GetHeight();
    description.camera = camera;
    viewport->Setup(description);
    return viewport;
}

// The viewport leaves its compositor (retired, deleted once the frames that may still read it are done);
// it forgets its camera first, since the camera may go before the viewport does.
void RetireViewport(QV::Viewport* viewport) {
    QV::Renderer* renderer = CurrentRenderer();
    // Without a renderer there is no compositor to retire from, so the viewport is left as it is;
    // the callers drop their pointers either way.
    if (!viewport || !renderer) return;
    // The camera is left out of this description on purpose: Setup with it is what makes the
    // viewport forget its camera.
    QV::Viewport::Description description;
    description.x = viewport->GetX();
    description.y = viewport->GetY();
    description.width = viewport->GetWidth();
    description.height = viewport->GetHeight();
    viewport->Setup(description);
    viewport->SetRenderedEachFrame(false);
    renderer->GetCompositor().RetireViewport(viewport);
}

// Sets the viewport's rectangle, keeping its camera.
void PlaceViewport(QV::Viewport* viewport, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    if (!viewport) return;
    // Unlike MakeViewport, a zero or negative size is not refused here; it becomes 0 and the
    // viewport stays in place with an empty rectangle.
    QV::Viewport::Description description;
    description.x = std::uint32_t(std::max(0, x));
    description.y = std::uint32_t(std::max(0, y));
    description.width = std::uint32_t(std::max(0, width));
    description.height = std::uint32_t(std::max(0, height));
    description.camera = viewport->GetCameraLump();
    // The ambient the level's look gave it stays through a new rectangle.
    const std::uint32_t* own = viewport->GetOwnAmbient();
    // The ambient is copied to a local, so the description does not carry the viewport's own
    // pointer into the Setup call that rewrites it. The local has to live until Setup returns.
    const std::uint32_t ambient = own ? *own : 0u;
    description.ambient = own ? &ambient : nullptr;
    viewport->Setup(description);
}

// Reads the text as an unsigned number; a part that does not read gives 0.
std::uint32_t ReadUnsigned(const std::string& text) {
    // Leading blanks are skipped by hand because std::from_chars does not skip them. " 16" gives
    // 16 and "9px" gives 9, since reading stops at the first non-digit.
    std::uint32_t value = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
    const auto result = std::from_chars(begin, text.data() + text.size(), value);
    // No digits, a minus sign and a number too large for 32 bits all end here as 0, which
    // AspectFactor treats as an unusable ratio.
    return result.ec == std::errc() ? value : 0;
}

}  // namespace

// Relaxed order is enough because the flag stands alone: no other data is published through it.
bool CGraphics_HasOpenedDisplay() { return g_displayOpened.load(std::memory_order_relaxed); }
// The next ApplyDisplayMode then behaves like the first one and leaves kQvDisplayNoWindow out of
// its flags.
void CGraphics_ResetDisplayOpened() { g_displayOpened.store(false, std::memory_order_relaxed); }

// Nothing is opened here; OpenDisplay does that. m_appliedRow starts at the row for
// kQvQualityInvalid, so it points at a row before any quality has been applied.
CGraphics::CGraphics(CConfig* config) : m_config(config), m_appliedRow(&ShadowQuality_Row(kQvQualityInvalid)) {}

// The order matters: lights first, then the viewports, then the lumps that the world and the
// viewports refer to.
CGraphics::~CGraphics() {
    // The lights of the views' lumps leave the world before the lumps may go.
    if (QV::World* world = qv_World_GetDefault()) {
        // The lumps in these slots belong to others, so only their lights are taken out of the
        // world and no lump is deleted.
        for (QV::Lump* lump : m_viewWorldLumps)
            if (lump) world->RemoveLightsInHierarchy(lump);
    }
    m_viewWorldLumps.clear();
    // The post-process system offered at display start is the graphic system's to hold and release.
    DestroyViews();
    // The scene root leaves the world's root as it goes.
    delete m_sceneRoot;
    // The camera goes last of all, after DestroyViews, because the views and the overlay were
    // created looking through it.
    delete m_cameraLump;
}

// ---- Store access ----------------------------------------------------------------------------------------

std::int32_t CGraphics::ReadInt(const char* key) { return m_config ? m_config->ReadInt(key) : 0; }
// With no config a switch reads as off and a number as 0, so callers need no check of their own.
bool CGraphics::ReadBool(const char* key) { return m_config && m_config->ReadBool(key); }
// With no config the write is dropped; the setters still change the engine and the fields.
void CGraphics::WriteInt(const char* key, std::int32_t value) {
    if (m_config) m_config->WriteInt(key, value);
}
void CGraphics::WriteBool(const char* key, bool value) {
    if (m_config) m_config->WriteBool(key, value);
}

// ---- Display start and mode ------------------------------------------------------------------------------

void CGraphics::OpenDisplay() {
    const bool fullScreen = ReadBool("display.start_in_fullscreen");
    RefreshDisplayModes();
    // Windowed and full-screen sizes are stored under separate keys, so each mode comes back at
    // its own size.
    const std::int32_t width = ReadInt(fullScreen ? "display.fullscreen.width" : "display.windowed.width");
    const std::int32_t height = ReadInt(fullScreen ? "display.fullscreen.height" : "display.windowed.height");
    // Read before the post-process settings are filled in, since they copy this flag.
    // GetCubeMapFacePhases uses it later as well.
    m_multiGpu = ReadBool("display.multi_gpu");
    // The post-process system: every effect allowed, the multi-GPU flag, kit qualities 2 and 2, kit
    // parameter 0 and gamma 2.2; the graphic system (made here, as the display open below would) keeps the
    // first one offered.
    if (QV::GraphicSystem* system = QV::GraphicSystem::Get()) {
        QV::PostProcessSettings settings;
        settings.enabled = settings.antiAliasing = settings.ambientOcclusion = settings.depthOfField = true;
        settings.glare = settings.motionBlur = settings.colourCorrection = settings.chromaticAberration = true;
        settings.multiGpu = m_multiGpu;
        settings.firstKitQuality = settings.secondKitQuality = 2;
        settings.kitParameter = 0;
        settings.gamma = 2.2f;
        system->SetPostProcessSystem(std::make_shared<QV::YebisPostProcessSystem>(settings));
    }
    ScreenFX::Create();
    // The store holds signed numbers; a negative one becomes 0 instead of wrapping to a huge
    // unsigned rate.
    const std::uint32_t numerator = std::uint32_t(std::max(0, ReadInt("display.refresh_rate.numerator")));
    const std::uint32_t denominator = std::uint32_t(std::max(0, ReadInt("display.refresh_rate.denominator")));
    const std::string aspect = m_config ? m_config->ReadString("display.aspect_ratio") : std::string();
    // An automated benchmark runs as fast as it can: no vertical sync then (CConfig::GetVsync).
    m_vsync = m_config ? m_config->GetVsync() : true;
    // This must come before CreateViews, which sizes the viewports from the m_width, m_height and
    // m_aspectFactor set here. On a first start there are no views yet, so its closing
    // UpdateViewports finds nothing to do.
    ApplyDisplayMode(width, height, fullScreen, aspect, m_vsync, numerator, denominator);
    // Whichever mode was opened, it is the one the next full-screen start asks for.
    WriteInt("display.fullscreen.width", m_displayWidth);
    // ApplyDisplayMode writes the full-screen keys only for a full-screen mode, so after a
    // windowed start at 1280x720 these writes are what put 1280x720 there.
    WriteInt("display.fullscreen.height", m_displayHeight);
    WriteInt("display.refresh_rate.numerator", std::int32_t(m_refreshNumerator));
    WriteInt("display.refresh_rate.denominator", std::int32_t(m_refreshDenominator));
    // The root is only made here. CreateViews hangs it under the world's root once a view has got
    // its viewport, and FindSceneLight searches below it.
    if (!m_sceneRoot) m_sceneRoot = new QV::Lump("SceneRootLump");
    // Has to be known before CreateViews, which builds the flags of new viewports from this field.
    m_ambientOcclusion = ReadBool("graphics.ambient_occlusion");
    CreateViews();
    // The pool's translucent switch takes the configured value without writing it back.
    HandTranslucentShadowsToPool(ReadBool("graphics.translucent_shadows"));
    // Two engine frames, so the new display has presented before the game goes on: the timers, animations
    // and pending dynamics callbacks, the graphics frame, the frame count with the mechanics tick and the
    // callback lists, then the system frame (present, messages).
    for (int frame = 0; frame < kWarmUpFrames; ++frame) {
        qv_System_ClocksStep();
        qv_Graphics_FrameUpdate(true);
        qv_System_FrameTick();
        qv_System_ServiceFrame(false);
    }
    // This thread's 2D drawing goes to the overlay, unturned and unscaled.
    if (m_overlay) {
        qv_2D_SetTarget(m_overlay);
        qv_2D_SetScale(1.0f, 1.0f);
        qv_2D_ResetRotation();
    }
    // Set directly and not through SetCubeMapQuality, which would only write the value just read
    // back to the store.
    m_cubeMapQuality = ReadInt("graphics.cube_map_quality");
    // 0 means no override, and a negative setting is turned into 0; any other number replaces the
    // size that the quality level would give.
    m_cubeMapOverride = std::uint32_t(std::max(0, ReadInt("debugging.dynamic_cube_mapping.resolution")));
    SetAntiAliasing(ReadBool("graphics.anti_aliasing"));
    // The shrubbery draws at the configured ground-cover level (without settings it keeps its own).
    if (m_config) qv_VFX_SetShrubberyDetail(ReadInt("graphics.ground_cover_quality"));
    const std::int32_t shadowQuality = ReadInt("graphics.shadow_quality");
    // The same test as in SetShadowQuality: ApplyShadowQuality runs only when the configured level
    // differs from the one already held.
    if (shadowQuality != m_shadowQuality) {
        m_shadowQuality = shadowQuality;
        ApplyShadowQuality();
    }
}

float CGraphics::AspectFactor(const std::string& aspect, std::uint32_t width, std::uint32_t height) {
    if (aspect == "auto" || height == 0 || width == 0) return 1.0f;
    const std::size_t colon = aspect.find(':');
    if (colon == std::string::npos) return 1.0f;
    const std::uint32_t first = ReadUnsigned(aspect.substr(0, colon));
    const std::uint32_t second = ReadUnsigned(aspect.substr(colon + 1));
    // A part that is missing or not a number reads as 0. Giving 1 here avoids a division by zero
    // for "16:" and a factor of 0 for ":9", which would flatten every aspect value multiplied by
    // it.
    if (first == 0 || second == 0) return 1.0f;
    const float wanted = float(first) / float(second);
    const float screen = float(width) / float(height);
    return wanted / screen;
}

// Opens the requested mode, then reads back what the display really opened and stores that.
// m_width and m_height keep the requested size, which ComputeView scales by; m_displayWidth and
// m_displayHeight hold the back buffer's size.
void CGraphics::ApplyDisplayMode(std::int32_t width, std::int32_t height, bool fullScreen, const std::string& aspect,
                                 bool vsync, std::uint32_t refreshNumerator, std::uint32_t refreshDenominator) {
    // The vsync choice reaches the flags only for full screen; a windowed request carries
    // kQvGraphicsModeWindowed alone.
    std::uint32_t flags = fullScreen ? (vsync ? kQvGraphicsModeFullScreen : kQvGraphicsModeFullScreen | kQvDisplayNoVSync)
                                     : kQvGraphicsModeWindowed;
    // The exchange reads the old value and sets the flag in one step, so only the first open since
    // a reset sees false.
    if (g_displayOpened.exchange(true, std::memory_order_relaxed)) flags |= kQvDisplayNoWindow;
    flags &= ~kQvDisplayKeepWindow;
    m_modeFlags = flags;
    m_width = float(width);
    m_height = float(height);
    m_halfWidth = m_width * 0.5f;
    m_halfHeight = m_height * 0.5f;

    qvDisplayRequest request;
    request.windowWidth = request.modeWidth = std::uint32_t(std::max(0, width));
    request.windowHeight = request.modeHeight = std::uint32_t(std::max(0, height));
    request.flags = flags;
    request.refreshNumerator = refreshNumerator;
    request.refreshDenominator = refreshDenominator;
    // The display reports its own errors; the fields take whatever it opened.
    qv_Graphics_Open(request);

    // Must follow the open, because the size and rate may differ from the request. If 1920x1080
    // was asked for and 1280x720 opened, 1280x720 is what is kept and saved.
    const qvScreenMetrics metrics = qv_Display_GetScreenMetrics();
    m_displayWidth = std::int32_t(metrics.backBufferWidth);
    m_displayHeight = std::int32_t(metrics.backBufferHeight);
    m_refreshNumerator = metrics.refreshNumerator;
    m_refreshDenominator = metrics.refreshDenominator;
    m_aspectFactor = AspectFactor(aspect, metrics.backBufferWidth, metrics.backBufferHeight);
    // The display-wide factor that screen layouts read goes with it ("auto" puts it back to 1); the views
    // take it below (UpdateViewports).
    qv_SetAspectFactor(m_aspectFactor);

    // The refresh rate is saved only for full screen, so playing in a window leaves the stored
    // full-screen rate alone.
    if (fullScreen) {
        WriteInt("display.fullscreen.width", m_displayWidth);
        WriteInt("display.fullscreen.height", m_displayHeight);
        WriteInt("display.refresh_rate.numerator", std::int32_t(m_refreshNumerator));
        WriteInt("display.refresh_rate.denominator", std::int32_t(m_refreshDenominator));
    } else {
        WriteInt("display.windowed.width", m_displayWidth);
        WriteInt("display.windowed.height", m_displayHeight);
    }
    WriteBool("display.start_in_fullscreen", fullScreen);
    // Comes last because it reads the sizes and the aspect factor set above.
    UpdateViewports();
}

// Keeps the first mode of each size and refresh rate, in the order given; other fields of a mode
// are not compared. Rates are compared as written and not as values, so 60/1 and 60000/1000 stay
// two entries.
std::vector<qvDisplayMode> CGraphics::UniqueModes(const std::vector<qvDisplayMode>& modes) {
    std::vector<qvDisplayMode> unique;
    for (const qvDisplayMode& mode : modes) {
        // A mode without width or height cannot be chosen and would only clutter the list.
        if (mode.width == 0 || mode.height == 0) continue;
        const bool seen = std::any_of(unique.begin(), unique.end(), [&mode](const qvDisplayMode& other) {
            return other.width == mode.width && other.height == mode.height &&
                   other.refreshNumerator == mode.refreshNumerator && other.refreshDenominator == mode.refreshDenominator;
        });
        if (!seen) unique.push_back(mode);
    }
    return unique;
}

void CGraphics::RefreshDisplayModes() {
    // Emptied first, so modes from an earlier call cannot remain in the list whichever way the
    // enumeration fills it.
    m_displayModes.clear();
    qv_Display_EnumerateModes(&m_displayModes);
    m_uniqueModes = UniqueModes(m_displayModes);
}

// Gives the back buffer's size from the last open, not the requested one. Either pointer may be
// null when only one side is wanted.
void CGraphics::GetDisplaySize(std::int32_t* width, std::int32_t* height) const {
    if (width) *width = m_displayWidth;
    if (height) *height = m_displayHeight;
}

// The rate is a fraction: 60000 over 1001 means about 59.94 Hz. Divide only after checking the
// denominator, which can be 0.
void CGraphics::GetRefreshRate(std::uint32_t* numerator, std::uint32_t* denominator) const {
    if (numerator) *numerator = m_refreshNumerator;
    if (denominator) *denominator = m_refreshDenominator;
}

bool CGraphics::IsStartInFullscreen() { return ReadBool("display.start_in_fullscreen"); }
// Changes only the stored choice; the display keeps its mode. ApplyDisplayMode writes this key
// again with the mode it was asked for.
void CGraphics::SetStartInFullscreen(bool on) { WriteBool("display.start_in_fullscreen", on); }

// Starts from the flags the display has now and changes the one vsync bit, handing back the window
// state and multisampling as they were. The choice is kept in m_vsync but not written to the
// config.
void CGraphics::SetVSync(bool on) {
    m_vsync = on;
    const qvScreenMetrics metrics = qv_Display_GetScreenMetrics();
    const std::uint32_t flags = on ? (metrics.flags & ~kQvDisplayNoVSync) : (metrics.flags | kQvDisplayNoVSync);
    qv_Display_SetModeFlags(metrics.windowed, flags, metrics.multisample);
}

void CGraphics::SetGamma(float value) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // The shared pointer is held to the end of the method, so the post-process system cannot be
    // deleted while its gamma is set. With no system the cast gives null and the method returns.
    const std::shared_ptr<QV::Graphics::PostProcessSystemBase> base = use ? use->GetPostProcessSystem() : nullptr;
    auto* post = dynamic_cast<QV::PostProcessGenericInterface*>(base.get());
    if (!post) return;
    // A divisor that is not a positive number (a settings store without it reads 0) would make the gamma
    // infinite or negative: the gamma stays as it is.
    const float divisor = GameSetup_ReadFloat(SettingKeys::gamma_divisor());
    // Written as a negated comparison so that NaN fails too, as it is not greater than 0; the
    // second test catches infinity.
    if (!(divisor > 0.0f) || !std::isfinite(divisor)) return;
    // With a divisor of 50, for example, a value of 110 sets gamma 2.2.
    post->SetGamma(value / divisor);
}

// ---- Quality settings ------------------------------------------------------------------------------------

void CGraphics::SetCubeMapQuality(std::int32_t level) {
    // Nothing is rebuilt here: GetCubeMapResolution and GetCubeMapFacePhases work from this field
    // each time they are asked.
    m_cubeMapQuality = level;
    WriteInt("graphics.cube_map_quality", level);
}

void CGraphics::SetShadowQuality(std::int32_t level) {
    if (level == m_shadowQuality) return;
    // Stored before the call because ApplyShadowQuality takes no argument; the field is how the
    // level reaches it.
    m_shadowQuality = level;
    ApplyShadowQuality();
}

// The choice is written even when there is no post-process system to take it, so it is not lost.
// SetDepthOfField, SetBloom and SetAntiAliasing follow the same pattern.
void CGraphics::SetMotionBlur(bool on) {
    if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->SetMotionBlur(on);
    WriteBool("graphics.motion_blur", on);
}

void CGraphics::SetDepthOfField(bool on) {
    if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->SetDepthOfField(on);
    WriteBool("graphics.depth_of_field", on);
}

void CGraphics::SetBloom(bool on) {
    // What the settings call bloom is the glare effect of the post-process system.
    if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->SetGlare(on);
    WriteBool("graphics.bloom", on);
}

void CGraphics::SetAntiAliasing(bool on) {
    m_antiAliasing = on;
    if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->SetAntiAliasing(on);
    WriteBool("graphics.anti_aliasing", on);
}

void CGraphics::SetAmbientOcclusion(bool on) {
    m_ambientOcclusion = on;
    // Ambient occlusion is switched by a flag on each player viewport and not through the
    // post-process system. A view without a viewport is passed over and takes the setting from
    // m_ambientOcclusion when CreateViews makes one. The overlay is not touched.
    for (int i = 0; i < kViewCount; ++i) {
        QV::Viewport* viewport = GetView(i);
        if (!viewport) continue;
        viewport->SetFlags(on ? viewport->GetFlags() | kViewFlagAmbientOcclusion : viewport->GetFlags() & ~kViewFlagAmbientOcclusion);
    }
    WriteBool("graphics.ambient_occlusion", on);
}

void CGraphics::SetGroundCoverQuality(std::int32_t level) {
    qv_VFX_SetShrubberyDetail(level);
    WriteInt("graphics.ground_cover_quality", level);
}

// These getters ask the config and not the engine, so they report the configured choice even when
// no post-process system is present.
bool CGraphics::IsTranslucentShadows() { return ReadBool("graphics.translucent_shadows"); }
bool CGraphics::IsMotionBlur() { return ReadBool("graphics.motion_blur"); }
bool CGraphics::IsDepthOfField() { return ReadBool("graphics.depth_of_field"); }
bool CGraphics::IsBloom() { return ReadBool("graphics.bloom"); }
std::int32_t CGraphics::GetGroundCoverQuality() { return ReadInt("graphics.ground_cover_quality"); }
std::int32_t CGraphics::GetVramProfileInt(const char* key) { return m_config ? m_config->GetVramProfileInt(key) : 0; }

void CGraphics::ApplyAccessoryCulling(std::int32_t level) {
    if (!m_config) return;
    bool cullStatic = false;
    std::int32_t distance = 0;
    m_config->GetDistanceCulling(level, &cullStatic, &distance);
    m_accessoryCulling.cullStatic = cullStatic;
    // A distance of 0 or less means no culling by distance; the static switch is kept separately
    // and can be on by itself.
    m_accessoryCulling.on = distance > 0;
    // Both factors become float before multiplying: 50000 squared is 2500000000, which a 32-bit
    // signed integer cannot hold. A squared distance can be compared without taking a square root.
    m_accessoryCulling.squaredDistance = float(distance) * float(distance);
}

void CGraphics::ApplyWorldDetail(std::int32_t level) {
    if (!m_config) return;
    DetailCullingBand band;
    m_config->GetDetailCulling(level, &band);
    // The array is passed by position, so its order has to match the engine's order of detail
    // kinds; swapping two entries would give one kind the other's level.
    const std::int32_t levels[QV::kQvOcclusionDetailKinds] = {band.defaultValue, band.accessory, band.ped,
                                                               band.vehicle,      band.powerup,   band.hair};
    qv_OcclusionSettings_SetDetailLevels(levels);
}

// ---- Dynamic cube maps -----------------------------------------------------------------------------------

std::uint32_t CGraphics::GetCubeMapResolution() const {
    // The override wins when it is not 0; otherwise the quality level picks 64, 128, 256 or 512,
    // with 128 for medium and for levels not listed.
    std::uint32_t resolution = m_cubeMapOverride;
    if (resolution == 0) {
        switch (m_cubeMapQuality) {
            case kQvQualityLow: resolution = 64; break;
            case kQvQualityHigh: resolution = 256; break;
            case kQvQualityVeryHigh: resolution = 512; break;
            default: resolution = 128; break;
        }
    }
    // The size is halved until it fits the display's shorter side: 512 on a 640x480 display
    // exceeds 480 and becomes 256. Before a display is open the limit is 0, and the second loop
    // condition stops the halving at 1.
    const std::uint32_t limit = std::uint32_t(std::max(0, std::min(m_displayWidth, m_displayHeight)));
    while (resolution > limit && resolution > 1) resolution /= 2;
    return resolution;
}

// Fills six entries, one for each cube face, so the caller's array must have room for six. Faces
// with equal numbers share a phase: medium has six phases, high has three of two faces, and very
// high has two of three faces.
void CGraphics::GetCubeMapFacePhases(std::int32_t phases[6]) const {
    static constexpr std::int32_t kEveryFace[6] = {0, 1, 2, 3, 4, 5};
    static constexpr std::int32_t kPairs[6] = {0, 0, 1, 1, 2, 2};
    static constexpr std::int32_t kHalves[6] = {0, 0, 0, 1, 1, 1};
    static constexpr std::int32_t kNone[6] = {-1, -1, -1, -1, -1, -1};
    // Two graphics processors render alternate frames: each face is then updated in pairs at least.
    const std::int32_t quality = m_multiGpu && m_cubeMapQuality > kQvQualityLow ? kQvQualityHigh : m_cubeMapQuality;
    // Low quality and levels outside the three named ones fall through to the last table, which
    // marks every face with -1.
    const std::int32_t* table = quality == kQvQualityMedium     ? kEveryFace
                                : quality == kQvQualityHigh     ? kPairs
                                : quality == kQvQualityVeryHigh ? kHalves
                                                                : kNone;
    std::copy(table, table + 6, phases);
}

// ---- Views -----------------------------------------------------------------------------------------------

void CGraphics::CreateViews() {
    // 1. The shared default camera.
    if (!m_cameraLump) {
        // The first three rows are the camera's axes and the last its position. With a sine of 1
        // and a cosine of about 0, the third row becomes about (0, -1, 0), so the camera's Z axis
        // points down. Entries not set here stay 0.
        qvM34 place{};
        place.m[0][0] = 1.0f;
        place.m[1][1] = std::cos(90.0f * kQvDegToRad);
        place.m[1][2] = std::sin(90.0f * kQvDegToRad);
        place.m[2][1] = -std::sin(90.0f * kQvDegToRad);
        place.m[2][2] = std::cos(90.0f * kQvDegToRad);
        place.m[3][1] = kDefaultCameraHeight;
        m_cameraLump = QV::Lump::CreateCamera(&place, kDefaultCameraFov);
    }
    // Without a renderer the view records are still made and measured, but get no viewport. A
    // later call fills in what is missing, and existing viewports are kept.
    QV::Renderer* renderer = CurrentRenderer();
    QV::World* world = renderer ? qv_World_GetDefault() : nullptr;
    QV::Camera* camera = static_cast<QV::Camera*>(m_cameraLump->GetObject() ? m_cameraLump->GetObject()->AsCamera() : nullptr);
    // 2. The player views, each drawn only once the race starts their rendering.
    for (std::unique_ptr<PlayerView>& view : m_views) {
        if (!view) view = std::make_unique<PlayerView>();
        view->owner = this;
        // Needed before MakeViewport, which takes its rectangle from the pixel fields computed
        // here.
        ComputeView(*view);
        if (view->viewport) continue;
        view->viewport = MakeViewport(renderer, kPlayerViewPriority, m_cameraLump, view->pixelLeft, view->pixelTop,
                                      view->pixelWidth, view->pixelHeight);
        if (!view->viewport) continue;
        // The root joins the world only once a view can show it. For the following views the
        // parent test is already met, so it is attached once.
        if (world && m_sceneRoot && m_sceneRoot->parent != world->GetRoot()) {
            m_sceneRoot->Detach();
            world->GetRoot()->AttachChild(m_sceneRoot);
        }
        if (camera) camera->SetNearFar(kViewNear, kPlayerViewFar);
        // The second call is not a repeat: now that the viewport exists, ComputeView also passes
        // it the rectangle and the display aspect factor.
        ComputeView(*view);
        view->viewport->SetColour(kPlayerViewColour);
        view->viewport->SetFlags(m_ambientOcclusion ? kViewFlags | kViewFlagAmbientOcclusion : kViewFlags);
        if (world) world->SetColour(kWorldColour);
        view->viewport->SetRenderedEachFrame(false);
        view->renderer = renderer;
        // A view made again shows the level's look it had.
        ViewEnvironment_Apply(view->environment, *view->viewport);
    }
    // 3. The overlay viewport over the whole back buffer.
    if (!m_overlay) {
        m_overlay = MakeViewport(renderer, kOverlayPriority, m_cameraLump, 0, 0, std::int32_t(m_width), std::int32_t(m_height));
        if (m_overlay) {
            m_overlay->SetRenderedEachFrame(false);
            if (camera) camera->SetNearFar(kViewNear, kOverlayFar);
            // The same product ComputeView gives the player views, so 2D drawing and views are
            // corrected alike.
            m_overlay->SetDisplayAspectFactor(NarrowFactor() * m_aspectFactor);
            m_overlay->SetColour(kOverlayColour);
            if (world) world->SetColour(kWorldColour);
            m_overlayRenderer = renderer;
        }
    }
}

void CGraphics::DestroyViews() {
    for (std::unique_ptr<PlayerView>& view : m_views) {
        if (!view) continue;
        RetireViewport(view->viewport);
        // The record's rectangle and environment go with it, so CreateViews starts such a view
        // from fresh defaults.
        view.reset();
    }
    // The 2D drawing of this thread must not keep a viewport that is going.
    if (m_overlay && qv_2D_GetTarget() == m_overlay) qv_2D_SetTarget(nullptr);
    RetireViewport(m_overlay);
    // Cleared so that CreateViews knows it has to make a new overlay.
    m_overlay = nullptr;
    m_overlayRenderer = nullptr;
}

// Null for an index out of range, a view not yet made and a view without a viewport. Methods that
// start with this call rely on it as their range check.
QV::Viewport* CGraphics::GetView(int index) const {
    return index >= 0 && index < kViewCount && m_views[std::size_t(index)] ? m_views[std::size_t(index)]->viewport : nullptr;
}

QV::Renderer* CGraphics::GetViewRenderer(int index) const {
    return index >= 0 && index < kViewCount && m_views[std::size_t(index)] ? m_views[std::size_t(index)]->renderer : nullptr;
}

void CGraphics::SetViewCamera(int index, QV::Lump* camera) {
    QV::Viewport* viewport = GetView(index);
    if (!viewport) return;
    QV::Viewport::Description description;
    description.x = viewport->GetX();
    description.y = viewport->GetY();
    description.width = viewport->GetWidth();
    description.height = viewport->GetHeight();
    // Null brings back the shared default camera, so the view always has one to look through. A
    // camera passed in stays the caller's; the destructor deletes only the default one.
    description.camera = camera ? camera : m_cameraLump;
    viewport->Setup(description);
}

void CGraphics::EnableView(int index) {
    if (QV::Viewport* viewport = GetView(index)) viewport->SetEnabled(true);
}

void CGraphics::DisableView(int index) {
    if (QV::Viewport* viewport = GetView(index)) viewport->SetEnabled(false);
}

// Rendering each frame and being enabled are two separate switches on the viewport. CreateViews
// leaves the first off, so EnableView alone does not start it.
void CGraphics::StartViewRendering(int index) {
    if (QV::Viewport* viewport = GetView(index)) viewport->SetRenderedEachFrame(true);
}

void CGraphics::StopViewRendering(int index) {
    if (QV::Viewport* viewport = GetView(index)) viewport->SetRenderedEachFrame(false);
}

// Adds the flag and leaves the others as they are. SetAmbientOcclusion changes only its own bit,
// so the mark survives it.
void CGraphics::MarkViews() {
    for (int i = 0; i < kViewCount; ++i)
        if (QV::Viewport* viewport = GetView(i)) viewport->SetFlags(viewport->GetFlags() | kViewFlagHdrDump);
}

void CGraphics::SetMainViewParameters(const QV::ViewportParameters& parameters) {
    if (QV::Viewport* viewport = GetView(0)) viewport->SetParameters(parameters);
}

void CGraphics::SetFieldOfView(float degrees) {
    for (int i = 0; i < kViewCount; ++i) {
        const QV::Viewport* viewport = GetView(i);
        QV::Camera* camera = viewport ? viewport->GetCamera() : nullptr;
        // A camera already set to this angle is skipped, which also covers a camera shared by
        // several views. One not yet marked as set is still written when its number happens to
        // match.
        if (!camera || (camera->IsFovSet() && camera->GetFov() == degrees)) continue;
        // The camera keeps the axis it measures its angle on.
        if (camera->IsFovVertical()) camera->SetVerticalFov(degrees);
        else camera->SetHorizontalFov(degrees);
        camera->SetFovSet(true);
    }
}

// A fixed step and not a sliding value: 1024x1280 has ratio 0.8 and gives 1.2, while 1280x1024 has
// 1.25 and gives 1. A height of 0 also gives 1, so nothing is divided by it.
float CGraphics::NarrowFactor() const { return m_height > 0.0f && m_width / m_height < kNarrowViewAspect ? kNarrowViewAspect : 1.0f; }

// Turns the view's edges, held as fractions of the screen, into pixels and an aspect value, and
// passes them to the viewport if there is one.
void CGraphics::ComputeView(PlayerView& view) const {
    view.pixelLeft = std::int32_t(view.left * m_width);
    // The width is the difference of two rounded edges, not a rounded width, so neighbouring views
    // meet exactly. At 1365 pixels split at 0.5, the left view covers 0 to 682 and the right one
    // 682 to 1365, with no gap.
    view.pixelWidth = std::int32_t(view.right * m_width) - view.pixelLeft;
    view.pixelTop = std::int32_t(view.top * m_height);
    view.pixelHeight = std::int32_t(view.bottom * m_height) - view.pixelTop;
    // A view without height keeps aspect 1 rather than dividing by zero.
    view.aspect = view.pixelHeight != 0 ? float(view.pixelWidth) / float(view.pixelHeight) * m_aspectFactor : 1.0f;
    view.aspect *= NarrowFactor();
    if (view.viewport) {
        PlaceViewport(view.viewport, view.pixelLeft, view.pixelTop, view.pixelWidth, view.pixelHeight);
        // The viewport gets only the correction factors; view.aspect also contains the rectangle's
        // own ratio and is kept for ProjectToView.
        view.viewport->SetDisplayAspectFactor(NarrowFactor() * m_aspectFactor);
    }
}

void CGraphics::UpdateViewports() {
    for (const std::unique_ptr<PlayerView>& view : m_views)
        if (view) ComputeView(*view);
    if (m_overlay) {
        // The overlay takes the back buffer's size, so it covers whatever mode was really opened.
        PlaceViewport(m_overlay, 0, 0, m_displayWidth, m_displayHeight);
        m_overlay->SetDisplayAspectFactor(NarrowFactor() * m_aspectFactor);
    }
}

void CGraphics::DrawBlackScreen() const {
    static constexpr std::uint32_t kBlack[4] = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    // Draws to the calling thread's current 2D target. OpenDisplay made that the overlay, but only
    // for the thread it ran on.
    qv_2D_DrawImage(kBlack, 0, 0.0f, 0.0f, m_width, m_height, nullptr, nullptr, nullptr);
}

// All four values are edges as fractions of the screen, not sizes, and the vertical pair comes
// first. The lower half is 0.5, 1, 0, 1: at 1280x720 that starts at pixel 360 and is 360 high.
void CGraphics::SetViewRect(int index, float top, float bottom, float left, float right) {
    if (index < 0 || index >= kViewCount || !m_views[std::size_t(index)]) return;
    PlayerView& view = *m_views[std::size_t(index)];
    view.top = top;
    view.bottom = bottom;
    view.left = left;
    view.right = right;
    ComputeView(view);
}

// The pointer leads into the view's own record and is valid until DestroyViews. Changes made
// through it show only after ApplyViewEnvironment, or when the view gets a new viewport.
TrackEnvironmentRecord* CGraphics::GetViewEnvironment(int index) {
    if (index < 0 || index >= kViewCount || !m_views[std::size_t(index)]) return nullptr;
    return &m_views[std::size_t(index)]->environment;
}

void CGraphics::ApplyViewEnvironment(int index) {
    if (index < 0 || index >= kViewCount || !m_views[std::size_t(index)]) return;
    PlayerView& view = *m_views[std::size_t(index)];
    // Without a viewport the record simply keeps the look, and CreateViews applies it when the
    // viewport is made.
    if (view.viewport) ViewEnvironment_Apply(view.environment, *view.viewport);
}

void CGraphics::SetViewWorldLump(int index, QV::Lump* lump) {
    if (index < 0) return;
    QV::World* world = qv_World_GetDefault();
    const std::size_t slot = std::size_t(index);
    if (m_viewWorldLumps.size() < slot + 1) m_viewWorldLumps.resize(slot + 1, nullptr);
    if (QV::Lump* old = m_viewWorldLumps[slot]) {
        // Counted while the slot still holds the old lump, so more than 1 means another view uses
        // it too and its lights have to stay in the world.
        const bool shared = std::count(m_viewWorldLumps.begin(), m_viewWorldLumps.end(), old) > 1;
        if (!shared && world) world->RemoveLightsInHierarchy(old);
    }
    // Emptied before the checks below, so a null lump or a view without a camera leaves the slot
    // empty and not pointing at the old lump.
    m_viewWorldLumps[slot] = nullptr;
    const QV::Viewport* viewport = GetView(index);
    // This also turns away an index past the last view, for which GetView gives null; its slot
    // exists but stays empty.
    if (!lump || !viewport || !viewport->GetCameraLump()) return;
    if (world) world->AddLightsInHierarchy(lump);
    m_viewWorldLumps[slot] = lump;
}

QV::Lump* CGraphics::GetViewWorldLump(int index) const {
    return index >= 0 && std::size_t(index) < m_viewWorldLumps.size() ? m_viewWorldLumps[std::size_t(index)] : nullptr;
}

const CGraphics::PlayerView* CGraphics::GetPlayerView(int index) const {
    return index >= 0 && index < kViewCount ? m_views[std::size_t(index)].get() : nullptr;
}

void CGraphics::ProjectToView(float out[4], int index, const qvV3* point) const {
    if (!out) return;
    // Zeroed first, so each early return below leaves four zeros and not stale numbers. A w of 0
    // can tell the caller that nothing was projected.
    std::fill(out, out + 4, 0.0f);
    if (!point || index < 0 || index >= kViewCount || !m_views[std::size_t(index)]) return;
    const PlayerView& view = *m_views[std::size_t(index)];
    float x = 0.0f, y = 0.0f, depth = 0.0f, w = 0.0f;
    if (!view.viewport || !qv_Viewport_Project(view.viewport, *point, &x, &y, &depth, &w)) return;
    // The view's pixels are pulled toward its centre by the view's aspect value.
    const float aspect = view.aspect != 0.0f ? view.aspect : 1.0f;
    const float halfWidth = static_cast<float>(view.viewport->GetWidth()) * 0.5f;
    const float halfHeight = static_cast<float>(view.viewport->GetHeight()) * 0.5f;
    // With a view 1280 wide and aspect 1.6, x 1280 becomes 640 + 640 / 1.6 = 1040, while the
    // centre at 640 stays put. The result is in pixels from the viewport's own corner.
    out[0] = halfWidth - (halfWidth - x) / aspect;
    out[1] = halfHeight - (halfHeight - y) / aspect;
    out[2] = depth;
    out[3] = w;
}

namespace {

// Carries the wanted name into the hierarchy walk and the match back out; lump and light are set
// together or both stay null.
struct LightSearch {
    const char* name;
    QV::Lump* lump = nullptr;
    QV::Light* light = nullptr;
};

int MatchLight(QV::Lump* lump, void* user) {
    auto& search = *static_cast<LightSearch*>(user);
    // Lumps may be nameless, and strcasecmp must not get a null pointer, so that test comes first.
    // Upper and lower case count as equal.
    if (!lump->name || strcasecmp(lump->name, search.name) != 0) return 0;
    QV::LumpObject* object = lump->GetObject();
    QV::Light* light = object ? object->AsLight() : nullptr;
    // A lump with the right name but no light does not count, so a light lump of the same name
    // elsewhere can still be found.
    if (!light) return 0;
    search.lump = lump;
    search.light = light;
    return 1;
}

}  // namespace

QV::Light* CGraphics::FindSceneLight(const char* name, QV::Lump** lump) const {
    LightSearch search{name};
    if (m_sceneRoot && name) QV::Lump::FindInHierarchy(m_sceneRoot, MatchLight, &search);
    // Written on every call, so after a failed search the caller's pointer is null and not left
    // from before.
    if (lump) *lump = search.lump;
    return search.light;
}

void CGraphics::SetLevelCaptureSetup(const QV::CaptureSetup& setup) {
    m_levelCapture = setup;
    // Marks the setup as new, so SelectCaptureSetup does not return early when a level setup is
    // already in use.
    m_levelCapturePending = true;
    SelectCaptureSetup(true);
}

void CGraphics::SelectCaptureSetup(bool useLevel) {
    // m_captureSelector holds the opposite of the choice in use: false for the level's setup and
    // true for the default. Unequal values therefore mean no change. After choosing the level it
    // is false, so asking for the level again returns here unless a new setup is pending.
    if (useLevel != m_captureSelector && !m_levelCapturePending) return;
    if (QV::World* world = qv_World_GetDefault()) world->SetCaptureSetup(useLevel ? m_levelCapture : m_defaultCapture);
    if (useLevel) m_levelCapturePending = false;
    m_captureSelector = !useLevel;
}

void CGraphics::SetSphericalHarmonicsEnabled(bool on) {
    m_sphericalHarmonicsEnabled = on;
    ApplySphericalHarmonics();
}

// A scale set while the probes are off is remembered: 0.5 set then sends 0 to the renderer, and
// switching them on later sends 0.5.
void CGraphics::SetSphericalHarmonicsScale(float scale) {
    m_sphericalHarmonicsScale = scale;
    ApplySphericalHarmonics();
}

void CGraphics::ApplySphericalHarmonics() const {
    // The probes' scale (0 while they are off) takes effect when the renderer builds its light buffers again.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
    // The fields keep their values without a renderer, and the next call of either setter passes
    // them on.
    if (!renderer) return;
    renderer->SetLightProbeScale(m_sphericalHarmonicsEnabled ? m_sphericalHarmonicsScale : 0.0f);
    renderer->RequestLightBufferRebuild();
}
