// Geometry: box distances, the contact tests against brute force, creating forms, the hot kernels' fixed
// results and the wrapped tile grid.
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_BoxDistance.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/geometry/qv_WrapGrid.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/child_process.h"

#include "form_test_util.h"
#include "maths_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Box-to-oriented-box distance: random placements against an exact brute force (corner-to-box distances
// both ways and every edge pair), overlapping and touching boxes at 0, and a hand-checked case.
namespace qv_boxdistance_test {

// Bit 0 of i picks x, bit 1 y and bit 2 z, set for the maximum: corner 5 is (max x, min y, max z).
// BruteForce finds the edges from these bits.
qvV3 Corner(const qvBox& b, int i) {
    return {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
}

// Row vector times matrix: the first three rows of t turn the point and the fourth shifts it.
qvV3 Place(const qvV3& p, const qvM34& t) {
    return {p.x * t.m[0][0] + p.y * t.m[1][0] + p.z * t.m[2][0] + t.m[3][0], p.x * t.m[0][1] + p.y * t.m[1][1] + p.z * t.m[2][1] + t.m[3][1],
            p.x * t.m[0][2] + p.y * t.m[1][2] + p.z * t.m[2][2] + t.m[3][2]};
}

// Back into the placed box's own frame (the rotation rows are orthonormal).
qvV3 Unplace(const qvV3& p, const qvM34& t) {
    // The shift comes off before the turn is undone. The products with the rows apply the
    // transpose, which equals the inverse only for a pure rotation.
    const qvV3 d{p.x - t.m[3][0], p.y - t.m[3][1], p.z - t.m[3][2]};
    return {d.x * t.m[0][0] + d.y * t.m[0][1] + d.z * t.m[0][2], d.x * t.m[1][0] + d.y * t.m[1][1] + d.z * t.m[1][2],
            d.x * t.m[2][0] + d.y * t.m[2][1] + d.z * t.m[2][2]};
}

// The exact distance of two separated convex boxes: the nearest pair is a corner against the other box,
// or two edges.
float BruteForce(const qvBox& a, const qvBox& b, const qvM34& t) {
    // t places box a, while b stays where it is. The result means nothing for boxes that cross, so
    // the caller has to sort those out first.
    float best = INFINITY;
    for (int i = 0; i < 8; ++i) {
        best = std::min(best, std::sqrt(qv_Box_PointDistanceSquared(b, Place(Corner(a, i), t))));
        // With b's corner moved into a's frame, a plain axis-aligned distance serves for this side
        // too.
        best = std::min(best, std::sqrt(qv_Box_PointDistanceSquared(a, Unplace(Corner(b, i), t))));
    }
    for (int i = 0; i < 8; ++i) {
        for (int axisA = 0; axisA < 3; ++axisA) {
            // An edge is named by the end whose bit for the edge's axis is clear, so each of the
            // 12 edges comes up once: from corner 5 the y edge runs to corner 7. That makes 144
            // edge pairs in all.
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
        // The negative and positive draws make a contain its own origin, with 0.1 to 3 on each
        // side of it.
        const qvBox a{{-size(rng), -size(rng), -size(rng)}, {size(rng), size(rng), size(rng)}};
        const qvV3 lo{spot(rng), spot(rng), spot(rng)};
        const qvBox b{lo, {lo.x + 2 * size(rng), lo.y + 2 * size(rng), lo.z + 2 * size(rng)}};
        qvQuat q{unit(rng), unit(rng), unit(rng), unit(rng)};
        // A quaternion of another length need not give a pure rotation, and Unplace depends on
        // one.
        qv_Quat_NormaliseInPlace(&q);
        qvM34 t;
        qv_M34_FromQuat(&t, q, true);
        t.m[3][0] = spot(rng);
        t.m[3][1] = spot(rng);
        t.m[3][2] = spot(rng);
        const float d = qv_Box_DistanceToOrientedBox(a, b, t);
        // The brute force holds for separated boxes only, so overlapping ones are checked against
        // an exact 0 instead.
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
    // Centres 5 apart with half sizes of 1 each leave a gap of 3.
    EXPECT_NEAR(qv_Box_DistanceToOrientedBox(unit, unit, t), 3.0f, 1e-5f);
    t.m[3][0] = 2.0f;
    EXPECT_EQ(qv_Box_DistanceToOrientedBox(unit, unit, t), 0.0f) << "touching faces";
    // Turned 45 degrees about Z, its edge reaches sqrt(2) towards the other box.
    qv_M34_FromQuat(&t, qvQuat{0, 0, 0.38268343f, 0.92387953f}, true);
    // The matrix was rebuilt from the quaternion, so the shift is set again. A quaternion holds
    // half the angle, here the sine and cosine of 22.5 degrees. The gap is 4 - 1 - sqrt(2), about
    // 1.586.
    t.m[3][0] = 4.0f;
    EXPECT_NEAR(qv_Box_DistanceToOrientedBox(unit, unit, t), 3.0f - std::sqrt(2.0f), 1e-5f);
}

// Property test of the contact tests: random placed pairs of spheres, boxes, Cuboids, capsules, hulls and
// rounded hulls, each answer checked against a brute-force distance from densely sampled surfaces.
//
// For each pair the surface of each form is sampled and every sample's signed distance to the other
// form is measured exactly (the forms are convex). The smallest value over both sets is never below the
// true distance between the forms, and exceeds it by no more than the sample spacing. So a negative value
// means the forms overlap, and a value above the spacing means they are apart; pairs in between are too
// close to call and are skipped. Mistakes in the pair table or in which placement a test uses show up as
// gross disagreements, whichever way the pair is asked.
namespace {

// Repeats the same draws on each run of one build. The trials share one generator, so a change to
// what one trial draws alters those that follow.
constexpr unsigned kPropertySeed = 20240611u;
constexpr int kTrialsPerPair = 80;
// Tied to kUndecidedBand: with fewer samples the gaps between them widen, and the band has to
// widen as well.
constexpr int kSamplesPerForm = 1500;
// Largest gap between a surface point and its nearest sample, for forms about 1 across.
constexpr float kUndecidedBand = 0.12f;

// One piece of a hull face. The area is the weight with which Samples picks the triangle, so that
// points spread evenly over the hull.
struct Triangle {
    qvV3 a, b, c;
    float area;
};

// The faces of a hull as fan triangles.
std::vector<Triangle> HullTriangles(const qvPolyhedron& hull) {
    std::vector<Triangle> triangles;
    for (int f = 0; f < hull.num_planes; ++f) {
        int loop[kQvMaxFaceLoop];
        const int count = qv_Poly_FaceLoop(loop, hull, f);
        // Each step pairs the loop's first point with two neighbouring ones, so a face of n points
        // gives n - 2 triangles. This needs the face to be convex and its points in order around
        // it.
        for (int k = 1; k + 1 < count; ++k) {
            Triangle t = {hull.points[loop[0]], hull.points[loop[k]], hull.points[loop[k + 1]], 0.0f};
            // The cross product of two sides is twice as long as the triangle's area, hence the
            // half below.
            const qvV3 cross = qv_V3_CrossOf({t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z},
                                             {t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z});
            t.area = 0.5f * qv_V3_Length(cross);
            triangles.push_back(t);
        }
    }
    return triangles;
}

// Folds the point into one corner of the box by symmetry, then measures from that corner's faces.
// For a box from 0 to 2, the point (3, 1, 1) has q = (1, -1, -1) and gives 1; the point (1, 1,
// 1.75) has q = (-1, -1, -0.25) and gives -0.25.
float BoxSdf(const qvBox& box, const qvV3& p) {
    const qvV3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const qvV3 h = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const qvV3 q = {std::fabs(p.x - c.x) - h.x, std::fabs(p.y - c.y) - h.y, std::fabs(p.z - c.z) - h.z};
    const qvV3 outside = {std::fmax(q.x, 0.0f), std::fmax(q.y, 0.0f), std::fmax(q.z, 0.0f)};
    // At most one term is non-zero: the first outside the box, the second inside it.
    return qv_V3_Length(outside) + std::fmin(std::fmax(q.x, std::fmax(q.y, q.z)), 0.0f);
}

// A form with what the check needs: its local signed distance and surface samples.
struct SampledForm {
    FormPtr form;
    // Filled by RandomForm before the first use. For a hull, Samples picks from this list and Sdf
    // measures to it, so it must not be empty there.
    std::vector<Triangle> triangles;  // hulls
    float triangle_area = 0.0f;

    float Sdf(const qvV3& p) const {
        const qvForm& f = *form;
        switch (f.type) {
            case QV_FORM_ALIGNED_CUBOID:
                return BoxSdf(f.poly.bounds, p);
            case QV_FORM_CUBOID: {
                qvM34 inverse;
                // Undoes the Cuboid's own placement, so that its turned box can be measured as an
                // aligned one. The distance carries over because a placement without scale keeps
                // lengths.
                qv_M34_Invert(&inverse, f.cuboid.matrix);
                qvV3 local;
                qv_V3_MulM34To(&local, p, inverse);
                return BoxSdf(f.cuboid.local_box, local);
            }
            case QV_FORM_SPHERE:
                return qv_V3_Distance(p, f.sphere.centre) - f.sphere.radius;
            case QV_FORM_TICTAC:
                return qv_Segment_PointDistance(f.tictac.end0, f.tictac.end1, p, nullptr) - f.tictac.radius;
            default: {
                // Starts below any real distance, so the first plane replaces it. With outward
                // unit normals, the largest value is at or below zero exactly when p is within the
                // hull.
                float inside = -kQvFloatMax;
                for (int k = 0; k < f.poly.num_planes; ++k) {
                    inside = std::fmax(inside, qv_Plane_SignedDistance(f.poly.planes[k], p));
                }
                float distance = inside;
                // A point beyond an edge is in front of two faces and further from the hull than
                // from either plane, so the plane value serves only inside. Outside, the nearest
                // triangle gives the true distance.
                if (inside > 0.0f) {
                    distance = kQvFloatMax;
                    for (const Triangle& t : triangles) {
                        distance = std::fmin(distance, qv_Triangle_PointDistance(t.a, t.b, t.c, p, nullptr));
                    }
                }
                // Taking the rounding off moves the zero surface out by that much, and this holds
                // both inside and outside the hull.
                return distance - (f.type == QV_FORM_ROUNDED_POLYHEDRON ? f.poly.rounding : 0.0f);
            }
        }
    }

    std::vector<qvV3> Samples(std::mt19937& rng, int n) const {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        // Three equal normal draws favour no direction, so the normalised vector is uniform over
        // the sphere.
        auto direction = [&] {
            qvV3 u = {normal(rng), normal(rng), normal(rng)};
            u.Normalise();
            return u;
        };
        auto box_surface = [&](const qvBox& box) {
            const qvV3 e = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
            // Entry i is the area of a face across axis i. A 1 x 2 x 3 box has areas 6, 3 and 2; a
            // pick of 7 out of 11 is past 6 but not past 9, so it lands on axis 1.
            const float areas[3] = {e.y * e.z, e.x * e.z, e.x * e.y};
            float pick = unit(rng) * (areas[0] + areas[1] + areas[2]);
            int axis = pick < areas[0] ? 0 : (pick < areas[0] + areas[1] ? 1 : 2);
            qvV3 p = {box.min.x + e.x * unit(rng), box.min.y + e.y * unit(rng), box.min.z + e.z * unit(rng)};
            // Flattens a random point of the volume onto one of the two faces across the chosen
            // axis.
            qv_V3_ComponentRef(p, axis) = unit(rng) < 0.5f ? qv_V3_Component(box.min, axis) : qv_V3_Component(box.max, axis);
            return p;
        };
        const qvForm& f = *form;
        std::vector<qvV3> out;
        for (int i = 0; i < n; ++i) {
            qvV3 p;
            switch (f.type) {
                case QV_FORM_ALIGNED_CUBOID:
                    p = box_surface(f.poly.bounds);
                    break;
                case QV_FORM_CUBOID:
                    qv_V3_MulM34To(&p, box_surface(f.cuboid.local_box), f.cuboid.matrix);
                    break;
                case QV_FORM_SPHERE:
                    qv_V3_AddScaledTo(&p, f.sphere.centre, direction(), f.sphere.radius);
                    break;
                case QV_FORM_TICTAC: {
                    // The first step may land within the capsule, for instance when it points
                    // along the axis. The nearest axis point is therefore found again and the
                    // sample set exactly one radius from it, which covers the side and both round
                    // ends.
                    qvV3 on_axis, nearest;
                    qv_V3_Lerp(&on_axis, f.tictac.end0, f.tictac.end1, unit(rng));
                    qv_V3_AddScaled(&on_axis, direction(), f.tictac.radius);
                    qv_Segment_PointDistance(f.tictac.end0, f.tictac.end1, on_axis, &nearest);
                    qvV3 out_dir = {on_axis.x - nearest.x, on_axis.y - nearest.y, on_axis.z - nearest.z};
                    out_dir.Normalise();
                    qv_V3_AddScaledTo(&p, nearest, out_dir, f.tictac.radius);
                    break;
                }
                default: {
                    float pick = unit(rng) * triangle_area;
                    size_t k = 0;
                    // Picks a triangle in proportion to its area by taking areas off until the
                    // rest fits. The last triangle takes whatever rounding leaves over, so k stays
                    // within the list.
                    while (k + 1 < triangles.size() && pick > triangles[k].area) {
                        pick -= triangles[k].area;
                        ++k;
                    }
                    const Triangle& t = triangles[k];
                    float u = unit(rng), v = unit(rng);
                    // u and v span a parallelogram; the half beyond the triangle is folded back,
                    // (0.8, 0.7) becoming (0.2, 0.3), which keeps the spread even.
                    if (u + v > 1.0f) {
                        u = 1.0f - u;
                        v = 1.0f - v;
                    }
                    p = {t.a.x + (t.b.x - t.a.x) * u + (t.c.x - t.a.x) * v, t.a.y + (t.b.y - t.a.y) * u + (t.c.y - t.a.y) * v,
                         t.a.z + (t.b.z - t.a.z) * u + (t.c.z - t.a.z) * v};
                    if (f.type == QV_FORM_ROUNDED_POLYHEDRON) {
                        // Out along the face normal, or towards a direction away from the hull near an edge.
                        const qvV3 n = qv_V3_CrossOf({t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z},
                                                     {t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z});
                        qvV3 away = direction();
                        if (qv_V3_Dot(away, n) < 0.0f) qv_V3_Negate(&away);
                        // About six in ten samples go straight out and cover the flat parts of the
                        // rounded surface. The others, when they start near an edge or corner,
                        // reach the curved parts; from mid-face they end below the surface, which
                        // cannot make the forms seem closer.
                        if (unit(rng) < 0.6f) {
                            away = n;
                            away.Normalise();
                        }
                        qv_V3_AddScaled(&p, away, f.poly.rounding);
                    }
                    break;
                }
            }
            out.push_back(p);
        }
        return out;
    }
};

qvM34 RandomPlacement(std::mt19937& rng, float spread) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    qvV3 axis = {u(rng), u(rng), u(rng)};
    // An axis shorter than 0.01 is a poor direction, so the y axis stands in for it.
    if (qv_V3_LengthSquared(axis) < 1e-4f) axis = {0, 1, 0};
    return Placement(axis, angle(rng), {u(rng) * spread, u(rng) * spread, u(rng) * spread});
}

SampledForm RandomForm(int kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.25f, 0.8f);
    SampledForm s;
    switch (kind) {
        case QV_FORM_ALIGNED_CUBOID: {
            const qvV3 c = {u(rng) * 0.2f, u(rng) * 0.2f, u(rng) * 0.2f};
            // Half sizes, so the box is between 0.5 and 1.6 across.
            const qvV3 h = {size(rng), size(rng), size(rng)};
            s.form = MakeBoxForm({{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}});
            break;
        }
        case QV_FORM_CUBOID: {
            const qvV3 h = {size(rng), size(rng), size(rng)};
            // A Cuboid has a placement of its own within the form, apart from the world placement
            // that the trial gives it later.
            s.form = MakeCuboidForm({{-h.x, -h.y, -h.z}, {h.x, h.y, h.z}}, RandomPlacement(rng, 0.2f));
            break;
        }
        case QV_FORM_SPHERE:
            s.form = MakeSphereForm({u(rng) * 0.2f, u(rng) * 0.2f, u(rng) * 0.2f}, size(rng));
            break;
        case QV_FORM_TICTAC:
            s.form = MakeCapsuleForm({u(rng) * 0.7f, u(rng) * 0.7f, u(rng) * 0.7f}, {u(rng) * 0.7f, u(rng) * 0.7f, u(rng) * 0.7f},
                                     size(rng) * 0.6f);
            break;
        default: {
            std::uniform_int_distribution<int> count(6, 16);
            std::vector<qvV3> points;
            const int n = count(rng);
            for (int i = 0; i < n; ++i) {
                points.push_back({u(rng) * 0.9f, u(rng) * 0.7f, u(rng) * 0.8f});
            }
            std::uniform_real_distribution<float> rounding(0.05f, 0.15f);
            // The rounding is drawn and passed for both hull kinds; Sdf counts it only when the
            // form is a rounded one.
            s.form = MakeHullForm(points, kind, rounding(rng));
            break;
        }
    }
    // Asks the finished form and not kind, because deriving a hull can change its type.
    if (qv_Form_IsPolyhedral(s.form->type)) {
        s.triangles = HullTriangles(s.form->poly);
        for (const Triangle& t : s.triangles) s.triangle_area += t.area;
    }
    return s;
}

// The smallest signed distance of one form's samples (placed by from) to the other form (placed by to).
float SampledDistance(const SampledForm& from, const qvM34& from_world, const SampledForm& to, const qvM34& to_world,
                      std::mt19937& rng) {
    qvM34 to_inverse;
    qv_M34_Invert(&to_inverse, to_world);
    float best = kQvFloatMax;
    // Only one form's surface is sampled here, and a fresh set is drawn on each call. The caller
    // has to ask both ways round, since one form can lie wholly inside the other.
    for (const qvV3& s : from.Samples(rng, kSamplesPerForm)) {
        qvV3 world, local;
        qv_V3_MulM34To(&world, s, from_world);
        qv_V3_MulM34To(&local, world, to_inverse);
        best = std::fmin(best, to.Sdf(local));
    }
    return best;
}

}  // namespace

TEST(FormContactProperty, AnswersAgreeWithSampledDistances) {
    const int kinds[] = {QV_FORM_ALIGNED_CUBOID, QV_FORM_POLYHEDRON, QV_FORM_SPHERE, QV_FORM_TICTAC, QV_FORM_CUBOID,
                         QV_FORM_ROUNDED_POLYHEDRON};
    std::mt19937 rng(kPropertySeed);
    std::uniform_real_distribution<float> distance(0.0f, 2.2f);
    int touching = 0, apart = 0, undecided = 0, failures = 0;
    for (const int ka : kinds) {
        for (const int kb : kinds) {
            // Comparing kind values keeps one order of each pair. The second condition is written
            // for that order, so it works only while QV_FORM_CUBOID is below
            // QV_FORM_ROUNDED_POLYHEDRON.
            if (kb < ka || (ka == QV_FORM_CUBOID && kb == QV_FORM_ROUNDED_POLYHEDRON)) {
                continue;  // each pair once; a Cuboid and a rounded hull have no test and never touch
            }
            for (int trial = 0; trial < kTrialsPerPair; ++trial) {
                SampledForm a = RandomForm(ka, rng);
                SampledForm b = RandomForm(kb, rng);
                const qvM34 world_a = RandomPlacement(rng, 3.0f);
                // Only the turn is kept from this call. With a at (1, 0, 0), a direction of (0, 1,
                // 0) and d = 2, the lines below put b at (1, 2, 0).
                qvM34 offset = RandomPlacement(rng, 0.0f);
                qvV3 dir = {0, 0, 0};
                std::normal_distribution<float> normal(0.0f, 1.0f);
                dir = {normal(rng), normal(rng), normal(rng)};
                dir.Normalise();
                const float d = distance(rng);
                offset.m[3][0] = world_a.m[3][0] + dir.x * d;
                offset.m[3][1] = world_a.m[3][1] + dir.y * d;
                offset.m[3][2] = world_a.m[3][2] + dir.z * d;
                const qvM34 world_b = offset;

                // The smaller of the two covers every way of meeting: a's surface reaching into b,
                // b's into a, or one form swallowed by the other.
                const float sampled = std::fmin(SampledDistance(a, world_a, b, world_b, rng),
                                                SampledDistance(b, world_b, a, world_a, rng));
                bool expect;
                // The limits are uneven on purpose of the bound: a negative sample proves an
                // overlap, so a small margin for rounding is enough, while a positive one proves a
                // gap only beyond the sample spacing.
                if (sampled < -0.01f) {
                    expect = true;
                    ++touching;
                } else if (sampled > kUndecidedBand) {
                    expect = false;
                    ++apart;
                } else {
                    ++undecided;
                    continue;
                }
                ShapePtr sa(qv_Shape_CreateFromForm(a.form.get()));
                ShapePtr sb(qv_Shape_CreateFromForm(b.form.get()));
                sa->RefreshBounds();
                sb->RefreshBounds();
                qvM34 b_in_a, a_in_b;
                // Gives both relative placements at once. Passing the wrong one to a form query
                // would answer for a different arrangement of the pair.
                qv_M34_RelativeTo(&world_b, &world_a, &b_in_a, &a_in_b);
                const bool shapes_ab = qv_Shape_Intersects(*sa, *sb, &world_a, &world_b);
                const bool shapes_ba = qv_Shape_Intersects(*sb, *sa, &world_b, &world_a);
                const bool forms_ab = qv_Form_Intersects(*a.form, *b.form, b_in_a);
                const bool forms_ba = qv_Form_Intersects(*b.form, *a.form, a_in_b);
                // All four answers have to match, so a fault in one order or in one of the two
                // routes is enough to fail the trial.
                if (shapes_ab != expect || shapes_ba != expect || forms_ab != expect || forms_ba != expect) {
                    ++failures;
                    ADD_FAILURE() << qv_FormKindNames[ka] << " / " << qv_FormKindNames[kb] << " trial " << trial
                                  << ": sampled distance " << sampled << ", answers " << shapes_ab << shapes_ba
                                  << forms_ab << forms_ba;
                }
            }
        }
    }
    // The draw must decide most pairs, both ways.
    EXPECT_GT(touching, 300);
    EXPECT_GT(apart, 300);
    // Keeps the undecided trials below about a quarter of the total, so that most of the work
    // leads to a check.
    EXPECT_LT(undecided, (touching + apart) / 3);
    EXPECT_EQ(failures, 0);
}

// Collision forms: creation and capacities, derivation, placing, copying, merging and resizing.
TEST(FormCreate, CapacitiesFollowThePointCount) {
    struct Case {
        int kind, points, edge_arg, plane_arg;
        int expect_points, expect_edges, expect_planes;
    };
    // The default planes are the larger of n + 2 and 2n - 4, the default edges 3n - 6 but at least
    // 1, and both stop at 32767. So 8 points give 12 and 18, and for 20000 both are cut. Sizes
    // given outright, as in the Polygon row, are taken as they are.
    const Case cases[] = {
        {QV_FORM_POLYHEDRON, 0, 0, 0, 0, 1, 2},
        {QV_FORM_POLYHEDRON, 5, 0, 0, 5, 9, 7},
        {QV_FORM_POLYHEDRON, 6, 0, 0, 6, 12, 8},
        {QV_FORM_POLYHEDRON, 10924, 0, 0, 10924, 32766, 21844},
        {QV_FORM_POLYHEDRON, 10925, 0, 0, 10925, 32767, 21846},
        {QV_FORM_POLYHEDRON, 20000, 0, 0, 20000, 32767, 32767},
        {QV_FORM_POLYGON, 8, 20, 30, 8, 20, 30},
        {QV_FORM_ROUNDED_POLYHEDRON, 8, 0, 0, 8, 18, 12},
        {QV_FORM_WIREFRAME, 4, 6, 0, 4, 6, 0},
        {QV_FORM_WIREFRAME, 4, 0, 0, 4, 6, 0},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_New(c.kind, c.points, c.edge_arg, c.plane_arg));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, c.kind);
        EXPECT_EQ(form->collision_member_flags, 1);
        EXPECT_EQ(form->poly.num_points, c.expect_points) << c.kind << "/" << c.points;
        EXPECT_EQ(form->poly.num_edges, c.expect_edges) << c.kind << "/" << c.points;
        EXPECT_EQ(form->poly.num_planes, c.expect_planes) << c.kind << "/" << c.points;
        EXPECT_EQ(form->poly.planes == nullptr, c.expect_planes == 0);
        // Of the kinds tried here, only the rounded hull has a table of the faces beside each
        // edge.
        EXPECT_EQ(form->poly.edge_data != nullptr, c.kind == QV_FORM_ROUNDED_POLYHEDRON);
        EXPECT_FLOAT_EQ(form->poly.rounding, c.kind == QV_FORM_ROUNDED_POLYHEDRON ? 0.1f : 0.0f);
    }
    EXPECT_EQ(qv_Form_DefaultPlaneCount(5), 7);
    EXPECT_EQ(qv_Form_DefaultPlaneCount(6), 8);
    EXPECT_EQ(qv_Form_DefaultEdgeCount(2), 1);
    EXPECT_EQ(qv_Form_DefaultEdgeCount(20000), 32767);
}

