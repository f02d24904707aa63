// QV::RendererState: what the renderer holds (its device resources, screen targets, frame-ring pools, caches,
// instance slots, the worlds it draws and the render-thread task list) for QV::Renderer, which is built on
// it and whose operations read and write it (qv_Renderer.h says which thread runs which operation). The
// members that other threads touch are atomics or name the lock that guards them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_2DBackEnd.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_DebugLines.h"
#include "engine/graphics/render/qv_FixedDraw.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_DrawCommands.h"
#include "engine/graphics/render/qv_DynamicVertexPools.h"
#include "engine/graphics/render/qv_FrameRingPool.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_InstanceBufferPool.h"
#include "engine/graphics/render/qv_InstanceSlots.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/system/locks/qv_Mutex.h"

class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11RasterizerState;
class qvD3D11SamplerState;
class qvImage;
struct qvForwardLightSet;
struct qvForwardShadowRenderer;

namespace QV {
class Lump;
class Material;
class ICaptureFilter;
class LumpLifeCycleListener;
class World;
class WorldListener;
class RenderContext;
struct ModelPart;
}

namespace QV::Graphics {
class CommandProcessor;
class DepthStencil;
class Effect;
class RasterizerSet;
class RenderDevice;
class ShadowMapSet;
class WorldShadows;
}  // namespace QV::Graphics

namespace QV {

namespace Graphics {
class GpuBuffer;
struct ViewCommands;
}  // namespace Graphics

class RendererState : public Graphics::RendererBase {
public:
    RendererState(const RendererState&) = delete;
    RendererState& operator=(const RendererState&) = delete;

protected:
    // Out of line: the members' types are complete only where the renderer is made (qv_Renderer.cpp).
    RendererState();
    ~RendererState() override;

    bool m_deviceResources = false;
    Graphics::CommandProcessor* m_processor = nullptr;  // not owned
    std::uint32_t m_frameCounter = 0;
    std::uint16_t m_frameStamp = 0;
    qvV3 m_facingCamera{0.0f, 0.0f, 0.0f};
    bool m_hasFacingCamera = false;
    qvImage* m_white = nullptr;
    qvImage* m_black = nullptr;
    qvImage* m_defaultImage = nullptr;
    Graphics::DepthStencil* m_dummyShadow = nullptr;
    qvImage* m_auxiliary = nullptr;  // one reference
    std::map<std::pair<std::uint32_t, std::uint32_t>, qvImage*> m_colouredMips;
    std::array<std::unique_ptr<Graphics::RasterizerSet>, 3> m_rasterizerSets;
    qvD3D11SamplerState* m_sampler = nullptr;
    Graphics::ConstantBuffer m_defaultConstants;
    Graphics::ConstantBuffer m_defaultLightConstants;
    std::shared_ptr<Graphics::Effect> m_shadows;
    qvImage* m_envBrdf = nullptr;
    std::unique_ptr<Graphics::DeferredRenderer> m_deferred;
    Compositor m_compositor;
    Graphics::TwoDBackEnd m_2d;
    Graphics::LinePipeline m_linePipeline;
    Graphics::FixedDrawStates m_fixedDraw;
    qvD3D11BlendState* m_screenOpaque = nullptr;
    qvD3D11BlendState* m_screenAlpha = nullptr;
    qvD3D11DepthStencilState* m_screenDepth = nullptr;
    qvD3D11RasterizerState* m_screenRasterizer = nullptr;
    qvD3D11RasterizerState* m_wireframeRasterizer = nullptr;
    Graphics::ConstantBuffer m_screenPixelConstants;
    Graphics::ConstantBuffer m_screenViewConstants;
    Graphics::ConstantBuffer m_convolutionConstants;
    std::shared_ptr<Graphics::Effect> m_convolve;
    std::shared_ptr<Graphics::Effect> m_particleComposition;
    std::uint32_t m_convolutionSlot = 0xFFFF;  // the slot of "ConvolutionParam" in the convolution effect
    qvImage* m_hdrTarget = nullptr;
    qvImage* m_refractionCopy = nullptr;
    std::unique_ptr<Graphics::View> m_halfView;
    std::unique_ptr<Graphics::View> m_linearDepthView;
    std::uint32_t m_screenWidth = 0;
    std::uint32_t m_screenHeight = 0;
    bool m_effectReloadPending = false;
    bool m_deferredShading = false;
    bool m_forwardLightsByDistance = false;
    bool m_gbufferBound = false;
    std::uint16_t m_requestedSamples = 1;
    Graphics::GBuffer m_gbuffer;
    Graphics::FrameRingPool m_instancePool;
    Graphics::FrameRingPool m_bonePool;
    std::uint32_t m_appliedPasses = 0;
    std::uint32_t m_linearDepthPasses = 0;

    Graphics::DynamicVertexPools m_dynamicVertices;
    Graphics::InstanceSlots m_slots;
    Graphics::InstanceBufferPool m_instanceBuffers;
    Graphics::ForwardLightCache m_forwardLights;
    bool m_instancing = true;
    std::atomic<bool> m_lightingEnabled{true};  // written at display open, read by the render tasks
    bool m_depthBoundTest = false;
    std::atomic<bool> m_shadowPoolVisualised{false};  // flipped by a cheat, read by the race's developer page
    bool m_rendering3DIn2D = false;  // the thread that renders
    mutable std::mutex m_commandsLock;
    std::map<const RenderContext*, std::unique_ptr<Graphics::ViewCommands>> m_viewCommands;  // m_commandsLock
    struct LightProbeList {
        const World* world = nullptr;
        Graphics::GpuBuffer* buffer = nullptr;  // one reference
    };
    std::vector<LightProbeList> m_lightProbeLists;
    Graphics::GpuBuffer* m_defaultLightProbes = nullptr;  // one reference
    std::uint32_t m_lightProbeBuffers = 0;
    std::atomic<bool> m_lightRebuildQueued{false};
    float m_lightProbeScale = 1.0f;
    std::vector<qvImage*> m_environmentImages;  // one reference each; null entries allowed
    std::unique_ptr<LumpLifeCycleListener> m_lumpListener;
    struct DrawnWorld {
        World* world = nullptr;
        std::unique_ptr<ICaptureFilter> filter;
        std::int32_t setupType = -1;  // the set-up the filter was made from
        std::string setupName;
        std::unique_ptr<Graphics::WorldShadows> shadows;
    };
    std::mutex m_retiredLock;
    std::vector<Graphics::ShadowMapSet*> m_retiredShadowSets;  // m_retiredLock
    // Worlds are made and destroyed on any thread (a level loads on a set-up job) while the frame walks them.
    mutable qvMutex m_worldsLock;
    std::vector<DrawnWorld> m_worlds QV_GUARDED_BY(m_worldsLock);
    std::unique_ptr<WorldListener> m_worldListener;

    std::mutex m_taskLock;
    std::vector<std::function<void()>> m_tasks;  // guarded by m_taskLock
};

}  // namespace QV
