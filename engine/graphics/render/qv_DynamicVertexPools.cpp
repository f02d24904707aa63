// The renderer's per-frame dynamic vertex memory: deferred blocks with CPU shadows, immediate chunks.
#include "engine/graphics/render/qv_DynamicVertexPools.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

namespace {

// Failed reservations between yields of the processor.
constexpr std::uint32_t kSpinsPerYield = 50;
// Immediate chunks are rounded to whole words.
constexpr std::uint32_t kChunkAlignment = 4;

qvD3D11DeviceContext* ImmediateContext() {
    RenderDevice* device = qv_GraphicSystem_GetDevice();
    return device ? device->GetImmediateContext() : nullptr;
}

// One map of the buffer in the mode, the bytes copied at the offset; the graphics-device lock is held.
bool CopyToBuffer(GpuBuffer* buffer, std::uint32_t mode, std::uint32_t offset, const void* bytes, std::uint32_t size) {
    // Every check comes before the map, so a missing buffer, device or context copies nothing and
    // returns false.
    qvD3D11DeviceContext* context = ImmediateContext();
    if (!buffer || !buffer->GetBuffer() || !context) return false;
    qvD3D11MappedSubresource map{};
    if (context->Map(buffer->GetBuffer(), 0, mode, 0, &map) != QV_S_OK) return false;
    // Map returns the start of the whole buffer, so the offset is added here; offset plus size
    // must stay within the buffer's capacity.
    std::memcpy(static_cast<std::uint8_t*>(map.pData) + offset, bytes, size);
    context->Unmap(buffer->GetBuffer(), 0);
    return true;
}

}  // namespace

// ---- Blocks ----------------------------------------------------------------------------------------------

DynamicVertexBlock::DynamicVertexBlock(std::uint32_t bytes) {
    m_capacity = qv_DynamicVertices_CreateBuffer(&m_buffer, bytes);
    // Sized from the capacity obtained, not the bytes asked for: without a buffer the shadow is
    // empty and any placement with a nonzero size is refused.
    m_shadow.resize(m_capacity);
}

DynamicVertexBlock::~DynamicVertexBlock() {
    qv_DynamicVertices_ReleaseGpuBytes(m_capacity);
    // Drops only the block's own reference. The records in m_records hold theirs until that member
    // is destroyed, after this body.
    if (m_buffer) m_buffer->Release();
}

