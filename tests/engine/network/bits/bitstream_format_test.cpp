// The bit format: the packing primitives and the bit stream over them.
#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One write at a bit offset into bytes that start with given contents: what the bytes and the position
// become.
TEST(BitPack, WritesGoLeastSignificantBitFirstAndClearWhatLiesAbove) {
    // The vectors hold whole buffers, so bytes the write must leave alone are compared too.
    // end_byte and end_offset say where the next write would start: 12 bits from offset 0 end at
    // byte 1, bit 4, while 12 bits from offset 4 end on a boundary and give byte 2, bit 0.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> before;
        std::int32_t offset;
        std::uint32_t value;
        std::uint32_t count;
        std::vector<std::uint8_t> after;
        std::size_t end_byte;
        std::int32_t end_offset;
    };
    // In the first row the low nibble C of 0xABC joins the kept F to give 0xCF, then 0xAB fills
    // the second byte and 0xEE stays. In the third row bits 0-1 are kept, the value fills bits 2-4
    // and bits 5-7 fall to 0, so 0xFF becomes 0x07; the clearing stops at the end of that byte.
    const Case cases[] = {
        {"12 bits at offset 4 over 0x0F", {0x0F, 0xFF, 0xEE}, 4, 0xABC, 12, {0xCF, 0xAB, 0xEE}, 2, 0},
        {"only the low 12 bits are stored", {0x00, 0x00}, 0, 0xFABC, 12, {0xBC, 0x0A}, 1, 4},
        {"bits above the value are cleared", {0xFF, 0xFF}, 2, 0x1, 3, {0x07, 0xFF}, 0, 5},
        {"zero bits change nothing", {0x5A}, 3, 0xFF, 0, {0x5A}, 0, 3},
        {"32 bits at offset 5 span five bytes", {0x1F, 0, 0, 0, 0, 0},
         5, 0xDEADBEEF, 32, {0xFF, 0xDD, 0xB7, 0xD5, 0x1B, 0x00}, 4, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.before;
        std::int32_t offset = c.offset;
        std::uint8_t* end = qv_BitPack_WriteU32(bytes.data(), offset, c.value, c.count);
        EXPECT_EQ(bytes, c.after) << c.what;
        EXPECT_EQ(static_cast<std::size_t>(end - bytes.data()), c.end_byte) << c.what;
        EXPECT_EQ(offset, c.end_offset) << c.what;

        // And it reads back from the same place.
        std::int32_t read_offset = c.offset;
        // Starting from all ones shows that the reader replaces the whole word; the row with a
        // count of 0 must give 0.
        std::uint32_t back = 0xFFFFFFFF;
        const std::uint8_t* read_end = qv_BitPack_ReadU32(bytes.data(), read_offset, back, c.count);
        // Shifting a 32-bit value by 32 is undefined in C++, so a full-width count gets its mask
        // directly; a count of 12 gives 0xFFF.
        const std::uint32_t mask = c.count >= 32 ? 0xFFFFFFFFu : (1u << c.count) - 1u;
        EXPECT_EQ(back, c.value & mask) << c.what;
        EXPECT_EQ(read_end, end) << c.what;
        EXPECT_EQ(read_offset, offset) << c.what;
    }
}

TEST(BitPack, ThreeBitsThenFiveFillAByte) {
    std::uint8_t byte = 0x42;
    std::int32_t offset = 0;
    std::uint8_t* p = qv_BitPack_WriteU32(&byte, offset, 5, 3);
    p = qv_BitPack_WriteU32(p, offset, 31, 5);
    // 5 takes bits 0-2 (0x05) and 31 takes bits 3-7 (0xF8), together 0xFD, with nothing of the old
    // 0x42 left.
    EXPECT_EQ(byte, 0xFD);
    EXPECT_EQ(p, &byte + 1);
    EXPECT_EQ(offset, 0);
}

TEST(BitPack, ByteStringsAndSingleBitsShareTheOrder) {
    std::uint8_t bytes[4] = {};
    std::int32_t offset = 0;
    std::uint8_t* p = qv_BitPack_WriteBit(bytes, offset, 3);  // only bit 0 counts
    const std::uint8_t source[2] = {0xA5, 0x0B};
    p = qv_BitPack_WriteBytes(p, offset, source, 12);  // 8 bits of 0xA5, the low 4 of 0x0B
    // The single bit moves everything up by one: 0xA5 shifted is 0x14A, which with the 1 below
    // gives 0x4B and carries a 1. The low nibble of 0x0B shifted is 0x16, and the carry makes it
    // 0x17. 1 + 12 bits leave the offset at 5 in the second byte.
    EXPECT_EQ(bytes[0], 0x4B);
    EXPECT_EQ(bytes[1], 0x17);
    EXPECT_EQ(offset, 5);

    const std::uint8_t* q = bytes;
    std::int32_t read_offset = 0;
    EXPECT_EQ(qv_BitPack_ReadBit(q, read_offset), 1u);
    std::uint8_t back[2] = {0xFF, 0xFF};
    q = qv_BitPack_ReadBytes(q, read_offset, back, 12);
    EXPECT_EQ(back[0], 0xA5);
    EXPECT_EQ(back[1], 0x0B) << "a final partial byte has its high bits zero";
    EXPECT_EQ(q, p);
}

