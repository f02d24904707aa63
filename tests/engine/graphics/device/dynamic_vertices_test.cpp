// Transient vertex blocks: the header, the hand-over to the renderer's pools and the count of what no pool
// took.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Takes blocks while it has room, copying what it is handed.
class SmallPools : public IDynamicVertexPools {
public:
    // The room is counted in bytes, not vertices, and shrinks with each accepted block.
    explicit SmallPools(std::uint32_t room) : m_room(room) {}
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                std::uint32_t count) override {
        // A block is taken whole or refused, and one that exactly fills the remaining room still
        // fits. The null return is what makes a block count as transient in the tests below.
        if (count * header.stride > m_room) return nullptr;
        m_room -= count * header.stride;
        headers.push_back(header);
        masks.push_back(consumerMask);
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        // The bytes are copied during the call because the tests read them after Free, when the
        // scratch memory has already gone back.
        copied.emplace_back(bytes, bytes + count * header.stride);
        ranges.push_back({nullptr, 0, count, header.stride, header.format});
        // This points into the vector, so a later push_back that reallocates would leave it
        // dangling. A test that places several blocks reserves space first.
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
        // The registered pools and the transient count live outside the fixture, so they are reset
        // on both sides of a test to keep one test's state out of the next.
        qv_DynamicVertices_Reset();
        ranges.reserve(8);
    }
    void TearDown() override { qv_DynamicVertices_Reset(); }
    std::vector<qvDynamicVertexRange> ranges;
};

TEST_F(DynamicVertices, BlockCarriesItsHeaderAndGoesToThePools) {
    SmallPools pools(1000);
    pools.ranges.reserve(4);
    qv_DynamicVertices_SetPools(&pools);
    const std::size_t scratchBefore = qv_Scratch_GetBytesInUse();

    qvDynamicVertexSpace space;
    // Three vertices at stride 16 make 48 bytes, which the twelve floats written below fill
    // exactly. The three header words sit at the start of the scratch data, apart from the
    // vertices.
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
    // Two vertices at stride 16 are 32 bytes, or eight floats, so the last float copied is 7.0 and
    // the third vertex is dropped.
    ASSERT_EQ(pools.copied[0].size(), 32u);
    float first[8];
    std::memcpy(first, pools.copied[0].data(), sizeof first);
    EXPECT_FLOAT_EQ(first[7], 7.0f);
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), scratchBefore) << "the scratch bytes went back";

    v = static_cast<float*>(qv_DynamicVertices_Alloc(&space, {0x0801, 16, 1}));
    ASSERT_NE(v, nullptr);
    // The same space serves a second block once Free has finished with the first. The 99 is cut to
    // the single vertex that was reserved.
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
    // The count is in vertex bytes without the header: 10 * 24 = 240 and 100 * 24 = 2400. The
    // second block is far over the 64 bytes of room, so the pools refuse it.
    const Case cases[] = {
        {"no pools registered", false, 10, 240},
        {"pools without room", true, 100, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_DynamicVertices_Reset();
        SmallPools pools(64);
        if (c.pools) qv_DynamicVertices_SetPools(&pools);
        qvDynamicVertexSpace space;
        ASSERT_NE(qv_DynamicVertices_Alloc(&space, {0x2801, 24, c.count}), nullptr);
        // A count of -1 keeps the count given to Alloc, which is why the full block size is
        // counted below.
        EXPECT_EQ(qv_DynamicVertices_Free(&space, 2, -1), nullptr);
        EXPECT_EQ(space.range, nullptr);
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), c.counted);
        // Get leaves the count as it is, while Take returns it and sets it back to zero.
        EXPECT_EQ(qv_DynamicVertices_TakeTransientBytes(), c.counted);
        EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u);
    }
    // Nothing to reserve.
    qvDynamicVertexSpace space;
    // Zero vertices reserve nothing and give null, yet the matching Free may still be called and
    // also returns null.
    EXPECT_EQ(qv_DynamicVertices_Alloc(&space, {0x2801, 24, 0}), nullptr);
    EXPECT_EQ(qv_DynamicVertices_Free(&space, 2, -1), nullptr);
}

}  // namespace
