// Box-to-oriented-box distance: random placements against an exact brute force (corner-to-box distances
// both ways and every edge pair), overlapping and touching boxes at 0, and a hand-checked case.
#include "engine/maths/geometry/qv_BoxDistance.h"

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_Quat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace qv_boxdistance_test {

qvV3 Corner(const qvBox& b, int i) {
    return {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
}

qvV3 Place(const qvV3& p, const qvM34& t) {
    return {p.x * t.m[0][0] + p.y * t.m[1][0] + p.z * t.m[2][0] + t.m[3][0], p.x * t.m[0][1] + p.y * t.m[1][1] + p.z * t.m[2][1] + t.m[3][1],
            p.x * t.m[0][2] + p.y * t.m[1][2] + p.z * t.m[2][2] + t.m[3][2]};
}

// Back into the placed box's own frame (the rotation rows are orthonormal).
qvV3 Unplace(const qvV3& p, const qvM34& t) {
    const qvV3 d{p.x - t.m[3][0], p.y - t.m[3][1], p.z - t.m[3][2]};
    return {d.x * t.m[0][0] + d.y * t.m[0][1] + d.z * t.m[0][2], d.x * t.m[1][0] + d.y * t.m[1][1] + d.z * t.m[1][2],
            d.x * t.m[2][0] + d.y * t.m[2][1] + d.z * t.m[2][2]};
}

// The exact distance of two separated convex boxes: the nearest pair is a corner against the other box,
// or two edges.
float BruteForce(const qvBox& a, const qvBox& b, const qvM34& t) {
    float best = INFINITY;
    for (int i = 0; i < 8; ++i) {
        best = std::min(best, std::sqrt(qv_Box_PointDistanceSquared(b, Place(Corner(a, i), t))));
        best = std::min(best, std::sqrt(qv_Box_PointDistanceSquared(a, Unplace(Corner(b, i), t))));
    }
    for (int i = 0; i < 8; ++i) {
        for (int axisA = 0; axisA < 3; ++axisA) {
            if (i & (1 << axisA)) continue;
            const qvV3 a0 = Place(Corner(a, i), t), a1 = Place(Corner(a, i | (1 << axisA)), t);
            for (int j = 0; j < 8; ++j) {
                for (int axisB = 0; axisB < 3; ++axisB) {
                    if (j & (1 << axisB)) continue;
                    best = std::min(best, qv_Segment_SegmentDistance(a0, a1, Corner(b, j), Corner(b, j | (1 << axisB))));
                }
            }
        }
    }
    return best;
}

}  // namespace qv_boxdistance_test

using namespace qv_boxdistance_test;

TEST(BoxDistance, MatchesABruteForceOverRandomPlacements) {
    std::mt19937 rng(123u);
    std::uniform_real_distribution<float> size(0.1f, 3.0f), spot(-6.0f, 6.0f), unit(-1.0f, 1.0f);
    int overlapping = 0;
    for (int n = 0; n < 1000; ++n) {
        const qvBox a{{-size(rng), -size(rng), -size(rng)}, {size(rng), size(rng), size(rng)}};
        const qvV3 lo{spot(rng), spot(rng), spot(rng)};
        const qvBox b{lo, {lo.x + 2 * size(rng), lo.y + 2 * size(rng), lo.z + 2 * size(rng)}};
        qvQuat q{unit(rng), unit(rng), unit(rng), unit(rng)};
        qv_Quat_NormaliseInPlace(&q);
        qvM34 t;
        qv_M34_FromQuat(&t, q, true);
        t.m[3][0] = spot(rng);
        t.m[3][1] = spot(rng);
        t.m[3][2] = spot(rng);
        const float d = qv_Box_DistanceToOrientedBox(a, b, t);
        if (qv_Box_OverlapTransformed(a, b, t)) {
            ++overlapping;
            EXPECT_EQ(d, 0.0f) << n;
            continue;
        }
        ASSERT_NEAR(d, BruteForce(a, b, t), 1e-4f) << "placement " << n;
    }
    EXPECT_GT(overlapping, 20) << "the placements cover both cases";
}

TEST(BoxDistance, HandCheckedGapsAndTouchingBoxes) {
    const qvBox unit{{-1, -1, -1}, {1, 1, 1}};
    qvM34 t{};
    t.m[0][0] = t.m[1][1] = t.m[2][2] = 1.0f;
    t.m[3][0] = 5.0f;
    EXPECT_NEAR(qv_Box_DistanceToOrientedBox(unit, unit, t), 3.0f, 1e-5f);
    t.m[3][0] = 2.0f;
    EXPECT_EQ(qv_Box_DistanceToOrientedBox(unit, unit, t), 0.0f) << "touching faces";
    // Turned 45 degrees about Z, its edge reaches sqrt(2) towards the other box.
    qv_M34_FromQuat(&t, qvQuat{0, 0, 0.38268343f, 0.92387953f}, true);
    t.m[3][0] = 4.0f;
    EXPECT_NEAR(qv_Box_DistanceToOrientedBox(unit, unit, t), 3.0f - std::sqrt(2.0f), 1e-5f);
}
