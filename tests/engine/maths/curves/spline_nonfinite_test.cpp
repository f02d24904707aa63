// Splines evaluated at parameters that are not finite: a record with a NaN knot can make a distance
// lookup give a NaN parameter, and evaluating there must neither convert NaN to a knot index (undefined;
// on x86 it walked 2^31 knots round the ring) nor hang: it evaluates at the start of the curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "maths_test_util.h"

namespace spline_nonfinite_test {

// The same point, NaN components counting as equal.
::testing::AssertionResult SamePoint(const qvV3& a, const qvV3& b) {
    const float pa[3] = {a.x, a.y, a.z};
    const float pb[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; ++i) {
        if (!(pa[i] == pb[i] || (std::isnan(pa[i]) && std::isnan(pb[i]))))
            return ::testing::AssertionFailure() << "component " << i << ": " << pa[i] << " vs " << pb[i];
    }
    return ::testing::AssertionSuccess();
}

using QV::PutU32;

TEST(SplineNonFinite, AParameterOutsideTheIndexRangeEvaluatesAtTheStart) {
    QV::Spline* spline = qv_Spline_Create();
    for (float x : {0.0f, 1.0f, 3.0f}) qv_Spline_AddKnot(spline, {x, 1.0f, 0.0f});
    qvV3 start, start_tangent;
    qv_Spline_PositionAt(&start, spline, 0.0f);
    qv_Spline_TangentAt(&start_tangent, spline, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float u : {nan, inf, -inf, 3.0e9f, -3.0e9f}) {
        qvV3 position, tangent;
        qv_Spline_PositionAt(&position, spline, u);
        qv_Spline_TangentAt(&tangent, spline, u);
        EXPECT_TRUE(SamePoint(position, start)) << u;
        EXPECT_TRUE(SamePoint(tangent, start_tangent)) << u;
    }
    // Parameters inside the range are untouched.
    qvV3 middle;
    qv_Spline_PositionAt(&middle, spline, 0.5f);
    EXPECT_NEAR(middle.x, 1.0f, 1e-5f);
    spline->Release();
}

// The record a fuzz run found: an open spline whose middle knot has a NaN coordinate and a huge in
// tangent. Its lengths add up to 0, and a distance lookup on it gives a NaN parameter.
TEST(SplineNonFinite, ADistanceLookupThatGivesNaNEvaluatesAtTheStart) {
    const std::uint32_t knots[3][9] = {
        {0, 0, 0, 0x20000, 0, 0, 0x3f800000, 0, 0},
        {0x41200000, 0, 0xffa000a0, 0x5b000000, 0x696c7073, 0x3f5d656e, 0, 0, 0x3f800000},
        {0x41a00000, 0x40000000, 0, 6, 0, 0, 0, 0, 0}};
    std::vector<std::uint8_t> record = {'B', 'L', 'P', 'S', 3, 0, 0, 0};
    for (const auto& knot : knots)
        for (std::uint32_t bits : knot) PutU32(record, bits);
    PutU32(record, 0);  // open
    for (char c : {'E', 'L', 'P', 'S'}) record.push_back(static_cast<std::uint8_t>(c));

    const std::uint8_t* cursor = record.data();
    QV::Spline* spline = qv_Spline_Read(&cursor, record.data() + record.size());
    ASSERT_NE(spline, nullptr);
    const float s = spline->total_length * 0.7f;
    ASSERT_TRUE(std::isnan(qv_Spline_ParamAtDistance(spline, s, 0.05f)));
    qvV3 start, start_tangent, position, tangent;
    qv_Spline_PositionAt(&start, spline, 0.0f);
    qv_Spline_TangentAt(&start_tangent, spline, 0.0f);
    qv_Spline_PositionAndTangentAtDistance(&position, &tangent, spline, s);
    EXPECT_TRUE(SamePoint(position, start));
    EXPECT_TRUE(SamePoint(tangent, start_tangent));
    qv_Spline_PositionAtDistance(&position, spline, s, 0.05f);
    EXPECT_TRUE(SamePoint(position, start));
    spline->Release();
}

}  // namespace spline_nonfinite_test
