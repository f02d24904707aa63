// QV::GraphicSystem: the graphics-system service record, as far as images and materials use it: the
// render device (owned), the device's feature level, the effect-script library (owned), and the counted-use bracket around every use
// (qvServiceUseGuard<QV::GraphicSystem>). The renderer's own members (display target, renderer, task
// contexts, effects library, post-processing, virtual texturing) join it with the renderer.
//
// It is made on first use (Get) or by whoever opens the display, which also creates the device
// (GetRenderDevice()->CreateDevice); it is destroyed at engine shut-down.
//
// Threads: any thread may open a use bracket; creation and destruction happen on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/services/qv_Service.h"

namespace QV {

namespace Graphics {
// What the graphics system knows of its shadow-map pool, which lives in the post-processing library
// above this one: the pool's library installs a maker (qv_GraphicSystem_SetShadowMapPoolMaker) at
// engine start-up, and the system makes its pool with it when it is constructed.
class ShadowMapPoolBase {
public:
    virtual ~ShadowMapPoolBase() = default;
    // Deletes every shadow map the pool holds.
    virtual void Clear() = 0;
};
using ShadowMapPoolMaker = std::unique_ptr<ShadowMapPoolBase> (*)();
}  // namespace Graphics

class GraphicSystem : public Service<GraphicSystem> {
public:
    GraphicSystem();
    ~GraphicSystem() override;

    Graphics::RenderDevice* GetRenderDevice() const { return m_renderDevice.get(); }
    // True when the render device holds a device.
    bool IsDeviceReady() const { return m_renderDevice && m_renderDevice->HasDevice(); }
    std::uint32_t GetFeatureLevel() const { return m_renderDevice->GetFeatureLevel(); }
    // The renderer's default texture (bound where a texture is missing), or null. The record holds one
    // reference on it; the caller of GetDefaultTexture takes its own when it keeps it.
    Graphics::GpuResource* GetDefaultTexture() const { return m_defaultTexture; }
    void SetDefaultTexture(Graphics::GpuResource* texture);
    // The effect-script library (made with the first request for it).
    Graphics::LuaEffectContext* GetEffectLibrary();
    // The 64 render contexts submissions are gathered in; each is reset when the system goes.
    RenderContextPool* GetRenderContexts() { return m_renderContexts.get(); }
    // The shadow maps local lights borrow for a frame; null when no maker was installed before the
    // system was made. Callers hold a use bracket.
    Graphics::ShadowMapPoolBase* GetShadowMapPool() const { return m_shadowMapPool.get(); }

private:
    std::unique_ptr<Graphics::RenderDevice> m_renderDevice;
    std::unique_ptr<RenderContextPool> m_renderContexts;
    std::unique_ptr<Graphics::ShadowMapPoolBase> m_shadowMapPool;  // made and cleared with the system
    Graphics::GpuResource* m_defaultTexture = nullptr;  // written on the main thread, before drawing
    qvMutex m_effectLibraryLock;
    std::unique_ptr<Graphics::LuaEffectContext> m_effectLibrary QV_GUARDED_BY(m_effectLibraryLock);
};

}  // namespace QV

// The maker of the graphics system's shadow-map pool (null: systems made afterwards have none).
void qv_GraphicSystem_SetShadowMapPoolMaker(QV::Graphics::ShadowMapPoolMaker maker);

// True when the graphics system exists and its device is ready.
bool qv_GraphicSystem_HasDevice();
// The render device of the graphics system, or null when there is none or it has no device. The caller
// holds a use bracket while it uses the device.
QV::Graphics::RenderDevice* qv_GraphicSystem_GetDevice();
// The format when the graphics system's device reports every required support bit for it, else 0.
std::uint32_t qv_Device_CheckFormatSupport(std::uint32_t format, std::uint32_t required);
// A shader made through the graphics system's render device from compiled bytecode, or an empty
// handle when there is no device or the device refuses the bytecode.
QV::Graphics::DeviceRef<qvD3D11PixelShader> qv_Device_CreatePixelShader(const void* bytecode, std::size_t size);
QV::Graphics::DeviceRef<qvD3D11GeometryShader> qv_Device_CreateGeometryShader(const void* bytecode, std::size_t size);
// Releases a texture through the graphics system's render device (which drops its tracked size), or
// directly when there is no graphics system any more; null is ignored.
void qv_GraphicSystem_ReleaseTexture(qvD3D11Texture2D* texture, const char* name);
