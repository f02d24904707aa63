// The cached sampler-state table.
#include "engine/graphics/device/qv_SamplerStateCache.h"

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

// Index 11 is 8 + 2 + 1: linear min and mag, clamp on U, wrap on V, point mips.
constexpr int kQvSamplerBitMips = 0x1;
constexpr int kQvSamplerBitClampU = 0x2;
constexpr int kQvSamplerBitClampV = 0x4;
constexpr int kQvSamplerBitLinear = 0x8;
constexpr std::int32_t kQvAddressWrap = 1;
constexpr std::int32_t kQvAddressClamp = 3;
constexpr std::int32_t kQvCachedFilterPoint = 1;
constexpr std::int32_t kQvCachedFilterLinear = 2;

// Fills the slots in index order, with the cache lock held by the caller. Without a ready device
// it leaves them null, so a later request tries again.
void Build(qvSamplerStateCache& cache) QV_REQUIRES(cache.lock) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return;
    for (int i = 0; i < kQvCachedSamplerStateCount; ++i) {
        QV::Graphics::SamplerDesc desc;
        qv_SamplerDesc_SetDefaults(&desc);
        desc.mipFilter = (i & kQvSamplerBitMips) ? kQvCachedFilterPoint : 0;
        desc.addressU = (i & kQvSamplerBitClampU) ? kQvAddressClamp : kQvAddressWrap;
        desc.addressV = (i & kQvSamplerBitClampV) ? kQvAddressClamp : kQvAddressWrap;
        desc.minFilter = desc.magFilter = (i & kQvSamplerBitLinear) ? kQvCachedFilterLinear : kQvCachedFilterPoint;
        cache.states[i] = use->GetRenderDevice()->CreateSamplerState(desc);
    }
}

}  // namespace

qvD3D11SamplerState* qv_GetCachedSamplerState(int index) {
    QV_ASSERT(index >= 0 && index < kQvCachedSamplerStateCount);
    if (index < 0 || index >= kQvCachedSamplerStateCount) return nullptr;
    qvSamplerStateCache& cache = qv_GraphicsDevice_State().samplerStates;
    {
        qvLockGuard<qvMutex> guard(cache.lock);
        // Slot 0 stands for the whole table: the slots are filled under this same lock, so a
        // non-null first slot seen here means the build loop has finished. Another slot can still
        // be null if its own creation gave nothing.
        if (cache.states[0]) return cache.states[index];
    }
    // Building makes device objects under the graphics-device lock: it is taken before the cache's own, the
    // order of every caller that already holds it, so that the two locks are never taken the other way round.
    qvGraphicsLockScope device;
    qvLockGuard<qvMutex> guard(cache.lock);
    // Checked again because another thread may have built the table between the release of the
    // lock above and this point.
    if (!cache.states[0]) {
        for (qvD3D11SamplerState*& state : cache.states) {
            // A build whose slot 0 came out null may have filled later slots; they are released
            // here before being overwritten, or their references would leak.
            if (state) state->Release();
            state = nullptr;
        }
        Build(cache);
    }
    return cache.states[index];
}

// Pointers handed out earlier carry no reference of their own, so callers must be done with them
// before this runs. Clearing slot 0 is what makes the next request build again.
void qv_SamplerStateCache_Reset() {
    qvSamplerStateCache& cache = qv_GraphicsDevice_State().samplerStates;
    qvLockGuard<qvMutex> guard(cache.lock);
    for (qvD3D11SamplerState*& state : cache.states) {
        if (state) state->Release();
        state = nullptr;
    }
}
