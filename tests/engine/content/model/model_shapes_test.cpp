// Collision shapes built from models: methods 0-7, reduced hulls and their point counts, sphere and
// capsule fits, rounded and oriented boxes, limited hulls, shrunk copies and hierarchy hulls.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/hull/qv_HullReduce.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv_modelshapes_test {

using QV::Model;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

struct ShapeReleaser {
    void operator()(qvShape* shape) const {
        if (shape) shape->Release();
    }
};
using ShapePtr = std::unique_ptr<qvShape, ShapeReleaser>;

// A model of bare points (no faces), its bounds exactly those of the points.
ModelPtr PointModel(const std::vector<qvV3>& points) {
    Model* model = qv_Model_Create(static_cast<int>(points.size()), 0, nullptr, "points", 0);
    qvBox bounds = {points[0], points[0]};
    for (std::size_t i = 0; i < points.size(); ++i) {
        model->appData->vertices[i].position = points[i];
        qv_Box_AddPoint(&bounds, points[i]);
    }
    model->boundMin = bounds.min;
    model->boundMax = bounds.max;
    return ModelPtr(model);
}

std::vector<qvV3> BoxCorners(const qvBox& b) {
    std::vector<qvV3> corners;
    for (int i = 0; i < 8; ++i) {
        corners.push_back({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
    }
    return corners;
}

// Points on a sphere of radius r (a ring per latitude), around centre.
std::vector<qvV3> SpherePoints(int count, float r, const qvV3& centre = {0, 0, 0}) {
    std::vector<qvV3> points;
    const float golden = 2.3999632f;
    for (int i = 0; i < count; ++i) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float ring = std::sqrt(std::fmax(0.0f, 1.0f - y * y));
        const float a = golden * static_cast<float>(i);
        points.push_back({centre.x + r * ring * std::cos(a), centre.y + r * y, centre.z + r * ring * std::sin(a)});
    }
    return points;
}

TEST(ModelShapes, MethodsGiveBoxesHullsOfTheirShareSpheresAndCapsules) {
    ModelPtr cube = PointModel(BoxCorners({{0, 0, 0}, {1, 2, 3}}));
    ShapePtr box(qv_Shape_CreateFromModel(cube.get(), 0));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->forms->type, QV_FORM_ALIGNED_CUBOID);
    EXPECT_EQ(box->forms->poly.num_points, 8);
    EXPECT_EQ(box->forms->poly.bounds.max.y, 2.0f);

    // 8 hull points: the target is 8 + trunc(x - 100)·4/100.
    const struct {
        int method;
        int points;
    } hulls[] = {{5, 8}, {4, 7}, {3, 6}, {2, 5}, {1, 5}};
    for (const auto& c : hulls) {
        ShapePtr hull(qv_Shape_CreateFromModel(cube.get(), c.method));
        ASSERT_NE(hull, nullptr) << c.method;
        EXPECT_EQ(hull->forms->type, QV_FORM_POLYHEDRON) << c.method;
        EXPECT_EQ(hull->forms->poly.num_points, c.points) << c.method;
        EXPECT_EQ(hull->UpdateBounds(true), 0) << c.method;
    }
    EXPECT_EQ(qv_Shape_CreateFromModel(cube.get(), 8), nullptr);
    EXPECT_EQ(qv_Shape_CreateFromModel(nullptr, 1), nullptr);

    ModelPtr many = PointModel(SpherePoints(513, 2.0f));
    for (int method = 1; method <= 5; ++method) EXPECT_EQ(qv_Shape_CreateFromModel(many.get(), method), nullptr) << method;

    // Sphere: one vertex sits at the bounds' centre with radius 0; points on a sphere are enclosed.
    ModelPtr single = PointModel({{1, 2, 3}});
    ShapePtr dot(qv_Shape_CreateFromModel(single.get(), 6));
    ASSERT_EQ(dot->forms->type, QV_FORM_SPHERE);
    EXPECT_EQ(dot->forms->sphere.radius, 0.0f);
    EXPECT_EQ(dot->forms->sphere.centre.z, 3.0f);
    ModelPtr ball = PointModel(SpherePoints(200, 2.0f, {5, 0, 0}));
    ShapePtr around(qv_Shape_CreateFromModel(ball.get(), 6));
    const qvFormSphere& sphere = around->forms->sphere;
    EXPECT_NEAR(sphere.radius, 2.0f, 0.1f);
    for (const qvV3& p : SpherePoints(200, 2.0f, {5, 0, 0})) {
        EXPECT_LE(qv_V3_Distance(p, sphere.centre), sphere.radius * 1.0001f);
    }

    // Capsule: points of a rod along y: the axis is y, both end spheres hold the points.
    std::vector<qvV3> rod;
    for (const qvV3& p : SpherePoints(100, 0.5f)) {
        rod.push_back({p.x, p.y + (p.y > 0 ? 3.0f : -3.0f), p.z});
    }
    ModelPtr stick = PointModel(rod);
    ShapePtr capsule(qv_Shape_CreateFromModel(stick.get(), 7));
    ASSERT_EQ(capsule->forms->type, QV_FORM_TICTAC);
    const qvFormTicTac& tictac = capsule->forms->tictac;
    EXPECT_NEAR(tictac.radius, 0.5f, 0.05f);
    EXPECT_NEAR(tictac.end0.x, 0.0f, 0.05f);
    EXPECT_LT(tictac.end0.y, -2.5f);
    EXPECT_GT(tictac.end1.y, 2.5f);
    for (const qvV3& p : rod) {
        // Distance to the segment between the ends.
        const float y = std::fmin(std::fmax(p.y, tictac.end0.y), tictac.end1.y);
        EXPECT_LE(qv_V3_Distance(p, {tictac.end0.x, y, tictac.end0.z}), tictac.radius * 1.001f);
    }
}

