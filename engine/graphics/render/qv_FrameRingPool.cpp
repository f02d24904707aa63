// The frame-ring buffer pools.
#include "engine/graphics/render/qv_FrameRingPool.h"

#include <algorithm>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"

namespace QV::Graphics {

// Resets every field, so a second call does nothing. The destructor and FrameRingPool::Allocate
// both rely on that.
void FrameRingRange::Release() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    offset = count = elementSize = 0;
}

// A ring length of 0 is raised to 1, since NextFrame takes the region index modulo it. The byte
// size in the caller's description is replaced: 131,072 x 3 gives 393,216.
FrameRingPool::FrameRingPool(std::uint32_t regionSize, std::uint32_t ringLength, const GpuBufferDesc& desc)
    : m_regionSize(regionSize), m_ringLength(std::max<std::uint32_t>(ringLength, 1)), m_desc(desc) {
    m_desc.byteSize = static_cast<std::int32_t>(m_regionSize * m_ringLength);
}

FrameRingPool::~FrameRingPool() { Clear(); }

void FrameRingPool::Clear() {
    for (Entry& entry : m_buffers) {
        if (entry.buffer->GetMapped()) {
            qvGraphicsLockScope lock;  // unmapping is device work
            entry.buffer->Unmap();
        }
        // Drops only the pool's reference; a range that still holds one keeps the buffer alive.
        entry.buffer->Release();
    }
    m_buffers.clear();
}

// Settles for the roomiest buffer even when it holds less than wanted, so callers must check the
// returned bytes. Elements are never split: 48-byte elements with 100 bytes wanted give 2
// elements, 96 bytes.
std::uint32_t FrameRingPool::Allocate(std::uint32_t elementSize, FrameRingRange& range, std::uint32_t wanted) {
    if (elementSize == 0) return 0;
    Entry* best = nullptr;
    for (Entry& entry : m_buffers) {
        if (!best || entry.freeBytes > best->freeBytes) best = &entry;
        if (best->freeBytes >= wanted) break;
    }
    if (!best || best->freeBytes < elementSize) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        // An element larger than a region would not fit even in a new buffer, so none is made.
        if (!use || !use->IsDeviceReady() || elementSize > m_regionSize) return 0;
        auto* buffer = new GpuBuffer(use->GetRenderDevice(), m_desc, nullptr);
        if (!buffer->GetBuffer()) {
            buffer->Release();
            return 0;
        }
        m_buffers.push_back({buffer, m_regionSize});
        // Taken again after push_back, which may move the entries and leave older pointers
        // dangling.
        best = &m_buffers.back();
    }
    const std::uint32_t elements = std::min(best->freeBytes, wanted) / elementSize;
    const std::uint32_t bytes = elements * elementSize;
    if (m_mapOnAllocate && !best->buffer->GetMapped()) best->buffer->Map();
    // The region index is shared by all buffers, so a new one also starts in the current region.
    // In region 1 with 1,024 of 131,072 bytes used, the offset is 131,072 + 1,024 = 132,096. It
    // must be computed before freeBytes shrinks.
    const std::uint32_t offset = m_regionIndex * m_regionSize + (m_regionSize - best->freeBytes);
    best->freeBytes -= bytes;
    // The range may hold this same buffer; the pool's own reference keeps it alive between this
    // release and the AddRef.
    range.Release();
    best->buffer->AddRef();
    range.buffer = best->buffer;
    range.offset = offset;
    range.count = elements;
    range.elementSize = elementSize;
    return bytes;
}

void FrameRingPool::Submit() {
    m_mapOnAllocate = false;
    for (Entry& entry : m_buffers) {
        // Zero free bytes make Allocate pass the buffer over until NextFrame; an untouched buffer
        // stays open.
        if (entry.freeBytes != m_regionSize) entry.freeBytes = 0;
        if (entry.buffer->GetMapped()) entry.buffer->Unmap();
    }
}

void FrameRingPool::NextFrame() {
    for (Entry& entry : m_buffers) entry.freeBytes = m_regionSize;
    // With three regions the index runs 0, 1, 2, 0; with one region it stays 0.
    m_regionIndex = (m_regionIndex + 1) % m_ringLength;
}

GpuBufferDesc qv_FrameRing_InstanceStreamDesc() {
    GpuBufferDesc desc;
    desc.type = GpuBufferDesc::Vertex;
    desc.usage = GpuBufferDesc::DynamicNoOverwrite;
    desc.cpuAccess = GpuBufferDesc::CpuWrite;
    desc.byteSize = static_cast<std::int32_t>(kQvInstanceStreamRegionBytes * kQvInstanceStreamRing);
    desc.stride = 0;
    return desc;
}

GpuBufferDesc qv_FrameRing_BoneDesc() {
    GpuBufferDesc desc;
    desc.type = GpuBufferDesc::ShaderResource;
    desc.usage = GpuBufferDesc::Dynamic;
    desc.cpuAccess = GpuBufferDesc::CpuWrite;
    desc.byteSize = static_cast<std::int32_t>(kQvBonePoolRegionBytes);
    desc.stride = 16;
    return desc;
}

}  // namespace QV::Graphics
