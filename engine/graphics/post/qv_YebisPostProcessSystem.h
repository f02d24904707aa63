// QV::YebisPostProcessSystem: the post-process system the game uses. It drives the post-process kit
// (platform/postfx), which does the image work: tone mapping with automatic exposure, glare and lens
// flare, depth of field with automatic focus, motion blur, light shafts, heat shimmer, colour correction
// and chromatic aberration. Each viewport's context (qv_YebisPPContext.h) carries a settings script
// (qv_YebisScript.h) that Render turns into one ordered run of kit settings and one ApplyEffects a frame.
//
// Life cycle: construction publishes "post_process" (a table) and "post_fx" (the settings scripts' module
// option) in the engine's Lua state. The kit context is made at the first kit initialisation (enabling,
// a resize or the first render) and ends only with the system; its device resources go with disabling
// and with each resize, which keeps the kit's exposure for the next automatic-exposure render.
//
// A view whose script turns HDR off, a system that is disabled, and a kit that failed to initialise all
// get the plain copy of the scene to the output.
//
// Contexts: the system owns the contexts it makes. DestroyContext ends one of them (and ignores any
// other pointer); those still alive end with the system.
//
// Threads: every operation runs on the thread that renders (construction and destruction on the one that
// makes and ends the graphics side); the kit context and the saved exposure are process-wide and the
// renderer calls one system from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace PPFX {
class IPfxContext;
}

namespace QV {

class SmaaResources;
class YebisPPContext;

class YebisPostProcessSystem final : public PostProcessGenericInterface {
public:
    static constexpr std::uint32_t kInitialiseFlags = 0x70060801u;
    static constexpr float kInitialExposure = 0.1f;

    explicit YebisPostProcessSystem(const PostProcessSettings& settings);
    ~YebisPostProcessSystem() override;

    void Render(Renderer* renderer, Graphics::View* view, IPPContext* context, qvImage* source) override;
    IPPContext* CreateContext(const char* script) override;
    void DestroyContext(IPPContext* context) override;
    void Resize(Renderer* renderer, std::uint32_t width, std::uint32_t height) override;
    void PrepareAmbientOcclusion(Renderer* renderer, Viewport* viewport) override;
    void SetEnabled(Renderer* renderer, bool enable, int flag) override;

    void SetLightShaftSource(const qvV3& position) { m_lightShaftSource = position; }
    const qvV3& GetLightShaftSource() const { return m_lightShaftSource; }
    // The screen effects' haze particles of this frame (their count and their array), spent by the next
    // render that reaches the kit.
    void SetHeatShimmerParticles(std::size_t count, const void* particles) {
        m_hazeCount = count;
        m_hazeParticles = particles;
    }
    std::size_t GetHeatShimmerCount() const { return m_hazeCount; }
    const void* GetHeatShimmerData() const { return m_hazeParticles; }
    // The anti-aliasing stage: made by the first resize, resized by later ones.
    SmaaResources* GetAntiAliasing() const { return m_antiAliasing.get(); }

    // The kit context (null before the first kit initialisation) and the saved exposure.
    static PPFX::IPfxContext* GetKit();
    static float GetSavedExposure();

private:
    // True when the kit is ready (or the system is off); false without an "HDR target" or when the kit
    // refused.
    bool InitialiseKit(Renderer* renderer);
    void RenderWithKit(Renderer* renderer, Graphics::View& view, YebisPPContext& context, qvImage* source, bool ownSource);
    // When the context's viewport asks for it (kQvViewportFlagRawHdrDump): the source's texture written to
    // "Raw_HDR_Dump_<output target's address in hexadecimal>_Time(<hour>.<minute>.<second>).dds" in the
    // working folder, and the request cleared.
    static void WriteRawHdrDump(const qvImage* source, const qvImage* output, YebisPPContext& context);

    std::unique_ptr<SmaaResources> m_antiAliasing;
    // The contexts this system made and has not destroyed: it ends them with itself, since viewports may
    // outlive it (the graphics system lets its post-process system go before the renderer's viewports),
    // and it destroys no context it did not make.
    std::set<IPPContext*> m_contexts;
    bool m_kitReady = false;
    std::size_t m_hazeCount = 0;
    const void* m_hazeParticles = nullptr;
    qvV3 m_lightShaftSource{0.0f, 0.0f, 0.0f};
};

}  // namespace QV