TEST(ModelShapes, RoundedOrientedLimitedAndShrunkForms) {
    ModelPtr slab = PointModel(BoxCorners({{0, 0, 0}, {10, 4, 1}}));
    qvForm* rounded = qv_Form_CreateRoundedBoxFromModel(slab.get(), 0.1f);
    ASSERT_NE(rounded, nullptr);
    EXPECT_EQ(rounded->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_FLOAT_EQ(rounded->poly.rounding, 0.5f);
    rounded->Release();

    // A box turned 30 degrees about z and 20 about x: the fitted box recovers its volume within 1 %.
    qvM34 turn;
    qv_M34_SetRotateZ(&turn, 30.0f);
    qv_M34_PostRotateAxis(&turn, {1, 0, 0}, 20.0f);
    std::vector<qvV3> turned = BoxCorners({{-2, -1, -0.5f}, {2, 1, 0.5f}});
    for (qvV3& p : turned) qv_V3_MulM34RotationTo(&p, qvV3(p), turn);
    ModelPtr tilted = PointModel(turned);
    qvForm* oriented = qv_Form_CreateOrientedBoxFromModel(tilted.get());
    ASSERT_NE(oriented, nullptr);
    ASSERT_EQ(oriented->type, QV_FORM_CUBOID);
    const qvBox& local = oriented->cuboid.local_box;
    const float volume = (local.max.x - local.min.x) * (local.max.y - local.min.y) * (local.max.z - local.min.z);
    EXPECT_NEAR(volume, 8.0f, 0.08f);
    oriented->Release();
    // An axis-aligned box keeps its bounds and the identity.
    ModelPtr straight = PointModel(BoxCorners({{0, 0, 0}, {1, 2, 3}}));
    qvForm* same = qv_Form_CreateOrientedBoxFromModel(straight.get());
    EXPECT_EQ(same->cuboid.local_box.max.z, 3.0f);
    EXPECT_EQ(same->cuboid.matrix.m[0][0], 1.0f);
    same->Release();

    // A limited hull keeps at most its limit of points.
    ModelPtr ball = PointModel(SpherePoints(300, 1.0f));
    qvForm* limited = qv_Form_CreateLimitedHullFromModel(nullptr, ball.get(), 6, 16, 0.05f);
    ASSERT_NE(limited, nullptr);
    EXPECT_LE(limited->poly.num_points, 16);
    EXPECT_GE(limited->poly.num_points, 4);
    ShapePtr holder(qv_Shape_CreateFromForm(limited));
    limited->Release();
    EXPECT_EQ(qv_Shape_LimitHulls(holder.get(), 6, 0.05f, 8), 0);
    EXPECT_LE(holder->forms->poly.num_points, 8);

    // The shrunk rounded copy of a unit cube: corners 0.15 inside along the diagonal, clamped to the
    // bounds shrunk by 0.15.
    ShapePtr cube(qv_Shape_CreateFromModel(straight.get(), 5));
    ASSERT_EQ(cube->UpdateBounds(true), 0);
    qvForm* shrunk = qv_Form_CreateShrunkRounded(cube->forms);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk->poly.rounding, 0.15f);
    for (int i = 0; i < shrunk->poly.num_points; ++i) {
        const qvV3& p = shrunk->poly.points[i];
        EXPECT_GE(p.x, 0.15f - 1e-5f);
        EXPECT_LE(p.z, 3.0f - 0.15f + 1e-5f);
    }
    ShapePtr shrunkShape(qv_Shape_CreateFromForm(shrunk));
    shrunk->Release();
    EXPECT_EQ(shrunkShape->UpdateBounds(true), 0);
    EXPECT_EQ(qv_Form_CreateShrunkRounded(nullptr), nullptr);
}

