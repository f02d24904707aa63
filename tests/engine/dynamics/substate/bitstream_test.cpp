// The bit stream the sub-states travel in, and the byte copies of the sub-state base.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/dynamics/substate/qv_BitStream.h"
#include "engine/dynamics/substate/qv_DynSubState.h"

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
    ASSERT_TRUE(qv_BitStream_TryWriteBits(&stream, &five_ones, 5));
    const std::uint8_t byte = 0xA5;  // at bit offset 5: low three bits on top of byte 0, the rest in byte 1
    ASSERT_TRUE(qv_BitStream_TryWriteBits(&stream, &byte, 8));
    EXPECT_EQ(buffer[0], 0x1F | ((0xA5 & 0x7) << 5));
    EXPECT_EQ(buffer[1], 0xA5 >> 3);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 3u);

    qv_BitStream_Init(&stream, buffer, 2);
    std::uint8_t low = 0;
    std::uint8_t back = 0;
    ASSERT_TRUE(qv_BitStream_TryReadBits(&stream, &low, 5));
    ASSERT_TRUE(qv_BitStream_TryReadBits(&stream, &back, 8));
    EXPECT_EQ(low, 0x1F);
    EXPECT_EQ(back, 0xA5);
}

TEST(BitStream, ABlockThatDoesNotFitOverflowsWithoutAPartialTransfer) {
    std::uint8_t buffer[3] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 3);
    const std::uint8_t bit = 1;
    ASSERT_TRUE(qv_BitStream_TryWriteBits(&stream, &bit, 1));  // 23 bits left
    ThreeBytes state;
    const std::uint8_t data[3] = {0xFF, 0xFF, 0xFF};
    state.WriteBytes(data, 3, &stream);
    EXPECT_TRUE(stream.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 23u) << "the write keeps the position";
    EXPECT_EQ(buffer[0], 1) << "and writes nothing";

    qv_BitStream_Init(&stream, buffer, 3);
    ASSERT_TRUE(qv_BitStream_TryWriteBits(&stream, &bit, 1));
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
