// Fixed quantisers of placements, vectors and scalars: exact codes at the range ends, round trips within
// one step, and the bit layout of the 21-bit words.
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_ScalarPack.h"
#include "engine/maths/vector/qv_VectorPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Drives the packers through known inputs and checks either the exact integer code or the value
// read back. The helper here builds one tilted placement, and the placement tests vary its
// translation, so a change in a code can be put down to the axis that moved. Codes are pinned at
// the range ends and the midpoint, where the expected integer is exact; in-between values go
// through pack and unpack and are compared within a tolerance. Each test makes its own inputs and
// shares no state, so their order does not matter.
qvM34 QvTurnedPlacement(const qvV3& translation) {
    // A rotation of 0.7 radians about a tilted axis: every quaternion component non-zero.
    const float half = 0.35f;
    // The axis is (1, -1, 1) / sqrt 3, so x, y and z share sin(half) equally and the quaternion
    // has length 1.
    const float s = std::sin(half) / std::sqrt(3.0f);
    qvM34 m;
    qv_M34_FromQuat(&m, {s, -s, s, std::cos(half)}, true);
    // The translation row is written after the conversion, so nothing the conversion leaves there
    // can survive.
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    return m;
}

TEST(ValuePack, ThePackedQuaternionOfTheNegatedIdentityReadsBackExactly) {
    const qvPackedQuat packed = qv_Quat_Pack16({0.0f, 0.0f, 0.0f, -1.0f});
    // Zero maps to 32766, exactly half of the top code 65532, which is why x, y and z can read
    // back as exact zeros.
    EXPECT_EQ(packed.v[0], 32766);
    EXPECT_EQ(packed.v[3], 65532);
    const qvQuat q = qv_Quat_Unpack16(packed);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(ValuePack, CompactPlacementsClampTheTranslationToTenAndLayTheCodesOutInTwoWords) {
    struct Case {
        float value;
        std::uint32_t code;
    };
    // The top code is 2097150, one below the 21-bit maximum. Being even, it has a whole midpoint,
    // 1048575, for zero.
    const Case cases[] = {{10.0f, 2097150}, {-10.0f, 0}, {12.0f, 2097150}, {-12.0f, 0}, {0.0f, 1048575}};
    for (const Case& c : cases) {
        const qvCompactPlacement p = qv_M34_PackCompact(QvTurnedPlacement({c.value, 0.0f, 0.0f}));
        EXPECT_EQ(p.words[0] & 0x1FFFFF, c.code) << c.value;
    }
    // y (0x1FFFFE) straddles the two words, z sits in bits 10-30 of the second; bit 31 stays clear.
    const qvCompactPlacement top = qv_M34_PackCompact(QvTurnedPlacement({-10.0f, 10.0f, 10.0f}));
    // x is at its low end and gives code 0, so only the low 11 bits of y show here: 0x7FE << 21 =
    // 0xFFC00000. The other ten bits of y are the 0x3FF in the next word.
    EXPECT_EQ(top.words[0], 0xFFC00000u);
    EXPECT_EQ(top.words[1], 0x3FFu | (0x1FFFFEu << 10));

    const qvM34 m = QvTurnedPlacement({1.25f, -7.5f, 3.0f});
    qvM34 back;
    qv_M34_UnpackCompact(&back, qv_M34_PackCompact(m));
    EXPECT_TRUE(QvMatrixNear(back, m, 2e-4f));
}

TEST(ValuePack, PlacementFormsRoundTripWithinTheirSteps) {
    const qvM34 m = QvTurnedPlacement({100.5f, -3.0f, 2000.25f});
    qvM34 back = {};
    qv_M34_Unpack(&back, qv_M34_Pack20(m));
    // Floats near 2000 are about 0.00012 apart, so 1e-4 leaves no room for even one step of error
    // in that component.
    EXPECT_TRUE(QvMatrixNear(back, m, 1e-4f));

    // The rotation-only forms leave the translation row alone.
    qvM34 rows = QvTurnedPlacement({9.0f, 9.0f, 9.0f});
    qv_M34_FromPackedQuat(&rows, qv_M34_PackRotation(m));
    EXPECT_EQ(rows.m[3][0], 9.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows.m[r][c], m.m[r][c], 1e-4f);

    qv_M34_FromQuat8(&rows, qv_Quat_Pack8(m));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows.m[r][c], m.m[r][c], 0.02f) << r << c;
    // w = cos 0.35: ((0.9394 + 1) * 254 + 1) / 2 = 246.8, truncated.
    EXPECT_EQ(qv_Quat_Pack8(QvTurnedPlacement({0, 0, 0})).v[3], 246);

    const qvQuatTransform t{{0.0f, 0.0f, 0.6f, 0.8f}, {1.0f, 2.0f, 3.0f}};
    const qvQuatTransform tb = qv_Transform_Unpack20(qv_Transform_Pack20(t));
    EXPECT_NEAR(tb.rotation.z, 0.6f, 1e-4f);
    EXPECT_NEAR(tb.rotation.w, 0.8f, 1e-4f);
    EXPECT_TRUE(QvV3Exact(tb.translation, t.translation));
}

