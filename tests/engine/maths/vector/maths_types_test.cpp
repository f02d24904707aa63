// The shared value types: the 3D affine product, colour unpacking and the generator draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {

// A general affine matrix rather than a pure rotation, so a product that relied on perpendicular
// unit axes would show up.
qvM34 MathsTypesSample() {
    qvM34 m;
    qv_M34_Set(&m, 0.5f, 1.0f, -2.0f, 3.0f, 0.25f, 1.5f, -1.0f, 2.0f, 0.75f, 4.0f, -3.0f, 2.5f);
    return m;
}

}  // namespace

TEST(MathsTypes, M34MulRotatesTheFirstTranslation) {
    qvM34 a, b, dst;
    qv_M34_SetIdentity(&a);
    a.m[3][0] = 1.0f;
    // The exact variant matters because the translation is compared without tolerance below; a
    // cosine of 90 degrees computed in floats is not quite zero.
    qv_M34_SetRotateZExact(&b, 90.0f);
    // The product applies a first, then b: the translation (1, 0, 0) is itself turned, to (0, 1,
    // 0).
    qv_M34_Mul(&dst, a, b);
    EXPECT_V3_EXACT((qvV3{dst.m[3][0], dst.m[3][1], dst.m[3][2]}), (qvV3{0.0f, 1.0f, 0.0f}));
    // A point through a·b equals the point through a, then b.
    const qvV3 p = {2.0f, -1.0f, 0.5f};
    qvV3 via_product, via_steps;
    qv_V3_MulM34To(&via_product, p, dst);
    // Step by step, p moves to (3, -1, 0.5) and then turns to (1, 3, 0.5).
    qv_V3_MulM34To(&via_steps, p, a);
    qv_V3_MulM34(&via_steps, b);
    EXPECT_V3_NEAR(via_product, via_steps, 1e-6f);
}

TEST(MathsTypes, PreAndPostMulEqualMulThroughATemporary) {
    const qvM34 m = MathsTypesSample();
    qvM34 other;
    qv_M34_SetEuler(&other, 10.0f, 20.0f, 30.0f);
    other.m[3][0] = 5.0f;

    qvM34 pre = m, expected;
    // In-place products must not read elements they have already overwritten. Pre-multiplying puts
    // the other matrix on the left, post-multiplying on the right.
    qv_M34_PreMul(&pre, other);
    qv_M34_Mul(&expected, other, m);
    // Bit equality holds only while both paths do the same arithmetic in the same order.
    EXPECT_TRUE(QvMatrixBitEqual(pre, expected));

    qvM34 post = m;
    qv_M34_PostMul(&post, other);
    qv_M34_Mul(&expected, m, other);
    EXPECT_TRUE(QvMatrixBitEqual(post, expected));
}

TEST(MathsTypes, ColourUnpacking) {
    qvColour from_word, from_bytes;
    from_word.FromARGB(0x80FF0000u);
    // The same colour as the word, lowest byte first: blue, green, red, alpha. 128 / 255 gives
    // 0.50196.
    const std::uint8_t bytes[4] = {0, 0, 255, 128};
    from_bytes.FromBGRABytes(bytes);
    EXPECT_EQ(from_word.r, 1.0f);
    EXPECT_EQ(from_word.g, 0.0f);
    EXPECT_EQ(from_word.b, 0.0f);
    EXPECT_FLOAT_EQ(from_word.a, 0.5019608f);
    EXPECT_EQ(0, std::memcmp(&from_word, &from_bytes, sizeof(qvColour)));
    // Channel order: a blue-green word.
    qvColour c;
    c.FromARGB(0x0000FF80u);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 0.5019608f);
    EXPECT_EQ(c.a, 0.0f);
}

