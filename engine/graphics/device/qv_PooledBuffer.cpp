// Releasing a pooled buffer holder through the graphics system's vertex pool.
#include "engine/graphics/device/qv_PooledBuffer.h"

#include "engine/graphics/device/qv_GraphicSystem.h"

#include <utility>

namespace QV::Graphics {

// The source's slice is left empty, so its destructor has no range to return; its owner words are
// copied and stay.
PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : cpuCopy(std::move(other.cpuCopy)), slice(std::exchange(other.slice, GpuBufferSlice{})) {
    for (int i = 0; i < 3; ++i) ownerWords[i] = other.ownerWords[i];
    other.cpuCopy.clear();
}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
        // The range held so far must go back before the slice is overwritten, or nothing would
        // name it any more.
        Release();
        for (int i = 0; i < 3; ++i) ownerWords[i] = other.ownerWords[i];
        cpuCopy = std::move(other.cpuCopy);
        other.cpuCopy.clear();
        slice = std::exchange(other.slice, GpuBufferSlice{});
    }
    return *this;
}

std::uint32_t PooledBuffer::ReturnSlice(RenderDevice* device) {
    // Read before the free, which empties the slice: 100 elements of 2 bytes return 200.
    const std::uint32_t size = slice.Bytes();
    if (size == 0 || !device) return 0;
    for (BufferPool* pool : {&device->GetVertexPool(), &device->GetIndexPool()}) {
        // Held over both the test and the free, and let go before the other pool is tried.
        qvLockGuard<qvMutex> guard(pool->lock);
        if (qv_BufferPool_Holds(*pool, slice.buffer)) {
            qv_BufferPool_Free(slice, *pool);
            break;
        }
    }
    return size;
}

void PooledBuffer::Release() {
    // Swapping with a temporary frees the memory; clear would keep the capacity.
    std::vector<std::uint8_t>().swap(cpuCopy);
    if (slice.Bytes() != 0) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use) ReturnSlice(use->GetRenderDevice());
    }
    // No graphics system, or a range of no bytes: the reference alone is dropped.
    if (slice.buffer) qv_PooledBuffer_Drop(slice);
    slice = GpuBufferSlice{};
}

}  // namespace QV::Graphics
