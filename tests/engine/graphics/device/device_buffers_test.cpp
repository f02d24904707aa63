// Device buffers: the buffer pool and dynamic vertices.
#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_MeshRenderItem.h"
#include "engine/graphics/device/qv_PooledBuffer.h"
#include "engine/graphics/device/qv_PooledRange.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Pooled vertex and index ranges: ranges aligned to their element size, exact fits preferred, freed
// ranges merged back so a block can be reused whole, a block gone with its last range, handles that
// outlive the device, and the vertex-format stride rule.
namespace qv_bufferpool_test {

using QV::Graphics::BufferPool;
using QV::Graphics::kQvBufferPoolBlockBytes;
using QV::Graphics::kQvBufferPoolFirstBlockBytes;

std::size_t BlockCount(BufferPool& pool) {
    qvLockGuard<qvMutex> guard(pool.lock);
    return pool.blocks.size();
}

std::uint32_t FreeBytes(BufferPool& pool, std::size_t block) {
    qvLockGuard<qvMutex> guard(pool.lock);
    return pool.blocks[block]->freeBytes;
}

std::size_t FreeRangeCount(BufferPool& pool, std::size_t block) {
    qvLockGuard<qvMutex> guard(pool.lock);
    return pool.blocks[block]->freeRanges.size();
}

}  // namespace qv_bufferpool_test

using namespace qv_bufferpool_test;

TEST(BufferPool, RangesAreAlignedPackedAndMergedBackWhenFreed) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    BufferPool& pool = device->GetVertexPool();

    QV::Graphics::PooledVertexBuffer a = device->CreateVertexBuffer(12, 3, 0x4, "a");
    QV::Graphics::PooledVertexBuffer b = device->CreateVertexBuffer(16, 5, 0x804, "b");
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_EQ(a.buffer, b.buffer) << "both ranges come from one block";
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset % 16, 0u) << "a range starts at a multiple of its element size";
    EXPECT_EQ(b.offset, 48u) << "36 bytes rounded up to the next multiple of 16";
    EXPECT_EQ(b.vertexFormat, 0x804u);
    EXPECT_EQ(BlockCount(pool), 1u);
    EXPECT_EQ(FreeBytes(pool, 0), kQvBufferPoolFirstBlockBytes - 36 - 80);

    device->ReleaseBuffer(a);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.vertexFormat, 0u);
    // a's range joined the alignment gap before b: [0, 48) is free. An exact fit is taken there; any
    // other size goes to the largest free range, after b.
    QV::Graphics::PooledVertexBuffer c = device->CreateVertexBuffer(16, 3, 0x804, "c");
    EXPECT_EQ(c.offset, 0u);
    QV::Graphics::PooledVertexBuffer d = device->CreateVertexBuffer(12, 1, 0x4, "d");
    EXPECT_EQ(d.offset, 132u) << "128 rounded up to a multiple of 12";
    device->ReleaseBuffer(d);
    device->ReleaseBuffer(c);
    device->ReleaseBuffer(b);
    EXPECT_EQ(BlockCount(pool), 0u) << "a block goes with its last range";

    // Three neighbours freed in the order first, last, middle merge back into one free range.
    QV::Graphics::PooledVertexBuffer r[3];
    QV::Graphics::PooledVertexBuffer keep = device->CreateVertexBuffer(4, 1, 0, "keep");
    for (auto& range : r) range = device->CreateVertexBuffer(4, 4, 0, "r");
    device->ReleaseBuffer(r[0]);
    device->ReleaseBuffer(r[2]);
    device->ReleaseBuffer(r[1]);
    EXPECT_EQ(FreeRangeCount(pool, 0), 1u);
    EXPECT_EQ(FreeBytes(pool, 0), kQvBufferPoolFirstBlockBytes - 4);
    device->ReleaseBuffer(keep);
}

