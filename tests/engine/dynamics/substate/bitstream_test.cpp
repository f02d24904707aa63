// The bit stream and its codecs.
#include "engine/network/bits/qv_BitStream.h"
#include "engine/dynamics/substate/qv_BitStreamCodecs.h"
#include "engine/dynamics/substate/qv_DynSubState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// The variable-width codecs: how many bits each case costs, and that readers mirror writers.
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

// The bit stream the sub-states travel in, and the byte copies of the sub-state base.
namespace {

// The smallest sub-state: the base's transfer over a fixed size.
class ThreeBytes : public QV::DynSubStateBase {
public:
    int GetStateSize() override { return 3; }
    void WriteState(std::uint8_t*) override {}
    void ReadState(const std::uint8_t*) override {}
};

TEST(BitStream, BitsGoLeastSignificantFirstAcrossByteBoundaries) {
    std::uint8_t buffer[2] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 2);
    const std::uint8_t five_ones = 0x1F;
    ASSERT_TRUE(qv_BitStream_WriteBuffer(&stream, &five_ones, 5));
    const std::uint8_t byte = 0xA5;  // at bit offset 5: low three bits on top of byte 0, the rest in byte 1
    ASSERT_TRUE(qv_BitStream_WriteBuffer(&stream, &byte, 8));
    EXPECT_EQ(buffer[0], 0x1F | ((0xA5 & 0x7) << 5));
    EXPECT_EQ(buffer[1], 0xA5 >> 3);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 3u);

    qv_BitStream_Init(&stream, buffer, 2);
    std::uint8_t low = 0;
    std::uint8_t back = 0;
    ASSERT_TRUE(qv_BitStream_ReadBuffer(&stream, &low, 5));
    ASSERT_TRUE(qv_BitStream_ReadBuffer(&stream, &back, 8));
    EXPECT_EQ(low, 0x1F);
    EXPECT_EQ(back, 0xA5);
}

TEST(BitStream, ABlockThatDoesNotFitOverflowsWithoutAPartialTransfer) {
    std::uint8_t buffer[3] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 3);
    const std::uint8_t bit = 1;
    ASSERT_TRUE(qv_BitStream_WriteBuffer(&stream, &bit, 1));  // 23 bits left
    ThreeBytes state;
    const std::uint8_t data[3] = {0xFF, 0xFF, 0xFF};
    state.WriteBytes(data, 3, &stream);
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 23u) << "the write keeps the position";
    EXPECT_EQ(buffer[0], 1) << "and writes nothing";

    qv_BitStream_Init(&stream, buffer, 3);
    ASSERT_TRUE(qv_BitStream_WriteBuffer(&stream, &bit, 1));
    std::uint8_t read[3] = {7, 7, 7};
    state.ReadBytes(read, 3, &stream, nullptr);
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(read[0], 7) << "the destination is untouched";
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 0u) << "the read moves to the end";
}

TEST(BitStream, TheSubStateBaseCopiesWholeBytesThroughTheStream) {
    std::uint8_t buffer[4] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 4);
    ThreeBytes state;
    const std::uint8_t data[3] = {0x12, 0x34, 0x56};
    state.WriteBytes(data, 3, &stream);
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(std::memcmp(buffer, data, 3), 0);

    qv_BitStream_Init(&stream, buffer, 4);
    std::uint8_t read[3] = {};
    state.ReadBytes(read, 3, &stream, nullptr);
    EXPECT_FALSE(stream.overflow);
    EXPECT_EQ(std::memcmp(read, data, 3), 0);
}

}  // namespace
