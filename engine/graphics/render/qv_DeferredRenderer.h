// QV::Graphics::DeferredRenderer: accumulates a view's lights into the renderer's "HDR target" from the
// G-buffer. One full-screen "global_lights" pass for the view, one full-screen "directional_lights" pass
// per directional light at the head of the light list (each after "SS shadows", its screen-space shadow
// mask, is cleared), then point and spot lights as light volumes, and "clear_BA_channels" over G-buffer
// image 2. All shading is the effect "deferred"'s; this class prepares, binds and draws.
//
// Light data. CollectLights (the "PreprocessLights" frame job) turns the view's light list into records
// and fills the per-light constant buffers once a frame: 128 point buffers of 32 bytes, 128 spot buffers
// of 256 bytes. Lights past the 128th of a kind share buffer 0, filled right before each one's draw.
// Each directional light keeps its own 320-byte "LightingResolveData" block, uploaded right before its
// pass: one shared buffer filled at collection time would shade every directional light with the last
// one's direction and colour.
//
//   point record (32 bytes):  0 position, 12 range, 16 colour x intensity, 28 1 / range
//   spot record (256 bytes):  0 volume matrix (world axes x range), 64 shadow matrix, 128 gobo matrix
//                             192 position, cos(outer / 2)   208 direction (Z axis), 1 / (cos in - cos out)
//                             224 colour x intensity, 1 / range   240 sin(outer / 2), 0, 0, 0
//   directional (320 bytes):  0 direction, 0   16 colour x intensity, 0   32 four cascade matrices
//                             304 shadow parameter   308 split-debug flag (integer)
// Matrices are 4 x 4 floats, transposed for the shaders.
//
// Threads: every operation runs on the thread that holds the graphics-device lock (the collection runs
// on the graphics queue, which the main thread drains under that lock: it maps immediate-context buffers).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class qvImage;
class qvD3D11RasterizerState;
class qvD3D11SamplerState;

namespace QV {
class Lump;
class Model;
}

namespace QV::Graphics {

class CommandProcessor;
class Effect;
class GBuffer;
class GpuResource;
class RenderDevice;
class View;

inline constexpr std::uint32_t kQvDeferredLightBuffers = 128;
inline constexpr std::uint32_t kQvPointLightBytes = 32;
inline constexpr std::uint32_t kQvSpotLightBytes = 256;
inline constexpr std::uint32_t kQvLightingResolveBytes = 320;
inline constexpr std::uint32_t kQvShadowResolveBytes = 576;
// A view flag: secondary views (cube-map faces) are lit without shadows.
inline constexpr std::uint32_t kQvViewSecondary = 0x40000;
// A view flag: the global term's permutation byte.
inline constexpr std::uint32_t kQvViewGlobalLightsVariant = 0x20000;
// Light flags read here.
inline constexpr std::uint32_t kQvLightCastsShadows = 0x1;
inline constexpr std::uint32_t kQvLightUsesGobo = 0x4;
inline constexpr std::uint32_t kQvLightSplitDebug = 0x10;

class ShadowMapSet;

// An entry of a view's light list: the light's lump and its shadow set (none: no shadows).
struct LightListEntry {
    Lump* lump = nullptr;
    const ShadowMapSet* shadowSet = nullptr;
};

struct PointLightRecord {
    std::array<std::uint8_t, kQvPointLightBytes> constants{};
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
};

struct SpotLightRecord {
    std::array<std::uint8_t, kQvSpotLightBytes> constants{};
    GpuResource* shadowImage = nullptr;  // the depth atlas of the light's shadow set
    qvImage* translucentImage = nullptr;
    qvImage* goboImage = nullptr;
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
};

struct DirectionalLightRecord {
    std::array<std::uint8_t, kQvLightingResolveBytes> constants{};
    bool castsShadows = false;
    const ShadowMapSet* shadowSet = nullptr;  // null in secondary views
    std::int32_t filtering = 0;               // the light's shadow filtering mode
    bool splitDebug = false;
    std::int32_t shadowMapCount = 0;           // the light's cascade count
};

// What the collection reads of the view's camera.
struct LightingCamera {
    qvM34 world{};          // the camera's world matrix (rows X, Y, Z axis and position)
    qvM44 viewProjection{};
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
};

class DeferredRenderer {
public:
    DeferredRenderer();
    ~DeferredRenderer();
    DeferredRenderer(const DeferredRenderer&) = delete;
    DeferredRenderer& operator=(const DeferredRenderer&) = delete;

