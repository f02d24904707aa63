// Property test of the contact tests: random placed pairs of spheres, boxes, Cuboids, capsules, hulls and
// rounded hulls, each answer checked against a brute-force distance from densely sampled surfaces.
//
// For each pair the surface of each form is sampled and every sample's signed distance to the other
// form is measured exactly (the forms are convex). The smallest value over both sets is never below the
// true distance between the forms, and exceeds it by no more than the sample spacing. So a negative value
// means the forms overlap, and a value above the spacing means they are apart; pairs in between are too
// close to call and are skipped. Mistakes in the pair table or in which placement a test uses show up as
// gross disagreements, whichever way the pair is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "form_test_util.h"

namespace {

// A fixed seed makes each run of one build draw the same forms and placements, so a failing trial
// can be repeated. Every draw goes through one generator, so adding or removing a draw changes the
// trials after it.
constexpr unsigned kPropertySeed = 20240611u;
constexpr int kTrialsPerPair = 80;
// Each trial samples both forms, so 3000 signed distances are measured per pair. Fewer samples
// would lie further apart, and kUndecidedBand would have to grow with that gap, or overlapping
// pairs could be taken for separate ones.
constexpr int kSamplesPerForm = 1500;
// Largest gap between a surface point and its nearest sample, for forms about 1 across.
constexpr float kUndecidedBand = 0.12f;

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
        // Fans out from the first point of the loop, which covers a convex face without overlap. A
        // loop of four gives the triangles 0-1-2 and 0-2-3, counted along the loop; a loop shorter
        // than three gives none.
        for (int k = 1; k + 1 < count; ++k) {
            Triangle t = {hull.points[loop[0]], hull.points[loop[k]], hull.points[loop[k + 1]], 0.0f};
            const qvV3 cross = qv_V3_CrossOf({t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z},
                                             {t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z});
            t.area = 0.5f * qv_V3_Length(cross);
            triangles.push_back(t);
        }
    }
    return triangles;
}

// Signed distance to an axis-aligned box, negative inside. For a box from -1 to 1 on each axis,
// the point (4, 5, 0) has q = (3, 4, -1) and lies 5 away, past an edge; the point (0.5, 0, 0) has
// q = (-0.5, -1, -1) and gives -0.5, its depth below the nearest face.
float BoxSdf(const qvBox& box, const qvV3& p) {
    const qvV3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const qvV3 h = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const qvV3 q = {std::fabs(p.x - c.x) - h.x, std::fabs(p.y - c.y) - h.y, std::fabs(p.z - c.z) - h.z};
    const qvV3 outside = {std::fmax(q.x, 0.0f), std::fmax(q.y, 0.0f), std::fmax(q.z, 0.0f)};
    return qv_V3_Length(outside) + std::fmin(std::fmax(q.x, std::fmax(q.y, q.z)), 0.0f);
}

// A form with what the check needs: its local signed distance and surface samples.
struct SampledForm {
    FormPtr form;
    std::vector<Triangle> triangles;  // hulls
    // Sum of the triangle areas, filled by RandomForm along with the list. Samples scales its
    // random pick by it, so the two must agree.
    float triangle_area = 0.0f;

    // Takes p in the form's own space; SampledDistance moves points there first.
    float Sdf(const qvV3& p) const {
        const qvForm& f = *form;
        switch (f.type) {
            case QV_FORM_ALIGNED_CUBOID:
                return BoxSdf(f.poly.bounds, p);
            case QV_FORM_CUBOID: {
                qvM34 inverse;
                // The matrix places the box within the form's space, so the point goes back
                // through the inverse to where the box is axis-aligned. Distances survive that
                // only while the matrix neither scales nor shears.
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
                // The largest plane distance decides the side: it is positive as soon as p is in
                // front of one face, and otherwise it is minus the depth below the nearest face.
                float inside = -kQvFloatMax;
                for (int k = 0; k < f.poly.num_planes; ++k) {
                    inside = std::fmax(inside, qv_Plane_SignedDistance(f.poly.planes[k], p));
                }
                float distance = inside;
                // Outside, plane distances fall short near edges and corners. At (2, 2, 0.5)
                // beside a unit cube from 0 to 1 the largest is 1, but the nearest edge is 1.414
                // away, so the faces themselves are measured.
                if (inside > 0.0f) {
                    distance = kQvFloatMax;
                    for (const Triangle& t : triangles) {
                        distance = std::fmin(distance, qv_Triangle_PointDistance(t.a, t.b, t.c, p, nullptr));
                    }
                }
                // Rounding moves the surface out by a fixed distance, so it is taken off at the
                // end: a point 0.05 from a hull rounded by 0.1 is at -0.05.
                return distance - (f.type == QV_FORM_ROUNDED_POLYHEDRON ? f.poly.rounding : 0.0f);
            }
        }
    }

