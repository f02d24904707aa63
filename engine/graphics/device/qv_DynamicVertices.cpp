// Transient vertex blocks and their hand-over to the renderer's pools.
#include "engine/graphics/device/qv_DynamicVertices.h"

#include <atomic>
#include <cstring>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

// Carries vertices from a writer to the renderer's pools through a scratch block. Allocation puts
// format, stride and count in front of the vertices, the caller fills in the vertices, and Free or
// Commit reads that header back, passes the data to the registered pools and ends the block. The
// hand-over must happen on the thread that allocated. The pools pointer and a counter of transient
// bytes are shared through the graphics-device state; with no pools registered, a hand-over
// returns null.
void* qv_DynamicVertices_Alloc(qvDynamicVertexSpace* space, const qvDynamicVertexDesc& desc) {
    QV_ASSERT(space != nullptr);
    // Cleared before the early returns, so a failed allocation leaves null vertices and a later
    // hand-over is refused.
    space->vertices = nullptr;
    space->range = nullptr;
    if (desc.count == 0 || desc.stride == 0) return nullptr;
    // The count is widened before multiplying: 100,000,000 vertices of 48 bytes need 4.8 billion
    // bytes, which would wrap in 32 bits.
    const std::size_t bytes = kQvDynamicVertexHeaderBytes + static_cast<std::size_t>(desc.count) * desc.stride;
    space->scratch = QV::CScratchBuffer(bytes);
    auto* block = static_cast<unsigned char*>(space->scratch.Data());
    if (!block) return nullptr;
    // Header layout: format at byte 0, stride at 4, count at 8. TakeHeader reads the same offsets,
    // so both must change together.
    std::memcpy(block, &desc.format, 4);
    std::memcpy(block + 4, &desc.stride, 4);
    std::memcpy(block + 8, &desc.count, 4);
    space->vertices = block + kQvDynamicVertexHeaderBytes;
    space->owner = std::this_thread::get_id();
    return space->vertices;
}

namespace {

// The header of a written block, or false (the block given back) when the space holds none or belongs
// to another thread.
bool TakeHeader(qvDynamicVertexSpace* space, qvDynamicVertexDesc* header) {
    space->range = nullptr;
    const auto* block = static_cast<const unsigned char*>(space->scratch.Data());
    // Null vertices mean that the allocation failed or the block was already handed over, so a
    // second Free or Commit ends here.
    if (!block || !space->vertices) {
        space->scratch.Release();
        space->vertices = nullptr;
        return false;
    }
    // Tested only after the null check, because the owner is written only by a successful
    // allocation.
    if (space->owner != std::this_thread::get_id()) {
        qv_Log("dynamic vertices: a block was handed over by a thread other than the one that made it; dropped");
        space->vertices = nullptr;
        return false;
    }
    std::memcpy(&header->format, block, 4);
    std::memcpy(&header->stride, block + 4, 4);
    std::memcpy(&header->count, block + 8, 4);
    return true;
}

IDynamicVertexPools* Pools() { return qv_GraphicsDevice_State().dynamicVertices.pools.load(std::memory_order_acquire); }

}  // namespace

// A negative count means the whole block. Null comes back when there is no usable block, nothing
// to place, no pools, or the pools could not place it.
qvDynamicVertexRange* qv_DynamicVertices_Free(qvDynamicVertexSpace* space, std::uint32_t consumerMask, int count) {
    QV_ASSERT(space != nullptr);
    qvDynamicVertexDesc header{};
    if (!TakeHeader(space, &header)) return nullptr;
    // A caller's count may only shorten the block, never read past what was written.
    std::uint32_t used = header.count;
    // The sign is tested first because -1 cast to unsigned would be huge. For a block of 100, a
    // count of 40 places 40, while -1 or 250 places 100.
    if (count >= 0 && static_cast<std::uint32_t>(count) < used) used = static_cast<std::uint32_t>(count);
    if (count >= 0 && static_cast<std::uint32_t>(count) > header.count)
        qv_Log("dynamic vertices: %d vertices handed over from a block of %u; the block's count is placed", count, header.count);

    qvDynamicVerticesState& state = qv_GraphicsDevice_State().dynamicVertices;
    IDynamicVertexPools* pools = state.pools.load(std::memory_order_acquire);
    qvDynamicVertexRange* range = nullptr;
    if (pools && used > 0) range = pools->Place(header, space->vertices, consumerMask, used);
    // Vertices that found no place are recorded as demand: 40 vertices of 32 bytes add 1280 to the
    // counter.
    if (!range && used > 0) {
        state.transientBytes.fetch_add(static_cast<std::uint64_t>(used) * header.stride, std::memory_order_relaxed);
    }
    // Released only after Place, which is given a pointer into this block. Clearing the vertices
    // pointer keeps it from dangling.
    space->scratch.Release();
    space->vertices = nullptr;
    space->range = range;
    return range;
}

