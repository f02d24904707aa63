// The renderer's per-frame dynamic vertices: deferred placement with growth at the end of the frame,
// placement from many threads at once, uploads (discard first, then no-overwrite), immediate placement,
// and drawing placed ranges as primitives.
#include "engine/graphics/render/qv_DynamicVertexPools.h"

#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv_dynamic_vertex_pools_test {

using QV::Graphics::DynamicVertexBlock;
using QV::Graphics::DynamicVertexPools;

constexpr std::uint32_t kFormat = 2049;
constexpr std::uint32_t kStride = 16;

// The graphics system on the headless device, with pools registered for the producers.
class DynamicVertices : public ::testing::Test {
protected:
    DynamicVertices() {
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(&pools);
    }
    ~DynamicVertices() override {
        pools.ReleaseBuffers();
        qv_DynamicVertices_Reset();
    }
    qvD3D11DeviceContext* Context() const { return system.Device()->GetImmediateContext(); }
    // A block of count vertices whose bytes are all the value, handed over for the mask.
    static qvDynamicVertexRange* Submit(std::uint32_t count, std::uint8_t value, std::uint32_t mask = 1, int used = -1) {
        qvDynamicVertexSpace space;
        void* vertices = qv_DynamicVertices_Alloc(&space, {kFormat, kStride, count});
        if (!vertices) return nullptr;
        std::memset(vertices, value, std::size_t{count} * kStride);
        return qv_DynamicVertices_Free(&space, mask, used);
    }
    static const std::vector<std::uint8_t>& Bytes(const qvDynamicVertexRange* range) {
        return static_cast<QV::Graphics::GpuBuffer*>(range->buffer)->GetBuffer()->GetBytes();
    }
    // Makes the first blocks (one per slot) of the size.
    void Grow(std::uint64_t bytes) {
        qv_DynamicVertices_RequestGrowth(bytes);
        pools.EndFrame();
    }

    qv_device_test::HeadlessSystem system;
    DynamicVertexPools pools;
};

TEST_F(DynamicVertices, ABlockWithoutRoomIsDroppedAndTheNextFrameEndGrowsEverySlot) {
    // No block yet: dropped, and its bytes asked for. Three slots get one block each of at least 3 MB.
    EXPECT_EQ(Submit(10, 1), nullptr);
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 10u * kStride);
    pools.EndFrame();
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u);
    for (int slot = 0; slot < QV::Graphics::kQvDynamicVertexSlots; ++slot) {
        ASSERT_EQ(pools.GetBlocks(slot).size(), 1u) << slot;
        EXPECT_EQ(pools.GetBlocks(slot)[0]->GetCapacity(), QV::Graphics::kQvDynamicVertexBlockMinimum);
    }
    EXPECT_EQ(pools.GetCurrentSlot(), 1);
    // A block larger than any free space: the request is its size, and each slot gains a block that big.
    constexpr std::uint32_t kLarge = QV::Graphics::kQvDynamicVertexBlockMinimum / kStride + 1;
    EXPECT_EQ(Submit(kLarge, 2), nullptr);
    pools.EndFrame();
    for (int slot = 0; slot < QV::Graphics::kQvDynamicVertexSlots; ++slot) {
        ASSERT_EQ(pools.GetBlocks(slot).size(), 2u);
        EXPECT_EQ(pools.GetBlocks(slot)[1]->GetCapacity(), kLarge * kStride);
    }
    EXPECT_EQ(pools.GetCurrentSlot(), 2);
    qvDynamicVertexRange* placed = Submit(kLarge, 3);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->buffer, pools.GetBlocks(2)[1]->GetBuffer());
    EXPECT_EQ(placed->count, kLarge);
}

TEST_F(DynamicVertices, NoBlockIsMadePastTheCap) {
    qv_test::LogCapture log;
    // 16 MB blocks in three slots: the fourth buffer crosses 50 MB and logs; the rest are refused.
    constexpr std::uint64_t kBlock = 16ull * 1024 * 1024;
    Grow(kBlock);
    Grow(kBlock);
    EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), 4 * kBlock);
    EXPECT_EQ(log.Count("Dynamic VB GPU memory now 64.00 MB, no further allocations can be made."), 1) << log.Lines();
    std::size_t blocks = 0;
    for (int slot = 0; slot < QV::Graphics::kQvDynamicVertexSlots; ++slot) blocks += pools.GetBlocks(slot).size();
    EXPECT_EQ(blocks, 4u);
    pools.ReleaseBuffers();
    EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), 0u);
}