TEST(FormCreate, BoxKindsShareTheBoxEdgeTable) {
    for (const int kind : {QV_FORM_ALIGNED_CUBOID, QV_FORM_CUBOID, QV_FORM_CRUSHABLE_CUBOID}) {
        FormPtr form(qv_Form_New(kind));
        const qvPolyhedron* block = form->Polyhedron();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->num_points, 8);
        EXPECT_EQ(block->num_edges, 12);
        EXPECT_EQ(block->num_planes, 0);
        // An equal address shows that the edges are one common table and not a copy per form.
        EXPECT_EQ(block->edges, qv_BoxEdges);
        EXPECT_NE(block->points, nullptr);
    }
    EXPECT_STREQ(qv_FormKindNames[QV_FORM_ALIGNED_CUBOID], "AlignedCuboid");
    EXPECT_STREQ(qv_FormKindNames[QV_FORM_CRUSHABLE_CUBOID], "CrushableCuboid");
    EXPECT_STREQ(qv_FormKindNames[0], "Null");
    EXPECT_STREQ(qv_FormAxisNames[QV_FORM_AXIS_Y_MINUS], "YMinus");
}

TEST(FormCreate, PointCountsBeyondSixteenBitsAreRefused) {
    // 40000 does not fit a signed 16-bit count, whose limit is 32767. The caller gets null and has
    // to check for it.
    EXPECT_EQ(qv_Form_New(QV_FORM_POLYHEDRON, 40000, 0, 0), nullptr);
    EXPECT_EQ(qv_Form_New(QV_FORM_WIREFRAME, -3, 0), nullptr);
}

