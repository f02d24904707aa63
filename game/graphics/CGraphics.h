// CGraphics: the game's one graphics front object. The application makes it right after its content
// object and keeps it for the whole run. It owns what the game needs on top of the renderer: the display
// mode and the "display." and "graphics." settings that drive it (each setter applies its value at once and
// writes it back into the configuration store, so it is saved at exit), the player views' placement, the
// scene root lump "SceneRootLump", the dynamic cube maps' resolution and face phases, and the shadow
// quality with the shadow-map pool requests, the sun's shadow switches and the recovery-plane box.
//
// Display start (OpenDisplay) runs once, from the start-up display step; ApplyDisplayMode runs again when
// the front end applies changed display settings.
//
// Quality levels: 0 "INVALID", 1 "VERYLOW", 2 "LOW", 3 "MEDIUM", 4 "HIGH", 5 "VERYHIGH", 6 "ULTRAHIGH".
//
// Threads: the main thread; display start runs under the graphics-device lock that the display entry
// takes itself.
#pragma once

#include "engine/content/lump/qv_World.h"
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/graphics/ViewEnvironment.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CConfig;
class qvD3D11Texture2D;
class qvImage;
namespace QV {
class CDataObject;
class Compositor;
class Light;
class Lump;
class Renderer;
class Viewport;
struct ViewportParameters;
}  // namespace QV

inline constexpr std::int32_t kQvQualityInvalid = 0;
inline constexpr std::int32_t kQvQualityVeryLow = 1;
inline constexpr std::int32_t kQvQualityLow = 2;
inline constexpr std::int32_t kQvQualityMedium = 3;
inline constexpr std::int32_t kQvQualityHigh = 4;
inline constexpr std::int32_t kQvQualityVeryHigh = 5;
inline constexpr std::int32_t kQvQualityUltraHigh = 6;

// The mode flags ApplyDisplayMode opens with (the display flag bits of qv_DisplayFlags.h among them).
inline constexpr std::uint32_t kQvGraphicsModeWindowed = 0x3;
inline constexpr std::uint32_t kQvGraphicsModeFullScreen = 0x4407;  // with vsync; kQvDisplayNoVSync added without

// What one shadow quality level sets.
struct ShadowQualityRow {
    std::int32_t sunCascades;
    std::int32_t sunFiltering;
    bool poolOn;
    std::int32_t lightCullingValue;
    float lightCullingDistance;
};
// Levels 2, 3 and 4 have rows of their own; every other level takes level 0's.
const ShadowQualityRow& ShadowQuality_Row(std::int32_t level);

// The accessories' culling values, engine-wide: the level's accessories read them through the graphics
// object, and the game view shows them.
struct AccessoryCullingValues {
    bool cullStatic = false;
    bool on = false;  // the distance is above 0
    float squaredDistance = 0.0f;
};

class CGraphics {
public:
    static constexpr int kViewCount = 2;

    // One player view: its fractions of the back buffer and the pixel rectangle and aspect value made
    // from them (the rectangle truncates; a zero pixel height keeps aspect 1).
    struct PlayerView {
        CGraphics* owner = nullptr;
        float top = 0.0f, bottom = 0.5f, left = 0.0f, right = 1.0f;
        std::int32_t pixelLeft = 0, pixelTop = 0, pixelWidth = 0, pixelHeight = 0;
        float aspect = 1.0f;
        // The view's viewport (the compositor's) and the renderer that draws it; none before display
        // start or without a renderer.
        QV::Viewport* viewport = nullptr;
        QV::Renderer* renderer = nullptr;
        // The level's look in this view (fog, ambient, sky); pushed into the viewport by
        // ApplyViewEnvironment, and again whenever the viewport is made anew.
        TrackEnvironmentRecord environment;
    };
    struct ShadowPoolRequest {
        std::int32_t width, height, count;
    };

