// The post-process interface: the one seam between the renderer and whatever turns the renderer's
// high-dynamic-range scene image into the picture in a view's output targets.
//
//   PostProcessGenericInterface  the post-process system, one per process, owned by the graphics system
//                                (GraphicSystem::SetPostProcessSystem: the first offered is kept)
//   IPPContext                   one per viewport, made by the system, carrying its settings script
//   PPEffect                     an optional effect a context carries (owned by whoever made it)
//
// SimplePostProcessSystem only copies the scene image into the output; the graphics system installs it
// when the display opens and no other system was given (qv_PostProcess_InstallDefault). Its one context,
// SimplePPContext, is a static object shared by every viewport.
//
// The velocity image is the renderer's G-buffer image that motion blur reads; the interface holds one
// reference on its chain's root while it is set.
//
// Threads: Render, PrepareAmbientOcclusion and SetVelocityImage run on the thread that runs the view's
// render tasks; contexts are made and destroyed where viewports are.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_GraphicSystem.h"

class qvImage;

namespace QV {

class Renderer;
class Viewport;
namespace Graphics {
class View;
}

class PPEffect {
public:
    virtual ~PPEffect() = default;
    // 0, or an engine error code.
    virtual int Apply(Renderer* renderer, Viewport* viewport) = 0;
    // Whether the effect wants its result shown instead of the post-processed picture.
    virtual bool IsDebugDisplayOn() const { return false; }
};

// A typed value of a context's settings script (the context's own concern; the interface passes it on).
struct PPValue;

class IPPContext {
public:
    virtual ~IPPContext() = default;
    virtual PPEffect* GetEffect() = 0;
    virtual void SetEffect(PPEffect* effect) = 0;
    // Null selects the default script.
    virtual void SetScript(const char* name) = 0;
    virtual void SetViewport(Viewport* viewport) = 0;
    // False: the system only copies the scene to the output.
    virtual bool IsHDREnabled() = 0;
    virtual void SetProperty(const char* name, const PPValue* value) = 0;
    virtual void GetProperty(const char* name, PPValue* value) = 0;
};

// The settings block, stored as one unit; the defaults are the interface's.
struct PostProcessSettings {
    bool enabled = false;
    bool antiAliasing = true;
    bool ambientOcclusion = true;  // reserved: no implementation reads it
    bool depthOfField = true;
    bool glare = true;
    bool motionBlur = true;
    bool colourCorrection = true;
    bool chromaticAberration = true;
    bool multiGpu = false;
    std::int32_t firstKitQuality = 2;
    std::int32_t secondKitQuality = 2;
    std::int32_t kitParameter = 0;
    float gamma = 2.2f;  // 0 or below: the script's tone-map gamma applies
};

class PostProcessGenericInterface : public Graphics::PostProcessSystemBase {
public:
    explicit PostProcessGenericInterface(const PostProcessSettings& settings = PostProcessSettings()) : m_settings(settings) {}
    // Releases the velocity image.
    ~PostProcessGenericInterface() override;
    PostProcessGenericInterface(const PostProcessGenericInterface&) = delete;
    PostProcessGenericInterface& operator=(const PostProcessGenericInterface&) = delete;

    // Post-processes one viewport into the view's targets; a null source means the renderer's
    // "HDR target".
    virtual void Render(Renderer* renderer, Graphics::View* view, IPPContext* context, qvImage* source) = 0;
    // Two hooks without behaviour in either system.
    virtual void OnFrameHook(Renderer* /*renderer*/, Graphics::View* /*view*/) {}
    virtual void OnRendererHook(Renderer* /*renderer*/) {}
    // Null selects the default script.
    IPPContext* CreateContext(const char* script) override = 0;
    void DestroyContext(IPPContext* context) override = 0;
    virtual void Resize(Renderer* renderer, std::uint32_t width, std::uint32_t height) = 0;
    virtual void PrepareAmbientOcclusion(Renderer* renderer, Viewport* viewport) = 0;
    virtual void SetEnabled(Renderer* renderer, bool enable, int flag) = 0;

    // The graphics system's call after a display open: Resize with its renderer.
    void DisplayResized(Graphics::RendererBase* renderer, std::uint32_t width, std::uint32_t height) final;