// Worst fit counts what an unaligned range can give from its aligned start: [10, 130) gives 114 bytes
// from 16, less than the aligned [256, 374), which the request takes.
TEST(BufferPool, TheLargestUsableRangeWinsNotTheLargestUnalignedOne) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    BufferPool& pool = device->GetVertexPool();
    QV::Graphics::PooledVertexBuffer keep = device->CreateVertexBuffer(4, 1, 0, "keep");
    ASSERT_FALSE(keep.IsEmpty());
    {
        qvLockGuard<qvMutex> guard(pool.lock);
        QV::Graphics::BufferPoolBlock& block = *pool.blocks[0];
        block.freeRanges = {{10, 120, {}}, {256, 118, {}}};
        block.freeBytes = 238;
    }
    QV::Graphics::PooledVertexBuffer taken = device->CreateVertexBuffer(16, 5, 0, "taken");
    ASSERT_FALSE(taken.IsEmpty());
    EXPECT_EQ(taken.offset, 256u);
    EXPECT_EQ(taken.buffer, keep.buffer);
    // A request the unaligned range can hold only from its aligned start still lands there.
    QV::Graphics::PooledVertexBuffer second = device->CreateVertexBuffer(16, 6, 0, "second");
    EXPECT_EQ(second.offset, 16u);
    qv_PooledBuffer_Drop(second);
    qv_PooledBuffer_Drop(taken);
    qv_PooledBuffer_Drop(keep);
    qv_BufferPool_Clear(pool);
}

TEST(BufferPool, LargeRequestsGetTheirOwnBlockAndBadRequestsGetNothing) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    QV::Graphics::GpuBufferSlice small = device->CreateIndexBuffer(2, 8, "small");
    QV::Graphics::GpuBufferSlice large = device->CreateIndexBuffer(2, kQvBufferPoolBlockBytes / 2 + 1, "large");
    ASSERT_FALSE(large.IsEmpty());
    EXPECT_NE(small.buffer, large.buffer) << "the first block has no room left for it";
    qvD3D11BufferDesc desc{};
    large.buffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, kQvBufferPoolBlockBytes + 2) << "a block of exactly the request";
    EXPECT_EQ(desc.BindFlags, QVD3D11_BIND_INDEX_BUFFER);
    EXPECT_EQ(BlockCount(device->GetIndexPool()), 2u);

    EXPECT_TRUE(device->CreateIndexBuffer(2, 0, "none").IsEmpty());
    EXPECT_TRUE(device->CreateIndexBuffer(0x10000, 0x10000, "overflow").IsEmpty()) << "4 GiB does not fit a range";
    device->ReleaseIndexBuffer(large);
    device->ReleaseIndexBuffer(small);
    EXPECT_EQ(BlockCount(device->GetIndexPool()), 0u);

    QV::Graphics::RenderDevice noDevice;
    EXPECT_TRUE(noDevice.CreateVertexBuffer(12, 1, 0x4, "x").IsEmpty());
}

// A pool grows with what is asked of it: a small first block, then each block as large as the pool so
// far, up to the largest block size; a request beyond the block it would get is given its own size.
TEST(BufferPool, BlocksGrowWithThePoolUpToTheLargestSize) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    BufferPool& pool = device->GetIndexPool();
    const auto blockBytes = [&pool](std::size_t block) {
        qvLockGuard<qvMutex> guard(pool.lock);
        return pool.blocks[block]->bytes;
    };
    std::vector<QV::Graphics::GpuBufferSlice> slices;
    // Each request fills what is left of the newest block, so the next one makes a block.
    std::uint32_t expected = kQvBufferPoolFirstBlockBytes;
    std::uint64_t held = 0;
    for (std::size_t block = 0; expected <= kQvBufferPoolBlockBytes && block < 8; ++block) {
        slices.push_back(device->CreateIndexBuffer(4, expected / 4, "fill"));
        ASSERT_FALSE(slices.back().IsEmpty());
        ASSERT_EQ(BlockCount(pool), block + 1);
        EXPECT_EQ(blockBytes(block), expected) << "block " << block;
        held += expected;
        expected = static_cast<std::uint32_t>(std::min<std::uint64_t>(held, kQvBufferPoolBlockBytes));
        if (blockBytes(block) == kQvBufferPoolBlockBytes) break;
    }
    EXPECT_EQ(blockBytes(BlockCount(pool) - 1), kQvBufferPoolBlockBytes) << "the growth stops at the largest size";
    // A request larger than the next block's size gets exactly its own size.
    slices.push_back(device->CreateIndexBuffer(4, kQvBufferPoolBlockBytes / 4 + 1, "large"));
    ASSERT_FALSE(slices.back().IsEmpty());
    EXPECT_EQ(blockBytes(BlockCount(pool) - 1), kQvBufferPoolBlockBytes + 4);
    for (auto& slice : slices) device->ReleaseIndexBuffer(slice);
    EXPECT_EQ(BlockCount(pool), 0u);
}