// Hulls dropped to a face or an edge limit by removing their least points, and wire frames (points and
// edges, no planes) of those hulls.
TEST(ModelShapes, HullsReducedToAFaceOrEdgeLimitAndWireFrames) {
    ModelPtr ball = PointModel(SpherePoints(60, 1.0f));
    qvForm* full = qv_Form_CreateHullFromModel(ball.get(), nullptr, 100);
    ASSERT_NE(full, nullptr);
    const int full_points = full->poly.num_points;
    const int full_planes = full->poly.num_planes;
    const int full_edges = full->poly.num_edges;
    full->Release();

    // The point count of the first hull within the limit, removing least points one at a time.
    auto points_within = [&](int limit, bool planes) {
        qvForm* hull = qv_Form_CreateHullFromModel(ball.get(), nullptr, 100);
        while ((planes ? hull->poly.num_planes : hull->poly.num_edges) > limit) {
            if (qv_Hull_RemoveLeastPoint(hull) != 0) break;
        }
        const int n = hull->poly.num_points;
        hull->Release();
        return n;
    };
    struct Case {
        const char* name;
        qvShape* (*build)(const QV::Model*, int);
        int limit;
        int type;
        bool planes_limited;  // otherwise the edges are
    };
    const Case cases[] = {
        {"faces", qv_Shape_CreateHullWithPlaneLimit, 20, QV_FORM_POLYHEDRON, true},
        {"faces already within", qv_Shape_CreateHullWithPlaneLimit, full_planes, QV_FORM_POLYHEDRON, true},
        {"wire frame", qv_Shape_CreateWireFrameFromModel, 30, QV_FORM_WIREFRAME, false},
        {"wire frame already within", qv_Shape_CreateWireFrameFromModel, full_edges, QV_FORM_WIREFRAME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePtr shape(c.build(ball.get(), c.limit));
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->forms, nullptr);
        EXPECT_EQ(shape->forms->next, nullptr);
        const qvFormPoly& poly = shape->forms->poly;
        EXPECT_EQ(shape->forms->type, c.type);
        if (c.planes_limited) {
            EXPECT_LE(poly.num_planes, c.limit);
        } else {
            EXPECT_LE(poly.num_edges, c.limit);
            EXPECT_EQ(poly.num_planes, 0) << "a wire frame keeps no planes";
        }
        EXPECT_EQ(poly.num_points, points_within(c.limit, c.planes_limited)) << "no point removed once within";
        for (int i = 0; i < poly.num_points; ++i) {
            EXPECT_NEAR(qv_V3_Length(poly.points[i]), 1.0f, 1e-5f) << "hull points are model points";
        }
        EXPECT_EQ(c.build(nullptr, c.limit), nullptr);
    }
    EXPECT_EQ(points_within(full_planes, true), full_points);

    // A limit no hull meets stops at the smallest hull, a tetrahedron.
    ShapePtr least(qv_Shape_CreateHullWithPlaneLimit(ball.get(), 2));
    ASSERT_NE(least, nullptr);
    EXPECT_EQ(least->forms->poly.num_points, 4);

    // The wire frame of a reduced hull: every hull point at 100 percent; 0 percent is the bounds' box.
    ShapePtr wire(qv_Shape_CreateWireFrameHullFromModel(ball.get(), 100));
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->forms->type, QV_FORM_WIREFRAME);
    EXPECT_EQ(wire->forms->poly.num_points, full_points);
    EXPECT_EQ(wire->forms->poly.num_edges, full_edges);
    EXPECT_EQ(wire->forms->poly.num_planes, 0);
    ShapePtr box(qv_Shape_CreateWireFrameHullFromModel(ball.get(), 0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->forms->type, QV_FORM_ALIGNED_CUBOID);
}

