// The graphics-system service record.
#include "engine/graphics/device/qv_GraphicSystem.h"

#include <atomic>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

GraphicSystem::GraphicSystem()
    : m_renderDevice(std::make_unique<Graphics::RenderDevice>()), m_renderContexts(std::make_unique<RenderContextPool>()) {
    if (const Graphics::ShadowMapPoolMaker maker =
            qv_GraphicsDevice_State().shadowMapPoolMaker.load(std::memory_order_acquire))
        m_shadowMapPool = maker();
}

GraphicSystem::~GraphicSystem() {
    // The shadow maps hold device targets: they go first, while the device is still there.
    if (m_shadowMapPool) m_shadowMapPool->Clear();
    m_shadowMapPool.reset();
    // Records may hold device objects: they go while the device is still there.
    m_renderContexts->ResetAll();
    SetDefaultTexture(nullptr);
    qv_SamplerStateCache_Reset();
}

void GraphicSystem::SetDefaultTexture(Graphics::GpuResource* texture) {
    if (texture == m_defaultTexture) return;
    if (texture) texture->GetReferenceOwner()->AddRef();
    if (m_defaultTexture) m_defaultTexture->GetReferenceOwner()->Release();
    m_defaultTexture = texture;
}

Graphics::LuaEffectContext* GraphicSystem::GetEffectLibrary() {
    // Made on demand: a Lua context costs a state, and many uses of the graphics system draw nothing.
    qvLockGuard<qvMutex> guard(m_effectLibraryLock);
    if (!m_effectLibrary) m_effectLibrary = std::make_unique<Graphics::LuaEffectContext>();
    return m_effectLibrary.get();
}

}  // namespace QV

void qv_GraphicSystem_SetShadowMapPoolMaker(QV::Graphics::ShadowMapPoolMaker maker) {
    qv_GraphicsDevice_State().shadowMapPoolMaker.store(maker, std::memory_order_release);
}

bool qv_GraphicSystem_HasDevice() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use && use->IsDeviceReady();
}

QV::Graphics::RenderDevice* qv_GraphicSystem_GetDevice() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    return system && system->IsDeviceReady() ? system->GetRenderDevice() : nullptr;
}

std::uint32_t qv_Device_CheckFormatSupport(std::uint32_t format, std::uint32_t required) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use && use->IsDeviceReady() ? use->GetRenderDevice()->CheckFormatSupport(format, required) : 0;
}

QV::Graphics::DeviceRef<qvD3D11PixelShader> qv_Device_CreatePixelShader(const void* bytecode, std::size_t size) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return {};
    return use->GetRenderDevice()->CreatePixelShader(bytecode, size);
}

QV::Graphics::DeviceRef<qvD3D11GeometryShader> qv_Device_CreateGeometryShader(const void* bytecode, std::size_t size) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return {};
    return use->GetRenderDevice()->CreateGeometryShader(bytecode, size);
}

void qv_GraphicSystem_ReleaseTexture(qvD3D11Texture2D* texture, const char* name) {
    if (!texture) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (use)
        use->GetRenderDevice()->ReleaseTexture(texture, name);
    else
        texture->Release();
}