TEST(BufferPool, AnOwnedRangeCopiesEmptyAndOutlivesTheGraphicsSystem) {
    QV::Graphics::OwnedVertexRange owned;
    {
        qv_device_test::HeadlessSystem system;
        owned.Reset(system.Device()->CreateVertexBuffer(12, 2, 0x4, "owned"));
        ASSERT_FALSE(owned.IsEmpty());
        QV::Graphics::OwnedVertexRange copy(owned);
        EXPECT_TRUE(copy.IsEmpty()) << "only one record may return a range";
        QV::Graphics::OwnedVertexRange moved(std::move(owned));
        EXPECT_TRUE(owned.IsEmpty());
        owned = std::move(moved);
        EXPECT_EQ(BlockCount(system.Device()->GetVertexPool()), 1u);
    }
    // The device and its pools are gone; the handle still holds its buffer, and returning it only drops
    // that reference (the sanitizer build sees a leak or a double release otherwise).
    EXPECT_EQ(owned.handle.buffer->GetBytes().size(), kQvBufferPoolFirstBlockBytes);
    owned.Return();
    EXPECT_TRUE(owned.IsEmpty());
}

// The holder of a mesh's geometry slice and its CPU copy: a range goes back to the vertex pool, a slice
// of no bytes or one left after the graphics system only loses its buffer reference.
TEST(PooledBuffer, ReleaseReturnsTheRangeOrDropsTheReferenceAndFreesTheCopy) {
    auto references = [](qvD3D11Buffer* buffer) {
        buffer->AddRef();
        return buffer->Release();
    };
    QV::Graphics::PooledBuffer survivor;
    {
        qv_device_test::HeadlessSystem system;
        QV::Graphics::RenderDevice* device = system.Device();
        QV::Graphics::PooledBuffer holder;
        holder.slice = device->CreateVertexBuffer(12, 4, 0x4, "mesh");
        holder.cpuCopy.assign(48, 0xAB);
        holder.ownerWords[0] = 7;
        ASSERT_FALSE(holder.slice.IsEmpty());
        qvD3D11Buffer* block = holder.slice.buffer;
        // A second holder naming the same block with no elements: its release must not return a range.
        QV::Graphics::PooledBuffer empty;
        empty.slice = {block, 0, 0, 12};
        block->AddRef();
        const std::uint32_t before = references(block);
        empty.Release();
        EXPECT_EQ(references(block), before - 1) << "the reference is dropped";
        EXPECT_EQ(FreeBytes(device->GetVertexPool(), 0), kQvBufferPoolFirstBlockBytes - 48) << "the pool is not touched";
        EXPECT_EQ(empty.slice.buffer, nullptr);

        QV::Graphics::PooledBuffer moved(std::move(holder));
        EXPECT_TRUE(holder.slice.IsEmpty());
        EXPECT_TRUE(holder.cpuCopy.empty());
        EXPECT_EQ(moved.ownerWords[0], 7u);
        moved.Release();
        EXPECT_TRUE(moved.cpuCopy.empty());
        EXPECT_TRUE(moved.slice.IsEmpty());
        EXPECT_EQ(BlockCount(device->GetVertexPool()), 0u) << "the range went back and its block with it";

        survivor.slice = device->CreateVertexBuffer(12, 1, 0x4, "survivor");
        survivor.cpuCopy.assign(12, 1);
        ASSERT_FALSE(survivor.slice.IsEmpty());
    }
    // No graphics system: the holder keeps its buffer alive and the release only drops that reference
    // (the sanitizer build sees a leak or a double release otherwise).
    survivor.Release();
    EXPECT_TRUE(survivor.slice.IsEmpty());
    EXPECT_TRUE(survivor.cpuCopy.empty());
    QV::Graphics::PooledBuffer none;
    none.cpuCopy.assign(4, 0);
    none.Release();
    EXPECT_TRUE(none.cpuCopy.empty()) << "a holder without a buffer only frees its copy";
}