    // Initial values; the display is opened later (OpenDisplay). The store is the application's.
    explicit CGraphics(CConfig* config);
    virtual ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // ---- Display start and mode ----
    void OpenDisplay();
    void ApplyDisplayMode(std::int32_t width, std::int32_t height, bool fullScreen, const std::string& aspect,
                          bool vsync, std::uint32_t refreshNumerator, std::uint32_t refreshDenominator);
    void RefreshDisplayModes();
    // Modes of width or height 0 dropped; of modes with equal width, height and refresh rate the first kept.
    static std::vector<qvDisplayMode> UniqueModes(const std::vector<qvDisplayMode>& modes);
    // The wanted aspect over the screen's, or 1 for "auto", a text without two non-zero numbers, or a
    // zero height.
    static float AspectFactor(const std::string& aspect, std::uint32_t width, std::uint32_t height);
    const std::vector<qvDisplayMode>& GetDisplayModes() const { return m_displayModes; }
    const std::vector<qvDisplayMode>& GetUniqueModes() const { return m_uniqueModes; }
    void GetDisplaySize(std::int32_t* width, std::int32_t* height) const;
    void GetRefreshRate(std::uint32_t* numerator, std::uint32_t* denominator) const;
    bool IsStartInFullscreen();
    void SetStartInFullscreen(bool on);
    void SetVSync(bool on);
    bool IsVSync() const { return m_vsync; }
    // The flags the last ApplyDisplayMode opened with.
    std::uint32_t GetModeFlags() const { return m_modeFlags; }
    float GetAspectFactor() const { return m_aspectFactor; }
    void SetGamma(float value);

    // ---- Quality settings (each stores, applies and writes its key) ----
    void SetCubeMapQuality(std::int32_t level);
    std::int32_t GetCubeMapQuality() const { return m_cubeMapQuality; }
    void SetShadowQuality(std::int32_t level);
    std::int32_t GetShadowQuality() const { return m_shadowQuality; }
    void SetTranslucentShadows(bool on);
    void SetMotionBlur(bool on);
    void SetDepthOfField(bool on);
    void SetBloom(bool on);
    void SetAntiAliasing(bool on);
    bool IsAntiAliasing() const { return m_antiAliasing; }
    void SetAmbientOcclusion(bool on);
    bool IsAmbientOcclusion() const { return m_ambientOcclusion; }
    void SetGroundCoverQuality(std::int32_t level);
    // Straight from the store.
    bool IsTranslucentShadows();
    bool IsMotionBlur();
    bool IsDepthOfField();
    bool IsBloom();
    std::int32_t GetGroundCoverQuality();
    std::int32_t GetVramProfileInt(const char* key);
    // From the configuration's culling map: level 2 the "near." band, 4 the "far." band, others "mid.".
    void ApplyAccessoryCulling(std::int32_t level);
    const AccessoryCullingValues& GetAccessoryCulling() const { return m_accessoryCulling; }
    // From the detail map: level 2 the "high." band, 4 "low.", others "medium.".
    void ApplyWorldDetail(std::int32_t level);
    void SetMultiGpu(bool on) { m_multiGpu = on; }

    // ---- Dynamic cube maps ----
    // The override when set, else by quality (2: 64, 4: 256, 5: 512, else 128), halved while above the
    // smaller display side.
    std::uint32_t GetCubeMapResolution() const;
    void GetCubeMapFacePhases(std::int32_t phases[6]) const;