// 8 producers place patterned blocks into one frame's blocks at once: every range lies inside its block,
// none overlaps another, the uploaded bytes are the patterns and the committed count is their sum.
TEST_F(DynamicVertices, ProducersOnManyThreadsPlaceWithoutOverlapAndUploadTheirBytes) {
    constexpr int kThreads = 8;
    constexpr int kSubmits = 10000;
    constexpr std::uint32_t kVertices = 3;
    Grow(std::uint64_t{kThreads} * kSubmits * kVertices * kStride);
    const int slot = pools.GetCurrentSlot();
    std::vector<std::vector<qvDynamicVertexRange>> placed(kThreads);
    std::atomic<int> dropped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &placed, &dropped] {
            placed[static_cast<std::size_t>(t)].reserve(kSubmits);
            for (int i = 0; i < kSubmits; ++i) {
                const auto pattern = static_cast<std::uint8_t>(t * 31 + i);
                if (qvDynamicVertexRange* range = Submit(kVertices, pattern, 1u << t))
                    placed[static_cast<std::size_t>(t)].push_back(*range);
                else
                    ++dropped;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(dropped.load(), 0);
    const std::vector<DynamicVertexBlock*> blocks = pools.GetBlocks(slot);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->GetCommitted(), std::uint32_t{kThreads} * kSubmits * kVertices * kStride);
    EXPECT_EQ(blocks[0]->GetDirtyMask(), (1u << kThreads) - 1);
    pools.Upload(kQvDynamicVertexAllConsumers);
    const std::vector<std::uint8_t>& gpu = blocks[0]->GetBuffer()->GetBuffer()->GetBytes();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < placed[static_cast<std::size_t>(t)].size(); ++i) {
            const qvDynamicVertexRange& range = placed[static_cast<std::size_t>(t)][i];
            const std::uint32_t bytes = range.count * range.stride;
            ASSERT_LE(range.offset + bytes, blocks[0]->GetCapacity());
            const auto pattern = static_cast<std::uint8_t>(t * 31 + static_cast<int>(i));
            ASSERT_TRUE(std::all_of(gpu.begin() + range.offset, gpu.begin() + range.offset + bytes,
                                    [pattern](std::uint8_t b) { return b == pattern; }))
                << "thread " << t << " block " << i;
            spans.emplace_back(range.offset, range.offset + bytes);
        }
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first) << "overlap at " << i;
    EXPECT_EQ(blocks[0]->GetDirtyMask(), 0u);
}

TEST_F(DynamicVertices, UploadsDiscardFirstThenAppendAndAShortCountPlacesOnlyThatMany) {
    Grow(QV::Graphics::kQvDynamicVertexBlockMinimum);
    Context()->SetCommandLogging(true);
    qvDynamicVertexRange* first = Submit(4, 0x11, 2, 3);  // 4 written, 3 handed over
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 3u);
    pools.Upload(1);  // no data of consumer 1: nothing mapped
    pools.Upload(2);
    qvDynamicVertexRange* second = Submit(2, 0x22, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->offset, 3 * kStride);
    pools.Upload(2);
    pools.Upload(2);  // nothing new
    std::vector<std::string> maps;
    for (const std::string& line : Context()->GetCommandLog())
        if (line.rfind("Map ", 0) == 0) maps.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(maps, (std::vector<std::string>{"type=4", "type=5"}));
    const std::vector<std::uint8_t>& gpu = Bytes(first);
    EXPECT_EQ(gpu[3 * kStride - 1], 0x11);
    EXPECT_EQ(gpu[3 * kStride], 0x22);
    EXPECT_EQ(gpu[5 * kStride], 0x00) << "nothing past the placed vertices";
    Context()->SetCommandLogging(false);
}