// A mesh render item owns its two index ranges: its slice copies hold references of their own, and
// its release returns both ranges to the index pool (the pool's free space comes back whole).
TEST(MeshRenderItem, CopiesReferenceTheBuffersAndReleaseReturnsBothRangesToTheirPool) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    BufferPool& indices = device->GetIndexPool();
    QV::Graphics::ReferencedSlice<QV::Graphics::GpuBufferSlice> kept;
    {
        QV::Graphics::MeshRenderItem item;
        item.first.Reset(device->CreateIndexBuffer(2, 6, "strip"));
        item.second.Reset(device->CreateIndexBuffer(2, 30, "list"));
        ASSERT_FALSE(item.first.IsEmpty());
        ASSERT_EQ(BlockCount(indices), 1u);
        EXPECT_EQ(FreeBytes(indices, 0), kQvBufferPoolFirstBlockBytes - 12 - 60);
        qvD3D11Buffer* block = item.first.slice.buffer;
        const std::uint32_t before = block->GetReferenceCount();
        {
            const auto first = item.CopyFirst();
            const auto second = item.CopySecond();
            EXPECT_EQ(first.buffer, block);
            EXPECT_EQ(second.offset, item.second.slice.offset);
            EXPECT_EQ(block->GetReferenceCount(), before + 2) << "each copy adds one reference";
            auto copy = first;
            EXPECT_EQ(block->GetReferenceCount(), before + 3);
            copy = second;  // the same buffer: the count stays
            EXPECT_EQ(block->GetReferenceCount(), before + 3);
        }
        EXPECT_EQ(block->GetReferenceCount(), before) << "destroyed copies drop their references";
        EXPECT_TRUE(QV::Graphics::MeshRenderItem(item).IsEmpty()) << "a copied item starts without ranges";
        kept = item.CopySecond();
    }
    // The item has gone: both ranges are back (the block with them), the kept copy still names its buffer.
    EXPECT_EQ(BlockCount(indices), 0u);
    ASSERT_NE(kept.buffer, nullptr);
    EXPECT_EQ(kept.buffer->GetReferenceCount(), 1u);
    kept.Drop();
    EXPECT_TRUE(kept.IsEmpty());
}