TEST(FormCreate, UnknownKindRaisesTheShapeError) {
    // The pattern leaves the line number open, so moving code in the reporting file does not break
    // the test.
    QV_EXPECT_FATAL_ERROR(qv_Form_New(12), "^Unknown shape\nSOURCE.COMMON.MATHS.qv_Shapes [0-9]+");
    // Continuing, the form keeps the kind and nothing else; deriving it reports again and answers 0.
    FormContinuing([] {
        FormPtr form(qv_Form_New(12));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->type, 12);
        EXPECT_EQ(qv_Form_UpdateDerived(form.get()), 0);
    });
}

TEST(FormDerive, HullKindFollowsTheShapeOfThePoints) {
    struct Case {
        const char* name;
        int kind;
        std::vector<qvV3> points;
        int result, kind_after, points_after, edges_after, planes_after;
    };
    // The result code and the kind vary independently: a flat or solid set just changes the kind
    // and returns 0, while a plain hull on a line returns the error and keeps its kind. A
    // tetrahedron has 6 edges and 4 planes; a flat triangle has 3 edges and 3 + 2 planes.
    const Case cases[] = {
        {"coplanar Polyhedron", QV_FORM_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 0, QV_FORM_POLYGON,
         4, 4, 6},
        {"solid Polygon", QV_FORM_POLYGON, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, QV_FORM_POLYHEDRON, 4, 6, 4},
        {"collinear Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 0, QV_FORM_WIREFRAME, 2,
         1, 0},
        {"flat Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 0,
         QV_FORM_ROUNDED_POLYHEDRON, 3, 3, 5},
        {"collinear Polyhedron", QV_FORM_POLYHEDRON, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}},
         QV_ERR_INVALID_CONVEX_HULL, QV_FORM_POLYHEDRON, 2, 0, 0},
        {"coincident Rounded", QV_FORM_ROUNDED_POLYHEDRON, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         QV_ERR_INVALID_CONVEX_HULL, QV_FORM_ROUNDED_POLYHEDRON, 1, 0, 0},
        {"empty Polyhedron", QV_FORM_POLYHEDRON, {}, QV_ERR_INVALID_CONVEX_HULL, QV_FORM_POLYHEDRON, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_New(c.kind, static_cast<int>(c.points.size()), 0, 0));
        for (size_t i = 0; i < c.points.size(); ++i) {
            form->poly.points[i] = c.points[i];
        }
        // Deriving can rewrite the type as well as the counts, so all of them are read after this
        // call.
        EXPECT_EQ(qv_Form_UpdateDerived(form.get()), c.result) << c.name;
        EXPECT_EQ(form->type, c.kind_after) << c.name;
        EXPECT_EQ(form->poly.num_points, c.points_after) << c.name;
        EXPECT_EQ(form->poly.num_edges, c.edges_after) << c.name;
        EXPECT_EQ(form->poly.num_planes, c.planes_after) << c.name;
    }
}

