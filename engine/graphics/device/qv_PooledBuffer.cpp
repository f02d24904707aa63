// Releasing a pooled buffer holder through the graphics system's vertex pool.
#include "engine/graphics/device/qv_PooledBuffer.h"

#include "engine/graphics/device/qv_GraphicSystem.h"

#include <utility>

namespace QV::Graphics {

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : cpuCopy(std::move(other.cpuCopy)), slice(std::exchange(other.slice, GpuBufferSlice{})) {
    for (int i = 0; i < 3; ++i) ownerWords[i] = other.ownerWords[i];
    other.cpuCopy.clear();
}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        for (int i = 0; i < 3; ++i) ownerWords[i] = other.ownerWords[i];
        cpuCopy = std::move(other.cpuCopy);
        other.cpuCopy.clear();
        slice = std::exchange(other.slice, GpuBufferSlice{});
    }
    return *this;
}

void PooledBuffer::Release() {
    std::vector<std::uint8_t>().swap(cpuCopy);
    if (slice.Bytes() != 0) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use && use->GetRenderDevice()) {
            BufferPool& pool = use->GetRenderDevice()->GetVertexPool();
            qvLockGuard<qvMutex> guard(pool.lock);
            qv_BufferPool_Free(slice, pool);
        }
    }
    // No graphics system, or a range of no bytes: the reference alone is dropped.
    if (slice.buffer) qv_PooledBuffer_Drop(slice);
    slice = GpuBufferSlice{};
}

}  // namespace QV::Graphics