    // Makes the constant buffers and the states once, then binds the effect (only binds on later calls).
    void CreateResources(RenderDevice& device);
    // Acquires "deferred" from the graphics system's effect library and binds the shared parameters;
    // without the effect lighting draws nothing.
    void BindEffect();
    // Makes "SS shadows" again only when its size differs.
    void ResizeScreenShadows(std::uint32_t width, std::uint32_t height);
    // Builds the light records of the view and uploads the per-light buffers (point and spot); entries
    // without a light object, with another type than 0, 1 and 2, or point lights of range 0 add nothing.
    void CollectLights(CommandProcessor& processor, std::uint32_t viewFlags, const LightingCamera& camera,
                       const LightListEntry* lights, std::size_t count);
    // Draws the view's lighting into the HDR target over the G-buffer's depth; nothing without the effect.
    // The environment-BRDF and dummy images come from the caller (the renderer).
    struct Inputs {
        const View* view = nullptr;
        std::uint32_t viewFlags = 0;
        qvImage* hdrTarget = nullptr;
        const GBuffer* gbuffer = nullptr;
        qvImage* linearDepth = nullptr;
        qvImage* whiteImage = nullptr;
        // The ambient-occlusion result ("SSAO_Buffer"); the white image without one.
        qvImage* ambientOcclusion = nullptr;
        qvImage* blackImage = nullptr;
        qvImage* environmentBrdf = nullptr;
        // Entries 1 to 3 of the renderer's environment list as "EnvMap0".."EnvMap2" (the black image for a
        // null one) and the light-probe buffer of the view's world as "spherical_harmonics_buffer".
        qvImage* environmentMaps[3] = {};
        GpuResource* lightProbes = nullptr;
        // The view's world-wide shadow set (the big shadow map), or null.
        const ShadowMapSet* globalShadows = nullptr;
        bool depthBoundTest = false;  // the debug toggle of the spot lights' depth-bounds calls
    };
    void RenderLighting(CommandProcessor& processor, const Inputs& inputs);

    bool HasResources() const { return m_resources; }
    Effect* GetEffect() const { return m_effect.get(); }
    qvImage* GetScreenShadows() const { return m_screenShadows; }
    const std::vector<PointLightRecord>& GetPointRecords() const { return m_points; }
    const std::vector<SpotLightRecord>& GetSpotRecords() const { return m_spots; }
    const std::vector<DirectionalLightRecord>& GetDirectionalRecords() const { return m_directionals; }
    const ConstantBuffer& GetPointBuffer(std::uint32_t index) const { return m_pointBuffers[index]; }
    const ConstantBuffer& GetSpotBuffer(std::uint32_t index) const { return m_spotBuffers[index]; }
    const ConstantBuffer& GetLightingResolveBuffer() const { return m_lightingResolve; }
    const ConstantBuffer& GetShadowResolveBuffer() const { return m_shadowResolve; }
    // The point lights' volume "point light sphere" (null before the resources or when it cannot be made).
    Model* GetPointVolume() const { return m_sphere; }
    // The spot lights' volume "SpotLightCone": a unit cone along +Z with a 45-degree half angle.
    Model* GetSpotVolume() const { return m_cone; }

private:
    void ReleaseResources();
    void DrawFullScreen(CommandProcessor& processor, const char* technique, std::uint32_t permutationByte,
                        bool withByte);
    void DrawPointLights(CommandProcessor& processor);
    void DrawSpotLights(CommandProcessor& processor, const Inputs& inputs);
    // The directional light's cascades into "ShadowResolveData" and the "directional_shadowmap" pass.
    void ResolveDirectionalShadows(CommandProcessor& processor, const View& view, const DirectionalLightRecord& record);
    // The world-wide set's one view into "ShadowResolveData" and the "global_shadowmap" pass.
    void ResolveGlobalShadows(CommandProcessor& processor, const View& view, const ShadowMapSet& set);
    // Draws a volume model's parts (strips, then lists) for one applied pass; nothing without GPU buffers.
    static void DrawVolume(CommandProcessor& processor, const Model& model);

    bool m_resources = false;
    std::array<ConstantBuffer, kQvDeferredLightBuffers> m_pointBuffers;
    std::array<ConstantBuffer, kQvDeferredLightBuffers> m_spotBuffers;
    ConstantBuffer m_lightingResolve;
    ConstantBuffer m_shadowResolve;
    qvD3D11RasterizerState* m_noCull = nullptr;
    qvD3D11RasterizerState* m_cullFront = nullptr;
    qvD3D11SamplerState* m_linearSampler = nullptr;
    qvD3D11SamplerState* m_shadowSampler = nullptr;
    qvImage* m_screenShadows = nullptr;
    Model* m_sphere = nullptr;  // one reference
    Model* m_cone = nullptr;    // one reference
    std::shared_ptr<Effect> m_effect;
    std::vector<PointLightRecord> m_points;
    std::vector<SpotLightRecord> m_spots;
    std::vector<DirectionalLightRecord> m_directionals;
    std::uint32_t m_leadingDirectionals = 0;  // directional entries before the first other light
};

}  // namespace QV::Graphics