TEST(FormDerive, RoundedBoundsGrowByTheRounding) {
    FormPtr wire = MakeHullForm({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, QV_FORM_ROUNDED_POLYHEDRON, 0.25f);
    EXPECT_EQ(wire->type, QV_FORM_WIREFRAME);
    EXPECT_V3_NEAR(wire->poly.bounds.min, (qvV3{-0.25f, -0.25f, -0.25f}), 1e-6f);
    EXPECT_V3_NEAR(wire->poly.bounds.max, (qvV3{3.25f, 0.25f, 0.25f}), 1e-6f);

    FormPtr cube = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON, 0.1f);
    EXPECT_EQ(cube->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_V3_NEAR(cube->poly.bounds.min, (qvV3{-0.1f, -0.1f, -0.1f}), 1e-6f);
    // The hull build filled in the faces on either side of every edge.
    for (int e = 0; e < cube->poly.num_edges; ++e) {
        // These are indices into the hull's planes, so they have to stay below the number in use.
        EXPECT_LT(cube->poly.edge_data[e].plane[0], cube->poly.num_planes);
        EXPECT_LT(cube->poly.edge_data[e].plane[1], cube->poly.num_planes);
    }
}

TEST(FormDerive, SimpleKindsComputeCornersAndBounds) {
    FormPtr box = MakeBoxForm({{1, 2, 3}, {4, 5, 6}});
    EXPECT_V3_EXACT(box->poly.points[0], (qvV3{1, 2, 3}));
    EXPECT_V3_EXACT(box->poly.points[5], (qvV3{4, 2, 6}));
    EXPECT_V3_EXACT(box->poly.points[7], (qvV3{4, 5, 6}));

    FormPtr sphere = MakeSphereForm({1, 1, 1}, 2.0f);
    // The square is worked out when the form is derived, from the radius of 2 given here.
    EXPECT_FLOAT_EQ(sphere->sphere.radius_squared, 4.0f);
    EXPECT_V3_EXACT(sphere->sphere.bounds.min, (qvV3{-1, -1, -1}));

    FormPtr capsule = MakeCapsuleForm({0, 0, 0}, {0, 2, -1}, 0.5f);
    EXPECT_V3_EXACT(capsule->tictac.bounds.min, (qvV3{-0.5f, -0.5f, -1.5f}));
    EXPECT_V3_EXACT(capsule->tictac.bounds.max, (qvV3{0.5f, 2.5f, 0.5f}));

    // Rows are the images of the local axes, so local z becomes world x. The corner (2, 1, 1) goes
    // to (1 + 10, 1, -2), which supplies the upper x and y bounds and the lower z bound.
    const qvM34 rows = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
    FormPtr cuboid = MakeCuboidForm({{0, 0, 0}, {2, 1, 1}}, rows);
    EXPECT_V3_EXACT(cuboid->cuboid.bounds.min, (qvV3{10, 0, -2}));
    EXPECT_V3_EXACT(cuboid->cuboid.bounds.max, (qvV3{11, 1, 0}));
    EXPECT_V3_EXACT(cuboid->cuboid.points[1], (qvV3{10, 0, -2}));  // local (2, 0, 0)
}

TEST(FormTransform, BoxesGrowAndHalfSpacesKeepTheirSolidSide) {
    FormPtr box = MakeBoxForm({{-1, -1, -1}, {1, 1, 1}});
    qvM34 rotate;
    qv_M34_SetRotateY(&rotate, 45.0f);
    // The form stays axis-aligned, so it has to grow to hold the turned box: from 1 to sqrt(2) in
    // x and z, and not at all in y.
    qv_Form_Transform(box.get(), rotate);
    const float r2 = std::sqrt(2.0f);
    EXPECT_V3_NEAR(box->poly.bounds.max, (qvV3{r2, 1, r2}), 1e-5f);
    EXPECT_V3_NEAR(box->poly.points[0], (qvV3{-r2, -1, -r2}), 1e-5f);

    // XMinus offset 2: solid x > −2. Moved by +5 in x it is solid x > 3.
    for (const int axis : {QV_FORM_AXIS_X_MINUS, QV_FORM_AXIS_Y_PLUS, QV_FORM_AXIS_Z_MINUS}) {
        FormPtr half = MakeAlignedHalfSpaceForm(axis, 2.0f);
        qvPlane before;
        qv_Plane_FromAligned(&before, axis, 2.0f);
        const qvM34 m = Placement({0.3f, 1, 0.2f}, 30.0f, {5, -1, 2});
        qv_Form_Transform(half.get(), m);
        // The general kind is needed once the normal is turned, and its plane is read below only
        // if the change took place.
        ASSERT_EQ(half->type, QV_FORM_HALF_SPACE);
        // A point inside before is inside after, placed; one outside stays outside.
        for (const qvV3& p : {qvV3{0, 0, 0}, qvV3{-3, 3, 3}, qvV3{4, -4, -4}}) {
            qvV3 placed;
            qv_V3_MulM34To(&placed, p, m);
            EXPECT_EQ(qv_Plane_SignedDistance(before, p) < 0.0f, qv_Plane_SignedDistance(half->half.plane, placed) < 0.0f)
                << axis;
        }
    }
}

TEST(FormTransform, HullPointsAndPlanesMoveTogether) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 2, 3}}));
    const qvM34 m = Placement({1, 1, 0}, 70.0f, {3, 4, 5});
    qv_Form_Transform(hull.get(), m);
    for (int i = 0; i < hull->poly.num_points; ++i) {
        for (int f = 0; f < hull->poly.num_planes; ++f) {
            // Each corner must stay on or behind each plane, which holds only if both were carried
            // by the same matrix.
            EXPECT_LE(qv_Plane_SignedDistance(hull->poly.planes[f], hull->poly.points[i]), 1e-4f);
        }
    }
    qvBox bounds;
    qv_Box_FromPoints(&bounds, hull->poly.points, hull->poly.num_points);
    EXPECT_V3_EXACT(hull->poly.bounds.min, bounds.min);
    EXPECT_FLOAT_EQ(hull->poly.transform.m[3][0], 3.0f);  // the zero transform picked up the translation
}