    // When different: one reference on the new image's root, the old one's released (null clears).
    void SetVelocityImage(qvImage* image);
    qvImage* GetVelocityImage() const { return m_velocity; }

    const PostProcessSettings& GetSettings() const { return m_settings; }
    bool IsEnabled() const { return m_settings.enabled; }
    // The settings block's enabled flag (the system's SetEnabled decides when).
    void SetEnabledFlag(bool enabled) { m_settings.enabled = enabled; }
    // The game's switches of single effects and the output gamma.
    void SetMotionBlur(bool on) { m_settings.motionBlur = on; }
    void SetDepthOfField(bool on) { m_settings.depthOfField = on; }
    void SetGlare(bool on) { m_settings.glare = on; }
    void SetAntiAliasing(bool on) { m_settings.antiAliasing = on; }
    void SetGamma(float gamma) { m_settings.gamma = gamma; }
    float GetGamma() const { return m_settings.gamma; }
    bool IsAntiAliasingAllowed() const { return m_settings.antiAliasing; }
    bool IsDepthOfFieldActive() const { return m_settings.enabled && m_settings.depthOfField; }
    bool IsGlareActive() const { return m_settings.enabled && m_settings.glare; }
    bool IsMotionBlurActive() const { return m_settings.enabled && m_settings.motionBlur; }
    bool IsColourCorrectionActive() const { return m_settings.enabled && m_settings.colourCorrection; }
    bool IsChromaticAberrationActive() const { return m_settings.enabled && m_settings.chromaticAberration; }

private:
    PostProcessSettings m_settings;
    qvImage* m_velocity = nullptr;  // one reference on its root while set
};

// The context of the simple system: no effect, no HDR, every other operation does nothing.
class SimplePPContext final : public IPPContext {
public:
    PPEffect* GetEffect() override { return nullptr; }
    void SetEffect(PPEffect*) override {}
    void SetScript(const char*) override {}
    void SetViewport(Viewport*) override {}
    bool IsHDREnabled() override { return false; }
    void SetProperty(const char*, const PPValue*) override {}
    void GetProperty(const char*, PPValue*) override {}
};

class SimplePostProcessSystem final : public PostProcessGenericInterface {
public:
    SimplePostProcessSystem() = default;
    // Copies the source (the "HDR target" when null) to the view's output (qv_PostProcess_CopyToOutput).
    void Render(Renderer* renderer, Graphics::View* view, IPPContext* context, qvImage* source) override;
    // The one static context, for every viewport; destroying it does nothing.
    IPPContext* CreateContext(const char* script) override;
    void DestroyContext(IPPContext*) override {}
    void Resize(Renderer*, std::uint32_t, std::uint32_t) override {}
    void PrepareAmbientOcclusion(Renderer*, Viewport*) override {}
    void SetEnabled(Renderer*, bool, int) override {}
};

// Built-in 2D pixel shaders of the copy: for targets of wide or floating-point channels, and for others.
inline constexpr std::int32_t kQvCopyShaderWide = 1;
inline constexpr std::int32_t kQvCopyShaderNarrow = 37;
inline constexpr std::uint32_t kQvCopyBlendNone = 9;
inline constexpr std::uint32_t kQvViewConstantsVertexSlot = 1;

// The built-in 2D pixel shader the copy draws into a target with: kQvCopyShaderWide for a target whose
// format has wide or floating-point channels, else kQvCopyShaderNarrow (also for no target).
std::int32_t qv_PostProcess_CopyShaderFor(const qvImage* target);
// The copy to output: binds the view's targets and viewport on the renderer's processor, sets the
// calling thread's 2D pixel-shader override for the first target's format (restored afterwards), binds
// the view's constant buffer at vertex slot 1 and draws the source over the viewport.
void qv_PostProcess_CopyToOutput(Renderer* renderer, Graphics::View* view, qvImage* source);

}  // namespace QV

// The graphics system's post-process system as the render library sees it (null while none).
QV::PostProcessGenericInterface* qv_PostProcess_Get();
// Engine start-up: the graphics system makes the simple system when its display opens without one.
void qv_PostProcess_InstallDefaultMaker();