    // ---- Views ----
    void UpdateViewports();
    // Queues one black 2D quad over the whole back buffer (nothing while 2D drawing is unavailable).
    void DrawBlackScreen() const;
    // Stores the fractions and recomputes the view; an index outside the views changes nothing.
    void SetViewRect(int index, float top, float bottom, float left, float right);
    const PlayerView* GetPlayerView(int index) const;
    // The view's viewport (null outside the views or before display start) and its renderer.
    QV::Viewport* GetView(int index) const;
    QV::Renderer* GetViewRenderer(int index) const;
    QV::Viewport* GetOverlayViewport() const { return m_overlay; }
    // The shared default camera lump (made at display start; owned here).
    QV::Lump* GetDefaultCameraLump() const { return m_cameraLump; }
    // The view's viewport looks through the camera lump (null: the default camera lump); an index
    // outside the views changes nothing.
    void SetViewCamera(int index, QV::Lump* camera);
    // The viewport's enable switch.
    void EnableView(int index);
    void DisableView(int index);
    // The viewport's per-frame rendering: while it is off the viewport is kept but not drawn (player views
    // start with it off; the race draws them while it runs).
    void StartViewRendering(int index);
    void StopViewRendering(int index);
    // Viewport flag 0x400000 (one raw HDR dump) on every player view's viewport.
    void MarkViews();
    // The six scale-and-offset pairs of the parameters into view 0's viewport (nothing before display
    // start, which makes the views).
    void SetMainViewParameters(const QV::ViewportParameters& parameters);
    // The camera of every player view takes the field of view (degrees) where it differs, or where the
    // camera was never given one; views without a camera are passed over.
    void SetFieldOfView(float degrees);
    // The world point in the view's pixels (x, y, pulled toward the view's centre by its aspect value),
    // the projected depth and the projection's divisor w (positive in front of the camera). Four zeros
    // outside the views, before display start or without the view's camera.
    void ProjectToView(float out[4], int index, const qvV3* point) const;
    // The view's environment record (null outside the views), and the push of it into the view's viewport
    // (nothing before display start).
    TrackEnvironmentRecord* GetViewEnvironment(int index);
    void ApplyViewEnvironment(int index);
    // The lump whose lights light the view: they join "DefaultWorld"'s light list (each once) while the
    // view has a camera, and leave it when the lump is replaced and no other view holds it. Null clears
    // the slot; an index outside the views only clears.
    void SetViewWorldLump(int index, QV::Lump* lump);
    QV::Lump* GetViewWorldLump(int index) const;
    QV::Lump* GetSceneRootLump() const { return m_sceneRoot; }
    // The light of that name (no case) under the scene root, and its lump; null when there is none.
    QV::Light* FindSceneLight(const char* name, QV::Lump** lump) const;
    void SetSphericalHarmonicsEnabled(bool on);
    void SetSphericalHarmonicsScale(float scale);
    bool IsSphericalHarmonicsEnabled() const { return m_sphericalHarmonicsEnabled; }
    float GetSphericalHarmonicsScale() const { return m_sphericalHarmonicsScale; }
    // The renderer's light-probe scale from the two settings, and its light buffers rebuilt.
    void ApplySphericalHarmonics() const;

    // ---- Capture set-ups of "DefaultWorld" ----
    // Keeps the level's set-up and installs it at once.
    void SetLevelCaptureSetup(const QV::CaptureSetup& setup);
    // Installs the level's set-up (true) or the default one (false); nothing when the argument is not the
    // one the selector expects and no level set-up waits. The selector then expects the other one.
    void SelectCaptureSetup(bool useLevel);
    // Alternates between the level's and the default set-up.
    void ToggleCaptureSetup() { SelectCaptureSetup(m_captureSelector); }