TEST_F(DynamicVertices, BadHandOversAreRefusedOrClamped) {
    Grow(QV::Graphics::kQvDynamicVertexBlockMinimum);
    qv_test::LogCapture log;
    // A count above the block's places the block's vertices.
    qvDynamicVertexRange* clamped = Submit(2, 0x33, 1, 5);
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->count, 2u);
    EXPECT_EQ(log.Count("dynamic vertices: 5 vertices handed over from a block of 2; the block's count is placed"), 1);
    // A block handed over by another thread is refused.
    qvDynamicVertexSpace space;
    ASSERT_NE(qv_DynamicVertices_Alloc(&space, {kFormat, kStride, 1}), nullptr);
    qvDynamicVertexRange* foreign = reinterpret_cast<qvDynamicVertexRange*>(1);
    std::thread([&] { foreign = qv_DynamicVertices_Free(&space, 1, -1); }).join();
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(space.range, nullptr);
    EXPECT_EQ(log.Count("dynamic vertices: a block was handed over by a thread other than the one that made it; dropped"), 1);
    space.scratch.Release();
}

// The immediate path: each placement lands in the chunk at once, and a later one keeps the earlier bytes
// (only the chunk's first placement of the frame discards).
TEST_F(DynamicVertices, ImmediatePlacementsShareAChunkWithoutDiscardingEachOther) {
    auto commit = [](std::uint32_t count, std::uint8_t value) {
        qvDynamicVertexSpace space;
        void* vertices = qv_DynamicVertices_Alloc(&space, {kFormat, 6, count});
        std::memset(vertices, value, std::size_t{count} * 6);
        return qv_DynamicVertices_Commit(&space);
    };
    qvDynamicVertexRange* a = commit(3, 0xA1);  // 18 bytes, rounded to 20
    qvDynamicVertexRange* b = commit(2, 0xB2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->buffer, b->buffer);
    EXPECT_EQ(b->offset, 20u);
    EXPECT_EQ(pools.GetChunkCount(pools.GetCurrentSlot()), 1u);
    const std::vector<std::uint8_t>& gpu = Bytes(a);
    EXPECT_EQ(gpu[0], 0xA1);
    EXPECT_EQ(gpu[17], 0xA1);
    EXPECT_EQ(gpu[20], 0xB2);
    EXPECT_EQ(gpu[31], 0xB2);
}