TEST(ModelShapes, SpanVolumesAndLeastPoints) {
    const qvV3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_NEAR(qv_Points_SpanVolume(axes, 3), 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(qv_Points_SpanVolume(axes, 2), 0.0f);
    const qvV3 flat[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    EXPECT_EQ(qv_Points_SpanVolume(flat, 4), 0.0f) << "vectors in one plane span nothing";
    // The six axis vectors: the first tetrahedron (1/6) and, beyond each of its three side faces, one more
    // (the measure looks beyond the side faces only, so it counts four of the octahedron's eight).
    const qvV3 octahedron[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    EXPECT_NEAR(qv_Points_SpanVolume(octahedron, 6), 4.0f / 6.0f, 1e-5f);

    // A cube with one corner pushed barely out: the nearly flat neighbourhood goes first.
    std::vector<qvV3> points = BoxCorners({{0, 0, 0}, {2, 2, 2}});
    points.push_back({1, 1, 2.01f});
    ModelPtr model = PointModel(points);
    qvForm* hull = qv_Form_CreateHullFromModel(model.get(), nullptr, 100);
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(hull->poly.num_points, 9);
    EXPECT_EQ(qv_Hull_RemoveLeastPoint(hull), 0);
    ASSERT_EQ(hull->poly.num_points, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(hull->poly.points[i].z, 2.01f) << i;
    hull->Release();
}

TEST(ModelShapes, HierarchiesMergeTheirModelsAndFiltersLeaveLumpsOut) {
    QV::Lump root("root");
    QV::Lump* left = new QV::Lump("left");
    QV::Lump* right = new QV::Lump("right");
    root.AppendChild(left);
    root.AppendChild(right);
    ModelPtr a = PointModel(BoxCorners({{0, 0, 0}, {1, 1, 1}}));
    ModelPtr b = PointModel(BoxCorners({{0, 0, 0}, {1, 1, 1}}));
    left->SetObject(a.get());
    right->SetObject(b.get());
    qv_M34_SetIdentity(&right->localMatrix);
    right->localMatrix.m[3][0] = 5.0f;
    right->MarkMatrixDirty();

    qvFormScratch scratch;
    ShapePtr merged(qv_Shape_CreateHullFromHierarchyDefault(&root, &scratch));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->num_forms, 1) << "one hull around both";
    EXPECT_NEAR(merged->bounds.max.x, 6.0f, 1e-4f);
    EXPECT_NEAR(qv_Shape_Volume(merged.get()), 6.0f, 1e-3f);

    const qvLumpShapeFilter onlyLeft = [](const QV::Lump* lump) { return lump->name[0] != 'r' || lump->name[1] == 'o'; };
    ShapePtr filtered(qv_Shape_CreateHullFromHierarchy(onlyLeft, &root, &scratch));
    ASSERT_NE(filtered, nullptr);
    EXPECT_NEAR(filtered->bounds.max.x, 1.0f, 1e-4f);
    const qvLumpShapeFilter none = [](const QV::Lump*) { return false; };
    EXPECT_EQ(qv_Shape_CreateHullFromHierarchy(none, &root, &scratch), nullptr) << "a refused root gives none";

    ShapePtr rounded(qv_Shape_CreateRoundedHullFromHierarchyDefault(&root, 6, 16, 0.05f, 0.25f, &scratch));
    ASSERT_NE(rounded, nullptr);
    EXPECT_EQ(rounded->forms->type, QV_FORM_ROUNDED_POLYHEDRON);
    EXPECT_EQ(rounded->forms->poly.rounding, 0.25f);

    ShapePtr each(qv_Shape_CreateHullsFromHierarchy(&root));
    ASSERT_NE(each, nullptr);
    EXPECT_EQ(each->num_forms, 2);
    QV::Lump empty("empty");
    EXPECT_EQ(qv_Shape_CreateHullsFromHierarchy(&empty), nullptr);
    EXPECT_EQ(qv_Shape_CreateHullFromHierarchyDefault(&empty, &scratch), nullptr);
    left->SetObject(nullptr);
    right->SetObject(nullptr);
}

TEST(ModelShapes, ClippingAHullByAPlane) {
    ModelPtr model = PointModel(BoxCorners({{0, 0, 0}, {1, 1, 1}}));
    qvForm* cube = qv_Form_CreateHullFromModel(model.get(), nullptr, 100);
    ASSERT_NE(cube, nullptr);
    qvPolyhedron* half = nullptr;
    ASSERT_EQ(qv_Hull_ClipByPlane(cube->poly, {{0, 0, 1}, 0.5f}, &half), 0);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->num_points, 8) << "four kept corners and four crossings";
    EXPECT_EQ(half->num_planes, 6) << "bottom, four sides, the plane";
    EXPECT_EQ(half->num_edges, 12);
    EXPECT_NEAR(half->bounds.max.z, 0.5f, 1e-6f);
    EXPECT_NEAR(qv_Poly_Volume(*half), 0.5f, 1e-5f);
    qv_Mem_Free(half);

    // A plane 0.005 above the bottom face moves to 0.01 above it.
    ASSERT_EQ(qv_Hull_ClipByPlane(cube->poly, {{0, 0, 1}, 0.005f}, &half), 0);
    EXPECT_NEAR(half->bounds.max.z, 0.01f, 1e-6f);
    qv_Mem_Free(half);

    const struct {
        const char* what;
        qvPlane plane;
    } nothing[] = {{"every point remains", {{0, 0, 1}, 2.0f}}, {"no point remains", {{0, 0, 1}, -1.0f}}};
    for (const auto& c : nothing) {
        EXPECT_EQ(qv_Hull_ClipByPlane(cube->poly, c.plane, &half), kQvHullClipNothingCut) << c.what;
        EXPECT_EQ(half, nullptr) << c.what;
    }
    cube->Release();

    // Points within 0.01 on both sides, or one side near and the other less than 0.02 away.
    ModelPtr diamond = PointModel({{1, 0, 0.498f}, {-1, 0, 0.498f}, {0, 1, 0.502f}, {0, -1, 0.502f}, {0, 0, 0}, {0, 0, 1}});
    qvForm* both = qv_Form_CreateHullFromModel(diamond.get(), nullptr, 100);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(qv_Hull_ClipByPlane(both->poly, {{0, 0, 1}, 0.5f}, &half), kQvHullClipTooThin);
    both->Release();
    ModelPtr close = PointModel({{1, 0, 0.495f}, {-1, 0, 0.495f}, {0, 1, 0.512f}, {0, -1, 0.512f}, {0, 0, 0}, {0, 0, 1}});
    qvForm* near = qv_Form_CreateHullFromModel(close.get(), nullptr, 100);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(qv_Hull_ClipByPlane(near->poly, {{0, 0, 1}, 0.5f}, &half), kQvHullClipTooThin);
    near->Release();
}

}  // namespace qv_modelshapes_test