TEST(FormClone, CopiesKeepParametersGroupsAndName) {
    FormPtr hull = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    hull->SetName("crate");
    hull->label = 7;
    hull->collision_member_flags = 6;
    hull->collision_exclusion_flags = 8;
    hull->substance = 3;
    FormPtr copy(qv_Form_CloneTransformed(hull.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, QV_FORM_POLYHEDRON);
    EXPECT_STREQ(copy->name, "crate");
    EXPECT_NE(copy->name, hull->name);
    EXPECT_EQ(copy->label, 7);
    EXPECT_EQ(copy->collision_member_flags, 6);
    EXPECT_EQ(copy->collision_exclusion_flags, 8);
    EXPECT_EQ(copy->substance, 3);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->poly.num_planes, hull->poly.num_planes);
    // Compares the bits, so a copy made without a matrix may not disturb even the last digit of a
    // plane.
    EXPECT_EQ(0, std::memcmp(copy->poly.planes, hull->poly.planes, sizeof(qvPlane) * hull->poly.num_planes));
    // The copy derives again into the blocks it was given.
    EXPECT_EQ(qv_Form_UpdateDerived(copy.get()), 0);

    const qvM34 move = Translation({10, 0, 0});
    FormPtr moved(qv_Form_CloneTransformed(hull.get(), &move));
    EXPECT_EQ(qv_Form_UpdateDerived(moved.get()), 0);
    EXPECT_V3_NEAR(moved->poly.bounds.min, (qvV3{10, 0, 0}), 1e-6f);

    FormPtr box = MakeBoxForm({{0, 0, 0}, {1, 1, 1}});
    qvM34 turn;
    qv_M34_SetRotateY(&turn, 45.0f);
    FormPtr turned(qv_Form_CloneTransformed(box.get(), &turn));
    // In x the corner (1, 1) reaches cos 45 + sin 45 = 1.414; turned the other way the box would
    // reach only 0.707.
    EXPECT_NEAR(turned->poly.bounds.max.x, std::sqrt(2.0f), 1e-5f);

    FormPtr sphere = MakeSphereForm({1, 0, 0}, 0.5f);
    FormPtr moved_sphere(qv_Form_CloneTransformed(sphere.get(), &move));
    EXPECT_V3_EXACT(moved_sphere->sphere.centre, (qvV3{11, 0, 0}));
    EXPECT_FLOAT_EQ(moved_sphere->sphere.radius_squared, 0.25f);
}

TEST(FormClone, UncopyableKindsReportAndGiveNull) {
    for (const int kind : {QV_FORM_CUBOID, QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_HALF_SPACE, QV_FORM_CRUSHABLE_CUBOID}) {
        FormPtr form(qv_Form_New(kind));
        FormContinuing([&] {
            // Clears the trace of the previous kind, so a report that never came cannot pass as
            // one.
            qv_SetErrorLocation("sentinel", -1);
            EXPECT_EQ(qv_Form_CloneTransformed(form.get(), nullptr), nullptr) << kind;
            EXPECT_STREQ(qv_GetErrorFile(), kQvShapesSourceFile);
        });
    }
    QV_EXPECT_FATAL_ERROR(
        {
            FormPtr form(qv_Form_New(QV_FORM_CUBOID));
            qv_Form_CloneTransformed(form.get(), nullptr);
        },
        "^Can't clone this form type yet");
}

TEST(FormMerge, LentBlocksAreCopiedOutAfterTheHull) {
    FormPtr target = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    FormPtr source = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}));
    const qvM34 up = Translation({0, 1, 0});
    // Lends its blocks to the target, so it must exist until deriving has copied the result out.
    qvFormScratch scratch;
    ASSERT_EQ(qv_Form_MergePoints(target.get(), source.get(), &up, &scratch), 0);
    EXPECT_EQ(target->poly.num_points, 16);
    EXPECT_EQ(target->poly.num_planes, 28);
    EXPECT_EQ(target->poly.num_edges, 42);
    EXPECT_EQ(target->poly.borrowed, QV_FORM_BORROWED_POINTS | QV_FORM_BORROWED_PLANES | QV_FORM_BORROWED_EDGES);
    EXPECT_EQ(static_cast<void*>(target->poly.points), scratch.points.data);
    ASSERT_EQ(qv_Form_UpdateDerived(target.get()), 0);
    EXPECT_EQ(target->poly.borrowed, 0);
    EXPECT_NE(static_cast<void*>(target->poly.points), scratch.points.data);
    EXPECT_NE(static_cast<void*>(target->poly.planes), scratch.planes.data);
    // Sixteen points went in. The corners where the stacked boxes meet lie along the edges of the
    // joined box and are dropped.
    EXPECT_EQ(target->poly.num_points, 8);
    EXPECT_V3_NEAR(target->poly.bounds.max, (qvV3{1, 2, 1}), 1e-6f);

    // Without a scratch record the target owns fresh blocks at once.
    FormPtr rounded = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON);
    ASSERT_EQ(qv_Form_MergeRounded(rounded.get(), source.get(), &up, nullptr), 0);
    EXPECT_EQ(rounded->poly.borrowed, 0);
    EXPECT_EQ(rounded->poly.edge_data, nullptr);
    EXPECT_EQ(qv_Form_UpdateDerived(rounded.get()), 0);
    EXPECT_FLOAT_EQ(rounded->poly.rounding, 0.1f);
}

TEST(FormMerge, PointCountsBeyondSixteenBitsAreRefused) {
    FormPtr target(qv_Form_New(QV_FORM_POLYHEDRON, 20000, 0, 0));
    FormPtr source(qv_Form_New(QV_FORM_POLYHEDRON, 20000, 0, 0));
    qvV3* before = target->poly.points;
    // The sum, 40000, is over the 16-bit limit. The checks below show that the refusal comes
    // before any change to the target.
    EXPECT_EQ(qv_Form_MergePoints(target.get(), source.get(), nullptr, nullptr), QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(target->poly.num_points, 20000);
    EXPECT_EQ(target->poly.points, before);
}

TEST(FormMerge, SetPointCountKeepsTheFirstPoints) {
    FormPtr form = MakeHullForm(BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}), QV_FORM_ROUNDED_POLYHEDRON);
    qv_Form_SetPointCount(form.get(), 12);
    EXPECT_EQ(form->poly.num_points, 12);
    EXPECT_EQ(form->poly.num_planes, 20);
    EXPECT_EQ(form->poly.num_edges, 30);
    EXPECT_EQ(form->poly.edge_data, nullptr);
    EXPECT_V3_EXACT(form->poly.points[7], (qvV3{1, 1, 1}));
    EXPECT_V3_EXACT(form->poly.points[11], (qvV3{0, 0, 0}));
    qv_Form_SetPointCount(form.get(), 3);
    // Three points call for the floor of 3 + 2 planes, since 2 * 3 - 4 would give only 2.
    EXPECT_EQ(form->poly.num_planes, 5);
    EXPECT_EQ(form->poly.num_edges, 3);
}