qvDynamicVertexRange* DynamicVertexBlock::Place(const qvDynamicVertexDesc& header, const void* vertices,
                                                std::uint32_t consumerMask, std::uint32_t count) {
    // The 64-bit product keeps a large stride times count from wrapping to a small number that
    // would pass the capacity test below.
    const std::uint64_t bytes = std::uint64_t{header.stride} * count;
    m_inFlight.fetch_add(1, std::memory_order_acq_rel);
    std::uint32_t used = m_used.load(std::memory_order_acquire);
    for (std::uint32_t failures = 0;;) {
        if (used + bytes > m_capacity) {
            m_inFlight.fetch_sub(1, std::memory_order_acq_rel);
            return nullptr;
        }
        // On failure the exchange reloads used with the current mark, so the capacity test runs
        // again on the new value. With used 96 and 64 bytes, success moves the mark to 160 and
        // bytes 96 to 159 belong to this caller alone.
        if (m_used.compare_exchange_weak(used, static_cast<std::uint32_t>(used + bytes), std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            break;
        if (++failures % kSpinsPerYield == 0) sched_yield();
    }
    std::memcpy(m_shadow.data() + used, vertices, static_cast<std::size_t>(bytes));
    // The record takes the count argument; header.count is not read on this path.
    qvDynamicVertexRange* record = m_records.Take(m_buffer, used, {header.format, header.stride, count});
    m_committed.fetch_add(static_cast<std::uint32_t>(bytes), std::memory_order_acq_rel);
    // Most placements repeat a consumer already marked: a read spares the shared line a write.
    if ((m_dirty.load(std::memory_order_relaxed) & consumerMask) != consumerMask)
        m_dirty.fetch_or(consumerMask, std::memory_order_acq_rel);
    // Must come last: once the count reaches 0, a waiting Upload or Reset takes the copy, the
    // committed bytes and the dirty bits as finished.
    m_inFlight.fetch_sub(1, std::memory_order_acq_rel);
    return record;
}

void DynamicVertexBlock::WaitForCopies() const {
    while (m_inFlight.load(std::memory_order_acquire) != 0) sched_yield();
}

bool DynamicVertexBlock::Upload(std::uint32_t consumerMask) {
    if ((m_dirty.load(std::memory_order_acquire) & consumerMask) == 0) return false;
    // Committed is a sum, not a position. If one producer reserves bytes 0 to 95 and another 96 to
    // 159, and the second finishes first, committed is 64 while bytes 0 to 63 are still being
    // written. With no placement in flight it equals the used mark.
    WaitForCopies();
    bool mapped = false;
    const std::uint32_t committed = m_committed.load(std::memory_order_acquire);
    if (m_uploaded < committed && m_buffer && m_buffer->GetBuffer()) {
        const std::uint32_t from = m_uploaded;
        m_uploaded = committed;
        qvGraphicsLockScope lock;
        // Discard leaves the old contents undefined, so it is right only at offset 0; later spans
        // use no-overwrite to keep what this frame already uploaded.
        mapped = CopyToBuffer(m_buffer, from == 0 ? QVD3D11_MAP_WRITE_DISCARD : QVD3D11_MAP_WRITE_NO_OVERWRITE, from,
                              m_shadow.data() + from, committed - from);
    }
    // The copy above covers the new bytes of all consumers, but only the mask's bits are cleared.
    // A later call for another consumer may therefore find nothing to copy and just clear its bit.
    m_dirty.fetch_and(~consumerMask, std::memory_order_acq_rel);
    return mapped;
}

void DynamicVertexBlock::Reset() {
    // A producer still copying would otherwise add its bytes to the committed count after it was
    // zeroed.
    WaitForCopies();
    m_used.store(0, std::memory_order_release);
    m_committed.store(0, std::memory_order_release);
    m_uploaded = 0;
    m_dirty.store(0, std::memory_order_release);
    // Ranges handed out earlier from this block get overwritten by later placements, so no caller
    // may keep one past the reset.
    m_records.Reset();
}

// ---- Pools -----------------------------------------------------------------------------------------------

DynamicVertexPools::DynamicVertexPools() = default;

DynamicVertexPools::~DynamicVertexPools() { ReleaseBuffers(); }

qvDynamicVertexRange* DynamicVertexPools::Place(const qvDynamicVertexDesc& header, const void* vertices,
                                                std::uint32_t consumerMask, std::uint32_t count) {
    const int slot = m_slot.load(std::memory_order_acquire);
    for (LockFreeList::Position at = m_slots[static_cast<std::size_t>(slot)].blocks.First(); at.value;
         at = LockFreeList::Next(at)) {
        auto* block = reinterpret_cast<DynamicVertexBlock*>(at.value);
        if (qvDynamicVertexRange* range = block->Place(header, vertices, consumerMask, count)) return range;
    }
    return nullptr;
}

qvDynamicVertexRange* DynamicVertexPools::Commit(const qvDynamicVertexDesc& header, const void* vertices) {
    const std::uint64_t exact = std::uint64_t{header.stride} * header.count;
    if (exact == 0 || !vertices || exact > kQvDynamicVertexByteLimit) return nullptr;
    // Rounds up to whole words: 30 bytes become 32, and 32 stay 32. The limit test above keeps the
    // result within 32 bits.
    const auto bytes = static_cast<std::uint32_t>((exact + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment);
    auto& chunks = m_chunks[static_cast<std::size_t>(m_slot.load(std::memory_order_acquire))];
    DynamicVertexChunk* chunk = nullptr;
    for (const auto& candidate : chunks) {
        if (candidate->FreeBytes() >= bytes) {
            chunk = candidate.get();
            break;
        }
    }
    if (!chunk) {
        auto made = std::make_unique<DynamicVertexChunk>(std::max(bytes, DynamicVertexChunk::kMinimumBytes));
        // A chunk without a buffer has capacity 0, which is below any size reaching this point; it
        // is destroyed here and never joins the list.
        if (made->GetCapacity() < bytes) return nullptr;
        chunk = made.get();
        chunks.push_back(std::move(made));
    }
    qvDynamicVertexRange* range = chunk->Allocate(bytes, header);
    if (!range) return nullptr;
    // Discarding on every placement would throw away the chunk's earlier ranges of this frame: only the
    // chunk's first placement discards.
    qvGraphicsLockScope lock;
    // Copies the exact size, not the rounded one, so the caller's array is not read past its end.
    CopyToBuffer(chunk->GetBuffer(), range->offset == 0 ? QVD3D11_MAP_WRITE_DISCARD : QVD3D11_MAP_WRITE_NO_OVERWRITE,
                 range->offset, vertices, static_cast<std::uint32_t>(exact));
    return range;
}

void DynamicVertexPools::Upload(std::uint32_t consumerMask) {
    const int slot = m_slot.load(std::memory_order_acquire);
    for (LockFreeList::Position at = m_slots[static_cast<std::size_t>(slot)].blocks.First(); at.value;
         at = LockFreeList::Next(at))
        reinterpret_cast<DynamicVertexBlock*>(at.value)->Upload(consumerMask);
}

void DynamicVertexPools::EndFrame() {
    const int slot = m_slot.load(std::memory_order_acquire);
    for (LockFreeList::Position at = m_slots[static_cast<std::size_t>(slot)].blocks.First(); at.value;
         at = LockFreeList::Next(at))
        reinterpret_cast<DynamicVertexBlock*>(at.value)->Reset();
    for (const auto& chunk : m_chunks[static_cast<std::size_t>(slot)]) chunk->Reset();
    if (const std::uint64_t request = qv_DynamicVertices_TakeTransientBytes(); request > 0) {
        // Clamped at both ends: a request of 1,000,000 gives 3,145,728 bytes, and one of
        // 60,000,000 gives 52,428,800.
        const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(request, kQvDynamicVertexBlockMinimum), kQvDynamicVertexByteLimit));
        for (Slot& each : m_slots) {
            auto block = std::make_unique<DynamicVertexBlock>(bytes);
            if (block->GetCapacity() == 0) continue;
            // The list holds a bare address; m_owned keeps the block alive.
            each.blocks.Push(reinterpret_cast<std::uintptr_t>(block.get()));
            m_owned.push_back(std::move(block));
        }
    }
    // Stored after the resets and pushes, so a producer that reads the new slot also sees its new
    // block. The slots run 0, 1, 2, 0.
    m_slot.store((slot + 1) % kQvDynamicVertexSlots, std::memory_order_release);
}

void DynamicVertexPools::ReleaseBuffers() {
    // The lists are emptied before their blocks are destroyed, so none is left holding a dead
    // address. No producer may be placing meanwhile.
    for (Slot& slot : m_slots) slot.blocks.Clear();
    m_owned.clear();
    for (auto& chunks : m_chunks) chunks.clear();
}

std::vector<DynamicVertexBlock*> DynamicVertexPools::GetBlocks(int slot) const {
    std::vector<DynamicVertexBlock*> out;
    for (LockFreeList::Position at = m_slots[static_cast<std::size_t>(slot)].blocks.First(); at.value;
         at = LockFreeList::Next(at))
        out.push_back(reinterpret_cast<DynamicVertexBlock*>(at.value));
    return out;
}

}  // namespace QV::Graphics
