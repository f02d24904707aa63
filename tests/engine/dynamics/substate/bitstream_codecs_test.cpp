// The variable-width codecs: how many bits each case costs, and that readers mirror writers.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/dynamics/substate/qv_BitStream.h"
#include "engine/dynamics/substate/qv_BitStreamCodecs.h"

namespace {

std::uint64_t QvBitsUsed(const qvBitStream& stream, std::uint32_t size) { return size * 8u - qv_BitStream_BitsLeft(&stream); }

TEST(BitStreamCodecs, VarIntPicksTheNarrowestWidthAndSignExtends) {
    struct Case {
        std::int32_t value;
        std::uint64_t bits;
    };
    // Widths 4, 10 and 32: 2 selector bits plus the width chosen.
    const Case cases[] = {{0, 2}, {7, 6}, {-8, 6}, {8, 12}, {-9, 12}, {511, 12}, {512, 34}, {-2147483647 - 1, 34}};
    for (const Case& c : cases) {
        std::uint8_t buffer[8] = {};
        qvBitStream stream;
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        qv_BitStream_WriteVarInt(&stream, c.value, 4, 10, 32);
        EXPECT_EQ(QvBitsUsed(stream, sizeof buffer), c.bits) << c.value;
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        EXPECT_EQ(qv_BitStream_ReadVarInt(&stream, 4, 10, 32), c.value);
        EXPECT_FALSE(stream.overflow);
    }
}

TEST(BitStreamCodecs, ByteChangeCostsFollowTheValueAndItsPrevious) {
    struct Case {
        std::uint8_t value;
        std::uint8_t previous;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {9, 9, 1},                            // unchanged
        {0, 9, 2},                            // to 0
        {6, 9, 3}, {6, 0, 2},                 // to the common value (no "is 0" bit after a 0)
        {200, 0, 10}, {200, 9, 11}, {200, 6, 10},  // anything else, in 8 bits
    };
    for (const Case& c : cases) {
        std::uint8_t buffer[4] = {};
        qvBitStream stream;
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        qv_BitStream_WriteByteChange(&stream, c.value, c.previous);
        EXPECT_EQ(QvBitsUsed(stream, sizeof buffer), c.bits) << int(c.value) << " after " << int(c.previous);
        qv_BitStream_Init(&stream, buffer, sizeof buffer);
        EXPECT_EQ(qv_BitStream_ReadByteChange(&stream, c.previous), c.value);
    }
    // The alternative form puts its own value where the plain form has 6.
    std::uint8_t buffer[4] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    qv_BitStream_WriteByteChangeAlt(&stream, 3, 9, 3);
    EXPECT_EQ(QvBitsUsed(stream, sizeof buffer), 3u);
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadByteChangeAlt(&stream, 9, 3), 3);
}

TEST(BitStreamCodecs, AnExhaustedStreamReadsAsAChangeAndOverflows) {
    qvBitStream stream;
    qv_BitStream_Init(&stream, nullptr, 0);
    // The first bit reads as 0 ("changed"), so the result is not the previous value.
    EXPECT_EQ(qv_BitStream_ReadByteChange(&stream, 9), 0);
    EXPECT_TRUE(stream.overflow);
    qv_BitStream_Init(&stream, nullptr, 0);
    EXPECT_EQ(qv_BitStream_ReadVarInt(&stream, 4, 10, 32), 0);
    EXPECT_TRUE(stream.overflow);
}

TEST(BitStreamCodecs, WholeValuesGoLeastSignificantBitFirst) {
    std::uint8_t buffer[5] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    ASSERT_TRUE(qv_BitStream_WriteBits(&stream, 0x5, 3));
    ASSERT_TRUE(qv_BitStream_WriteBits(&stream, 0xDEADBEEF, 32));
    EXPECT_FALSE(qv_BitStream_WriteBits(&stream, 0x3F, 6)) << "5 bits left";
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(0x5 | (0xEF << 3)));
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 3), 0x5u);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 32), 0xDEADBEEFu);
    EXPECT_EQ(qv_BitStream_ReadBits(&stream, 6), 0u);
    EXPECT_TRUE(stream.overflow);
}

}  // namespace