    // ---- Shadows ----
    // Pool switch, culling values, pool rebuild, every light under the scene root, then the sun.
    void ApplyShadowQuality();
    bool IsShadowPoolOn() const { return m_shadowPoolOn; }
    // Culling values the last ApplyShadowQuality chose (the occlusion system's, once it exists).
    const ShadowQualityRow& GetAppliedShadowRow() const { return *m_appliedRow; }
    void RebuildShadowPool();
    void ClearShadowPoolRequests() { m_shadowRequests.clear(); }
    const std::vector<ShadowPoolRequest>& GetShadowPoolRequests() const { return m_shadowRequests; }
    // The sun under the scene root (null without one).
    QV::Light* FindSun() const;
    void AddShadowPoolRequest(std::int32_t width, std::int32_t height, std::int32_t count);
    bool IsSunCastingShadows() const;
    void SetSunCastsShadows(bool on);
    // The sun's filtering as a level (1: 3, 2: 4, else 2; 2 without a sun); the setter the reverse.
    std::int32_t GetSunShadowLevel() const;
    void SetSunShadowLevel(std::int32_t level);
    void SetRecoveryPlaneBounds(const qvBox& box);
    void ClearRecoveryPlaneBounds() { m_recoveryBox.reset(); }
    const qvBox* GetRecoveryPlaneBounds() const { return m_recoveryBox.get(); }
    void CaptureBigShadowMap();

    // ---- Screenshots (CGraphicsScreenshot.cpp) ----
    // One pending screenshot: view 0 drawn at the wanted size until the capture writes the file.
    struct ScreenshotRequest {
        std::string fileName;  // the given name with ".tga"
        std::int32_t viewIndex = 0;
        std::int32_t width = 0, height = 0;
        float backBufferWidth = 0.0f, backBufferHeight = 0.0f;
        QV::Renderer* renderer = nullptr;
        qvImage* target = nullptr;  // the pooled off-screen target, borrowed until the capture (may be null)
        QV::Viewport* viewport = nullptr;  // the compositor's copy of view 0 drawing into the target

        ScreenshotRequest() = default;
        // A target still borrowed goes back with its reference released.
        ~ScreenshotRequest();
        ScreenshotRequest(const ScreenshotRequest&) = delete;
        ScreenshotRequest& operator=(const ScreenshotRequest&) = delete;
    };
    // "screenshot_%04d": an index outside 0 .. 9999 is taken as 0, so names stay four digits.
    static std::string ScreenshotName(std::int32_t index);
    // The index after it: 1 after 9999, else index + 1.
    static std::int32_t NextScreenshotIndex(std::int32_t index);
    // The local player's profile data that holds "screenshot_width", "screenshot_height" and
    // "screenshot_index" (null without a profile).
    static QV::CDataObject* ScreenshotSettings();
    // A screenshot at the profile's size, numbered from the profile (the index moves on); nothing without
    // profile data.
    void TakeScreenshot();
    void TakeScreenshot(QV::CDataObject* settings);
    // Routes view 0 into an off-screen target of the size (the pool's best fit, or one made at once when the
    // pool has none); written by the next CaptureScreenshot. A request still pending is replaced. The data
    // is not used.
    void RequestScreenshot(const std::string& name, std::int32_t width, std::int32_t height, const void* data);
    // The frame as the screen shows it (a request at the display's size) under the name, written by the
    // next CaptureScreenshot of the game's frame, which drops the request once the file is written.
    void RequestFrameScreenshot(const std::string& name) {
        RequestScreenshot(name, static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_height), nullptr);
    }
    // At the end of a rendered frame: writes the pending request's file and restores view 0 (nothing while
    // none is pending). True when a file was written.
    bool CaptureScreenshot(QV::Renderer* renderer);
    // A screenshot of the size rendered and written at once, outside the game's frame: the request, one
    // engine frame (timers, animations, dynamics callbacks, the graphics frame, the system frame and the
    // frame count) and the capture. True when the file was written.
    bool TakeScreenshotNow(const std::string& name, std::int32_t width, std::int32_t height);
    const ScreenshotRequest* GetScreenshotRequest() const { return m_screenshot.get(); }
    // The first player's vehicle's dynamic cube map as "cubemap_%04d.tga" (".dds" when TGA cannot hold
    // its format), with its spherical-harmonic probe in "spherical_harmonic_dump_%04d.shp" under the same
    // number; the index moves on and the settings are saved. False when nothing was dumped.
    bool DumpCubeMap();
    // Flips "debugging.dynamic_cube_mapping.show_camera_views" (nothing without a configuration store).
    void ToggleCubeMapCameraViews();
    // The dump of a cube texture, numbered from the settings (the profile data above).
    bool DumpCubeMapTexture(qvD3D11Texture2D* cube, QV::CDataObject* settings);
    // What DumpCubeMap reads: the current race installs the query of its first player's vehicle's
    // reflection for its life (the race sits above the graphics); without one nothing is dumped.
    using CubeMapDumpSource = qvImage* (*)();
    void SetCubeMapDumpSource(CubeMapDumpSource source) { m_cubeMapDumpSource = source; }
    CubeMapDumpSource GetCubeMapDumpSource() const { return m_cubeMapDumpSource; }

    // Flags word of the player views' viewports, without and with ambient occlusion.
    static constexpr std::uint32_t kViewFlags = 11;
    static constexpr std::uint32_t kViewFlagAmbientOcclusion = 0x20000;
    static constexpr std::uint32_t kViewFlagHdrDump = 0x400000;

