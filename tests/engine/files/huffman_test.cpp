// The Huffman coder and its "BTTB" tree file: round trips, the header, no-gain refusals and malformed trees.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/files/image/qv_Huffman.h"
#include "engine/system/platform/qv_LittleEndian.h"

using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;

// A run of one value is the smallest tree the coder can make. The fields checked here are the
// header layout that the malformed-tree cases later patch by byte offset, so a change of layout
// must be carried into both tests.
TEST(Huffman, OneValueRoundTripsBehindItsTreeHeader) {
    const std::vector<std::uint8_t> data(1000, 0x5A);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    EXPECT_EQ(std::memcmp(coded.data(), "BTTB", 4), 0);
    EXPECT_EQ(ReadU32(coded.data() + 4), 32u);
    EXPECT_EQ(ReadU16(coded.data() + 8), 256u);
    EXPECT_EQ(ReadU16(coded.data() + 10), 0x18u);
    EXPECT_EQ(ReadU32(coded.data() + 20), 2u) << "the root and its one leaf";
    EXPECT_EQ(ReadU32(coded.data() + 24), 1u);
    EXPECT_EQ(ReadU32(coded.data() + 28), 8u);
    // The 32-byte header is followed by the tree bits rounded up to whole bytes (15 bits take 2)
    // and by 1000 one-bit codes in 125 bytes, 159 bytes in all.
    EXPECT_EQ(size, 32u + 2 + 125) << "15 tree bits, one bit per byte";
    std::vector<std::uint8_t> decoded(data.size());
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), decoded.size(), 1));
    EXPECT_EQ(decoded, data);
}

TEST(Huffman, SkewedDataRoundTripAndNoiseDoesNotPay) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> data(20000);
    // About two thirds of the bytes fall in 0 to 7, which gives those values short codes and makes
    // the coding pay. The generator's fixed seed makes every run use the same data.
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : random() % 8);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    EXPECT_LT(size, data.size());
    // The last argument of the decoder is the distance between output bytes. With 2, byte i lands
    // at index 2 * i, so the buffer needs twice the data's size.
    std::vector<std::uint8_t> decoded(data.size() * 2);
    ASSERT_TRUE(qv_Huffman_Decode(coded.data(), size, decoded.data(), data.size(), 2));
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(decoded[i * 2], data[i]) << i;
    // Codes that run out before the bytes do.
    EXPECT_FALSE(qv_Huffman_Decode(coded.data(), size - 1, decoded.data(), data.size(), 2));

    std::vector<std::uint8_t> noise(10);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> out(noise.size());
    // Ten bytes can't pay for a 32-byte header, and a size of 0 is how the encoder says that it
    // gained nothing.
    EXPECT_EQ(qv_Huffman_Encode(noise.data(), out.data(), noise.size()), 0u);
}

TEST(Huffman, MalformedTreesAreRefused) {
    const std::vector<std::uint8_t> data(1000, 7);
    std::vector<std::uint8_t> coded(data.size());
    const std::size_t size = qv_Huffman_Encode(data.data(), coded.data(), data.size());
    ASSERT_GT(size, 0u);
    std::size_t offset = 0;
    qvCodeTree* tree = qv_CodeTree_Load(coded.data(), size, &offset);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(offset, 34u);
    qv_CodeTree_Free(tree);

    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
    };
    // The cut cases write back the 'B' that is already there, so only their shorter size breaks
    // them. A tree length of 0xFF claims 255 bytes where 127 follow the header.
    const Case cases[] = {
        {"magic", 0, 'X', size},
        {"format word", 8, 1, size},
        {"weights in the layout", 10, 0x19, size},
        {"tree bits beyond the data", 12, 0xFF, size},
        {"fewer nodes than the bits hold", 20, 1, size},
        {"payload size above 24 bits", 27, 1, size},
        {"cut inside the header", 0, 'B', 20},
        {"cut inside the tree bits", 0, 'B', 33},
    };
    std::vector<std::uint8_t> decoded(data.size());
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size));
        bad[c.at] = c.value;
        EXPECT_EQ(qv_CodeTree_Load(bad.data(), c.size, nullptr), nullptr) << c.what;
        EXPECT_FALSE(qv_Huffman_Decode(bad.data(), c.size, decoded.data(), decoded.size(), 1)) << c.what;
    }
    // Tree bits that nest deeper than the node count allows: an inner node whose left child is inner...
    std::vector<std::uint8_t> deep(coded.begin(), coded.begin() + 32);
    deep[12] = 4;  // four bytes of tree bits
    deep[20] = 3;  // three nodes
    // The data grow from 32 to 36 bytes, exactly the four tree bytes the header now claims, so the
    // refusal comes from the nesting and not from missing data.
    for (int i = 0; i < 4; ++i) deep.push_back(0xAA);  // 10 10 10 10 ...: inner, inner, inner, inner
    EXPECT_EQ(qv_CodeTree_Load(deep.data(), deep.size(), nullptr), nullptr);
}