TEST(FormCreate, RoundedFormsFillTheirBoxes) {
    struct Case {
        const char* name;
        qvBox box;
        int kind;
        float radius;
    };
    // The shortest side sets the radius, half of it. Whether a sphere, a capsule or a rounded hull
    // fills the box depends on how many sides are left longer: none, one or more.
    const Case cases[] = {
        {"cube", {{0, 0, 0}, {2, 2, 2}}, QV_FORM_SPHERE, 1.0f},
        {"long box", {{0, 0, 0}, {2, 2, 6}}, QV_FORM_TICTAC, 1.0f},
        {"flat box", {{0, 0, 0}, {4, 3, 1}}, QV_FORM_ROUNDED_POLYHEDRON, 0.5f},
        {"uneven box", {{0, 0, 0}, {4, 3, 2}}, QV_FORM_ROUNDED_POLYHEDRON, 1.0f},
    };
    for (const Case& c : cases) {
        FormPtr form(qv_Form_CreateRoundedFromBox(c.box));
        ASSERT_EQ(form->type, c.kind) << c.name;
        const qvBox& bounds = *form->Bounds();
        EXPECT_V3_NEAR(bounds.min, c.box.min, 1e-5f) << c.name;
        EXPECT_V3_NEAR(bounds.max, c.box.max, 1e-5f) << c.name;
        const float radius = c.kind == QV_FORM_SPHERE   ? form->sphere.radius
                             : c.kind == QV_FORM_TICTAC ? form->tictac.radius
                                                        : form->poly.rounding;
        EXPECT_FLOAT_EQ(radius, c.radius) << c.name;
    }
    FormPtr rounded(qv_Form_CreateRoundedBox({{0, 0, 0}, {1, 2, 3}}, 0.2f));
    EXPECT_EQ(rounded->poly.num_points, 8);
    // The bounds match the asked box, not one larger by 0.2, so the hull inside has to be smaller
    // by the rounding on each side.
    EXPECT_V3_NEAR(rounded->poly.bounds.max, (qvV3{1, 2, 3}), 1e-6f);
}

// The hot maths kernels (4x4 inverse and adjugate, 3x4 and 4x4 products, frustum-box, ray-box and the hull
// builder) give exactly the results they always gave: each is run over a fixed set of generated inputs, edge cases included, and
// a digest of every bit of every result is compared with the digest taken before they were rewritten for
// speed. A changed evaluation order changes a last bit somewhere and the digest with it.
namespace {

// FNV-1a over the bytes of the results.
class KernelDigest {
public:
    // Each byte is mixed in by an xor and a multiply that wraps modulo 2^64, so the order of the
    // results counts as well as their values, and so does the byte order of the machine.
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 1099511628211ull;
        }
    }
    template <class T>
    void AddValue(const T& value) {
        // Hashes the object's memory as it stands, so it suits types without padding.
        Add(&value, sizeof value);
    }
    // Floats with every NaN made one value: which NaN an operation on NaNs gives (its sign, its payload)
    // depends on the order of the operands the compiler picks, not on the arithmetic.
    void AddFloats(const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // Only NaNs are merged. A negative zero still differs from a positive one, so a
            // changed sign of zero shows.
            const float v = std::isnan(values[i]) ? std::numeric_limits<float>::quiet_NaN() : values[i];
            AddValue(v);
        }
    }
    template <class T>
    void AddFloatsOf(const T& value) {
        // Rules out a size that is no whole number of floats; that T holds nothing but floats is
        // up to the caller.
        static_assert(sizeof(T) % sizeof(float) == 0);
        AddFloats(reinterpret_cast<const float*>(&value), sizeof(T) / sizeof(float));
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 14695981039346656037ull;
};

// Floats from the generator's raw output (not a library distribution, so the inputs are the same
// everywhere): uniform in [-scale, scale), in steps of scale / 2^23.
class KernelInputs {
public:
    explicit KernelInputs(uint32_t seed) : m_rng(seed) {}
    float Next(float scale) {
        // The top 24 bits, 0 to 16777215, are centred by taking off 2^23 and then divided by 2^23;
        // a float holds each of these values exactly. A raw 0 gives -scale, and the largest gives
        // scale * 8388607 / 8388608, just short of scale.
        return (static_cast<float>(static_cast<int32_t>(m_rng() >> 8) - (1 << 23)) / 8388608.0f) * scale;
    }
    // Takes a number from the same sequence as Next, so an extra call shifts the later inputs and
    // changes the digest.
    uint32_t Bits() { return m_rng(); }

private:
    std::mt19937 m_rng;
};

qvBox KernelBox(KernelInputs& in, float spread) {
    const qvV3 c = {in.Next(spread), in.Next(spread), in.Next(spread)};
    // The absolute values keep min at or below max. Braces evaluate left to right, which fixes the
    // field that each draw goes to.
    const qvV3 h = {std::fabs(in.Next(2.0f)), std::fabs(in.Next(2.0f)), std::fabs(in.Next(2.0f))};
    return {{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}};
}

}  // namespace

TEST(KernelResults, Matrix4InverseAndAdjugate) {
    KernelInputs in(101u);
    KernelDigest inverse, adjugate;
    std::vector<qvM44> matrices;
    for (int k = 0; k < 2000; ++k) {
        qvM44 m;
        for (auto& row : m.m) {
            for (float& v : row) {
                // Every third matrix has entries up to 100 and the others up to 2, so results of
                // different sizes are covered.
                v = in.Next(k % 3 == 0 ? 100.0f : 2.0f);
            }
        }
        matrices.push_back(m);
    }
    qvM44 singular = {};
    matrices.push_back(singular);  // division by a zero determinant: infinities and NaNs, as before
    // The second four numbers are twice the first four, so the determinant is zero although the
    // entries are not.
    qv_M44_Set(&singular, 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 5, 0);
    matrices.push_back(singular);
    for (const qvM44& m : matrices) {
        qvM44 out;
        qv_M44_Invert(&out, m);
        inverse.AddFloatsOf(out);
        qv_M44_Adjugate(&out, m);
        adjugate.AddFloatsOf(out);
        out = m;
        // Working in place goes wrong if an entry is overwritten before its last use. The result
        // joins the same digest as the separate one.
        qv_M44_InvertInPlace(&out);  // the source is the destination
        inverse.AddFloatsOf(out);
    }
    EXPECT_EQ(inverse.Value(), 0xE1DDDF314BF3B29Dull);
    EXPECT_EQ(adjugate.Value(), 0x8BAD12B5C93C2BC1ull);
}

TEST(KernelResults, Matrix34Product) {
    KernelInputs in(202u);
    KernelDigest digest;
    for (int k = 0; k < 2000; ++k) {
        qvM34 a, b, out;
        for (auto& row : a.m) {
            for (float& v : row) v = in.Next(10.0f);
        }
        for (auto& row : b.m) {
            for (float& v : row) v = in.Next(10.0f);
        }
        qv_M34_Mul(&out, a, b);
        digest.AddFloatsOf(out);
        // a is overwritten here, so the plain product has to come first.
        qv_M34_PostMul(&a, b);
        digest.AddFloatsOf(a);
    }
    EXPECT_EQ(digest.Value(), 0x0C6392E97C20AFB9ull);
}

TEST(KernelResults, Matrix44Product) {
    KernelInputs in(404u);
    std::vector<qvM44> matrices;
    for (int k = 0; k < 2000; ++k) {
        qvM44 m;
        for (auto& row : m.m) {
            for (float& v : row) v = in.Next(k % 5 == 0 ? 1000.0f : 3.0f);
        }
        matrices.push_back(m);
    }
    // Infinities, NaNs, signed zeros and subnormals go through the same sums.
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-40f, 3.4e38f};
    for (int k = 0; k < 12; ++k) {
        // A copy and not a reference, because push_back may move the vector's storage.
        qvM44 m = matrices[static_cast<size_t>(k)];
        // Steps through rows, columns and special values together: k = 5 puts 3.4e38 at row 1,
        // column 1. Twelve steps use each of the six values twice.
        m.m[k % 4][(k / 4) % 4] = specials[k % 6];
        matrices.push_back(m);
    }
    KernelDigest digest;
    // Neighbours are multiplied, so apart from the first and the last, each matrix serves once on
    // the left and once on the right.
    for (size_t k = 0; k + 1 < matrices.size(); ++k) {
        const qvM44& a = matrices[k];
        const qvM44& b = matrices[k + 1];
        qvM44 out;
        qv_M44_Mul(&out, a, b);
        digest.AddFloatsOf(out);
        qv_M44_MulReversed(&out, a, b);
        digest.AddFloatsOf(out);
        digest.AddFloatsOf(a * b);
        out = a;
        qv_M44_PostMul(&out, b);  // the destination is the left operand
        digest.AddFloatsOf(out);
    }
    EXPECT_EQ(digest.Value(), 0x327F997BE3BCDEF4ull);
}