    std::vector<qvV3> Samples(std::mt19937& rng, int n) const {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        auto direction = [&] {
            qvV3 u = {normal(rng), normal(rng), normal(rng)};
            u.Normalise();
            return u;
        };
        auto box_surface = [&](const qvBox& box) {
            const qvV3 e = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
            const float areas[3] = {e.y * e.z, e.x * e.z, e.x * e.y};
            float pick = unit(rng) * (areas[0] + areas[1] + areas[2]);
            int axis = pick < areas[0] ? 0 : (pick < areas[0] + areas[1] ? 1 : 2);
            qvV3 p = {box.min.x + e.x * unit(rng), box.min.y + e.y * unit(rng), box.min.z + e.z * unit(rng)};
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
                    // A step of one radius from an axis point can end inside the capsule, so the
                    // result is projected again from its nearest axis point. With an axis from (0,
                    // 0, 0) to (0, 1, 0) and radius 0.5, a step from (0, 0.5, 0) along (0.8, 0.6,
                    // 0) reaches (0.4, 0.8, 0), which is then moved out to (0.5, 0.8, 0).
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
                    // Walks the areas until the pick falls within one: areas 2, 3, 5 and a pick of
                    // 4 give the second triangle. The bound on k settles on the last triangle when
                    // rounding leaves a remainder over.
                    while (k + 1 < triangles.size() && pick > triangles[k].area) {
                        pick -= triangles[k].area;
                        ++k;
                    }
                    const Triangle& t = triangles[k];
                    float u = unit(rng), v = unit(rng);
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
                        // The flip needs n to point outwards, so it relies on the winding of the
                        // face loop. An offset of this length in any direction stays within the
                        // rounded hull, so no sample can make the forms seem closer than they are.
                        if (qv_V3_Dot(away, n) < 0.0f) qv_V3_Negate(&away);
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
            const qvV3 h = {size(rng), size(rng), size(rng)};
            s.form = MakeBoxForm({{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}});
            break;
        }
        case QV_FORM_CUBOID: {
            const qvV3 h = {size(rng), size(rng), size(rng)};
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
            s.form = MakeHullForm(points, kind, rounding(rng));
            break;
        }
    }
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
    for (const qvV3& s : from.Samples(rng, kSamplesPerForm)) {
        // Each sample goes from its own form's space to the world and on into the other form's
        // space, where Sdf expects it. One inverse, made before the loop, serves all the samples.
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
            // The skip relies on the order of the kind values: the Cuboid and rounded hull pair is
            // met in this order, and so left out, only while QV_FORM_CUBOID is the smaller number.
            if (kb < ka || (ka == QV_FORM_CUBOID && kb == QV_FORM_ROUNDED_POLYHEDRON)) {
                continue;  // each pair once; a Cuboid and a rounded hull have no test and never touch
            }
            for (int trial = 0; trial < kTrialsPerPair; ++trial) {
                SampledForm a = RandomForm(ka, rng);
                SampledForm b = RandomForm(kb, rng);
                const qvM34 world_a = RandomPlacement(rng, 3.0f);
                // A spread of 0 leaves a turn alone. The translation row is then written as a's
                // origin plus d along a random direction, which puts the two origins d apart,
                // between 0 and 2.2.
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

                // Both directions are needed. For a small sphere deep inside a large box, the
                // box's surface samples are all outside the sphere and give positive values; only
                // the sphere's own samples show the overlap.
                const float sampled = std::fmin(SampledDistance(a, world_a, b, world_b, rng),
                                                SampledDistance(b, world_b, a, world_a, rng));
                bool expect;
                // Overlaps shallower than 0.01 stay undecided, since rounding could tip the answer
                // either way.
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
                // A form query takes the second form's placement in the space of the first, so the
                // swapped query needs the other matrix. The shape queries take both world
                // placements, in the order of the shapes.
                qv_M34_RelativeTo(&world_b, &world_a, &b_in_a, &a_in_b);
                const bool shapes_ab = qv_Shape_Intersects(*sa, *sb, &world_a, &world_b);
                const bool shapes_ba = qv_Shape_Intersects(*sb, *sa, &world_b, &world_a);
                const bool forms_ab = qv_Form_Intersects(*a.form, *b.form, b_in_a);
                const bool forms_ba = qv_Form_Intersects(*b.form, *a.form, a_in_b);
                if (shapes_ab != expect || shapes_ba != expect || forms_ab != expect || forms_ba != expect) {
                    ++failures;
                    // ADD_FAILURE lets the loop go on, so one run lists all the disagreements. The
                    // four digits are shapes a-b, shapes b-a, forms a-b and forms b-a: for a
                    // touching pair, 1101 means that just the form query a-b missed it.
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
    // A test that skips nearly everything would pass without checking much. Of 1600 trials, 399
    // undecided ones still pass here (1201 / 3 = 400) and 400 do not.
    EXPECT_LT(undecided, (touching + apart) / 3);
    EXPECT_EQ(failures, 0);
}
