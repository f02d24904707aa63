// Technique keys: which fields of the pipeline-state word reach the permutation hash.
#include "engine/graphics/device/qv_TechniqueKey.h"

#include "engine/system/hash/qv_Hash.h"

#include <gtest/gtest.h>

namespace technique_key_test {

// The fold written out step by step for one word, as the key is defined.
std::uint32_t ByHand(std::uint32_t a, std::uint32_t h) {
    const std::uint32_t p = 16777619u;
    // Eight steps in a fixed order: each one multiplies everything folded in before it, so
    // swapping two fields gives another key. For 0x24A84 the values are 1, 1, 1, 2, 0, 1, 1, 0.
    const std::uint32_t values[8] = {(a & 3) + ((a >> 2) & 3), (a >> 7) & 3, (a >> 11) & 3, (a >> 13) & 15,
                                     (a >> 4) & 7,             (a >> 17) & 1, (a >> 9) & 3, (a >> 24) ? 1u : 0u};
    // The product binds tighter than the exclusive or: this is (h * p) ^ v, wrapping at 32 bits.
    for (std::uint32_t v : values) h = h * p ^ v;
    return h;
}

TEST(TechniqueKey, FieldsThatReachTheHash) {
    const std::uint32_t seed = qv_HashName("Lighting");
    EXPECT_EQ(qv_Graphics_HashStateBits(0x1, seed), qv_Graphics_HashStateBits(0x4, seed)) << "the two counts are summed";
    EXPECT_NE(qv_Graphics_HashStateBits(0x01000000, seed), qv_Graphics_HashStateBits(0, seed));
    EXPECT_EQ(qv_Graphics_HashStateBits(0x01000000, seed), qv_Graphics_HashStateBits(0xFF000000, seed))
        << "only whether the top byte is set";
    EXPECT_EQ(qv_Graphics_HashStateBits(0x00FC0000 | 0x24A84, seed), qv_Graphics_HashStateBits(0x24A84, seed))
        << "bits 18-23 never reach the key";
    // 0x3FFFF fills the fields below bit 18, so the summed count reaches 6; 0x12345678 also sets
    // ignored bits and the top byte.
    for (std::uint32_t word : {0u, 0x804u, 0x24A84u, 0x3FFFFu, 0x12345678u})
        EXPECT_EQ(qv_Graphics_HashStateBits(word, seed), ByHand(word, seed)) << word;

    const QV::Graphics::TechniqueKey key = QV::Graphics::MakeTechniqueKey("filter", 0);
    EXPECT_EQ(key.hash, qv_Graphics_HashStateBits(0, qv_HashName("filter")));
    EXPECT_EQ(key.pipelineState, 0u);
    // A third argument is folded in as a ninth step of the same kind.
    EXPECT_EQ(QV::Graphics::MakeTechniqueKey("filter", 0, 5).hash, key.hash * 16777619u ^ 5u);
}

}  // namespace technique_key_test
