// CRC-32: the standard check value, chaining over pieces, and agreement with zlib on random buffers.
#include "engine/system/hash/qv_CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(HashCRC32, StandardCheckValueAndChaining) {
    EXPECT_EQ(qv_CRC32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(qv_CRC32(qv_CRC32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    // A name key is the CRC over the name as written: case matters.
    EXPECT_NE(qv_CRC32(0, "Speed", 5), qv_CRC32(0, "speed", 5));
}

TEST(HashCRC32, ZeroLengthReturnsValueUnchanged) {
    for (uint32_t value : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu}) EXPECT_EQ(qv_CRC32(value, "ignored", 0), value);
    EXPECT_EQ(qv_CRC32(0x1234u, nullptr, 0), 0x1234u);
}

TEST(HashCRC32, MatchesZlibOnRandomBuffersAndSplits) {
    std::mt19937 rng(12345);
    std::vector<uint8_t> buffer(70000);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());

    for (int i = 0; i < 1000; ++i) {
        // Random offset (exercises every alignment), random length, random start value.
        const size_t offset = rng() % 64;
        const size_t length = (i < 100) ? static_cast<size_t>(i) : rng() % (buffer.size() - offset);
        const uint32_t start = (i % 3 == 0) ? 0u : static_cast<uint32_t>(rng());
        const uint8_t* p = buffer.data() + offset;
        const uint32_t expected = static_cast<uint32_t>(crc32(start, p, static_cast<uInt>(length)));
        ASSERT_EQ(qv_CRC32(start, p, length), expected) << "offset " << offset << " length " << length;

        const size_t split = length ? rng() % length : 0;
        ASSERT_EQ(qv_CRC32(qv_CRC32(start, p, split), p + split, length - split), expected);
    }
}