// Hands over the whole block with no consumer mask; unlike Free, a failure here adds nothing to
// the transient bytes.
qvDynamicVertexRange* qv_DynamicVertices_Commit(qvDynamicVertexSpace* space) {
    QV_ASSERT(space != nullptr);
    qvDynamicVertexDesc header{};
    if (!TakeHeader(space, &header)) return nullptr;
    IDynamicVertexPools* pools = Pools();
    qvDynamicVertexRange* range = pools ? pools->Commit(header, space->vertices) : nullptr;
    space->scratch.Release();
    space->vertices = nullptr;
    space->range = range;
    return range;
}

void qv_DynamicVertices_Upload(std::uint32_t consumerMask) {
    if (IDynamicVertexPools* pools = Pools()) pools->Upload(consumerMask);
}
void qv_DynamicVertices_EndFrame() {
    if (IDynamicVertexPools* pools = Pools()) pools->EndFrame();
}
void qv_DynamicVertices_ReleaseBuffers() {
    if (IDynamicVertexPools* pools = Pools()) pools->ReleaseBuffers();
}
// Adds to the same counter as the vertices Free could not place.
void qv_DynamicVertices_RequestGrowth(std::uint64_t bytes) {
    qv_GraphicsDevice_State().dynamicVertices.transientBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// Only the pointer is kept and nothing here deletes it, so the pools must outlive their
// registration.
void qv_DynamicVertices_SetPools(IDynamicVertexPools* pools) {
    qv_GraphicsDevice_State().dynamicVertices.pools.store(pools, std::memory_order_release);
}
void qv_DynamicVertices_RemovePools(IDynamicVertexPools* pools) {
    qvDynamicVerticesState& state = qv_GraphicsDevice_State().dynamicVertices;
    IDynamicVertexPools* registered = pools;
    // Clears the slot only if these pools are still the registered ones, so a late removal cannot
    // drop a successor or its byte count. The exchange overwrites its expected value on failure,
    // hence the local copy.
    if (pools && state.pools.compare_exchange_strong(registered, nullptr, std::memory_order_acq_rel))
        state.transientBytes.store(0, std::memory_order_relaxed);
}
IDynamicVertexPools* qv_DynamicVertices_GetPools() {
    return qv_GraphicsDevice_State().dynamicVertices.pools.load(std::memory_order_acquire);
}
std::uint64_t qv_DynamicVertices_GetTransientBytes() {
    return qv_GraphicsDevice_State().dynamicVertices.transientBytes.load(std::memory_order_relaxed);
}
std::uint64_t qv_DynamicVertices_TakeTransientBytes() {
    // Reading and zeroing in one step keeps bytes added by another thread from being lost in
    // between.
    return qv_GraphicsDevice_State().dynamicVertices.transientBytes.exchange(0, std::memory_order_relaxed);
}

void qv_DynamicVertices_Reset() {
    qvDynamicVerticesState& vertices = qv_GraphicsDevice_State().dynamicVertices;
    vertices.pools.store(nullptr, std::memory_order_release);
    vertices.transientBytes.store(0, std::memory_order_relaxed);
}

// The start is 0 because each block holds its own vertices from the beginning. The handle comes
// back even when allocation failed, so callers must test its vertices pointer.
qvDynamicVertexSpace* qv_DynamicVertices_Allocate(qvDynamicVertexSpace* handle, std::uint32_t format,
                                                  std::uint32_t count, std::uint32_t* start) {
    QV_ASSERT(handle != nullptr);
    if (start) *start = 0;
    qv_DynamicVertices_Alloc(handle, {format, qv_VertexFormat_GetStride(format), count});
    return handle;
}

qvDynamicVertexSpace qv_DynamicVertices_Reserve(std::uint32_t format, std::uint32_t count) {
    qvDynamicVertexSpace handle;
    qv_DynamicVertices_Allocate(&handle, format, count);
    return handle;
}

// The pools stay registered, and the counter restarts at the starting size, where
// qv_DynamicVertices_Reset sets it to 0.
void qv_DynamicVertices_DestroyAll() {
    qv_DynamicVertices_ReleaseBuffers();
    qv_GraphicsDevice_State().dynamicVertices.transientBytes.store(kQvDynamicVertexStartBytes, std::memory_order_relaxed);
}