TEST(KernelResults, FrustumBox) {
    KernelInputs in(303u);
    KernelDigest digest;
    qvM44 projection;
    qv_M44_Set(&projection, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    qvFrustum frustum = {};
    qv_Frustum_FromMatrix(&frustum, projection);
    for (int k = 0; k < 20000; ++k) {
        const qvBox box = KernelBox(in, 60.0f);
        // Only every fourth box gets a margin, and only then is a number drawn for it.
        const float margin = k % 4 == 0 ? std::fabs(in.Next(8.0f)) : 0.0f;
        digest.AddValue(qv_Frustum_TestBox(frustum, margin, box));
        // The single-plane test goes through the indices 0 to 5 in turn.
        digest.AddValue(qv_Frustum_PlaneTestBox(frustum, k % 6, box));
    }
    EXPECT_EQ(digest.Value(), 0x8516A19CC8851B1Eull);
}

TEST(KernelResults, RayBox) {
    KernelInputs in(404u);
    KernelDigest digest;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 20000; ++k) {
        const qvBox box = KernelBox(in, 4.0f);
        // The last field alternates with k, so both of its values are covered.
        qvRay ray = {{in.Next(8.0f), in.Next(8.0f), in.Next(8.0f)}, {in.Next(6.0f), in.Next(6.0f), in.Next(6.0f)},
                     (k & 1) != 0};
        // Axis-parallel rays, starts on a face, a start inside, a zero and a NaN direction.
        switch (in.Bits() % 8) {
            case 0: ray.delta.x = 0.0f; break;
            case 1: ray.delta.y = 0.0f; ray.delta.z = 0.0f; break;
            case 2: ray.start.x = box.min.x; break;
            case 3: ray.start = {box.min.x, box.max.y, 0.5f * (box.min.z + box.max.z)}; break;
            case 4: ray.start = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, box.max.z}; break;
            case 5: if (k % 64 == 5) ray.delta = {0.0f, 0.0f, 0.0f}; break;
            case 6: if (k % 64 == 6) ray.delta.y = nan; break;
            default: break;
        }
        // Set to -7 beforehand, so that the digest also records which outputs a call leaves
        // unwritten.
        float t = -7.0f;
        qvV3 point = {-7.0f, -7.0f, -7.0f}, normal = {-7.0f, -7.0f, -7.0f};
        digest.AddValue(qv_Ray_IntersectBox(box, ray, &t, &point, &normal));
        digest.AddFloatsOf(t);
        digest.AddFloatsOf(point);
        digest.AddFloatsOf(normal);
        // The outputs are optional, and the answer without them is digested too.
        digest.AddValue(qv_Ray_IntersectBox(box, ray, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(digest.Value(), 0x23DD46EED9492203ull);
}

// Clouds of every kind the builder meets: filled cubes and balls (most points inside), spheres (every
// point a vertex), boxes with points on their faces and edges (many coplanar points), flat and thin sets,
// tiny and large scales, repeated points.
TEST(KernelResults, HullBuild) {
    KernelInputs in(505u);
    KernelDigest digest;
    for (int cloud = 0; cloud < 24; ++cloud) {
        const int kind = cloud % 6;
        // Gives between 40 and 1495 points: cloud 3 has 40 + 291 = 331, and cloud 16 wraps round
        // to 40 + 52 = 92.
        const int n = 40 + (cloud * 97) % 1500;
        const float scale = cloud % 4 == 0 ? 0.01f : (cloud % 4 == 1 ? 1.0f : (cloud % 4 == 2 ? 30.0f : 2.0f));
        std::vector<qvV3> points;
        for (int i = 0; i < n; ++i) {
            qvV3 v = {in.Next(1.0f), in.Next(1.0f), in.Next(1.0f)};
            switch (kind) {
                case 1: {  // on a sphere
                    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                    // A vector close to zero is left as it is, not divided by its tiny length.
                    if (length > 1e-3f) v = {v.x / length, v.y / length, v.z / length};
                    break;
                }
                case 2: {  // on the faces of a box, snapped to a grid
                    const int axis = static_cast<int>(in.Bits() % 3);
                    const float side = (in.Bits() & 1) != 0 ? 1.0f : -1.0f;
                    // Steps of a quarter put many points on shared lines and planes; one
                    // coordinate then moves to the face at plus or minus 1.
                    v = {std::round(v.x * 4.0f) / 4.0f, std::round(v.y * 4.0f) / 4.0f, std::round(v.z * 4.0f) / 4.0f};
                    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = side;
                    break;
                }
                case 3: v.z *= 0.001f; break;  // nearly flat
                case 4: v = {v.x, v.y * 0.05f, v.z * 0.05f}; break;  // a thin rod
                // Every seventh point repeats an earlier one: i = 10 copies point 5. That point is
                // scaled already, so the line after the switch has to pass it over.
                case 5: if (i % 7 == 3) v = points[static_cast<size_t>(i / 2)]; break;  // repeats
                default: break;
            }
            // Adding scale in y moves the cloud off the origin: a filled cube then spans 0 to 2 *
            // scale there.
            if (kind != 5 || i % 7 != 3) v = {v.x * scale, v.y * scale + scale, v.z * scale};
            points.push_back(v);
        }
        // Room for n points. The test owns the block and frees it at the end of each round.
        qvPolyhedron* hull = qv_Hull_Alloc(n);
        ASSERT_NE(hull, nullptr);
        for (int i = 0; i < n; ++i) hull->points[i] = points[static_cast<size_t>(i)];
        hull->num_points = static_cast<int16_t>(n);
        std::vector<qvHullEdgePlanes> table(static_cast<size_t>(qv_Hull_EdgeCapacity(n)));
        // Builds in place: the points and counts set above give way to those of the hull, which
        // the digest then reads.
        const int code = qv_Hull_Build(hull, table.data(), kQvHullModelTolerance);
        digest.AddValue(code);
        digest.AddValue(hull->num_points);
        digest.AddValue(hull->num_edges);
        digest.AddValue(hull->num_planes);
        // Reads the points as one run of floats, three to each, and the planes below as four to
        // each, so both types must stay tightly packed.
        digest.AddFloats(&hull->points[0].x, 3 * static_cast<size_t>(hull->num_points));
        digest.Add(hull->edges, sizeof(qvHullEdge) * static_cast<size_t>(hull->num_edges));
        digest.AddFloats(&hull->planes[0].n.x, 4 * static_cast<size_t>(hull->num_planes));
        // The faces beside each edge are digested only for a solid result.
        if (code == QV_HULL_SOLID) digest.Add(table.data(), sizeof(qvHullEdgePlanes) * static_cast<size_t>(hull->num_edges));
        qv_Mem_Free(hull);
    }
    EXPECT_EQ(digest.Value(), 0x90EC1F7E11D70950ull);
}

// The wrapped tile grid: wrapping, placement, the neighbour cache and an edge-matched fill.
namespace {

TEST(WrapGrid, CoordinatesWrapAtBothEdges) {
    std::vector<std::int32_t> cells(4 * 3);
    for (int i = 0; i < 12; ++i) cells[static_cast<std::size_t>(i)] = i;
    // Cell x + 4y holds its own index, so an answer names the cell reached: (-5, -4) wraps to (3,
    // 2), which is 3 + 8 = 11. More than one whole width below zero still has to wrap, which a
    // single added width would not manage.
    const struct {
        int x, y, cell;
    } cases[] = {{-1, 0, 3}, {4, 2, 8}, {1, -1, 9}, {1, 3, 1}, {-5, -4, 11}, {2, 1, 6}};
    for (const auto& c : cases) EXPECT_EQ(qv_WrapGrid_Get(cells.data(), 4, 3, c.x, c.y), c.cell) << c.x << "," << c.y;
    EXPECT_EQ(qv_WrapGrid_Set(cells.data(), 4, 3, 4, 3, 77), 77);
    EXPECT_EQ(cells[0], 77);
}

TEST(WrapGrid, AmongEmptyNeighboursAnyTileFitsButNoNegativeOne) {
    // The fit test and the neighbour cache are kept outside the grid and outlive a test, so both
    // are set at the start.
    qv_WrapGrid_SetFitTest(nullptr);
    qv_WrapGrid_ResetCache();
    std::vector<std::int32_t> cells(4 * 3, -1);
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 1, 1, -1));
    EXPECT_TRUE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 1, 1, 5));
    EXPECT_EQ(cells[1 + 4], 5);
    // Without an edge test a tile beside a placed one does not fit.
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 2, 1, 0));
}

