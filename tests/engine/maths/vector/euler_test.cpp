// Euler angle conversions of every axis order.
#include "engine/maths/vector/qv_Euler.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_euler_test {

void ExpectRotationNear(const qvM34& a, const qvM34& b, float tolerance, const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
    }
}

TEST(EulerAngles, OrderZeroTurnsAboutXFirst) {
    qvM34 m{};
    m.m[3][0] = 7.0f;
    qv_Euler_ToMatrix({90.0f, 0.0f, 0.0f, 0}, &m);
    // 90 degrees about x takes y to z (row vectors: row 1 is the image of y).
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][2], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][1], -1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][0], 7.0f) << "the translation row is left alone";
    qv_Euler_ToMatrixRows({90.0f, 0.0f, 0.0f, 0}, &m, true);
    EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST(EulerAngles, EveryValidOrderRoundTripsThroughMatrixAndQuaternion) {
    const float angles[][3] = {{10.0f, 20.0f, 30.0f}, {-75.0f, 40.0f, 160.0f}, {120.0f, -60.0f, -15.0f}};
    for (int order = 0; order < 32; ++order) {
        if ((order & 3) == 3) continue;
        const bool repeat = (order & 8) != 0;
        const bool odd = (order & 4) != 0;
        for (const auto& a : angles) {
            // A repeated order's middle angle lies in 0..180 (-180..0 with odd parity).
            const float middle = repeat ? (odd ? -std::fabs(a[1]) : std::fabs(a[1])) : a[1];
            const qvEulerAngles in{a[0], middle, a[2], static_cast<std::uint8_t>(order)};
            qvM34 m{};
            qv_Euler_ToMatrix(in, &m);
            qvEulerAngles back{0, 0, 0, static_cast<std::uint8_t>(order)};
            qv_Euler_FromMatrix(&back, m);
            EXPECT_NEAR(back.a0, in.a0, 1e-3f) << "order " << order;
            EXPECT_NEAR(back.a1, in.a1, 1e-3f) << "order " << order;
            EXPECT_NEAR(back.a2, in.a2, 1e-3f) << "order " << order;
            // The quaternion turns the same way as the matrix.
            qvQuat q;
            qv_Euler_ToQuat(&q, in);
            qvM34 fromQuat{};
            qv_M34_FromQuat(&fromQuat, q, true);
            ExpectRotationNear(fromQuat, m, 1e-5f, "quaternion");
            qvEulerAngles viaQuat{0, 0, 0, static_cast<std::uint8_t>(order)};
            qv_Euler_FromQuat(&viaQuat, q);
            EXPECT_NEAR(viaQuat.a1, in.a1, 2e-3f) << "order " << order;
        }
    }
}

TEST(EulerAngles, TheDegeneratePitchFoldsTheThirdAngleIntoTheFirst) {
    qvM34 m{};
    qv_Euler_ToMatrix({30.0f, 90.0f, 20.0f, 0}, &m);
    qvEulerAngles back{0, 0, 0, 0};
    qv_Euler_FromMatrix(&back, m);
    EXPECT_EQ(back.a2, 0.0f);
    EXPECT_NEAR(back.a1, 90.0f, 1e-2f);
    qvM34 again{};
    qv_Euler_ToMatrix(back, &again);
    ExpectRotationNear(again, m, 1e-3f, "same rotation");
}

// qv_M34_SetEuler turns about x, then y, then z of the fixed axes: order 0.
TEST(EulerAngles, OrderZeroIsTheEngineEulerMatrix) {
    qvM34 engine{};
    qv_M34_SetEulerExact(&engine, 25.0f, -35.0f, 70.0f);
    qvEulerAngles back{0, 0, 0, 0};
    qv_Euler_FromMatrix(&back, engine);
    EXPECT_NEAR(back.a0, 25.0f, 1e-3f);
    EXPECT_NEAR(back.a1, -35.0f, 1e-3f);
    EXPECT_NEAR(back.a2, 70.0f, 1e-3f);
    qvM34 ours{};
    qv_Euler_ToMatrix({25.0f, -35.0f, 70.0f, 0}, &ours);
    ExpectRotationNear(ours, engine, 1e-5f, "order 0");
    // The angles are the engine's arc tangent of the matrix entries (order 0 reads rows 1 and 2 of
    // column 2 for the first angle), to the bit.
    EXPECT_EQ(back.a0, qv_ATan2(engine.m[1][2], engine.m[2][2]) * 57.29578f);
    EXPECT_EQ(back.a2, qv_ATan2(engine.m[0][1], engine.m[0][0]) * 57.29578f);
    // A half turn about x whose off-diagonal entry is a negative zero reads back as +180 with the
    // engine's arc tangent (the C library's would give -180).
    qvM34 halfTurn{};
    halfTurn.m[0][0] = 1.0f;
    halfTurn.m[1][1] = -1.0f;
    halfTurn.m[1][2] = -0.0f;
    halfTurn.m[2][2] = -1.0f;
    qvEulerAngles turned{0, 0, 0, 0};
    qv_Euler_FromMatrix(&turned, halfTurn);
    EXPECT_NEAR(turned.a0, 180.0f, 1e-3f);
}

}  // namespace qv_euler_test
