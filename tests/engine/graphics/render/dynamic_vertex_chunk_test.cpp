// Dynamic vertex memory's blocks: chunk bump allocation to the exact capacity, reset and record reuse,
// the record pool's growth, and the byte cap of the buffers.
#include "engine/graphics/render/qv_DynamicVertexChunk.h"

#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Format, stride and vertex count, as the range checks below read them back. Four vertices of 20
// bytes are 80 bytes, but a chunk takes the block's size as a separate argument and just copies
// these values into the record.
constexpr qvDynamicVertexDesc kQuad{0x22804, 20, 4};

// The pool grows when a request finds every record in use, from n to 2n + 1: the first, second,
// fourth and eighth calls give 1, 3, 7 and 15.
TEST(DynamicVertexRecordPool, GrowsToTwiceAndOneAndHandsTheSameRecordsOutAfterAReset) {
    QV::Graphics::DynamicVertexRecordPool pool;
    std::vector<std::size_t> sizes;
    std::vector<qvDynamicVertexRange*> first;
    for (int i = 0; i < 8; ++i) {
        first.push_back(pool.Next());
        sizes.push_back(pool.RecordCount());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 3, 3, 7, 7, 7, 7, 15}));
    EXPECT_EQ(first[0]->buffer, nullptr);
    EXPECT_EQ(first[0]->count, 0u);
    pool.Reset();
    // The first pointers were taken while the pool was smaller, so equality here also shows that
    // growth does not move records already handed out.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pool.Next(), first[static_cast<std::size_t>(i)]) << i;
}

TEST(DynamicVertexChunk, FillsToTheExactCapacityAndStartsOverAfterAReset) {
    // The system outlives the inner scope, so the chunk can release its buffer while the device
    // exists and the byte total can still be checked afterwards.
    qv_device_test::HeadlessSystem system;
    {
        QV::Graphics::DynamicVertexChunk chunk(1024);
        ASSERT_EQ(chunk.GetCapacity(), 1024u);
        EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), 1024u);
        qvDynamicVertexRange* a = chunk.Allocate(512, kQuad);
        qvDynamicVertexRange* b = chunk.Allocate(512, kQuad);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->offset, 0u);
        EXPECT_EQ(b->offset, 512u);
        EXPECT_EQ(b->buffer, chunk.GetBuffer());
        EXPECT_EQ(b->stride, 20u);
        EXPECT_EQ(b->count, 4u);
        EXPECT_EQ(b->format, 0x22804u);
        EXPECT_EQ(chunk.FreeBytes(), 0u);
        EXPECT_EQ(chunk.Allocate(4, kQuad), nullptr) << "full";
        // Offset 1024 plus 0 bytes does not pass the capacity, so the request succeeds where 4
        // bytes failed.
        qvDynamicVertexRange* empty = chunk.Allocate(0, kQuad);
        EXPECT_NE(empty, nullptr) << "a 0-byte block still fits and takes a record";
        chunk.Reset();
        EXPECT_EQ(chunk.FreeBytes(), 1024u);
        qvDynamicVertexRange* again = chunk.Allocate(16, kQuad);
        // The reset hands the first record out again, so the old pointer now describes the new
        // 16-byte block. A range must not be kept across a reset.
        EXPECT_EQ(again, a);
        EXPECT_EQ(again->offset, 0u);
    }
    EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), 0u) << "the chunk gave its bytes back";
}

TEST(DynamicVertexChunk, NoBufferIsMadePastTheCapAndSuchAChunkRefusesEverything) {
    qv_device_test::HeadlessSystem system;
    qv_test::LogCapture log;
    std::vector<std::unique_ptr<QV::Graphics::DynamicVertexChunk>> chunks;
    constexpr std::uint32_t kTenMegabytes = 10 * 1024 * 1024;
    // Five chunks of 10 MB bring the total to exactly the 50 MB limit, and reaching it is what
    // logs the message.
    for (int i = 0; i < 5; ++i) chunks.push_back(std::make_unique<QV::Graphics::DynamicVertexChunk>(kTenMegabytes));
    EXPECT_EQ(qv_DynamicVertices_GetGpuBytes(), kQvDynamicVertexByteLimit);
    EXPECT_EQ(log.Count("Dynamic VB GPU memory now 50.00 MB, no further allocations can be made."), 1) << log.Lines();
    // Construction past the limit still yields an object: it has capacity 0 and no buffer, and its
    // Allocate returns null.
    QV::Graphics::DynamicVertexChunk refused(QV::Graphics::DynamicVertexChunk::kMinimumBytes);
    EXPECT_EQ(refused.GetCapacity(), 0u);
    EXPECT_EQ(refused.GetBuffer(), nullptr);
    EXPECT_EQ(refused.Allocate(4, kQuad), nullptr);
    // Destroying one chunk takes the total down to 40 MB, below the limit, so the next chunk gets
    // its buffer.
    chunks.pop_back();
    QV::Graphics::DynamicVertexChunk room(QV::Graphics::DynamicVertexChunk::kMinimumBytes);
    EXPECT_EQ(room.GetCapacity(), QV::Graphics::DynamicVertexChunk::kMinimumBytes) << "a chunk that went made room";
}

}  // namespace