TEST(WrapGrid, NeighboursAreReadOncePerPosition) {
    qv_WrapGrid_SetFitTest(nullptr);
    qv_WrapGrid_ResetCache();
    std::vector<std::int32_t> cells(4 * 3, -1);
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, -7));  // reads the neighbours
    cells[1] = 3;  // the right neighbour changes, but the cache of (0, 0) still holds it empty
    EXPECT_TRUE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, 2));
    cells[0] = -1;
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 2, 0, 2));  // the next cell reads them again
    qv_WrapGrid_ResetCache();
    // After the reset the 3 on the right is seen, and the tile that fitted before is refused.
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, 2));
}

// Sixteen tiles: bit 0 north edge, 1 east, 2 south, 3 west. A tile fits when each edge matches the
// facing edge of every placed neighbour.
bool EdgesMatch(std::int32_t tile, const std::int32_t n[4]) {
    // The neighbours come in the order east, west, north, south, and a negative one is empty and
    // matches anything. Tile 2 has only its east edge set, so its east neighbour needs bit 3, as
    // tile 8 has.
    const auto edge = [](std::int32_t t, int bit) { return (t >> bit) & 1; };
    if (n[0] >= 0 && edge(tile, 1) != edge(n[0], 3)) return false;  // east neighbour's west edge
    if (n[1] >= 0 && edge(tile, 3) != edge(n[1], 1)) return false;  // west neighbour's east edge
    if (n[2] >= 0 && edge(tile, 0) != edge(n[2], 2)) return false;  // north neighbour's south edge
    if (n[3] >= 0 && edge(tile, 2) != edge(n[3], 0)) return false;  // south neighbour's north edge
    return true;
}

TEST(WrapGrid, AnEdgeMatchedFillMatchesEverywhereIncludingTheWrap) {
    // Stays installed for later calls too, so the last line of the test clears it.
    qv_WrapGrid_SetFitTest(EdgesMatch);
    qv_WrapGrid_ResetCache();
    constexpr int kSize = 8;
    std::vector<std::int32_t> cells(kSize * kSize, -1);
    QV::Random random(4242);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int tries = 0;
            // Filling row by row, the end of a row also meets its start through the wrap, and the
            // very last cell has four placed neighbours. The sixteen tiles hold every combination
            // of edges, so exactly one fits there; the limit on tries ends a loop that never draws
            // it.
            while (!qv_WrapGrid_PlaceIfFits(cells.data(), kSize, kSize, x, y, random.GetInt(0, 15))) {
                ASSERT_LT(++tries, 10000) << "no tile fits at " << x << "," << y;
            }
        }
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::int32_t here = qv_WrapGrid_Get(cells.data(), kSize, kSize, x, y);
            // Looking east and south from each cell is enough: with the wrap, that covers all 128
            // shared edges.
            const std::int32_t east = qv_WrapGrid_Get(cells.data(), kSize, kSize, x + 1, y);
            const std::int32_t south = qv_WrapGrid_Get(cells.data(), kSize, kSize, x, y + 1);
            EXPECT_EQ((here >> 1) & 1, (east >> 3) & 1) << x << "," << y;
            EXPECT_EQ((here >> 2) & 1, south & 1) << x << "," << y;
        }
    qv_WrapGrid_SetFitTest(nullptr);
}

TEST(PlaneMembers, BuildMeasureAndClassify) {
    qvPlane plane{};
    // Parallel vectors (or a zero one) name no normal: (0, 0, 1), and d the point's z.
    plane.SetCrossPoint({1, 0, 0}, {2, 0, 0}, {5, 6, 7});
    EXPECT_EQ(plane.n.z, 1.0f);
    // d is the dot product of the normal with a point of the plane, here 1 * 7.
    EXPECT_EQ(plane.d, 7.0f);
    plane.SetCrossDistance({1, 0, 0}, {0, 1, 0}, 3.0f);
    EXPECT_EQ(plane.n.z, 1.0f);
    EXPECT_EQ(plane.d, 3.0f);
    // A point built into the plane lies on it, whatever the normal's length.
    plane.SetNormalPoint({0, 3, 0}, {1, 2, 3});
    EXPECT_EQ(plane.Distance({1, 2, 3}), 0.0f);
    // The dot product less d, without dividing by the normal's length: with n = (0, 3, 0), a point
    // one unit above the plane gives 9 - 6 = 3.
    EXPECT_EQ(plane.Distance({1, 3, 3}), 3.0f);
    // Boxes against y = 0: in front, behind, crossing, and touching from the front with one face.
    plane.Set(0, 1, 0, 0);
    struct Case {
        qvBox box;
        // 1 is in front, 0 behind and 2 crossing, which includes touching from either side.
        int side;
    } const cases[] = {
        {{{0, 1, 0}, {1, 2, 1}}, 1},
        {{{0, -2, 0}, {1, -1, 1}}, 0},
        {{{0, -1, 0}, {1, 1, 1}}, 2},
        {{{0, 0, 0}, {1, 1, 1}}, 2},
        {{{0, -1, 0}, {1, 0, 1}}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plane.ClassifyBox(c.box), c.side) << c.box.min.y << ".." << c.box.max.y;
        EXPECT_EQ(plane.CrossesBox(c.box), c.side == 2);
    }
    // A slanted normal finds the nearest and farthest corners.
    plane.SetNormalDistance({0.6f, 0.8f, 0.0f}, 1.0f);
    // The corner least far along the normal is (1, 1), and 0.6 + 0.8 = 1.4 is still over 1. In the
    // next box even (-2, -2) gives only -2.8, so it is behind.
    EXPECT_EQ(plane.ClassifyBox({{1, 1, 0}, {2, 2, 1}}), 1);
    EXPECT_EQ(plane.ClassifyBox({{-3, -3, 0}, {-2, -2, 1}}), 0);
    // Projection divides by n·n; a flip twice restores the plane; zero clears it.
    plane.SetNormalDistance({0, 2, 0}, 4.0f);  // y = 2
    qvV3 foot{};
    // The dot product less d is 14 - 4 = 10. Over n·n = 4 that is 2.5, and 2.5 * 2 = 5 comes off y
    // = 7, leaving 2.
    EXPECT_EQ(plane.Project(&foot, {1, 7, 1}), &foot);
    EXPECT_NEAR(foot.y, 2.0f, 1e-6f);
    EXPECT_NEAR(plane.Distance(foot), 0.0f, 1e-5f);
    const qvPlane before = plane;
    plane.Flip().Flip();
    EXPECT_EQ(plane.n.y, before.n.y);
    EXPECT_EQ(plane.d, before.d);
    plane.Zero();
    EXPECT_EQ(plane.n.y, 0.0f);
    EXPECT_EQ(plane.d, 0.0f);
}

TEST(PlaneMembers, RotateAndTransformCarryTheNormal) {
    qvM34 identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
    qvPlane plane{};
    plane.SetNormalDistance({0, 1, 0}, 2.0f).Rotate(identity);
    EXPECT_EQ(plane.n.y, 1.0f);
    EXPECT_EQ(plane.d, 2.0f);
    // A quarter turn about z takes the y axis to -x (row vectors: n R).
    qvM34 turn{};
    turn.m[0][1] = 1.0f;
    turn.m[1][0] = -1.0f;
    turn.m[2][2] = 1.0f;
    plane.Rotate(turn);
    EXPECT_NEAR(plane.n.x, -1.0f, 1e-6f);
    EXPECT_NEAR(plane.n.y, 0.0f, 1e-6f);
    // A scale of 2 along x keeps a slanted normal perpendicular to the carried plane, unit length.
    qvM34 scale = identity;
    scale.m[0][0] = 2.0f;
    plane.SetNormalDistance({0.6f, 0.8f, 0.0f}, 0.0f).Transform(scale);
    // A normal goes through the inverse transpose: (0.6, 0.8) becomes (0.3, 0.8), about (0.351,
    // 0.936) at unit length. Multiplied like a direction it would be (1.2, 0.8), which is not
    // perpendicular to the carried direction (1.6, -0.6).
    EXPECT_NEAR(qv_V3_Length(plane.n), 1.0f, 1e-5f);
    const qvV3 along{0.8f * 2.0f, -0.6f, 0.0f};  // a direction in the plane, carried by the scale
    EXPECT_NEAR(qv_V3_Dot(plane.n, along), 0.0f, 1e-5f);
    // The checked form refuses a singular matrix and leaves the plane.
    qvM34 flat = identity;
    // A zero row leaves the matrix without an inverse, which carrying the normal needs.
    flat.m[1][1] = 0.0f;
    const qvPlane kept = plane;
    EXPECT_FALSE(plane.TryTransform(flat));
    EXPECT_EQ(plane.n.x, kept.n.x);
    EXPECT_EQ(plane.d, kept.d);
    EXPECT_TRUE(plane.TryTransform(scale));
}

}  // namespace
