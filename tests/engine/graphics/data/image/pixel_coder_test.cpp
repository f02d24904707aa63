// The bit buffer (most significant bit first, unary codes) and the predictive pixel coder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_BitBuffer.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "engine/graphics/data/image/qv_PixelOrder.h"

// Runs three separate pieces of low-level pixel code against answers worked out by hand. Values
// written to a bit buffer are read back in the same order through a second buffer opened on the
// first one's bytes. The pixel coder is checked through its size measure, its encoder and its
// decoder, which have to agree on the same sample count and row width. The byte-order converters
// are run both into a separate buffer and onto their own source.
TEST(BitBuffer, BitsValuesAndUnaryCodesRoundTrip) {
    const int live = qv_BitBuffer_LiveCount();
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(1);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(qv_BitBuffer_WriteValue(out, 0b101, 3));
    EXPECT_TRUE(qv_BitBuffer_WriteUnary(out, 2));   // 110
    EXPECT_TRUE(qv_BitBuffer_WriteUnary(out, 11));  // 11111111 1110
    const std::uint8_t raw[] = {0xA5, 0xC0};
    // Ten bits are all of 0xA5 and the top two bits of 0xC0. The other six bits of 0xC0 are zero,
    // so the whole second byte can be compared after reading.
    EXPECT_TRUE(qv_BitBuffer_WriteBits(out, raw, 10));
    // From 256 on, only the low eight bits of i are kept, so 256 comes back as 0 and the reading
    // loop compares with i & 0xFF.
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(qv_BitBuffer_WriteValue(out, static_cast<std::uint32_t>(i), 8));  // grows
    EXPECT_EQ(qv_BitBuffer_BitsWritten(out), 3u + 3 + 12 + 10 + 2400);
    // 2428 bits round up to 304 bytes, the last of them half used.
    EXPECT_EQ(qv_BitBuffer_BytesUsed(out), (3u + 3 + 12 + 10 + 2400 + 7) / 8);
    EXPECT_EQ(out->data[0], 0b10111011);  // 101, 110, then the unary's first ones

    // The reader's limit is given in bits, not bytes. The last byte has four unused bits, and a
    // limit of whole bytes would let them be read as data.
    qvBitBuffer* in = qv_BitBuffer_CreateRead(out->data, qv_BitBuffer_BitsWritten(out));
    std::uint32_t value = 0;
    EXPECT_TRUE(qv_BitBuffer_ReadValue(in, 3, value));
    EXPECT_EQ(value, 0b101u);
    EXPECT_TRUE(qv_BitBuffer_ReadUnary(in, value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(qv_BitBuffer_ReadUnary(in, value));
    EXPECT_EQ(value, 11u);
    std::uint8_t bits[2] = {};
    EXPECT_TRUE(qv_BitBuffer_ReadBits(in, bits, 10));
    EXPECT_EQ(bits[0], 0xA5);
    EXPECT_EQ(bits[1], 0xC0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(qv_BitBuffer_ReadValue(in, 8, value));
        EXPECT_EQ(value, static_cast<std::uint32_t>(i & 0xFF));
    }
    EXPECT_EQ(qv_BitBuffer_ReadBit(in), -1) << "nothing past the bits written";
    EXPECT_FALSE(qv_BitBuffer_ReadUnary(in, value));
    qv_BitBuffer_ResetRead(in);
    EXPECT_EQ(qv_BitBuffer_ReadBit(in), 1);
    qv_BitBuffer_Destroy(in);
    qv_BitBuffer_Destroy(out);
    // Compared with the count taken at the start, so buffers held elsewhere do not matter.
    EXPECT_EQ(qv_BitBuffer_LiveCount(), live);
}

TEST(PixelCoder, CostsFollowTheNeighbours) {
    // Equal samples: the flag alone, one bit each after the two stored ones; in rows too (the row
    // start looks above and above-right).
    const std::vector<std::uint8_t> flat(100, 42);
    // Two samples stored whole take 16 bits, and the other 98 take one bit each.
    EXPECT_EQ(qv_PixelCoder_CodedBits(flat.data(), flat.size(), flat.size()), 16u + 98u);
    EXPECT_EQ(qv_PixelCoder_CodedBits(flat.data(), flat.size(), 10), 16u + 98u);
    std::vector<std::uint8_t> flatCoded(flat.size());
    // Encode returns whole bytes, here 15 for 114 bits, while Decode below is given the exact
    // number of bits.
    EXPECT_EQ(qv_PixelCoder_Encode(flat.data(), flatCoded.data(), flat.size(), 10), (16u + 98u + 7) / 8);
    std::vector<std::uint8_t> flatDecoded(flat.size());
    ASSERT_TRUE(qv_PixelCoder_Decode(flatCoded.data(), 16 + 98, flatDecoded.data(), flat.size(), 10, 1));
    EXPECT_EQ(flatDecoded, flat);
    // Neighbours one apart: the flag and one bit.
    const std::uint8_t step[] = {10, 11, 10, 11};
    // The third sample, 10, lies in the range 10 to 11 of its neighbours, so one bit after the
    // flag picks it. The fourth costs the same.
    EXPECT_EQ(qv_PixelCoder_CodedBits(step, 4, 4), 16u + 2u + 2u);
    // 20 above both neighbours: two flags, unary 2 (110) and three low bits.
    const std::uint8_t jump[] = {50, 50, 70};
    // A distance of 20 holds 8 twice, which is the unary 2, and the three low bits carry the rest.
    EXPECT_EQ(qv_PixelCoder_CodedBits(jump, 3, 3), 16u + 8u);
    // Inside a range of 9 (neighbours 10 and 19): the flag and four bits.
    const std::uint8_t inside[] = {10, 19, 12};
    // A range of 9 has ten possible values, which three bits cannot number.
    EXPECT_EQ(qv_PixelCoder_CodedBits(inside, 3, 3), 16u + 5u);
    // Noise does not pay: nothing is written.
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(64);
    for (std::uint8_t& sample : noise) sample = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    // A result of 0 means the output holds no coded data, so a caller has to test for it before
    // decoding.
    EXPECT_EQ(qv_PixelCoder_Encode(noise.data(), out.data(), noise.size(), 8), 0u);
}

// The widths cover the row edges: at width 1 a sample has no left neighbour in its row, and at
// width 7 the 200 samples end in a partial row of four. The fixed seed makes each run code the
// same pixels.
TEST(PixelCoder, DecodingMirrorsEncoding) {
    std::mt19937 random(11);
    for (const std::size_t width : {64u, 1u, 2u, 7u}) {
        const std::size_t count = width == 64 ? 64 * 64 : 200;
        std::vector<std::uint8_t> pixels(count);
        // A smooth image with noise, so that every case of the code turns up.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t x = i % width;
            const std::size_t y = i / width;
            // About one sample in seven gets an arbitrary jump and the others vary by 0 to 3
            // around a slope. Sums above 255 wrap when cut to a byte.
            pixels[i] = static_cast<std::uint8_t>(x * 2 + y + (random() % 7 == 0 ? random() % 256 : random() % 4));
        }
        std::vector<std::uint8_t> coded(count);
        const std::size_t bytes = qv_PixelCoder_Encode(pixels.data(), coded.data(), count, width);
        ASSERT_GT(bytes, 0u) << width;
        const std::size_t bits = qv_PixelCoder_CodedBits(pixels.data(), count, width);
        // The last argument of Decode is the step between output samples. With 3, sample i lands
        // at byte i * 3, as one channel of a three-byte pixel, so the buffer needs count * 3
        // bytes.
        std::vector<std::uint8_t> decoded(count * 3, 0xEE);
        ASSERT_TRUE(qv_PixelCoder_Decode(coded.data(), bits, decoded.data(), count, width, 3)) << width;
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(decoded[i * 3], pixels[i]) << width << " sample " << i;
        // The bits run out before the samples do.
        EXPECT_FALSE(qv_PixelCoder_Decode(coded.data(), bits - 1, decoded.data(), count, width, 3)) << width;
    }
}

TEST(PixelOrder, EachLayoutMovesItsBytes) {
    using Converter = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t);
    struct Case {
        Converter convert;
        std::size_t size;
        const char* expected;  // two pixels of "ABCD..." converted
    };
    const Case cases[] = {
        {qv_PixelOrder_Swap2, 2, "BADC"},
        {qv_PixelOrder_Reverse3, 3, "CBAFED"},
        {qv_PixelOrder_SwapFirstAndThird4, 4, "CBADGFEH"},
        {qv_PixelOrder_Reverse4, 4, "DCBAHGFE"},
        {qv_PixelOrder_RotateLastFirst4, 4, "DABCHEFG"},
        {qv_PixelOrder_Copy3, 3, "ABCDEF"},
    };
    // The count passed is in pixels, not bytes. Running in place requires a converter to read a
    // pixel's bytes before it overwrites them; otherwise Swap2 would turn AB into BB.
    for (const Case& c : cases) {
        std::string apart(c.size * 2, ' ');
        std::string inPlace = std::string("ABCDEFGH").substr(0, c.size * 2);
        c.convert(reinterpret_cast<std::uint8_t*>(apart.data()), reinterpret_cast<const std::uint8_t*>("ABCDEFGH"), 2);
        c.convert(reinterpret_cast<std::uint8_t*>(inPlace.data()), reinterpret_cast<const std::uint8_t*>(inPlace.data()), 2);
        EXPECT_EQ(apart, c.expected);
        EXPECT_EQ(inPlace, c.expected);
    }
}