TEST(MathsTypes, SharedConstants) {
    EXPECT_EQ(qv_V2_Half()->x, 0.5f);
    EXPECT_EQ(qv_V2_Half()->y, 0.5f);
    EXPECT_EQ(qv_V2_UnitY()->y, 1.0f);
    EXPECT_EQ(qv_V2_UnitX()->x, 1.0f);
    // Pointers are compared: repeated calls must return the same shared object.
    EXPECT_EQ(qv_V2_UnitX(), qv_V2_UnitX());
}

TEST(MathsRandom, StepAndIntegerDraws) {
    QV::Random g(0u);
    EXPECT_EQ(g.GetInt(3, 3), 3);
    // An empty range returns its only value without advancing the generator.
    EXPECT_EQ(g.GetSeed(), 0u);
    EXPECT_EQ(g.GetInt(0, 99), 0);  // seed 2531011, output 38: (100·38) >> 15 = 0
    EXPECT_EQ(g.GetSeed(), 2531011u);

    // Equal seeds with the bounds swapped must give equal draws, so the order of the bounds cannot
    // matter.
    QV::Random forward(12345u), backward(12345u);
    for (int i = 0; i < 50; ++i) {
        const int a = forward.GetInt(1, 5);
        EXPECT_EQ(a, backward.GetInt(5, 1));
        EXPECT_GE(a, 1);
        EXPECT_LE(a, 5);
    }
}

TEST(MathsRandom, GetFloatReachesBothEnds) {
    // Find seeds whose next output is 0 and 32767, then check the ends exactly.
    std::uint32_t seed_for[2] = {0, 0};
    bool found[2] = {false, false};
    // There is no upper limit, so the search relies on both extreme outputs being reachable from
    // some seed.
    for (std::uint32_t s = 0; !(found[0] && found[1]); ++s) {
        std::uint32_t state = s;
        const std::uint32_t out = qv_Random_Step(&state);
        const int which = out == 0 ? 0 : (out == 32767 ? 1 : -1);
        if (which >= 0 && !found[which]) {
            found[which] = true;
            seed_for[which] = s;
        }
    }
    QV::Random low(seed_for[0]), high(seed_for[1]);
    // Output 0 gives the first bound and 32767 the second, even when the first is the larger.
    EXPECT_EQ(QV::Random::GetFloat(&low, 2.0f, 1.0f), 2.0f);
    EXPECT_EQ(QV::Random::GetFloat(&high, 2.0f, 1.0f), 1.0f);

    QV::Random g(777u);
    for (int i = 0; i < 1000; ++i) {
        const float v = QV::Random::GetFloat(&g, 2.0f, 1.0f);
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 2.0f);
    }
}

TEST(MathsRandom, NoRepeatPicker) {
    qvRandomState* saved = qv_Random_Current;
    qvRandomState local = {0u, 42u, 0u, nullptr};
    // The picker draws from this global. The test uses only non-fatal checks, since an early
    // return would leave it pointing at a dead local.
    qv_Random_Current = &local;

    std::uint32_t mask = 0;
    EXPECT_EQ(qv_RandomIndexNoRepeat(&mask, 1), 0);
    EXPECT_EQ(local.state, 42u);  // count 1 never steps
    EXPECT_EQ(mask, 0u);

    for (int round = 0; round < 5; ++round) {
        std::set<int> seen;
        for (int i = 0; i < 3; ++i) {
            const int index = qv_RandomIndexNoRepeat(&mask, 3);
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 3);
            seen.insert(index);
        }
        EXPECT_EQ(seen.size(), 3u);
        // The mask clears once all three indices are used, so the next round starts afresh.
        EXPECT_EQ(mask, 0u);
    }

    std::uint32_t wide = 0;
    std::set<int> all;
    // A count of 32 uses every bit of the mask, where shifting a 32-bit one by the count would be
    // undefined.
    for (int i = 0; i < 32; ++i) {
        all.insert(qv_RandomIndexNoRepeat(&wide, 32));
    }
    EXPECT_EQ(all.size(), 32u);
    EXPECT_EQ(wide, 0u);
    qv_Random_Current = saved;
}