TEST(MeshRenderItem, SameGeometryBuffersComparesBuffersNotOffsets) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    QV::Graphics::MeshRenderItem a, b, c;
    a.first.Reset(device->CreateIndexBuffer(2, 6, "a strip"));
    a.second.Reset(device->CreateIndexBuffer(2, 6, "a list"));
    b.first.Reset(device->CreateIndexBuffer(2, 9, "b strip"));  // the same block, other offsets
    b.second.Reset(device->CreateIndexBuffer(2, 9, "b list"));
    ASSERT_EQ(a.first.slice.buffer, b.first.slice.buffer);
    ASSERT_NE(a.first.slice.offset, b.first.slice.offset);
    // c: a list in a buffer of its own (a range larger than a block gets one of its own).
    c.first.Reset(device->CreateIndexBuffer(2, 3, "c strip"));
    c.second.Reset(device->CreateIndexBuffer(2, kQvBufferPoolBlockBytes / 2 + 1, "c list"));
    ASSERT_NE(c.second.slice.buffer, a.second.slice.buffer);
    QV::Graphics::MeshRenderItem none;
    struct Case {
        const QV::Graphics::MeshRenderItem* x;
        const QV::Graphics::MeshRenderItem* y;
        bool same;
        const char* what;
    };
    const Case cases[] = {
        {&a, &b, true, "same buffers at different offsets"},
        {&a, &a, true, "an item and itself"},
        {&a, &c, false, "the second slices name different buffers"},
        {&a, &none, false, "an item with ranges and one without"},
        {&none, &none, true, "two empty items"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(QV::Graphics::MeshRenderItem::SameGeometryBuffers(*test.x, *test.y), test.same) << test.what;
        EXPECT_EQ(QV::Graphics::MeshRenderItem::SameGeometryBuffers(*test.y, *test.x), test.same) << test.what;
    }
}

TEST(VertexFormat, StrideFollowsEveryField) {
    struct Case {
        std::uint32_t format;
        std::uint32_t stride;
    };
    const Case cases[] = {
        {0, 0},                      // nothing
        {0x2001, 20},                // one extra field, one texture set
        {0x2801, 24},                // and one colour
        {0x22001, 16},               // texture set as half floats
        {0x01002001, 20},            // the instance byte is not part of the stride
        {0x804, 16},                 // one position, one colour
        {0x4, 12},                   // one position
        {0x4 | 0x180, 12 + 28},      // frame 3 as floats
        {0x4 | 0x100, 12 + 24},      // frame 2 as floats
        {0x4 | 0x180 | 0x200, 20},   // frame 3 as four bytes: normal and tangent words
        {0x4 | 0x80 | 0x400, 16},    // normal as 11-11-10
        {0x4 | 0x10, 16},            // one bone index
        {0x4 | 0x30, 20},            // three weights
        {0x4 | 0x4000, 28},          // two texture sets as floats
        {0x4 | 0x4000 | 0x20000, 20},  // two texture sets as halves
        {0x1 | 0x4, 24},             // one extra field
        {0x4 | 0x1800, 24},          // three colours
        {0x8 | 0x70, 24},            // two positions, blend 7 (none)
    };
    for (const Case& c : cases) EXPECT_EQ(qv_VertexFormat_GetStride(c.format), c.stride) << std::hex << c.format;
}

// Transient vertex blocks: the header, the hand-over to the renderer's pools and the count of what no pool
// took.
namespace {

// Takes blocks while it has room, copying what it is handed.
class SmallPools : public IDynamicVertexPools {
public:
    explicit SmallPools(std::uint32_t room) : m_room(room) {}
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                std::uint32_t count) override {
        if (count * header.stride > m_room) return nullptr;
        m_room -= count * header.stride;
        headers.push_back(header);
        masks.push_back(consumerMask);
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        copied.emplace_back(bytes, bytes + count * header.stride);
        ranges.push_back({nullptr, 0, count, header.stride, header.format});
        return &ranges.back();
    }
    std::vector<qvDynamicVertexDesc> headers;
    std::vector<std::uint32_t> masks;
    std::vector<std::vector<std::uint8_t>> copied;
    std::vector<qvDynamicVertexRange> ranges;

private:
    std::uint32_t m_room;
};

class DynamicVertices : public ::testing::Test {
protected:
    void SetUp() override {
        qv_GraphicsDevice_ResetState();
        ranges.reserve(8);
    }
    void TearDown() override { qv_GraphicsDevice_ResetState(); }
    std::vector<qvDynamicVertexRange> ranges;
};