TEST(BitStream, AnExactFillSucceedsAndTheNextWriteChangesNothing) {
    std::uint8_t buffer[2] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    ASSERT_TRUE(qv_BitStream_WriteBits(&stream, 0x3FF, 10));
    ASSERT_TRUE(qv_BitStream_WriteBits(&stream, 0x2A, 6));
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 0u);
    EXPECT_FALSE(stream.overflow);
    const std::uint8_t full[2] = {buffer[0], buffer[1]};
    EXPECT_FALSE(qv_BitStream_WriteBit(&stream, true));
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(std::memcmp(buffer, full, 2), 0);
    EXPECT_TRUE(qv_BitStream_WriteBits(&stream, 0, 0)) << "zero bits always fit";
    EXPECT_EQ(qv_BitStream_BytesUsed(&stream), 2u);
}

TEST(BitStream, AShortReadGivesZeroAndMovesToTheEnd) {
    std::uint8_t buffer[2] = {0xFF, 0xFF};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 5), 0x1Fu);
    // 11 of the 16 bits are left and 12 are wanted. The read hands over no partial value: it gives
    // 0 and uses up the rest, so the next read fails too instead of picking up misplaced bits.
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 12), 0u) << "one bit short";
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 0u);
    EXPECT_FALSE(qv_BitStream_ReadBit(&stream)) << "the bit that was left is gone too";

    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_FALSE(stream.overflow) << "only Init clears the flag";
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 16), 0xFFFFu) << "exactly the bits left";
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(qv_BitStream_ReadFloat(&stream), 0.0f);
    EXPECT_TRUE(stream.overflow);
}

TEST(BitStream, WideValuesFloatsAndBuffersRoundTrip) {
    std::uint8_t buffer[20] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    const std::uint8_t name[3] = {'a', 'b', 'c'};
    // The 3 bits in front keep the later values off a byte boundary, so each of them has to be
    // split across bytes.
    ASSERT_TRUE(qv_BitStream_WriteBits(&stream, 5, 3));
    ASSERT_TRUE(qv_BitStream_WriteU64(&stream, 0x123456789ABCDEF0ull));
    ASSERT_TRUE(qv_BitStream_WriteFloat(&stream, -2.5f));
    ASSERT_TRUE(qv_BitStream_WriteBuffer(&stream, name, 24));
    EXPECT_FALSE(qv_BitStream_WriteU64(&stream, 1)) << "64 bits of room or nothing";
    // 3 + 64 + 32 + 24 = 123 of 160 bits are used and 37 remain. A failed write leaves the
    // position alone, unlike a failed read, which moves to the end.
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 160u - 3 - 64 - 32 - 24);

    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 3), 5u);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 32), 0x9ABCDEF0u) << "the low half first";
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 32), 0x12345678u);
    EXPECT_EQ(qv_BitStream_ReadFloat(&stream), -2.5f);
    std::uint8_t back[3] = {};
    EXPECT_TRUE(qv_BitStream_ReadBuffer(&stream, back, 24));
    EXPECT_EQ(std::memcmp(back, name, 3), 0);
    // 37 bits are left when 64 are asked for; the marker value 9 shows that a failed read leaves
    // the target's first byte as it was.
    std::uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(qv_BitStream_ReadBuffer(&stream, untouched, 64));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_TRUE(stream.overflow);
}

TEST(BitStream, StepBackMovesOneByteAndStopsAtTheStart) {
    std::uint8_t buffer[4] = {0x11, 0x22, 0x33, 0x44};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 8), 0x11u);
    qv_BitStream_StepBack(&stream);
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 32u);
    // Already at the first byte, the stream has nowhere to go: it raises the flag and keeps its
    // cursor on the buffer start.
    qv_BitStream_StepBack(&stream);
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(stream.cursor, buffer);

    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    qv_BitStream_ReadBits(&stream, 12);
    qv_BitStream_StepBack(&stream);
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(stream.offset, 4) << "the same bit offset, one byte back";
    // From bit 4 of the first byte the read takes the high nibble of 0x11 as its low half and the
    // low nibble of 0x22 as its high half: 0x21.
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 8), 0x21u);
}

}  // namespace

// A value wider than the packer's word, or a stream handed in without its record, is a broken rule that stops
// a checking build.
TEST(BitStream, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    std::uint8_t bytes[8] = {};
    qv_test::ExpectEachFatalError({
        {"33 bits written at once",
         [&] {
             qvBitStream stream;
             qv_BitStream_Init(&stream, bytes, sizeof bytes);
             (void)qv_BitStream_WriteBits(&stream, 0, 33);
         },
         "at most 32 bits at a time"},
        {"a packed value read from bit 8", [&] {
             // Bit 8 of a byte is bit 0 of the next; a caller has to move the pointer and pass 0,
             // which is the form a write ending on a boundary leaves behind.
             std::int32_t offset = 8;
             std::uint32_t value = 0;
             (void)qv_BitPack_ReadU32(bytes, offset, value, 4);
         },
         "bit offset 0-7"},
        {"no stream to start", [] { qv_BitStream_Init(nullptr, nullptr, 0); }, "qv_BitStream_Init needs its stream"},
    });
}