TEST(ValuePack, VectorPackersClampPerAxisAndReadBackWithinAStep) {
    std::uint32_t words[2];
    const qvV3 low{-1.0f, 0.0f, -100.0f};
    const qvV3 high{1.0f, 50.0f, 100.0f};
    // Only y lies outside its limits, so 60 becomes 50 while the others keep their values. The z
    // step is 200 / 2097150, about 0.000095, just under the tolerance.
    qv_V3_Pack21InBox(words, {0.5f, 60.0f, -33.3f}, low, high);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack21InBox(words, low, high), {0.5f, 50.0f, -33.3f}, 1e-4f));
    qv_V3_Pack21InRange(words, {-5.0f, 5.0f, 0.0f}, -5.0f, 5.0f);
    EXPECT_EQ(words[0] & 0x1FFFFF, 0u);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack21InRange(words, -5.0f, 5.0f), {-5.0f, 5.0f, 0.0f}, 1e-5f));

    std::uint16_t values[3];
    qv_V3_Pack16InBox(values, {0.25f, 25.0f, 100.0f}, low, high);
    EXPECT_EQ(values[2], 65534);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack16InBox(values, low, high), {0.25f, 25.0f, 100.0f}, 2e-3f));
    // The limits are fixed at -10000 and 10000: -20000 is clamped to code 0 and zero takes the
    // middle code. Reading back needs the same limits passed in by hand.
    qv_V3_Pack16Wide(values, {-20000.0f, 0.0f, 10000.0f});
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 32767);
    EXPECT_EQ(values[2], 65534);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack16InRange(values, -10000.0f, 10000.0f), {-10000.0f, 0.0f, 10000.0f}, 0.2f));
}

TEST(ValuePack, WideScalarsHitTheirSignedEnds) {
    const float r = 3.5f;
    EXPECT_EQ(qv_Scalar_Pack31(r, r), (1u << 30) - 1);
    // The code is a 31-bit signed number, so bit 30 alone stands for -2^30 and bit 31 stays clear.
    // Unpacking has to extend that sign to give -r.
    EXPECT_EQ(qv_Scalar_Pack31(-r, r), 0x40000000u);
    EXPECT_EQ(qv_Scalar_Pack31(100.0f, r), (1u << 30) - 1) << "clamped";
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack31(qv_Scalar_Pack31(-r, r), r), -r);
    EXPECT_NEAR(qv_Scalar_Unpack31(qv_Scalar_Pack31(1.0f, r), r), 1.0f, 1e-6f);
    EXPECT_EQ(qv_Scalar_Pack32(r, r), 2147483647);
    EXPECT_EQ(qv_Scalar_Pack32(-r, r), -2147483647 - 1);
    EXPECT_NEAR(qv_Scalar_Unpack32(qv_Scalar_Pack32(-1.25f, r), r), -1.25f, 1e-6f);
    std::uint32_t q21 = qv_Scalar_Pack21(7.0f, 0.0f, 10.0f);
    // 7 is 0.7 of the range, code 1468005; one step is about 0.0000048.
    EXPECT_NEAR(qv_Scalar_Unpack21(q21, 0.0f, 10.0f), 7.0f, 1e-5f);
    EXPECT_EQ(qv_Scalar_Pack21(11.0f, 0.0f, 10.0f), 2097150u);
}

TEST(ValuePack, NarrowScalarsRoundToTheirSteps) {
    struct Case {
        const char* name;
        std::int32_t packed;
        std::int32_t expected;
    };
    // The 12-bit and 14-bit tops are 4094 and 16382, even numbers like the wider forms. The floor
    // case runs from 0.2 to 1: (0.6 - 0.2) / 0.8 = 0.5, and half of 254 is 127.
    const Case cases[] = {
        {"12 bits, top", static_cast<std::int32_t>(qv_Scalar_Pack12(2.0f, -2.0f, 2.0f)), 4094},
        {"12 bits, middle", static_cast<std::int32_t>(qv_Scalar_Pack12(0.0f, -2.0f, 2.0f)), 2047},
        {"14 bits, top", static_cast<std::int32_t>(qv_Scalar_Pack14(9.0f, 0.0f, 1.0f)), 16382},
        {"6 steps", qv_Scalar_Pack6Steps(0.5f, 0.0f, 1.0f), 3},
        {"6 steps, clamped", qv_Scalar_Pack6Steps(-4.0f, 0.0f, 1.0f), 0},
        {"30 steps", qv_Scalar_Pack30Steps(10.0f, 0.0f, 10.0f), 30},
        {"126 steps", qv_Scalar_Pack126Steps(5000.0f), 63},
        {"126 steps, clamped", qv_Scalar_Pack126Steps(20000.0f), 126},
        {"steps", qv_Scalar_PackSteps(0.75f, 0.0f, 1.0f, 100), 75},
        {"unit to 6, above", qv_Scalar_PackUnitTo6(1.5f), 6},
        {"unit to 6, below", qv_Scalar_PackUnitTo6(-0.5f), 0},
        {"unit to 6", qv_Scalar_PackUnitTo6(0.5f), 3},
        {"above floor, at floor", qv_Scalar_PackAboveFloor(0.1f, 0.2f), 0},
        {"above floor, top", qv_Scalar_PackAboveFloor(3.0f, 0.2f), 254},
        {"above floor, middle", qv_Scalar_PackAboveFloor(0.6f, 0.2f), 127},
    };
    for (const Case& c : cases) EXPECT_EQ(c.packed, c.expected) << c.name;

    EXPECT_NEAR(qv_Scalar_Unpack12(qv_Scalar_Pack12(1.3f, -2.0f, 2.0f), -2.0f, 2.0f), 1.3f, 1e-3f);
    EXPECT_NEAR(qv_Scalar_Unpack14(qv_Scalar_Pack14(0.123f, 0.0f, 1.0f), 0.0f, 1.0f), 0.123f, 1e-4f);
    // 0x103 keeps only its low byte, 3; unmasked, 259 steps would land far above the range.
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack6Steps(0x103, 0.0f, 6.0f), 3.0f) << "the code is masked to its byte";
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack30Steps(15, -1.0f, 1.0f), 0.0f);
    EXPECT_NEAR(qv_Scalar_Unpack126Steps(63), 5000.0f, 1e-2f);
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack6(3), 0.5f);
}

}  // namespace
