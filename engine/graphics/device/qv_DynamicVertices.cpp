// Transient vertex blocks and their hand-over to the renderer's pools.
#include "engine/graphics/device/qv_DynamicVertices.h"

#include <atomic>
#include <cstring>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/diag/qv_Assert.h"

void* qv_DynamicVertices_Alloc(qvDynamicVertexSpace* space, const qvDynamicVertexDesc& desc) {
    QV_ASSERT(space != nullptr);
    space->vertices = nullptr;
    space->range = nullptr;
    if (desc.count == 0 || desc.stride == 0) return nullptr;
    const std::size_t bytes = kQvDynamicVertexHeaderBytes + static_cast<std::size_t>(desc.count) * desc.stride;
    space->scratch = QV::CScratchBuffer(bytes);
    auto* block = static_cast<unsigned char*>(space->scratch.Data());
    if (!block) return nullptr;
    std::memcpy(block, &desc.format, 4);
    std::memcpy(block + 4, &desc.stride, 4);
    std::memcpy(block + 8, &desc.count, 4);
    space->vertices = block + kQvDynamicVertexHeaderBytes;
    return space->vertices;
}

qvDynamicVertexRange* qv_DynamicVertices_Free(qvDynamicVertexSpace* space, std::uint32_t consumerMask, int count) {
    QV_ASSERT(space != nullptr);
    space->range = nullptr;
    const auto* block = static_cast<const unsigned char*>(space->scratch.Data());
    if (!block || !space->vertices) {
        space->scratch.Release();
        space->vertices = nullptr;
        return nullptr;
    }
    qvDynamicVertexDesc header{};
    std::memcpy(&header.format, block, 4);
    std::memcpy(&header.stride, block + 4, 4);
    std::memcpy(&header.count, block + 8, 4);
    // A caller's count may only shorten the block, never read past what was written.
    std::uint32_t used = header.count;
    if (count >= 0 && static_cast<std::uint32_t>(count) < used) used = static_cast<std::uint32_t>(count);

    qvDynamicVerticesState& state = qv_GraphicsDevice_State().dynamicVertices;
    IDynamicVertexPools* pools = state.pools.load(std::memory_order_acquire);
    qvDynamicVertexRange* range = nullptr;
    if (pools && used > 0) range = pools->Place(header, space->vertices, consumerMask, used);
    if (!range && used > 0) {
        state.transientBytes.fetch_add(static_cast<std::uint64_t>(used) * header.stride, std::memory_order_relaxed);
    }
    space->scratch.Release();
    space->vertices = nullptr;
    space->range = range;
    return range;
}

void qv_DynamicVertices_SetPools(IDynamicVertexPools* pools) {
    qv_GraphicsDevice_State().dynamicVertices.pools.store(pools, std::memory_order_release);
}
IDynamicVertexPools* qv_DynamicVertices_GetPools() {
    return qv_GraphicsDevice_State().dynamicVertices.pools.load(std::memory_order_acquire);
}
std::uint64_t qv_DynamicVertices_GetTransientBytes() {
    return qv_GraphicsDevice_State().dynamicVertices.transientBytes.load(std::memory_order_relaxed);
}
std::uint64_t qv_DynamicVertices_TakeTransientBytes() {
    return qv_GraphicsDevice_State().dynamicVertices.transientBytes.exchange(0, std::memory_order_relaxed);
}

void qv_DynamicVertices_Reset() {
    qvDynamicVerticesState& vertices = qv_GraphicsDevice_State().dynamicVertices;
    vertices.pools.store(nullptr, std::memory_order_release);
    vertices.transientBytes.store(0, std::memory_order_relaxed);
}
