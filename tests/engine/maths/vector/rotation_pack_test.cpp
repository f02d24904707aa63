// Packed rotations and placements: exact bytes for known rotations, round trips, the sign rule.
#include "engine/maths/vector/qv_RotationPack.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"

#include <gtest/gtest.h>

namespace {

TEST(RotationPack, KnownQuaternionsPackExactly) {
    struct Case {
        qvQuat q;
        std::uint16_t v[4];
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, {32766, 32766, 32766, 65532}},
        {{0.0f, 0.0f, 0.0f, -1.0f}, {32766, 32766, 32766, 65532}},  // -q is the same rotation: w made positive
        {{1.0f, 0.0f, 0.0f, 0.0f}, {65532, 32766, 32766, 32766}},
        {{2.0f, -2.0f, 0.0f, 0.0f}, {65532, 0, 32766, 32766}},  // clamped to -1..1
    };
    for (const Case& c : cases) {
        const qvPackedQuat p = qv_Quat_Pack16(c.q);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.v[i], c.v[i]) << i;
    }
    const qvQuat identity = qv_Quat_Unpack16(qv_Quat_Pack16({0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(identity.w, 1.0f);
    EXPECT_FLOAT_EQ(identity.x, 0.0f);
}

TEST(RotationPack, PlacementsRoundTripCloselyAndKeepTheirTranslation) {
    for (float degrees : {0.0f, 17.0f, 90.0f, 179.0f, 270.0f}) {
        SCOPED_TRACE(degrees);
        qvM34 m;
        qv_M34_SetRotateY(&m, degrees);
        qvM34 x;
        qv_M34_SetRotateX(&x, degrees * 0.5f);
        qv_M34_PostMul(&m, x);
        m.m[3][0] = 1.5f;
        m.m[3][1] = -2.25f;
        m.m[3][2] = 1000.125f;
        qvM34 back;
        qv_M34_Unpack(&back, qv_M34_Pack20(m));
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.m[r][k], m.m[r][k], 1e-4f) << r << k;
        }
        EXPECT_EQ(back.m[3][0], 1.5f);
        EXPECT_EQ(back.m[3][1], -2.25f);
        EXPECT_EQ(back.m[3][2], 1000.125f);
        // Packing is a fixed point of itself: the same matrix always gives the same bytes.
        const qvPackedQuat again = qv_M34_PackRotation(back);
        const qvPackedQuat first = qv_M34_PackRotation(m);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(again.v[i], first.v[i], 1) << i;
    }
}

}  // namespace