private:
    void CreateViews();
    void DestroyViews();
    QV::Viewport* DrawViewZeroInto(QV::Compositor& compositor, qvImage* target, std::int32_t width, std::int32_t height);
    void ComputeView(PlayerView& view) const;
    // 1.2 on a screen narrower than 1.2 wide to 1 high (the views' aspect values grow by it), else 1.
    float NarrowFactor() const;
    void HandTranslucentShadowsToPool(bool on);
    std::int32_t ReadInt(const char* key);
    bool ReadBool(const char* key);
    void WriteInt(const char* key, std::int32_t value);
    void WriteBool(const char* key, bool value);

    CConfig* m_config;
    std::array<std::unique_ptr<PlayerView>, kViewCount> m_views;
    std::vector<QV::Lump*> m_viewWorldLumps;  // per view index; not owned
    QV::Lump* m_sceneRoot = nullptr;  // owned
    QV::Lump* m_cameraLump = nullptr;  // owned
    QV::Viewport* m_overlay = nullptr;  // the compositor's
    QV::Renderer* m_overlayRenderer = nullptr;
    std::vector<qvDisplayMode> m_displayModes;
    std::vector<qvDisplayMode> m_uniqueModes;
    float m_halfWidth = 640.0f, m_halfHeight = 360.0f, m_width = 1280.0f, m_height = 720.0f;
    std::int32_t m_displayWidth = 0, m_displayHeight = 0;
    std::uint32_t m_refreshNumerator = 0, m_refreshDenominator = 0;
    std::uint32_t m_modeFlags = 0;
    float m_aspectFactor = 1.0f;
    bool m_vsync = true;
    std::int32_t m_cubeMapQuality = 0;
    // No valid level, so that the first display start applies the configured one.
    std::int32_t m_shadowQuality = -1;
    std::uint32_t m_cubeMapOverride = 0;
    CubeMapDumpSource m_cubeMapDumpSource = nullptr;  // main thread
    bool m_ambientOcclusion = false;
    bool m_antiAliasing = false;
    bool m_sphericalHarmonicsEnabled = true;
    float m_sphericalHarmonicsScale = 1.0f;
    std::unique_ptr<qvBox> m_recoveryBox;
    std::vector<ShadowPoolRequest> m_shadowRequests;
    bool m_shadowPoolOn = false;
    const ShadowQualityRow* m_appliedRow;
    bool m_multiGpu = false;
    AccessoryCullingValues m_accessoryCulling;
    QV::CaptureSetup m_levelCapture;
    QV::CaptureSetup m_defaultCapture;
    bool m_captureSelector = true;  // the next selection installs the level's set-up
    bool m_levelCapturePending = false;
    std::unique_ptr<ScreenshotRequest> m_screenshot;
};

// The process-wide display-opened switch: the first ApplyDisplayMode opens a window, later ones reuse it.
bool CGraphics_HasOpenedDisplay();
void CGraphics_ResetDisplayOpened();