TEST_F(DynamicVertices, BlockCarriesItsHeaderAndGoesToThePools) {
    SmallPools pools(1000);
    pools.ranges.reserve(4);
    qv_DynamicVertices_SetPools(&pools);
    const std::size_t scratchBefore = qv_Scratch_GetBytesInUse();

    qvDynamicVertexSpace space;
    auto* v = static_cast<float*>(qv_DynamicVertices_Alloc(&space, {0x0801, 16, 3}));
    ASSERT_NE(v, nullptr);
    std::uint32_t header[3];
    std::memcpy(header, static_cast<const std::uint8_t*>(space.scratch.Data()), sizeof header);
    EXPECT_EQ(header[0], 0x0801u);
    EXPECT_EQ(header[1], 16u);
    EXPECT_EQ(header[2], 3u);
    for (int i = 0; i < 12; ++i) v[i] = static_cast<float>(i);

    // A caller's count shortens the block; it never lengthens it.
    qvDynamicVertexRange* range = qv_DynamicVertices_Free(&space, 2, 2);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(space.range, range);
    EXPECT_EQ(range->count, 2u);
    EXPECT_EQ(pools.masks[0], 2u);
    ASSERT_EQ(pools.copied[0].size(), 32u);
    float first[8];
    std::memcpy(first, pools.copied[0].data(), sizeof first);
    EXPECT_FLOAT_EQ(first[7], 7.0f);
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), scratchBefore) << "the scratch bytes went back";

    v = static_cast<float*>(qv_DynamicVertices_Alloc(&space, {0x0801, 16, 1}));
    ASSERT_NE(v, nullptr);
    EXPECT_NE(qv_DynamicVertices_Free(&space, 2, 99), nullptr);
    EXPECT_EQ(pools.ranges.back().count, 1u);
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u);
}

TEST_F(DynamicVertices, BlocksNoPoolTakesAreCounted) {
    struct Case {
        const char* name;
        bool pools;
        std::uint32_t count;
        std::uint64_t counted;
    };
    const Case cases[] = {
        {"no pools registered", false, 10, 240},
        {"pools without room", true, 100, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_GraphicsDevice_ResetState();
        SmallPools pools(64);
        if (c.pools) qv_DynamicVertices_SetPools(&pools);
        qvDynamicVertexSpace space;
        ASSERT_NE(qv_DynamicVertices_Alloc(&space, {0x2801, 24, c.count}), nullptr);
        EXPECT_EQ(qv_DynamicVertices_Free(&space, 2, -1), nullptr);
        EXPECT_EQ(space.range, nullptr);
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), c.counted);
        EXPECT_EQ(qv_DynamicVertices_TakeTransientBytes(), c.counted);
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u);
    }
    // Nothing to reserve.
    qvDynamicVertexSpace space;
    EXPECT_EQ(qv_DynamicVertices_Alloc(&space, {0x2801, 24, 0}), nullptr);
    EXPECT_EQ(qv_DynamicVertices_Free(&space, 2, -1), nullptr);
}

TEST_F(DynamicVertices, TheFormatWordGivesTheStrideAndAnEmptyCountAnEmptyHandle) {
    SmallPools pools(1000);
    pools.ranges.reserve(4);
    qv_DynamicVertices_SetPools(&pools);
    const std::size_t scratchBefore = qv_Scratch_GetBytesInUse();
    struct Case {
        std::uint32_t format;
        std::uint32_t count;
        std::uint32_t stride;  // 0: the handle stays empty
    };
    const Case cases[] = {
        {0x0004, 3, 12},    // position
        {0x0804, 2, 16},    // position and colour (poly-lines with colours)
        {0x2801, 6, 24},    // 2D text: position, colour, one set of coordinates
        {0x0804, 0, 0},     // nothing to place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        qvDynamicVertexSpace handle;
        std::uint32_t start = 77;
        EXPECT_EQ(qv_DynamicVertices_Allocate(&handle, c.format, c.count, &start), &handle);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(handle.range, nullptr);
        if (c.stride == 0) {
            EXPECT_EQ(handle.vertices, nullptr);
            EXPECT_EQ(qv_DynamicVertices_Submit(&handle, 2), nullptr);
            continue;
        }
        ASSERT_NE(handle.vertices, nullptr);
        std::memset(handle.vertices, 0x5A, std::size_t{c.count} * c.stride);
        qvDynamicVertexRange* range = qv_DynamicVertices_Submit(&handle, 2);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(handle.vertices, nullptr) << "placed: the data pointer is gone";
        EXPECT_EQ(pools.headers.back().stride, c.stride);
        EXPECT_EQ(pools.headers.back().format, c.format);
        EXPECT_EQ(range->count, c.count);
        EXPECT_EQ(pools.copied.back(), std::vector<std::uint8_t>(std::size_t{c.count} * c.stride, 0x5A));
    }
    // The value form, for a producer that keeps the handle itself.
    qvDynamicVertexSpace reserved = qv_DynamicVertices_Reserve(0x0004, 2);
    ASSERT_NE(reserved.vertices, nullptr);
    EXPECT_NE(qv_DynamicVertices_Submit(&reserved, 2, 1), nullptr);
    EXPECT_EQ(pools.ranges.back().count, 1u);
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), scratchBefore);
}

