// QV::Graphics::DynamicVertexPools: the renderer's per-frame GPU vertex memory for geometry made every
// frame (2D items, text, debug lines, particles). Three frame slots are used in turn, so that a slot's
// memory is written again only three frames after the GPU last read it.
//
// Two placement paths:
//   deferred (Place, the producers' hand-over)  the vertices are copied into the CPU shadow of a large
//       per-frame block; reserving space is a compare-and-swap on the block's used mark, so producers on
//       any thread never wait for each other. Upload copies each block's new bytes to its GPU buffer with
//       one map (discard for the block's first upload of the frame, no-overwrite after).
//   immediate (Commit)  the vertices are copied straight into a mapped per-frame chunk under the
//       graphics-device lock.
//
// A block that has no room refuses; when no block of the slot accepts, the geometry is dropped for the
// frame (its range stays null, which draws nothing) and the hand-over adds its bytes to the growth
// request (qv_DynamicVertices_GetTransientBytes). The end of the frame honours the request with one new block of max(request, 3 MB) in every slot, while the
// dynamic-vertex cap allows (qv_DynamicVertices_CreateBuffer).
//
// Copies in flight: a block's committed count says how many bytes were copied, not which ones, so a
// slower producer's range inside the uploaded span might not be written yet. Each block counts its
// placements in flight (incremented before the reservation, decremented after the copy); Upload and
// EndFrame wait, yielding, until the count is 0. Producers finish before the renderer uploads, so normal
// frames never wait.
//
// Threads: Place from any thread. Commit, Upload, EndFrame and ReleaseBuffers on the rendering thread (Commit
// and Upload take the graphics-device lock). The block lists are lock-free append lists; blocks are only
// added at the end of a frame and destroyed at shut-down.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/render/qv_DynamicVertexChunk.h"
#include "engine/system/containers/qv_LockFreeList.h"

namespace QV::Graphics {

class GpuBuffer;

// The growth request made when the graphics system starts, and the smallest block made for a request.
inline constexpr std::uint32_t kQvDynamicVertexBlockMinimum = 3145728;
inline constexpr int kQvDynamicVertexSlots = 3;
// Consumer mask bits: the 2D layer's placements.
inline constexpr std::uint32_t kQvDynamicVertexConsumer2D = 0x2;

// One per-frame block of the deferred path.
class DynamicVertexBlock {
public:
    // A block with a buffer of the size (capacity 0 when none could be made).
    explicit DynamicVertexBlock(std::uint32_t bytes);
    ~DynamicVertexBlock();
    DynamicVertexBlock(const DynamicVertexBlock&) = delete;
    DynamicVertexBlock& operator=(const DynamicVertexBlock&) = delete;

    // Reserves stride x count bytes and copies the vertices into the shadow; the range, or null when the
    // block has no room.
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                std::uint32_t count);
    // When the block has data of a consumer of the mask: the bytes committed since the last upload copied
    // to the GPU buffer (under the graphics-device lock); the mask's bits cleared. True when it mapped.
    bool Upload(std::uint32_t consumerMask);
    // Used, committed and uploaded 0, dirty mask 0, the range records handed out again from the first.
    void Reset();

    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetUsed() const { return m_used.load(std::memory_order_acquire); }
    std::uint32_t GetCommitted() const { return m_committed.load(std::memory_order_acquire); }
    std::uint32_t GetUploaded() const { return m_uploaded; }
    std::uint32_t GetDirtyMask() const { return m_dirty.load(std::memory_order_acquire); }
    GpuBuffer* GetBuffer() const { return m_buffer; }
    const std::vector<std::uint8_t>& GetShadow() const { return m_shadow; }

private:
    void WaitForCopies() const;

    // The reservation mark, which every producer compares and swaps, on a cache line of its own.
    alignas(64) std::atomic<std::uint32_t> m_used{0};
    alignas(64) std::atomic<std::uint32_t> m_committed{0};
    std::atomic<std::uint32_t> m_inFlight{0};
    std::atomic<std::uint32_t> m_dirty{0};
    std::uint32_t m_uploaded = 0;  // the rendering thread's
    std::uint32_t m_capacity = 0;
    GpuBuffer* m_buffer = nullptr;  // one reference; null when none was made
    std::vector<std::uint8_t> m_shadow;
    DynamicVertexRecordPool m_records;
};

class DynamicVertexPools final : public IDynamicVertexPools {
public:
    DynamicVertexPools();
    ~DynamicVertexPools() override;
    DynamicVertexPools(const DynamicVertexPools&) = delete;
    DynamicVertexPools& operator=(const DynamicVertexPools&) = delete;

    // Deferred placement into the current slot's blocks (see above).
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                std::uint32_t count) override;
    // Immediate placement into the current slot's chunks: the byte size rounded up to 4, the first chunk
    // with room, or a new one of max(size, 204,800 bytes); null when none can be made.
    qvDynamicVertexRange* Commit(const qvDynamicVertexDesc& header, const void* vertices) override;
    // Uploads the current slot's blocks that hold data of the mask's consumers.
    void Upload(std::uint32_t consumerMask) override;
    // Once a frame after presentation: the current slot reset, a pending growth request honoured, and the
    // next slot made current.
    void EndFrame() override;
    // Every block and chunk of every slot destroyed (their bytes given back to the cap).
    void ReleaseBuffers() override;

    int GetCurrentSlot() const { return m_slot.load(std::memory_order_acquire); }
    // The blocks and chunks of a slot, in list order (tests and statistics).
    std::vector<DynamicVertexBlock*> GetBlocks(int slot) const;
    std::size_t GetChunkCount(int slot) const { return m_chunks[static_cast<std::size_t>(slot)].size(); }

private:
    struct Slot {
        LockFreeList blocks;  // DynamicVertexBlock* values
    };
    std::array<Slot, kQvDynamicVertexSlots> m_slots;
    std::atomic<int> m_slot{0};
    std::vector<std::unique_ptr<DynamicVertexBlock>> m_owned;  // every block of every slot; rendering thread
    std::array<std::vector<std::unique_ptr<DynamicVertexChunk>>, kQvDynamicVertexSlots> m_chunks;  // rendering thread
};

}  // namespace QV::Graphics