TEST(DynamicVertexDraws, PrimitiveCountsGiveTheirVertexCounts) {
    const struct {
        std::uint32_t topology;
        std::uint32_t primitives;
        std::uint32_t vertices;
    } cases[] = {
        {QV::Graphics::kQvTopologyTriangleStrip, 10, 12}, {QV::Graphics::kQvTopologyLineList, 10, 20},
        {QV::Graphics::kQvTopologyLineStrip, 10, 11},     {QV::Graphics::kQvTopologyPointList, 10, 10},
        {QV::Graphics::kQvTopologyTriangleList, 10, 30},  {0, 10, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(QV::Graphics::qv_Primitives_VertexCount(c.topology, c.primitives), c.vertices) << c.topology;
}

TEST_F(DynamicVertices, DrawingAPlacedRangeBindsItAndDrawsItsVertices) {
    Grow(QV::Graphics::kQvDynamicVertexBlockMinimum);
    qvDynamicVertexRange* range = Submit(12, 0x44);
    ASSERT_NE(range, nullptr);
    QV::Graphics::CommandProcessor processor(Context());
    Context()->SetCommandLogging(true);
    processor.DrawPrimitives(nullptr, QV::Graphics::kQvTopologyTriangleStrip, 10, 0);
    processor.DrawPrimitives(range, QV::Graphics::kQvTopologyTriangleStrip, 0, 0);
    EXPECT_EQ(Context()->GetCallCount("Draw"), 0u) << "a null range or no primitives draw nothing";
    processor.DrawPrimitives(range, QV::Graphics::kQvTopologyTriangleStrip, 10, 0);
    processor.DrawPrimitives(range, QV::Graphics::kQvTopologyTriangleStrip, 2, 8);
    EXPECT_EQ(Context()->GetBoundTopology(), QV::Graphics::kQvTopologyTriangleStrip);
    EXPECT_EQ(Context()->GetCallCount("IASetPrimitiveTopology"), 1u) << "set once, while it stays the same";
    std::vector<std::string> draws;
    for (const std::string& line : Context()->GetCommandLog())
        if (line.rfind("Draw ", 0) == 0) draws.push_back(line);
    EXPECT_EQ(draws, (std::vector<std::string>{"Draw v=12 first=0", "Draw v=4 first=8"}));
    Context()->SetCommandLogging(false);
}

}  // namespace qv_dynamic_vertex_pools_test

namespace qv_dynamic_vertex_pools_test {

// Graphics start-up registers the renderer's pools with the producers and asks for their first 3 MB,
// which the first frame end makes; shut-down takes them away again.
TEST(DynamicVertexStartUp, TheGraphicsSystemRegistersTheRenderersPools) {
    qv_DynamicVertices_Reset();
    qv_Renderer_InstallMaker();
    {
        qv_device_test::HeadlessSystem system;
        QV::Renderer* renderer = qv_GetRenderer();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(qv_DynamicVertices_GetPools(), renderer->GetDynamicVertexPools());
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), kQvDynamicVertexStartBytes);
        qv_DynamicVertices_EndFrame();
        for (int slot = 0; slot < QV::Graphics::kQvDynamicVertexSlots; ++slot)
            EXPECT_EQ(renderer->GetDynamicVertices().GetBlocks(slot).size(), 1u) << slot;
    }
    EXPECT_EQ(qv_DynamicVertices_GetPools(), nullptr);
    EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), 0u) << "the renderer's buffers went with it";
    qv_GraphicSystem_SetRendererMaker(nullptr);
    qv_DynamicVertices_Reset();
}

// The growth request is for the registered pools' buffers: an owner that goes before its first frame end
// takes its request with its pools. Were it left pending, the next graphics system's first blocks would
// be grown by every owner before it, until they took the whole dynamic-vertex cap and the immediate path
// found no room for a chunk. A renderer that was never registered takes nothing when it goes.
TEST(DynamicVertexStartUp, AnOwnerThatGoesTakesItsPendingGrowthRequestWithIt) {
    qv_DynamicVertices_Reset();
    qv_Renderer_InstallMaker();
    {
        qv_device_test::HeadlessSystem system;
        std::make_unique<QV::Renderer>().reset();  // never registered: the system's pools and request stay
        EXPECT_EQ(qv_DynamicVertices_GetPools(), qv_GetRenderer()->GetDynamicVertexPools());
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), kQvDynamicVertexStartBytes);
    }
    const struct {
        const char* owner;
        void (*live)();
    } owners[] = {
        {"a graphics system", [] { qv_device_test::HeadlessSystem system; }},
        {"a renderer registered by hand",
         [] {
             qv_device_test::HeadlessSystem system;
             auto renderer = std::make_unique<QV::Renderer>();
             qv_DynamicVertices_SetPools(&renderer->GetDynamicVertices());
             qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
         }},
    };
    for (const auto& c : owners) {
        c.live();
        EXPECT_EQ(qv_DynamicVertices_GetPools(), nullptr) << c.owner;
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u) << c.owner;
        qv_device_test::HeadlessSystem next;
        qv_DynamicVertices_EndFrame();
        for (int slot = 0; slot < QV::Graphics::kQvDynamicVertexSlots; ++slot) {
            const std::vector<DynamicVertexBlock*> blocks = qv_GetRenderer()->GetDynamicVertices().GetBlocks(slot);
            ASSERT_EQ(blocks.size(), 1u) << c.owner << ", slot " << slot;
            EXPECT_EQ(blocks[0]->GetCapacity(), QV::Graphics::kQvDynamicVertexBlockMinimum) << c.owner << ", slot " << slot;
        }
    }
    qv_GraphicSystem_SetRendererMaker(nullptr);
    qv_DynamicVertices_Reset();
}

}  // namespace qv_dynamic_vertex_pools_test