TEST_F(DynamicVertices, DestroyingEverythingAsksForTheStartSizeOnce) {
    // Bytes refused before the reset were for buffers that are gone: the request is the start size, not
    // the start size on top of them.
    qvDynamicVertexSpace handle;
    qv_DynamicVertices_Allocate(&handle, 0x2801, 1000);
    EXPECT_EQ(qv_DynamicVertices_Submit(&handle, 2), nullptr);
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 24000u);
    qv_DynamicVertices_DestroyAll();
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), kQvDynamicVertexStartBytes);
}

}  // namespace

// The process's figures of the resources' CPU copies: a texture counts every level's bytes (a render
// target among the targets too) and a buffer its width while they live, and both go from the figures with their last reference (the game's session
// log reports them).
TEST(HeldBytes, TexturesAndBuffersCountTheirCpuCopiesWhileTheyLive) {
    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    const qvD3D11HeldBytes before = qvD3D11_GetHeldBytes();
    // 64 x 64 RGBA with its 7 levels: 4 x (4096 + 1024 + 256 + 64 + 16 + 4 + 1) bytes.
    qvD3D11Texture2DDesc texDesc{64, 64, 7, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                 QVD3D11_BIND_SHADER_RESOURCE, 0, 0u};
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&texDesc, nullptr, &texture), QV_S_OK);
    qvD3D11BufferDesc bufDesc{};
    bufDesc.ByteWidth = 4096;
    bufDesc.Usage = QVD3D11_USAGE_DEFAULT;
    bufDesc.BindFlags = QVD3D11_BIND_VERTEX_BUFFER;
    qvD3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&bufDesc, nullptr, &buffer), QV_S_OK);
    const qvD3D11HeldBytes during = qvD3D11_GetHeldBytes();
    EXPECT_EQ(during.textures - before.textures, 4u * 5461u);
    EXPECT_EQ(during.targets, before.targets) << "a texture that is no target";
    EXPECT_EQ(during.buffers - before.buffers, 4096u);
    qvD3D11Texture2DDesc targetDesc{16, 16, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                    QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET, 0, 0u};
    qvD3D11Texture2D* target = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&targetDesc, nullptr, &target), QV_S_OK);
    EXPECT_EQ(qvD3D11_GetHeldBytes().targets - before.targets, 1024u);
    EXPECT_EQ(qvD3D11_GetHeldBytes().textures - before.textures, 4u * 5461u + 1024u);
    target->Release();
    texture->AddRef();
    texture->Release();
    EXPECT_EQ(qvD3D11_GetHeldBytes().textures, during.textures) << "a reference dropped is not the last";
    texture->Release();
    buffer->Release();
    const qvD3D11HeldBytes after = qvD3D11_GetHeldBytes();
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.targets, before.targets);
    EXPECT_EQ(after.buffers, before.buffers);
}
