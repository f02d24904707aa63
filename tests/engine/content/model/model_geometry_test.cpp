// Model geometry: editing, finalising, hulls, mesh access and tools, merging, primitives, shapes, solids, texture
// alignment and polygon triangulation.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelHull.h"
#include "engine/content/model/qv_ModelMerge.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelMeshOps.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/content/model/qv_ModelSolids.h"
#include "engine/content/model/qv_ModelTextureAlign.h"
#include "engine/content/model/qv_PolygonTriangulate.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_FormReduce.h"
#include "engine/maths/hull/qv_HullReduce.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/content/model/model_TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Model editing and analysis: tolerant comparisons, clean-up, growth, smoothing groups, texture wrapping,
// transforms of source and render geometry, and the small utilities.
namespace qv_modeledit_test {

using QV::Model;

// Calls Release so that the test gives back the reference it got from the create call and any
// other holder keeps the model alive. Plain deletion would ignore such holders.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// A model of source vertices and faces; normals are set by the caller where a test needs them.
ModelPtr Mesh(const std::vector<qvV3>& points, const std::vector<std::vector<int>>& faces) {
    // Fills just the positions and the corner indices. Normals, texture coordinates and smoothing
    // keep the values the create call gave them, so a test that depends on one of these has to set
    // it afterwards.
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(faces.size()), nullptr, "mesh", 0);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
    }
    return ModelPtr(model);
}

// A model with render geometry only: the positions, unit-Z normals, one part.
ModelPtr RenderOnly(const std::vector<qvV3>& positions) {
    // The geometry is made through qv_Model_NewGeometry, which attaches it to the model, and is
    // then filled in place. One normal is stored for each position; functions that walk both
    // streams in step depend on these equal lengths.
    Model* model = qv_Model_Create(0, 0, nullptr, "render", 0);
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    g->positions = positions;
    g->normals.assign(positions.size(), qvV3{0, 0, 1});
    g->parts.resize(1);
    g->parts[0].centre = {0.5f, 0.5f, 0.5f};
    return ModelPtr(model);
}

TEST(ModelEdit, PositionsCompareWithATenThousandthTolerance) {
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 1, 1}, {1.00005f, 1.00005f, 1.00005f}), 0);
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 1, 1}, {1.0002f, 1.0002f, 1.0002f}), -1);
    // The first component that differs by more than the tolerance settles the order, so the larger
    // y and z of the second point don't matter here.
    EXPECT_EQ(qv_Vec3_CompareTolerant({2, 0, 0}, {1, 5, 5}), 1);  // x decides first
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 0, 3}, {1, 0, 2}), 1);

    qvModelVertex a{{0, 0, 0}, {0, 0, 1}, 0xFF0000FFu, {0.5f, 0.5f}, {0, 0}};
    qvModelVertex b = a;
    b.colour = 0;  // the colour is not compared
    EXPECT_EQ(qv_Vertex_CompareTolerant(a, b), 0);
    // The vertices agree in position, normal and first texture set, so the comparison reaches the
    // second set, where 0.5 has not been touched but y is 0 against 0.25: the first vertex sorts
    // lower.
    b.uv1.y = 0.25f;
    EXPECT_EQ(qv_Vertex_CompareTolerant(a, b), -1);

    // A run of equal positions is measured from its first position.
    ModelPtr model = Mesh({{0, 0, 0}, {0, 0, 0.00005f}, {0, 0, 0.00011f}}, {{0, 1, 2}});
    int duplicates = -1;
    EXPECT_EQ(qv_Model_CountDuplicateVertices(model.get(), &duplicates), 0);
    EXPECT_EQ(duplicates, 1);
}

TEST(ModelEdit, FacesAreEqualUnderRotationButNotReversal) {
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.00005f, 0, 0}},
                          {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {0, 3, 2}});
    const auto& v = model->appData->vertices;
    const auto& f = model->appData->faces;
    EXPECT_TRUE(qv_Model_FacesEqual(v.data(), f[0], f[0]));
    EXPECT_TRUE(qv_Model_FacesEqual(v.data(), f[0], f[1]));
    EXPECT_TRUE(qv_Model_FacesEqual(v.data(), f[0], f[2]));
    EXPECT_FALSE(qv_Model_FacesEqual(v.data(), f[0], f[3]));
    EXPECT_TRUE(qv_Model_FacesEqual(v.data(), f[0], f[4]));  // same positions through another vertex

    // Faces 0, 1, 2 and 4 are one face four times: six pairs; the reversed face pairs with nothing.
    int pairs = -1;
    // Pairs are counted, not surplus faces: four equal faces make 4 * 3 / 2 = 6 pairs, while
    // removal takes away three of them. The two numbers therefore differ as soon as a face occurs
    // more than twice.
    EXPECT_EQ(qv_Model_CountDuplicateFaces(model.get(), &pairs), 0);
    EXPECT_EQ(pairs, 6);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(model.get()), 0);
    ASSERT_EQ(model->appData->FaceCount(), 2);
    EXPECT_EQ(model->appData->faces[1].vertices[1], 2);  // the reversed face kept, in order
}

TEST(ModelEdit, AnalysisCountsEachDefectAndAnswersForMissingModels) {
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 0}},
                          {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 4, 1}});
    int unused = -1, duplicates = -1, degenerate = -1, pairs = -1;
    EXPECT_EQ(qv_Model_Analyse(model.get(), &unused, &duplicates, &degenerate, &pairs), 0);
    EXPECT_EQ(unused, 1);
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(degenerate, 1);
    EXPECT_EQ(pairs, 3);  // a face present three times
    // All four results are optional: with null for each the analysis still runs and reports
    // success.
    EXPECT_EQ(qv_Model_Analyse(model.get(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qv_Model_Analyse(nullptr, &unused, nullptr, nullptr, nullptr), 72);

    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Model_Analyse(bare.get(), &unused, nullptr, nullptr, nullptr), 76);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(bare.get()), 76);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(nullptr), 72);
    // The same bare model gives 30 here and 76 from the analysis, so an error check has to know
    // which function it follows.
    EXPECT_EQ(qv_Model_ComputeSmoothingGroups(bare.get(), 60.0f), 30);
}

TEST(ModelEdit, CleanUpKeepsOrderAndNeverEmptiesAModel) {
    // The renumbered second face (2, 0, 1) shows that the corner order is kept as well as the
    // vertex order; sorting the corners would change the winding or the start corner.
    ModelPtr model = Mesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {8, 8, 8}, {0, 1, 0}}, {{0, 2, 4}, {4, 0, 2}});
    qv_Model_RemoveUnusedVertices(model.get());
    ASSERT_EQ(model->appData->VertexCount(), 3);
    EXPECT_EQ(model->appData->vertices[1].position.x, 1.0f);
    EXPECT_EQ(model->appData->vertices[2].position.y, 1.0f);
    const int expected[2][3] = {{0, 1, 2}, {2, 0, 1}};
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(model->appData->faces[static_cast<std::size_t>(f)].vertices[c], expected[f][c]);
    }

    // The first face has its corners on the x axis and the last names vertex 1 twice. Only the
    // middle face has an area, and it moves down to index 0.
    ModelPtr mixed = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 3}, {0, 1, 2}, {1, 1, 2}});
    qv_Model_RemoveDegenerateFaces(mixed.get());
    ASSERT_EQ(mixed->appData->FaceCount(), 1);
    EXPECT_EQ(mixed->appData->faces[0].vertices[2], 2);

    ModelPtr flat = Mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}, {2, 1, 0}});
    qv_Model_RemoveDegenerateFaces(flat.get());
    EXPECT_EQ(flat->appData->FaceCount(), 2);
}

TEST(ModelEdit, ArraysGrowZeroFilledOrNotAtAll) {
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // The return value is the place where the new elements begin, so a caller can fill them at
    // once: vertices 3 and 4, and face 1.
    EXPECT_EQ(qv_Model_AddVertices(model.get(), 2), 3);
    EXPECT_EQ(qv_Model_AddFaces(model.get(), 1), 1);
    ASSERT_EQ(model->appData->VertexCount(), 5);
    EXPECT_EQ(model->appData->vertices[4].position.z, 0.0f);
    EXPECT_EQ(model->appData->faces[1].vertices[2], 0);
    EXPECT_EQ(model->appData->vertices[1].position.x, 1.0f);

    // A growth past the 32-bit counts is refused like an allocation that fails: 0, error 14, nothing lost.
    qv_Error_Set(0);
    EXPECT_EQ(qv_Model_AddFaces(model.get(), INT_MAX), 0);
    EXPECT_EQ(qv_LastError(), 14);
    qv_Error_Set(0);
    EXPECT_EQ(qv_Model_AddVertices(model.get(), INT_MAX), 0);
    EXPECT_EQ(qv_LastError(), 14);
    EXPECT_EQ(model->appData->VertexCount(), 5);
    EXPECT_EQ(model->appData->FaceCount(), 2);

    // Bones are counted by the caller, skin vertices by the model. The flag set here marks the
    // source geometry as skinned.
    ASSERT_TRUE(qv_Model_AllocSkinData(model.get(), 3));
    EXPECT_EQ(model->appData->skin->bones.size(), 3u);
    EXPECT_EQ(model->appData->skin->vertices.size(), 5u);
    EXPECT_TRUE(model->appData->flags & QV::kModelApp_Skinned);
}

// Faces that all share the origin, each with its own normal.
ModelPtr Fan(const std::vector<qvV3>& normals) {
    std::vector<qvV3> points{{0, 0, 0}};
    std::vector<std::vector<int>> faces;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        // Each face lies at its own x, so no second vertex coincides with one of another face.
        // Neighbourhood in the smoothing tests thus comes from the origin alone.
        const float x = static_cast<float>(i + 1);
        points.push_back({x, 1, 0});
        points.push_back({x, 0, 1});
        faces.push_back({0, static_cast<int>(2 * i + 1), static_cast<int>(2 * i + 2)});
    }
    ModelPtr model = Mesh(points, faces);
    for (std::size_t i = 0; i < normals.size(); ++i) model->appData->faces[i].normal = normals[i];
    return model;
}

std::vector<std::uint32_t> Groups(const Model* model) {
    std::vector<std::uint32_t> groups;
    for (const QV::ModelAppFace& face : model->appData->faces) groups.push_back(face.smoothing);
    return groups;
}

TEST(ModelEdit, SmoothingGroupsFollowTheAngleAndAvoidNeighbourGroups) {
    // With s as the root of one half, (0, s, s) is a unit vector and its dot product with +z is
    // 0.707, the cosine of 45 degrees. That is above the 0.5 of the 60 degree limit, so the faces
    // join.
    const float s = std::sqrt(0.5f);
    ModelPtr gentle = Fan({{0, 0, 1}, {0, s, s}});
    EXPECT_EQ(qv_Model_ComputeSmoothingGroups(gentle.get(), 60.0f), 0);
    EXPECT_EQ(Groups(gentle.get()), (std::vector<std::uint32_t>{1, 1}));

    ModelPtr sharp = Fan({{0, 0, 1}, {1, 0, 0}});
    qv_Model_ComputeSmoothingGroups(sharp.get(), 60.0f);
    EXPECT_EQ(Groups(sharp.get()), (std::vector<std::uint32_t>{1, 2}));

    // Seventeen faces around one vertex, none smooth with another: each takes the lowest group its
    // neighbours leave (the fourth, next to 1, 2 and 4, takes 8), and the seventeenth, next to all sixteen,
    // falls back to 1.
    ModelPtr crowded = Fan(std::vector<qvV3>(17, qvV3{0, 0, 0}));
    qv_Model_ComputeSmoothingGroups(crowded.get(), 60.0f);
    // The masks are single bits from 1 to 0x8000. Sixteen of them are taken around the shared
    // vertex, and the last face gets 1 again although a neighbour has it: it is the fallback when
    // no bit is free.
    std::vector<std::uint32_t> expected;
    for (int k = 0; k < 16; ++k) expected.push_back(1u << k);
    expected.push_back(1);
    EXPECT_EQ(Groups(crowded.get()), expected);
}

TEST(ModelEdit, SmoothingALongConnectedStripNeedsNoDeepStack) {
    const int faces = 100000;
    std::vector<qvV3> points;
    for (int v = 0; v < faces + 2; ++v) points.push_back({static_cast<float>(v / 2), static_cast<float>(v % 2), 0});
    std::vector<std::vector<int>> corners;
    // Consecutive faces have two vertices in common, so the strip is one connected piece. ASSERT
    // is used in the last loop to stop at the first wrong face instead of printing thousands of
    // failures.
    for (int f = 0; f < faces; ++f) corners.push_back({f, f + 1, f + 2});
    ModelPtr strip = Mesh(points, corners);
    for (QV::ModelAppFace& face : strip->appData->faces) face.normal = {0, 0, 1};
    EXPECT_EQ(qv_Model_ComputeSmoothingGroups(strip.get(), 60.0f), 0);
    for (const QV::ModelAppFace& face : strip->appData->faces) ASSERT_EQ(face.smoothing, 1u);
}

// Texture coordinates may be moved by whole repeats without changing the picture, provided the
// three values of a face move so that the range fits. The result tells whether a value was
// changed.
TEST(ModelEdit, TextureRangesShiftByWholeNumbers) {
    struct Case {
        float in[3];
        float out[3];
        bool changed;
    };
    const Case cases[] = {
        {{9.5f, 10.25f, 9.75f}, {-2.5f, -1.75f, -2.25f}, true},
        {{0.5f, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f}, false},
        {{-20.5f, -20.0f, -19.5f}, {3.5f, 4.0f, 4.5f}, true},
        // A span above 15 first lowers the far values by whole numbers.
        {{0.0f, 20.5f, 1.0f}, {0.0f, 14.5f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(qv_Model_WrapRange3(&v[0], &v[1], &v[2]), c.changed) << c.in[0];
        if (!c.changed) {
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[k], c.out[k]) << c.in[0];
            continue;
        }
        // Shifted by whole numbers only, and now within reach of the range.
        EXPECT_GE(std::min({v[0], v[1], v[2]}), -8.0f) << c.in[0];
        EXPECT_LT(std::max({v[0], v[1], v[2]}), 8.0f) << c.in[0];
        // 9.5 is exactly representable as a float, so the equality picks out the first row. Its
        // shift is 12 for all three values: 9.5 to -2.5, 10.25 to -1.75 and 9.75 to -2.25.
        if (c.in[0] == 9.5f) {
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[k], c.out[k]);
        }
    }
    float inf[3] = {INFINITY, 0.0f, 1.0f};
    EXPECT_FALSE(qv_Model_WrapRange3(&inf[0], &inf[1], &inf[2]));  // returns instead of shifting for ever

    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    float* uv = model->appData->faces[0].uv;
    // The three u values stand four elements apart, since each corner stores two pairs. Only u is
    // out of range here, which shows that u and v are wrapped independently.
    uv[0] = 9.5f, uv[4] = 10.25f, uv[8] = 9.75f;
    uv[1] = 0.5f, uv[5] = 0.25f, uv[9] = 0.75f;
    EXPECT_EQ(qv_Model_WrapTextureCoordinates(model.get()), 0);
    EXPECT_FLOAT_EQ(uv[4], -1.75f);
    EXPECT_FLOAT_EQ(uv[5], 0.25f);
}

TEST(ModelEdit, TransformOfRenderGeometryMovesPositionsBoundsAndPartCentres) {
    ModelPtr model = RenderOnly({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}});
    qv_Model_SetBounds(model.get(), {{0, 0, 0}, {1, 1, 1}}, 0.866f);
    // Setting the bounds moved the part with the centre; the part starts at the box centre here.
    model->geometry->parts[0].centre = {0.5f, 0.5f, 0.5f};
    qvM34 m{};
    // Row 3 holds the translation. With x doubled and moved by 10, the corner at x = 1 gives 12;
    // the point at z = 1 gives 0. The half diagonal of the new 2 x 1 x 1 box is the expected
    // radius.
    m.m[0][0] = 2, m.m[1][1] = 1, m.m[2][2] = 1;
    m.m[3][0] = 10, m.m[3][1] = 0, m.m[3][2] = -1;
    EXPECT_EQ(qv_Model_Transform(model.get(), m), 0);
    const QV::ModelGeometry& g = *model->geometry;
    EXPECT_EQ(g.positions[1].x, 12.0f);
    EXPECT_EQ(g.positions[2].z, 0.0f);
    EXPECT_EQ(g.normals[1].z, 1.0f);  // normals left as they were
    EXPECT_EQ(model->boundMin.x, 10.0f);
    EXPECT_EQ(model->boundMax.x, 12.0f);
    EXPECT_EQ(model->boundMin.z, -1.0f);
    EXPECT_FLOAT_EQ(model->boundRadius, 0.5f * std::sqrt(4.0f + 1.0f + 1.0f));
    // The box centre went from (0.5, 0.5, 0.5) to (11, 0.5, -0.5): the part's centre moves as far.
    EXPECT_FLOAT_EQ(g.parts[0].centre.x, 11.0f);
    EXPECT_FLOAT_EQ(g.parts[0].centre.z, -0.5f);
    EXPECT_FALSE(g.flags & QV::kModelGeometry_Busy);

    // The rows send x to y and y to -x, so the point at x = 12 moves to y = 12. Rotation leaves
    // the bounds as they were, so a caller that needs them must compute them again.
    const float quarterTurn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(qv_Model_Rotate(model.get(), quarterTurn), 0);
    EXPECT_FLOAT_EQ(g.positions[1].y, 12.0f);
    EXPECT_EQ(model->boundMax.x, 12.0f);  // bounds left
    EXPECT_EQ(qv_Model_Transform(nullptr, m), 72);
}

TEST(ModelEdit, TransformOfSourceGeometryRefinalises) {
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    m.m[3][0] = 4;
    // For source geometry the new positions alone are not enough: the bounds checked next come
    // from finalising again. The loose tolerance of 0.001 leaves room for padding of the box.
    qv_Model_Transform(model.get(), m);
    EXPECT_EQ(model->appData->vertices[1].position.x, 5.0f);
    EXPECT_NEAR(model->boundCentre.x, 4.5f, 1e-3f);

    qvV3 old{};
    EXPECT_EQ(qv_Model_Recentre(model.get(), &old), 0);
    EXPECT_NEAR(old.x, 4.5f, 1e-3f);
    EXPECT_NEAR(model->boundCentre.x, 0.0f, 1e-3f);
}

TEST(ModelEdit, CentroidAveragesRenderPositions) {
    ModelPtr model = RenderOnly({{0, 0, 0}, {3, 0, 0}, {0, 3, 3}});
    qvV3 centroid{};
    // The mean is (0 + 3 + 0) / 3 = 1 in x and likewise in z. An empty position list has no mean
    // and gives 30, while a model with source geometry alone gives 77, because just render
    // positions are averaged.
    EXPECT_EQ(qv_Model_GetCentroid(model.get(), &centroid), 0);
    EXPECT_FLOAT_EQ(centroid.x, 1.0f);
    EXPECT_FLOAT_EQ(centroid.z, 1.0f);
    ModelPtr empty = RenderOnly({});
    EXPECT_EQ(qv_Model_GetCentroid(empty.get(), &centroid), 30);
    ModelPtr source = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    EXPECT_EQ(qv_Model_GetCentroid(source.get(), &centroid), 77);
    EXPECT_EQ(qv_Model_GetCentroid(nullptr, &centroid), 72);
}

TEST(ModelEdit, UtilitiesComputeAreasTangentsAndStripMarks) {
    ModelPtr model = Mesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    // The edges (2, 0, 0) and (0, 3, 0) have a cross product of length 6, twice the triangle's
    // area of 3. A caller that wants the area has to halve it.
    EXPECT_FLOAT_EQ(qv_Model_FaceCrossLength(model->appData->faces[0], model->appData->vertices.data()), 6.0f);

    const qvModelVertex p0{{0, 0, 0}, {}, 0, {0, 0}, {}};
    const qvModelVertex p1{{2, 0, 0}, {}, 0, {1, 0}, {}};
    const qvModelVertex p2{{0, 4, 0}, {}, 0, {0, 1}, {}};
    qvV3 tangent{9, 9, 9}, bitangent{9, 9, 9};
    // The results are not normalised: a 2 unit edge covers one texture unit in u, so the tangent
    // has length 2, and the 4 unit edge gives 4 for the bitangent.
    qv_Triangle_ComputeTangentBasis(&tangent, &bitangent, p0, p1, p2);
    EXPECT_FLOAT_EQ(tangent.x, 2.0f);
    EXPECT_FLOAT_EQ(bitangent.y, 4.0f);
    qvV3 untouched{9, 9, 9};
    // With the first two vertices equal there is nothing to divide by, and the tangent keeps the 9
    // it had. Callers must give the outputs a sensible value beforehand.
    qv_Triangle_ComputeTangentBasis(&untouched, &bitangent, p0, p0, p2);  // no texture extent along one edge
    EXPECT_EQ(untouched.x, 9.0f);

    const std::uint16_t strip[6] = {0, 1, 2, 2, 3, 4};
    std::int32_t out[6];
    qv_Strip_ToMarkedIndices(strip, 6, out);
    const std::uint32_t expected[6] = {0, 1, 2, 0x80000002u, 0x80000003u, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::uint32_t>(out[i]), expected[i]) << i;
}

TEST(ModelEdit, PartsAreAccountedAndWalkedForDistinctMaterials) {
    ModelPtr model = RenderOnly({{0, 0, 0}});
    const std::int32_t before = model->geometry->memorySize;
    ASSERT_TRUE(qv_ModelGeometry_AllocParts(model.get(), 3));
    // Two new parts are charged at 140 bytes apiece. The parts grow to the requested total of 3;
    // the call does not add 3 more.
    EXPECT_EQ(model->geometry->memorySize - before, 140 * 2);  // one part was there already
    EXPECT_EQ(qv_Model_GetFirstMaterial(model.get()), nullptr);

    QV::Material* stone = new QV::Material("stone");
    QV::Material* glass = new QV::Material("glass");
    std::vector<QV::ModelPart>& parts = model->geometry->parts;
    parts[0].material = stone;
    parts[1].material = stone;
    stone->AddRef();
    parts[2].material = glass;
    EXPECT_EQ(qv_Model_GetFirstMaterial(model.get()), stone);
    std::vector<QV::Material*> seen;
    const auto collect = [](QV::Material* material, void* user) -> void* {
        static_cast<std::vector<QV::Material*>*>(user)->push_back(material);
        return nullptr;
    };
    EXPECT_EQ(qv_Model_ForEachMaterial(model.get(), collect, &seen), nullptr);
    EXPECT_EQ(seen, (std::vector<QV::Material*>{stone, glass}));
    // Returning the material itself ends the walk and hands it to the caller through the void
    // pointer.
    const auto stopAtGlass = [](QV::Material* material, void*) -> void* { return material->GetName() == "glass" ? material : nullptr; };
    EXPECT_EQ(qv_Model_ForEachMaterial(model.get(), stopAtGlass, nullptr), glass);
}

}  // namespace qv_modeledit_test

// Model finalisation and the model record: face planes, smoothed corner normals, bounds, the render
// steps taken, the registry and materials.
using QV::Model;

namespace qv_modelfinalise_test {

// A model of the given vertices and faces (smoothing mask 1 unless given).
Model* MakeModel(const std::vector<qvV3>& vertices, const std::vector<std::vector<int>>& faces,
                 const std::vector<std::uint32_t>& masks = {}) {
    // The vertex and face counts fix the array sizes, then every element is written. The model
    // comes back as a raw pointer with one reference for the test to release.
    Model* model = qv_Model_Create(static_cast<int>(vertices.size()), static_cast<int>(faces.size()), nullptr, "test", 0);
    for (std::size_t i = 0; i < vertices.size(); ++i) model->appData->vertices[i].position = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
        model->appData->faces[f].smoothing = masks.empty() ? 1u : masks[f];
    }
    return model;
}

// Counts the render steps finalisation asks for.
struct RenderSpy {
    // The member initialiser copies the hooks before the body empties the table. Both replacements
    // count up and return 0, the success code, so finalisation carries on as if the render data
    // had been built.
    RenderSpy() : saved(qv_Model_GetRenderHooks()) {
        calls = 0;
        qv_Model_GetRenderHooks() = {};
        qv_Model_GetRenderHooks().buildRenderData = [](Model*) { return ++calls, 0; };
        qv_Model_GetRenderHooks().refreshRenderData = [](Model*) { return ++calls, 0; };
    }
    ~RenderSpy() { qv_Model_GetRenderHooks() = saved; }
    qvModelRenderHooks saved;
    static inline int calls = 0;
};

}  // namespace qv_modelfinalise_test

using qv_modelfinalise_test::MakeModel;

TEST(ModelFinalise, FacePlanesComeFromTheCornersOrFallBackForCollapsedFaces) {
    // The fourth vertex lies 0.0001 along the x axis from the first, so face 2 has three distinct
    // corners on one line. That is a different case from face 1, which names the same vertex
    // twice, and the two have different fallbacks.
    Model* model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1e-4f, 0, 0}}, {{0, 2, 1}, {0, 0, 1}, {0, 3, 1}});
    model->appData->faces[1].cornerNormals[2] = {0, 1, 0};
    ASSERT_EQ(qv_Model_ComputeFacePlanes(model), 0);
    const auto& faces = model->appData->faces;
    EXPECT_TRUE(QvV3Near(faces[0].normal, {0, 1, 0}, 1e-6f));
    EXPECT_EQ(faces[0].degenerate, 0);
    EXPECT_TRUE(QvV3Near(faces[1].normal, {0, 1, 0}, 0)) << "(a, a, b) takes corner 2's normal";
    EXPECT_TRUE(QvV3Near(faces[2].normal, {0, 0, 1}, 0)) << "a sliver";
    EXPECT_EQ(faces[2].degenerate, 1);
    model->Release();
}

TEST(ModelFinalise, CornersSmoothOnlyAcrossSharedMasks) {
    // Two faces meeting along the edge (0,0,0)-(0,0,1) at a right angle.
    const std::vector<qvV3> vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 3, 1}};
    struct Case {
        std::uint32_t maskA, maskB;
        bool averaged;
    };
    // Sharing is a test for common bits and not for equal masks: 1 and 3 are different but have
    // bit 1 in common. The right angle makes the sum of the two normals the root of 2 long, hence
    // the factor 0.7071 for the unit mean.
    for (const Case& c : {Case{1, 2, false}, Case{1, 3, true}}) {
        Model* model = MakeModel(vertices, faces, {c.maskA, c.maskB});
        ASSERT_EQ(qv_Model_Finalise(model, kModelFinalise_All, nullptr), 0);
        const QV::ModelAppFace& a = model->appData->faces[0];
        const QV::ModelAppFace& b = model->appData->faces[1];
        if (c.averaged) {
            const float s = 0.70710677f;
            const qvV3 mean{(a.normal.x + b.normal.x) * s, (a.normal.y + b.normal.y) * s, (a.normal.z + b.normal.z) * s};
            EXPECT_TRUE(QvV3Near(a.cornerNormals[0], mean, 1e-5f));
            EXPECT_TRUE(QvV3Near(b.cornerNormals[0], mean, 1e-5f));
        } else {
            EXPECT_TRUE(QvV3Near(a.cornerNormals[0], a.normal, 1e-6f));
            EXPECT_TRUE(QvV3Near(b.cornerNormals[0], b.normal, 1e-6f));
        }
        model->Release();
    }
}

// Each vertex sums the edge cross products of its triangles, so the larger triangle pulls the shared
// vertex's normal towards its own; a vertex in no triangle stays zero and a triangle past the vertices is
// skipped.
TEST(ModelFinalise, AreaNormalsWeighTheTrianglesByTheirSize) {
    // The cross products are (0, 0, 1) for the first triangle and (3, 0, 0) for the second.
    // Vertices 0 and 2 are in both and sum to (3, 0, 1), whose length is the root of 10. The third
    // triangle is dropped as a whole; adding it even partly would disturb vertices 0 and 1.
    const qvV3 positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {7, 7, 7}};
    // Two triangles (areas 0.5 and 1.5, facing +z and +x) and one naming vertex 9; the fourth index is unused.
    const std::uint32_t triangles[] = {0, 1, 2, 99, 0, 2, 3, 99, 0, 9, 1, 99};
    qvV3 normals[5];
    // The output starts with a wrong value everywhere, so the zero expected at the unused vertex 4
    // proves that the function clears the array itself.
    for (qvV3& n : normals) n = {5, 5, 5};
    qv_Model_ComputeAreaNormals(positions, 5, triangles, 3, normals);
    const float r = 1.0f / std::sqrt(10.0f);
    const qvV3 expected[5] = {{3 * r, 0, r}, {0, 0, 1}, {3 * r, 0, r}, {1, 0, 0}, {0, 0, 0}};
    for (int v = 0; v < 5; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(normals[v].x, expected[v].x, 1e-6f);
        EXPECT_NEAR(normals[v].y, expected[v].y, 1e-6f);
        EXPECT_NEAR(normals[v].z, expected[v].z, 1e-6f);
    }
}

TEST(ModelFinalise, BoundsPadASinglePointAndMissingGeometryIsRefused) {
    Model* model = MakeModel({{0, 0, 0}}, {});
    ASSERT_EQ(qv_Model_ComputeBounds(model), 0);
    // The box gets 0.001 on each side, compared with a tolerance of 0, and the radius remains 0:
    // the padding goes into the box and not into the sphere.
    EXPECT_TRUE(QvV3Near(model->boundMin, {-0.001f, -0.001f, -0.001f}, 0));
    EXPECT_TRUE(QvV3Near(model->boundMax, {0.001f, 0.001f, 0.001f}, 0));
    EXPECT_EQ(model->boundRadius, 0.0f);
    model->Release();

    Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    EXPECT_EQ(qv_Model_Finalise(bare, kModelFinalise_All, nullptr), 30);
    bare->Release();
}

TEST(ModelFinalise, BoundsAloneLeaveExistingRenderDataAlone) {
    qv_modelfinalise_test::RenderSpy spy;
    Model* model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}});
    // Existing render data is what finalisation may have to rebuild, so the model is given an
    // empty one. The model takes ownership of it.
    model->geometry = new QV::ModelGeometry();
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Bounds, nullptr), 0);
    EXPECT_EQ(spy.calls, 0);
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Planes, nullptr), 0);
    EXPECT_EQ(spy.calls, 1) << "new planes rebuild the render data";
    model->Release();
}

TEST(Models, TheRegistryFindsLiveModelsAndSharesThemSafely) {
    Model* model = qv_Model_Create(0, 0, nullptr, "Cars\\Wheel", 0);
    model->nameHash = 77;
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 0), model);
    // A non-zero hash narrows the search to models with that stored hash, and 0 leaves it to the
    // name. TryAddRef gives the test a second reference, so two releases are needed before the
    // model leaves the registry.
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 77), model);
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 78), nullptr);
    EXPECT_EQ(qv_Model_TryAddRef(model), model);
    EXPECT_EQ(qv_Model_Release(model), model);
    EXPECT_EQ(qv_Model_Release(model), nullptr);
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 0), nullptr) << "gone with its last reference";
}

TEST(Models, ModelChunksNameTheModelPaddedToFourBytes) {
    // Collects everything written into one string and reports success each time, so the whole
    // chunk can be compared at once.
    struct Capture : QV::LumpWriter {
        bool Write(const void* data, std::size_t size) override {
            bytes.append(static_cast<const char*>(data), size);
            return true;
        }
        std::string bytes;
    };
    Model* model = qv_Model_Create(0, 0, nullptr, "wheel", 0);
    Capture capture;
    model->Serialise(nullptr, capture);
    EXPECT_EQ(capture.bytes, std::string("MODL\x05\0\0\0wheel\0\0\0", 16));
    model->Release();
}

TEST(Models, MaterialsAreReplacedOnFacesAndLumps) {
    QV::Material* red = QV::Material::MaterialWithColour("red.MT2", 0xFFFF0000u);
    QV::Material* blue = new QV::Material("blue");
    EXPECT_EQ(red->GetName(), "red");
    EXPECT_FLOAT_EQ(red->mDiffuseColour[0], 1.0f);
    Model* model = qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, red);
    QV::Lump lump("holder");
    lump.SetObject(model);
    lump.SetMaterial(red);
    EXPECT_TRUE(qv_Model_UsesMaterial(model, red));
    // The hierarchy call changes the lump's own material and the faces of its model together. The
    // return value of the release afterwards is null, which shows that no counted reference to red
    // was left behind.
    EXPECT_EQ(QV::Lump::ReplaceMaterialEverywhere(&lump, red, blue), 1);
    EXPECT_FALSE(qv_Model_UsesMaterial(model, red));
    EXPECT_EQ(lump.GetMaterial(), blue);
    EXPECT_EQ(qv_Material_Release(red), nullptr) << "the lump let go of it";
    model->Release();
    lump.SetMaterial(nullptr);
    EXPECT_EQ(qv_Material_Release(blue), nullptr);
}

TEST(Models, MaterialsAreFoundByNameOrFileNameInAHierarchy) {
    QV::Material* paint = QV::Material::MaterialWithColour("Paint.MT2", 0xFF00FF00u);
    QV::Material* glass = new QV::Material("glass");
    glass->mFileName = "DATA/GLASS_01.MT2";
    QV::Lump root("root");
    auto* child = new QV::Lump("child");
    root.AppendChild(child);
    root.SetMaterial(paint);
    child->SetMaterial(glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "PAINT"), paint);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "data/glass_01.mt2"), glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "glass"), glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "metal"), nullptr);
    EXPECT_EQ(qv_Lump_FindMaterialByName(nullptr, "paint"), nullptr);
    // While a lump holds a material its release would return the pointer and not null. Clearing
    // both lumps first makes the test's own reference the last. The child belongs to the root and
    // goes with it.
    root.SetMaterial(nullptr);
    child->SetMaterial(nullptr);
    EXPECT_EQ(qv_Material_Release(paint), nullptr);
    EXPECT_EQ(qv_Material_Release(glass), nullptr);
}

// Hulls of models: reduction towards a target count, point selection, and the hull checks used on them
// (validation of a damaged hull, the edge-to-face table of an open one).
namespace qv_modelhull_test {

using QV::Model;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// The hull comes from qv_Hull_Alloc as memory of the engine's allocator, so the smart pointer has
// to return it with qv_Mem_Free; delete would give it to the wrong heap.
struct HullFree {
    void operator()(qvPolyhedron* hull) const { qv_Mem_Free(hull); }
};

TEST(ModelHull, AFineSphereIsReducedTowardsTheTarget) {
    ModelPtr sphere(qv_Model_CreateSphere("ball", 4, 1.0f));  // 102 vertices
    const int vertices = sphere->appData->VertexCount();
    // Hull and index list are sized for all vertices of the sphere, the largest selection that
    // could be made. The target is 8 points, and the count reports how many of the list's entries
    // were used.
    std::unique_ptr<qvPolyhedron, HullFree> hull(qv_Hull_Alloc(vertices));
    std::vector<int> indices(static_cast<std::size_t>(vertices));
    int count = 0;
    const int code = qv_Hull_FromModelInto(hull.get(), sphere.get(), 8, 512, indices.data(), &count);
    EXPECT_EQ(code, QV_HULL_SOLID);
    EXPECT_LT(count, vertices);
    // It ends on the target or where no smaller selection is left to try.
    EXPECT_LE(hull->num_points, 16);
    // Four points are the least that enclose a volume. The indices checked next refer to vertices
    // of the model, so each must be smaller than its vertex count.
    EXPECT_GE(hull->num_points, 4);
    EXPECT_EQ(qv_Hull_Validate(*hull, nullptr), 0);
    for (int i = 0; i < count; ++i) ASSERT_LT(indices[static_cast<std::size_t>(i)], vertices);

    int ownCount = 0;
    // This variant needs no hull from the caller and gives just the code, the count and the
    // indices. The same request must select the same number of points as the call above.
    EXPECT_EQ(qv_Hull_FromModel(&ownCount, indices.data(), sphere.get(), 8, 512), QV_HULL_SOLID);
    EXPECT_EQ(ownCount, count);

    // A target of the whole set keeps every vertex of a box.
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    std::vector<int> boxIndices(8);
    EXPECT_EQ(qv_Hull_FromModel(&count, boxIndices.data(), box.get(), 8, 512), QV_HULL_SOLID);
    EXPECT_EQ(count, 8);
}

TEST(ModelHull, BadRequestsAnswerTheirCodes) {
    std::vector<int> indices(16);
    int count = 0;
    // A missing model, a limit of 2 points and a model without source vertices are told apart from
    // success by their codes. No hull is needed from the caller in these calls.
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), nullptr, 8, 512), QV_HULL_NO_MODEL);
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), box.get(), 8, 2), QV_HULL_TOO_FEW_POINTS);
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), bare.get(), 8, 512), QV_HULL_TOO_FEW_POINTS);
    // Selection must leave out at least one point: asking a box of 8 vertices for 8 is refused
    // with the code for too many.
    EXPECT_EQ(qv_Hull_SelectPoints(box.get(), 8, indices.data()), QV_HULL_TOO_MANY_POINTS);
    EXPECT_EQ(qv_Hull_SelectPoints(nullptr, 2, indices.data()), QV_HULL_NO_MODEL);
}

TEST(ModelHull, SelectionDropsTheCrowdedPointOfTheClosestPair) {
    // A unit square's corners plus a point just beside corner 2: one of that close pair goes, and the one
    // farther from the rest is kept.
    Model* model = qv_Model_Create(5, 0, nullptr, "points", 0);
    ModelPtr owner(model);
    // Points 2 and 4 are about 0.014 apart, the closest pair by far. Point 4 lies nearer to the
    // other corners, so it is the crowded one and goes, which leaves 0, 1, 2 and 3 in ascending
    // order.
    const qvV3 points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.99f, 0.99f, 0}};
    for (int i = 0; i < 5; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = points[i];
    int indices[4] = {};
    EXPECT_EQ(qv_Hull_SelectPoints(model, 4, indices), 0);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{0, 1, 2, 3}));
}

TEST(ModelHull, ValidationAndTheEdgeFaceTableCatchDamagedHulls) {
    ModelPtr box(qv_Model_CreateBox("box", {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr));
    std::unique_ptr<qvPolyhedron, HullFree> hull(qv_Hull_Alloc(8));
    std::vector<int> indices(8);
    int count = 0;
    ASSERT_EQ(qv_Hull_FromModelInto(hull.get(), box.get(), 8, 512, indices.data(), &count), QV_HULL_SOLID);
    std::vector<qvHullEdgePlanes> table(static_cast<std::size_t>(hull->num_edges));
    // The return value is true for an open hull. In a closed one each edge borders two faces, so
    // the second slot of each entry must have been filled; the unset marker there means that one
    // face was missing.
    EXPECT_FALSE(qv_Hull_BuildEdgeFaces(*hull, table.data()));
    for (const qvHullEdgePlanes& entry : table) EXPECT_NE(entry.plane[1], kQvHullPlaneUnset);
    EXPECT_EQ(qv_Hull_Validate(*hull, table.data()), 0);

    // Without one face its edges have a single face: the hull is open.
    const std::int16_t planes = hull->num_planes;
    // Lowering the count hides the last face without touching its data, and putting the count back
    // restores the hull for the next check. The edges of the hidden face are then left with one
    // neighbour.
    hull->num_planes = static_cast<std::int16_t>(planes - 1);
    EXPECT_TRUE(qv_Hull_BuildEdgeFaces(*hull, table.data()));
    hull->num_planes = planes;

    // A point pushed well outside a plane (ten times the tolerance of a hull this size) fails validation.
    qvV3& corner = hull->points[0];
    corner = {corner.x * 1.001f, corner.y * 1.001f, corner.z * 1.001f};  // away from the centre
    EXPECT_EQ(qv_Hull_Validate(*hull, nullptr), QV_HULL_INVALID);
}

}  // namespace qv_modelhull_test

// Mesh accessors: vertex records with and without optional streams, vertex writes, face tags, bounds and
// the changed mark with its commit.
namespace qv_meshaccess_test {

using QV::Model;

// A render mesh of one triangle; colours only when asked for.
Model* TriangleModel(bool colours) {
    Model* model = qv_Model_Create(0, 0, nullptr, "tri", 0);
    // The render geometry is built by hand and holds a pointer back to its model, while the model
    // owns the geometry. The third value of the face is the tag 0x12 that the accessor tests read
    // back. The second texture set is left out on purpose.
    auto* g = new QV::ModelGeometry();
    g->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g->uv0 = {{0, 0}, {1, 0}, {0, 1}};
    if (colours) g->colours = {0xFF102030u, 0xFF405060u, 0xFF708090u};
    g->faces.push_back({{0, 1, 2}, 0, 0x12});
    g->model = model;
    model->geometry = g;
    return model;
}

// The pointers reach the stored vertex, so a write through them moves it; a mesh without colours gives
// no colour pointer, and an index past the end gives nothing.
TEST(MeshAccess, VertexPointersWriteInPlace) {
    for (const bool colours : {false, true}) {
        Model* model = TriangleModel(colours);
        float *x, *y, *z;
        std::uint32_t* colour;
        // The position pointers lead into the stored stream, so the value written through z is
        // seen by the record read below. Such pointers go stale as soon as the stream is resized.
        qv_Model_GetVertexPointers(model, 2, &x, &y, &z, &colour);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(*y, 1.0f);
        *z = 4.0f;
        qvModelVertex back;
        qv_Model_GetVertex(model, 2, &back);
        EXPECT_EQ(back.position.z, 4.0f);
        EXPECT_EQ(colour != nullptr, colours);
        if (colour) {
            EXPECT_EQ(*colour, 0xFF708090u);
        }
        // Vertex 3 is one past the end. The pointers still hold addresses from the call before, so
        // the null results show that the outputs are cleared and not merely left alone.
        qv_Model_GetVertexPointers(model, 3, &x, &y, &z, &colour);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(colour, nullptr);
        model->Release();
    }
}

// The one-part accessors follow the record's rules: defaults for a stream the mesh lacks, no write to
// it; the face record is the triangle's 16 bytes; the skin influence scales its weight byte by the
// skinning data's own factor.
TEST(MeshAccess, OnePartAccessorsFaceRecordAndSkinInfluence) {
    Model* plain = TriangleModel(false);
    // The position is written alone; the normal read two lines on is still the original +z. A
    // write of one part must not pass through a whole record filled with defaults.
    qv_Model_SetVertexPosition(plain, 1, {3, 4, 5});
    EXPECT_EQ(qv_Model_GetVertexPosition(plain, 1).y, 4.0f);
    EXPECT_EQ(qv_Model_GetVertexNormal(plain, 1).z, 1.0f) << "the other parts are kept";
    qv_Model_SetVertexNormal(plain, 0, {1, 0, 0});
    EXPECT_EQ(qv_Model_GetVertexNormal(plain, 0).x, 1.0f);
    // A write to a stream that does not exist is dropped without an error. Reading gives opaque
    // white for the colour and zeros for the second texture set, so a caller can't tell a dropped
    // write from the value read back unless it knows the streams.
    qv_Model_SetVertexColour(plain, 2, 0x11223344u);
    EXPECT_EQ(qv_Model_GetVertexColour(plain, 2), 0xFFFFFFFFu) << "no colour stream: not written, reads white";
    qv_Model_SetVertexUV(plain, 2, 0, {0.25f, 0.75f});
    EXPECT_EQ(qv_Model_GetVertexUV(plain, 2, 0).y, 0.75f);
    qv_Model_SetVertexUV(plain, 2, 1, {0.5f, 0.5f});
    EXPECT_EQ(qv_Model_GetVertexUV(plain, 2, 1).x, 0.0f) << "no second set: not written, reads zero";
    EXPECT_EQ(qv_Model_GetVertexPosition(plain, 7).x, 0.0f) << "a vertex the mesh does not have";

    Model* coloured = TriangleModel(true);
    qv_Model_SetVertexColour(coloured, 0, 0x11223344u);
    EXPECT_EQ(qv_Model_GetVertexColour(coloured, 0), 0x11223344u);
    EXPECT_EQ(qv_Model_GetVertexColour(coloured, 1), 0xFF405060u);

    // The record's size is fixed at compile time, so a new or widened field fails the build here
    // instead of shifting the data that is copied by size.
    static_assert(sizeof(QV::ModelRenderFace) == 16);
    QV::ModelRenderFace face{};
    ASSERT_TRUE(qv_Model_GetFaceRecord(plain, 0, &face));
    EXPECT_EQ(face.vertices[2], 2u);
    EXPECT_EQ(face.flags, 0x12);
    EXPECT_FALSE(qv_Model_GetFaceRecord(plain, 1, &face));

    // The weight starts at -1, a value no influence has. A failed query returns -1 for the bone
    // and leaves the weight as it was, which the second check relies on.
    float weight = -1.0f;
    EXPECT_EQ(qv_Model_GetSkinInfluence(plain, 0, 0, &weight), -1) << "not skinned";
    EXPECT_EQ(weight, -1.0f);
    // Four bytes belong to each vertex in both arrays. Vertex 1 starts at byte 4, so its influence
    // 1 is byte 5: bone 2 with weight 127. Filling these streams is what makes the mesh count as
    // skinned.
    plain->geometry->blendIndices = {7, 3, 0, 0, 1, 2, 0, 0, 5, 0, 0, 0};
    plain->geometry->blendWeights = {255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(qv_Model_GetSkinInfluence(plain, 0, 0, &weight), 7);
    EXPECT_EQ(weight, 255.0f * 0.003921567f);
    // The factor is a little below 1/255, so a full byte gives about 0.9999996 and not 1. Code
    // that tests for a full weight must not compare with 1 exactly.
    EXPECT_LT(weight, 1.0f);
    EXPECT_EQ(qv_Model_GetSkinInfluence(plain, 1, 1, &weight), 2);
    EXPECT_EQ(weight, 127.0f * 0.003921567f);
    EXPECT_EQ(qv_Model_GetSkinInfluence(plain, 1, 4, &weight), -1) << "four influences a vertex";
    EXPECT_EQ(qv_Model_GetSkinInfluence(plain, 3, 0, &weight), -1) << "a vertex past the blend bytes";
    plain->Release();
    coloured->Release();
}

TEST(MeshAccess, VertexRecordsTagsBoundsAndTheChangedMark) {
    Model* plain = TriangleModel(false);
    std::vector<qvModelVertex> all(3);
    // An index of -1 asks for all vertices, and the array must have room for each of them.
    qv_Model_GetVertices(plain, -1, all.data());
    EXPECT_EQ(all[1].position.x, 1.0f);
    EXPECT_EQ(all[2].colour, 0xFFFFFFFFu) << "no colour stream: opaque white";
    EXPECT_EQ(all[2].uv1.y, 0.0f) << "no second set: zeros";

    qvModelVertex moved = all[1];
    moved.position = {2, 0, 0};
    moved.colour = 0x11223344u;
    // The record carries a colour, but this mesh has no colour stream. The position is stored and
    // the colour is left out; the stream isn't created by the write.
    qv_Model_SetVertex(plain, 1, moved);
    qvModelVertex back;
    qv_Model_GetVertex(plain, 1, &back);
    EXPECT_EQ(back.position.x, 2.0f);
    EXPECT_EQ(back.colour, 0xFFFFFFFFu) << "a stream the mesh lacks is not written";
    Model* coloured = TriangleModel(true);
    // The source pointer is advanced by one so that the first record goes to vertex 1. The records
    // were read from the mesh without colours and hold white, which replaces the stored 0xFF708090
    // of vertex 2.
    qv_Model_SetVertices(coloured, 1, 3, all.data() + 1);
    qv_Model_GetVertex(coloured, 2, &back);
    EXPECT_EQ(back.colour, 0xFFFFFFFFu) << "written from the record";

    EXPECT_EQ(qv_Model_GetFaceTag(plain, 0), 0x12);
    qv_Model_SetFaceTag(plain, 0, 0x34);
    EXPECT_EQ(qv_Model_GetFaceTag(plain, 0), 0x34);
    // A face the mesh lacks reads as tag 0, the same as a face with no tag set.
    EXPECT_EQ(qv_Model_GetFaceTag(plain, 5), 0);

    // The parts' centres follow the mesh's centre.
    plain->boundCentre = {1, 1, 1};
    plain->geometry->parts.resize(1);
    plain->geometry->parts[0].centre = {1, 2, 1};
    // The box centre moves from (1, 1, 1) to (1, 2, 3), a step of (0, 1, 2). The part's centre
    // takes the same step and goes from (1, 2, 1) to (1, 3, 3), so it keeps its place relative to
    // the mesh.
    qv_Model_SetBounds(plain, {{0, 0, 0}, {2, 4, 6}}, 0.0f);
    EXPECT_EQ(plain->boundCentre.z, 3.0f);
    EXPECT_EQ(plain->geometry->parts[0].centre.x, 1.0f);
    EXPECT_EQ(plain->geometry->parts[0].centre.y, 3.0f);
    EXPECT_EQ(plain->geometry->parts[0].centre.z, 3.0f);

    // The changed mark: none without a render mesh; commit clears it (no GPU buffer builder installed).
    Model* bare = qv_Model_Create(3, 1, nullptr, "bare", 0);
    // The bare model has source vertices but no render mesh, so there is nothing to mark and the
    // code is 77.
    EXPECT_EQ(qv_Model_MarkChanged(bare, 0), 77);
    EXPECT_EQ(qv_Model_MarkChanged(plain, 1), 0);
    EXPECT_FALSE(plain->geometry->flags & QV::kModelGeometry_Busy) << "mode 1 marks nothing";
    EXPECT_EQ(qv_Model_MarkChanged(plain, 2), 0);
    EXPECT_TRUE(plain->geometry->flags & QV::kModelGeometry_Busy);
    // A failing rebuild keeps the mark and passes its code on.
    qv_Model_SetRenderBufferBuilder([](Model*) { return 9; });
    EXPECT_EQ(qv_Model_Commit(plain, 1), 9);
    EXPECT_TRUE(plain->geometry->flags & QV::kModelGeometry_Busy);
    // Takes the failing builder out again. Left in place it would make later commits in the same
    // test program fail as well.
    qv_Model_SetRenderBufferBuilder(nullptr);
    EXPECT_EQ(qv_Model_Commit(plain, 0), 0);
    EXPECT_FALSE(plain->geometry->flags & QV::kModelGeometry_Busy);

    bare->Release();
    coloured->Release();
    plain->Release();
}

}  // namespace qv_meshaccess_test

// Mesh tools: welding and cleaning, edge flags and wireframes, render-triangle filters; lump factories.
using QV::Model;

namespace qv_meshtools_test {

// Builds a finished source mesh: positions, corners and one smoothing group, then planes, normals
// and bounds. The tests below depend on that last step, for the edge flags compare face normals.
// The caller releases the model.
Model* Build(const std::vector<qvV3>& vertices, const std::vector<std::vector<int>>& faces) {
    Model* model = qv_Model_Create(static_cast<int>(vertices.size()), static_cast<int>(faces.size()), nullptr, "mesh", 0);
    for (std::size_t i = 0; i < vertices.size(); ++i) model->appData->vertices[i].position = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
        model->appData->faces[f].smoothing = 1;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

int PointCount(QV::Lump* lump) {
    // Gives -1 for a missing lump, a lump without an object or an object that is no line list. An
    // existing but empty line gives 0, so the two can be told apart.
    QV::PolyLine* line = lump && lump->object ? lump->object->AsPolyLine() : nullptr;
    return line ? line->count : -1;
}

}  // namespace qv_meshtools_test

using qv_meshtools_test::Build;
using qv_meshtools_test::PointCount;

TEST(MeshTools, WeldingJoinsNearDuplicatesAndDropsWhatCollapses) {
    // Two triangles over the square (0,0)-(1,1) in y = 0, the shared edge's vertices duplicated.
    Model* model = Build({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0.00005f, 0, 0}, {1, 0, 1.00005f}, {0, 0, 1}, {0, 0, 0.00002f}},
                         {{0, 2, 1}, {3, 5, 4}, {0, 6, 3}});
    // Vertices 3 and 6 weld to 0 and vertex 4 to 2, three merges that leave 4 of 7 vertices. Face
    // (3, 5, 4) becomes (0, 5, 2) before the renumbering and joins the first along the diagonal.
    // Face (0, 6, 3) shrinks to one point and is dropped.
    int removed = -1, merged = -1, degenerate = -1, duplicate = -1;
    ASSERT_EQ(qv_Model_WeldAndClean(model, &removed, &merged, &degenerate, &duplicate), 0);
    EXPECT_EQ(model->appData->VertexCount(), 4);
    EXPECT_EQ(model->appData->FaceCount(), 2);
    EXPECT_EQ(degenerate, 1) << "the face whose corners welded together";
    EXPECT_EQ(duplicate, 0);
    EXPECT_EQ(merged, 3);
    EXPECT_EQ(removed, 3);

    // A clean model is left as it is, not even finalised again.
    model->boundRadius = -1.0f;
    ASSERT_EQ(qv_Model_WeldAndClean(model, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(model->boundRadius, -1.0f);
    model->Release();

    EXPECT_EQ(qv_Model_WeldAndClean(nullptr, nullptr, nullptr, nullptr, nullptr), 72);
    Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    EXPECT_EQ(qv_Model_WeldAndClean(bare, nullptr, nullptr, nullptr, nullptr), 76);
    bare->Release();
}

TEST(MeshTools, CoplanarNeighboursShareAndRidgesCrease) {
    // Coplanar: the two halves of a square.
    Model* flat = Build({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 1, 2}, {0, 2, 3}});
    // The faces meet on the diagonal between vertices 0 and 2, which is the last edge of one and
    // the first of the other. Their normals are equal, so both get the shared bit for that edge
    // and neither gets a crease bit.
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(flat, 0.001f));
    const auto& f0 = flat->appData->faces[0];
    const auto& f1 = flat->appData->faces[1];
    EXPECT_TRUE(f0.flags & kQvFaceShared20);  // edge 2-0 of face 0 is (2, 0)
    EXPECT_TRUE(f1.flags & kQvFaceShared01);  // edge 0-1 of face 1 is (0, 2)
    EXPECT_FALSE((f0.flags | f1.flags) & (kQvFaceCrease01 | kQvFaceCrease12 | kQvFaceCrease20));
    flat->Release();

    // A convex ridge along x at a right angle: one face on the floor, one on a wall facing +z.
    Model* ridge = Build({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}});
    // The floor's normal is +y and the wall's +z, so the common edge 0-1 turns by 90 degrees. Both
    // faces get the crease bit, but just the second gets the shared bit.
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(ridge, 0.001f));
    const auto& floor = ridge->appData->faces[0];
    const auto& wall = ridge->appData->faces[1];
    EXPECT_TRUE(floor.flags & kQvFaceCrease01);
    EXPECT_FALSE(floor.flags & kQvFaceShared01) << "the first face of a convex edge gets no shared bit";
    EXPECT_TRUE(wall.flags & kQvFaceShared01);
    EXPECT_TRUE(wall.flags & kQvFaceCrease01);
    ridge->Release();
}

TEST(MeshTools, TheWireframeOfAClosedCubeDrawsEachCubeEdgeOnce) {
    Model* cube = qv_Model_CreateBox("cube", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr);
    // The edge flags must be computed before the wireframe is made, because they tell real edges
    // from the diagonals inside a flat side. A cube has 12 edges; two points for each give the 24
    // counted below, and the six diagonals add nothing.
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(cube, 0.001f));
    QV::Lump lump("cube");
    lump.SetObject(cube);
    // The lump has taken its own reference, so the test gives up the one from the create call. The
    // wireframe is a new lump that the caller must delete.
    cube->Release();
    QV::Lump* wire = qv_Model_CreateWireframeLump(&lump);
    ASSERT_NE(wire, nullptr);
    EXPECT_STREQ(wire->name, "line");
    EXPECT_EQ(PointCount(wire), 24);
    delete wire;

    QV::Lump root("root");
    root.AppendChild(new QV::Lump("no model"));
    QV::Lump* withModel = new QV::Lump("model");
    root.AppendChild(withModel);
    // The cube is shared by two lumps here. Walking the hierarchy adds a line child to the lump
    // with the model and passes over the other one, whose child pointer stays null.
    withModel->SetObject(lump.object);
    qv_Lump_AddWireframes(&root);
    ASSERT_NE(withModel->firstChild, nullptr);
    EXPECT_STREQ(withModel->firstChild->name, "line");
    EXPECT_EQ(root.firstChild->firstChild, nullptr);
}

TEST(MeshTools, RenderTriangleFiltersAndAdjacency) {
    Model* model = qv_Model_Create(0, 0, nullptr, "render", 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 1}};
    g.faces = {{{0, 2, 1}, 0, 0}, {{0, 1, 3}, 0, 0}, {{1, 2, 4}, 0, 0}};
    // Three entries stand for each triangle, one per edge; an entry is the neighbour's index times
    // 256 plus the neighbour's edge. Triangle 0 is (0, 2, 1), so its edge 1 runs from 2 to 1 and
    // meets edge 0 of triangle 2.
    const std::vector<std::uint32_t> adjacency = qv_Model_BuildTriangleAdjacency(model);
    ASSERT_EQ(adjacency.size(), 9u);
    EXPECT_EQ(adjacency[2], (1u << 8) | 0u) << "triangle 0's edge (1, 0) meets triangle 1's edge 0";
    EXPECT_EQ(adjacency[1], (2u << 8) | 0u);
    EXPECT_EQ(adjacency[0], 0xFFFFFFFFu);

    // Triangle 1 stands upright in the plane z = 0 and is removed. The two in the plane y = 0
    // remain in order, so the former triangle 2 is found at index 1.
    qv_Model_RemoveVerticalTriangles(model);
    ASSERT_EQ(g.faces.size(), 2u) << "the wall triangle goes, the floors stay";
    EXPECT_EQ(g.faces[1].vertices[2], 4u);
    model->Release();
}

// The first word of each of a triangle's three edge entries.
std::vector<std::int32_t> MeshFirstWords(const std::vector<qvV3>& vertices, const std::vector<std::int32_t>& corners) {
    // The mesh view expects four words to a triangle, three corners and one more, so a zero is
    // added after each triple. The view just points at these local arrays, which must live until
    // the adjacency has been built.
    std::vector<std::int32_t> triangles;
    for (std::size_t i = 0; i < corners.size(); i += 3) {
        triangles.insert(triangles.end(), {corners[i], corners[i + 1], corners[i + 2], 0});
    }
    qvMeshTriangles mesh;
    mesh.vertexCount = static_cast<int>(vertices.size());
    mesh.vertices = vertices.data();
    mesh.triangleCount = static_cast<int>(corners.size() / 3);
    mesh.triangles = triangles.data();
    const std::vector<std::int32_t> adjacency = qv_Mesh_BuildTriangleAdjacency(mesh);
    std::vector<std::int32_t> first;
    // The result has two words for each edge, six for each triangle. The first names the
    // neighbour, and the second must still be -1; it is checked here so that the cases need to
    // list first words alone.
    for (std::size_t e = 0; e < adjacency.size(); e += 2) {
        EXPECT_EQ(adjacency[e + 1], -1) << "second words stay unset";
        first.push_back(adjacency[e]);
    }
    return first;
}

TEST(MeshTools, WeldedTriangleAdjacency) {
    const std::vector<qvV3> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    struct Case {
        const char* what;
        std::vector<qvV3> vertices;
        std::vector<std::int32_t> corners;
        std::vector<std::int32_t> expected;
    };
    const float near = 0.00005f;
    const float far = 0.0002f;
    // A neighbour is written as triangle * 256 + edge, with -1 for none. In the first case edge 1
    // of triangle 0 meets edge 0 of triangle 1. The direction of the edges doesn't matter. Corners
    // count as equal when they lie within 0.0001, and an edge with a corner past the vertex list
    // stays alone.
    const Case cases[] = {
        {"two triangles on edge 1-2", quad, {0, 1, 2, 2, 1, 3}, {-1, 1 * 256 + 0, -1, 0 * 256 + 1, -1, -1}},
        {"running the same way", quad, {0, 1, 2, 0, 1, 3}, {1 * 256 + 0, -1, -1, 0 * 256 + 0, -1, -1}},
        {"shared corners duplicated within the weld",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1 + near, 0, 0}, {0, 1 - near, 0}},
         {0, 1, 2, 5, 4, 3},
         {-1, 1 * 256 + 0, -1, 0 * 256 + 1, -1, -1}},
        {"duplicated beyond the weld",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1 + far, 0, 0}, {0, 1 - far, 0}},
         {0, 1, 2, 5, 4, 3},
         {-1, -1, -1, -1, -1, -1}},
        {"one triangle", quad, {0, 1, 2}, {-1, -1, -1}},
        {"no triangles", quad, {}, {}},
        {"a corner past the vertices meets nothing", quad, {0, 1, 9, 9, 1, 0}, {1 * 256 + 1, -1, -1, -1, 0 * 256 + 0, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(MeshFirstWords(c.vertices, c.corners), c.expected) << c.what;

    // Three triangles on edge 0-1: the one searched from keeps the last neighbour it found; the two others
    // both name it.
    const std::vector<qvV3> fan = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    // All three triangles have the common edge as edge 0, so the entries at 0, 3 and 6 describe
    // it. Which triangle the search starts from is left open: the loop looks for one that both
    // others name, and there must be exactly one.
    const std::vector<std::int32_t> words = MeshFirstWords(fan, {0, 1, 2, 1, 0, 3, 0, 1, 4});
    ASSERT_EQ(words.size(), 9u);
    int hubs = 0;
    for (int x = 0; x < 3; ++x) {
        const int others[2] = {(x + 1) % 3, (x + 2) % 3};
        if (words[others[0] * 3] == x * 256 && words[others[1] * 3] == x * 256) {
            ++hubs;
            EXPECT_TRUE(words[x * 3] == others[0] * 256 || words[x * 3] == others[1] * 256);
        }
    }
    EXPECT_EQ(hubs, 1);

    // Welding compares with the group's first point: a chain of near points splits.
    const std::vector<qvV3> chain = {{0, 0, 0}, {0.00008f, 0, 0}, {0.00016f, 0, 0}};
    qvMeshTriangles mesh;
    mesh.vertexCount = 3;
    mesh.vertices = chain.data();
    // The second point is 0.00008 from the first and joins group 0. The third is just as near to
    // the second but 0.00016 from the first, so it opens group 1. Groups are numbered in the order
    // they appear.
    EXPECT_EQ(qv_Mesh_WeldVertices(mesh), (std::vector<std::int32_t>{0, 0, 1}));
}

TEST(LumpFactories, DebugShapesAreLineListsOfTheDocumentedSize) {
    QV::Lump* cylinder = QV::Lump::CreateDebugCylinder(1, "cyl", {4, 1, 2}, {0, 0, 0}, 0xFF00FF00u);
    EXPECT_EQ(PointCount(cylinder), 40);
    // A first component of 2 is refused with null, while 4 gives 40 points, the ends of 20 lines.
    EXPECT_EQ(QV::Lump::CreateDebugCylinder(1, "bad", {2, 1, 2}, {0, 0, 0}, 0), nullptr);
    QV::Lump* box = QV::Lump::CreateDebugBox({1, 2, 3}, "box", {0, 0, 0}, 0xFFFFFFFFu);
    EXPECT_EQ(PointCount(box), 24);

    QV::Lump* grid = QV::Lump::CreateDebugGrid(0x00112233u, "grid", 2.0f, 1.0f, 0x00445566u);
    // Lines run at -2, -1, 0, 1 and 2 in both directions: ten lines with two points each make 20.
    // Each position adds four points, so the colours of the lines at -2, -1 and 0 are found at 0,
    // 4 and 8.
    ASSERT_EQ(PointCount(grid), 20);
    std::vector<std::uint32_t> colours;
    // The points form a linked list, so they are copied in order into a vector to be reached by
    // index.
    for (const qvPolyLinePoint* p = grid->object->AsPolyLine()->first; p; p = p->next) colours.push_back(p->colour);
    EXPECT_EQ(colours[0], 0xFF445566u) << "the line at -2 in colour B, alpha forced";
    EXPECT_EQ(colours[4], 0xFF445566u) << "the line at -1";
    EXPECT_EQ(colours[8], 0xFF112233u) << "the line at 0 in colour A";
    ASSERT_NE(grid->GetMaterial(), nullptr);
    EXPECT_EQ(grid->GetMaterial()->GetEffectName(), "flat_vertex_colour_noztest");
    delete cylinder;
    delete box;
    delete grid;
}

// Merging lump hierarchies into one model and splitting them into cells.
namespace qv_model_merge_test {

using QV::Lump;
using QV::Model;

// A model class of its own, as the array models are: the merger takes it, the splitter does not.
class DerivedModel : public Model {
public:
    DerivedModel() : Model("derived") {}
};

// The faces given as corner triples of the points (one triangle per three points).
void Fill(Model* model, const std::vector<qvV3>& points) {
    // Lays the points out as separate triangles: face f takes 3f, 3f + 1 and 3f + 2. No vertex is
    // shared even where positions repeat, which lets the tests see whether the merging and
    // splitting code joins them.
    model->appData->vertices.resize(points.size());
    model->appData->faces.resize(points.size() / 3);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < points.size() / 3; ++f)
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = static_cast<int>(f * 3 + static_cast<std::size_t>(c));
}

Lump* ModelLump(const char* name, Model* model, const qvV3& at) {
    auto* lump = new Lump(name);
    // The lump takes its own reference in SetObject and the creating one is released straight
    // after. The model then lives exactly as long as the lump holds it, and the caller's pointer
    // must be treated as borrowed.
    lump->SetObject(model);
    model->Release();
    lump->SetPosition(at);
    return lump;
}

Lump* TriangleLump(const char* name, const std::vector<qvV3>& points, const qvV3& at) {
    // The faces come from the point count divided by three, so the list has to be a whole number
    // of triples for every point to be in a face.
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(points.size() / 3), nullptr, name, 0);
    Fill(model, points);
    return ModelLump(name, model, at);
}

// Returns null for a missing lump, an empty one or an object that isn't a model, so that the tests
// can assert on the result alone.
Model* ModelOf(Lump* lump) { return lump && lump->object ? lump->object->AsModel() : nullptr; }

TEST(ModelMerge, TwoLumpsOfOneTriangleEachBecomeOneModelInTheSourcesSpace) {
    Lump source("scene");
    source.SetPosition({100, 0, 0});  // the source's own placement does not count
    source.AppendChild(TriangleLump("a", {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}}, {0, 0, 0}));
    Lump* b = TriangleLump("b", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 0, 0});
    source.AppendChild(b);
    auto* derived = new DerivedModel();
    // The derived model is constructed without arrays, and Init makes the source geometry that
    // Fill writes to. Without that call there would be nothing to resize.
    derived->Init(3, 1, nullptr);
    Fill(derived, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    b->AppendChild(ModelLump("d", derived, {0, 0, 3}));
    Lump* hidden = TriangleLump("hidden", {{9, 9, 9}, {8, 9, 9}, {9, 8, 9}}, {0, 0, 0});
    // Clearing the active bit takes the lump out of the merge. Its points around 9 would otherwise
    // show up as a fourth face.
    hidden->flags &= ~Lump::ACTIVE;
    source.AppendChild(hidden);

    // The new lump takes the source's name and the new model the name given; the last argument
    // becomes the vertex format. The caller owns the lump and deletes it.
    Lump* merged = qv_Model_MergeHierarchy(&source, "merged", 0, 0x1234);
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->GetName(), "scene");
    Model* model = ModelOf(merged);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "merged");
    EXPECT_EQ(model->vertexFormat, 0x1234u);
    ASSERT_EQ(model->appData->FaceCount(), 3) << "the inactive lump is passed over";
    ASSERT_EQ(model->appData->VertexCount(), 9) << "the initial vertex at the origin is dropped";
    // The second face's corners follow the first model's vertices, at b's triangle placed by b's matrix.
    const QV::ModelAppFace& second = model->appData->faces[1];
    // Lump b stands at x = 5 and the source at x = 100. The corners come out at 5 and 6, not at
    // 105: matrices are applied from the child up to, but without, the source itself.
    const qvV3 expected[3] = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    for (int c = 0; c < 3; ++c) {
        const qvV3& p = model->appData->vertices[static_cast<std::size_t>(second.vertices[c])].position;
        EXPECT_FLOAT_EQ(p.x, expected[c].x) << c;
        EXPECT_FLOAT_EQ(p.y, expected[c].y) << c;
        EXPECT_FLOAT_EQ(p.z, expected[c].z) << c;
    }
    const QV::ModelAppFace& third = model->appData->faces[2];
    EXPECT_FLOAT_EQ(model->appData->vertices[static_cast<std::size_t>(third.vertices[0])].position.z, 3.0f)
        << "the derived model's lump below b, placed through both";
    delete merged;
}

TEST(ModelMerge, AHierarchyWhoseFirstModelHasNoSourceGeometryGivesNothing) {
    Lump source("scene");
    source.AppendChild(ModelLump("bare", qv_Model_Create(0, 0, nullptr, "bare", 0), {0, 0, 0}));
    source.AppendChild(TriangleLump("a", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 0}));
    // The number of live models is taken after the source is built. An equal count after the
    // failed merge shows that a model begun by the merge was released again.
    const std::size_t before = qv_Model_GetLoadedCount();
    EXPECT_EQ(qv_Model_MergeHierarchy(&source, "merged", 0, 0), nullptr);
    EXPECT_EQ(qv_Model_GetLoadedCount(), before) << "nothing half-built is left";
    EXPECT_EQ(qv_Model_MergeHierarchy(nullptr, "merged", 0, 0), nullptr);
}

// A triangle in the horizontal plane at height y around (cx, cz), of the half-size r.
std::vector<qvV3> Flat(float cx, float y, float cz, float r) { return {{cx - r, y, cz - r}, {cx + r, y, cz - r}, {cx, y, cz + r}}; }

TEST(ModelCells, FacesGoToTheCellStrictlyHoldingTheirCentroid) {
    Lump source("level");
    // The box: x and z from 0 to 10 (cells of 4: i, k = 0 .. 2), y from 0 to 2.
    std::vector<qvV3> points = {{0, 0, 0}, {10, 0, 0}, {0, 2, 10}};  // spans the box; its centroid at x 3.333, z 3.333
    // The centroid is at x = 5 and z = 0.83. With cells of 4 from 0, x falls into cell 1 (4 to 8)
    // and z into cell 0.
    for (const qvV3& p : Flat(5, 1, 1, 0.5f)) points.push_back(p);    // centred at min.x + 5: i = 1, k = 0
    for (const qvV3& p : {qvV3{0, 1, 8}, qvV3{0, 1.5f, 9}, qvV3{0, 1, 9.5f}}) points.push_back(p);  // centroid on x = min.x: no cell
    // The centroid must lie strictly above the lowest height. A triangle lying on y = 0 fails that
    // test and is left out of all cells.
    for (const qvV3& p : Flat(9, 0, 9, 0.5f)) points.push_back(p);    // at the lowest height: no cell
    source.AppendChild(TriangleLump("ground", points, {0, 0, 0}));
    auto* derived = new DerivedModel();
    derived->Init(3, 1, nullptr);
    Fill(derived, Flat(1, 1, 1, 0.5f));
    source.AppendChild(ModelLump("array", derived, {0, 0, 0}));

    // Of the five faces two remain: the large one in cell 0-0 and the one centred at x = 5 in cell
    // 1-0. The result is a new hierarchy for the caller to delete, but in some cases the source
    // itself comes back, so the pointers must be compared first.
    Lump* root = qv_Model_SplitIntoCells(&source, 4.0f);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root, &source);
    EXPECT_STREQ(root->GetName(), "level");
    std::vector<std::string> cells;
    for (Lump* cell = root->firstChild; cell; cell = cell->nextSibling) {
        cells.push_back(cell->GetName());
        Model* model = ModelOf(cell);
        ASSERT_NE(model, nullptr);
        // The lump and its model share the cell's numbers and differ in the first letter, C for
        // the lump and M for the model.
        EXPECT_EQ(std::string(model->GetName()), "M" + std::string(cell->GetName()).substr(1));
    }
    // The last cell made comes first.
    EXPECT_EQ(cells, (std::vector<std::string>{"C1-0", "C0-0"}));
    Lump* c10 = root->firstChild;
    // A cell's lump stands at the middle of the cell: half a cell, 2, plus one whole cell, 4,
    // gives x = 6, and z = 2 for cell 0. Its height is the bottom of the box, so vertices in the
    // cell are relative to that point.
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][0], 6.0f) << "the cell's centre, xc = min.x + 2 + 4";
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][1], 0.0f) << "at the lowest height";
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][2], 2.0f);
    EXPECT_EQ(ModelOf(c10)->appData->FaceCount(), 1);
    EXPECT_EQ(ModelOf(c10->nextSibling)->appData->FaceCount(), 1) << "the big face; the derived model's face is not taken";
    EXPECT_TRUE(source.firstChild->flags & Lump::MATRIX_CHANGED) << "collected lumps are marked";
    delete root;
}

TEST(ModelCells, FacesSharingAnEdgeShareItsVerticesAndAFlatModelGivesNoCells) {
    Lump source("level");
    // Three faces around the edge (1, 1, 1)-(1, 1, 2) in one cell; two corners far away set the box.
    source.AppendChild(TriangleLump("fan",
                                    {{1, 1, 1}, {1, 1, 2}, {2, 1.5f, 1.5f},
                                     {1, 1, 1}, {1, 1, 2}, {0.5f, 1.2f, 1.5f},
                                     {1, 1, 2}, {1, 1, 1}, {1.5f, 0.8f, 1.2f},
                                     {0, 0, 0}, {0.01f, 0, 0}, {0, 3, 0}},
                                    {0, 0, 0}));
    // The three faces bring nine separate corners. The two ends of the common edge are kept once
    // and each face adds its own third corner, 2 + 3 = 5. The fourth triangle widens the box; its
    // centroid lies on z = 0, the border, so it joins no cell.
    Lump* root = qv_Model_SplitIntoCells(&source, 4.0f);
    ASSERT_NE(root->firstChild, nullptr);
    const Model* model = ModelOf(root->firstChild);
    ASSERT_EQ(model->appData->FaceCount(), 3);
    EXPECT_EQ(model->appData->VertexCount(), 5) << "the edge's two vertices shared";
    delete root;

    Lump flat("flat");
    flat.AppendChild(TriangleLump("plane", {{0, 0, 0}, {5, 0, 0}, {0, 0, 5}, {5, 0, 5}, {5, 0, 0}, {0, 0, 5}}, {0, 0, 0}));
    // A flat model has no height between the bottom and the top, so no centroid lies strictly
    // inside. A new root without children is returned, which still has to be deleted, unlike the
    // bare source below that comes back as itself.
    Lump* none = qv_Model_SplitIntoCells(&flat, 2.0f);
    ASSERT_NE(none, &flat);
    EXPECT_EQ(none->firstChild, nullptr);
    delete none;
    // Without source geometry, or without a source: the source itself.
    Lump bare("bare");
    bare.AppendChild(ModelLump("m", qv_Model_Create(0, 0, nullptr, "m", 0), {0, 0, 0}));
    EXPECT_EQ(qv_Model_SplitIntoCells(&bare, 2.0f), &bare);
    EXPECT_EQ(qv_Model_SplitIntoCells(nullptr, 2.0f), nullptr);
}

// A cell size that is no positive number, or one that would cut the box into more cells than a split
// walks, makes no cells: the source comes back instead of a division by zero or an endless walk.
TEST(ModelCells, ACellSizeThatMakesNoSensibleGridSplitsNothing) {
    Lump source("level");
    source.AppendChild(TriangleLump("ground", {{0, 0, 0}, {10, 1, 0}, {0, 2, 10}}, {0, 0, 0}));
    // Zero, negative, not-a-number and infinite sizes can't form a grid. A size of 0.0001 would
    // give about 100001 cells along each side of 10, some ten thousand million in all, and is
    // refused for its number.
    for (const float size : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             1e-4f}) {
        EXPECT_EQ(qv_Model_SplitIntoCells(&source, size), &source) << size;
    }
    Lump* root = qv_Model_SplitIntoCells(&source, 0.02f);  // 501 x 501 cells: within the bound
    ASSERT_NE(root, &source);
    ASSERT_NE(root->firstChild, nullptr);
    delete root;
}

}  // namespace qv_model_merge_test

// Procedural models: tessellation, the diamond and the sphere grown from it, the quad, cards and the
// half-space card, disc, ring, cylinder, torus, the capsule and its reshape, the cone, their lumps and the
// highlight arrow.
namespace qv_primitives_test {

using QV::Model;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// A model of the given triangles (each corner carrying first-set coordinates (x, y) of its position).
ModelPtr Triangles(const std::vector<qvV3>& points, const std::vector<int>& corners) {
    // The first texture set is a copy of the x and y of each corner. Any point made by
    // interpolation must therefore carry coordinates equal to its position, which the tessellation
    // test checks. The smoothing mask 4 is there to show that new faces inherit it.
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(corners.size() / 3), nullptr, "tris", 0);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < corners.size() / 3; ++f) {
        QV::ModelAppFace& face = model->appData->faces[f];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = corners[f * 3 + static_cast<std::size_t>(c)];
            face.uv[c * 4 + 0] = points[static_cast<std::size_t>(face.vertices[c])].x;
            face.uv[c * 4 + 1] = points[static_cast<std::size_t>(face.vertices[c])].y;
        }
        face.smoothing = 4;
    }
    return ModelPtr(model);
}

qvV3 FaceNormal(const Model* model, const QV::ModelAppFace& face) {
    const auto& v = model->appData->vertices;
    const qvV3 a = v[static_cast<std::size_t>(face.vertices[0])].position;
    const qvV3 b = v[static_cast<std::size_t>(face.vertices[1])].position;
    const qvV3 c = v[static_cast<std::size_t>(face.vertices[2])].position;
    // Cross product of the two edges leaving corner 0, not normalised: its direction shows the
    // winding, and its length is twice the area, so 0 means a collapsed face. The tests use mostly
    // the sign of its product with an outward direction.
    const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

using qv_modeltest::VertexBounds;

TEST(ModelPrimitives, TessellationCutsEachFaceOnAGridAndWelds) {
    // A cut of n divides every side into n + 1 pieces and a face into (n + 1) * (n + 1) faces: 4
    // for n = 1 and 9 for n = 2. One triangle then has (n + 2) * (n + 3) / 2 vertices, 6 and 10.
    // Two triangles share the 3 vertices on their common edge, so 12 become 9.
    const struct {
        std::vector<qvV3> points;
        std::vector<int> corners;
        std::uint32_t n;
        std::size_t faces, vertices;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 1, 4, 6},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 2, 9, 10},
        // Two triangles sharing an edge: 12 vertices before the weld, 9 after.
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3}, 1, 8, 9},
        // n = 0 keeps the faces and still merges the duplicate corner (points 0 and 3 coincide).
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 1, 2, 3, 1, 2}, 0, 2, 3},
    };
    for (const auto& c : cases) {
        ModelPtr model = Triangles(c.points, c.corners);
        ASSERT_EQ(qv_Model_Tessellate(model.get(), c.n), 0);
        EXPECT_EQ(model->appData->faces.size(), c.faces) << "n " << c.n;
        EXPECT_EQ(model->appData->vertices.size(), c.vertices) << "n " << c.n;
        for (const QV::ModelAppFace& face : model->appData->faces) {
            EXPECT_GT(FaceNormal(model.get(), face).z, 0.0f) << "wound like the face it came from";
            EXPECT_EQ(face.smoothing, 4u);
            // The interpolated coordinates still follow the positions.
            for (int corner = 0; corner < 3; ++corner) {
                const qvV3& p = model->appData->vertices[static_cast<std::size_t>(face.vertices[corner])].position;
                EXPECT_NEAR(face.uv[corner * 4 + 0], p.x, 1e-6f);
                EXPECT_NEAR(face.uv[corner * 4 + 1], p.y, 1e-6f);
            }
        }
    }

    EXPECT_EQ(qv_Model_Tessellate(nullptr, 1), 72);
    // A model without source geometry is refused with 76 even though a null model gives 72, the
    // same codes as in the analysis.
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Model_Tessellate(bare.get(), 1), 76);
}

TEST(ModelPrimitives, DiamondAndSphere) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    // The three sizes are full extents, so the tips lie at half of them: y reaches 2 of 4 and z
    // goes down to -3 of 6.
    ModelPtr diamond(qv_Model_CreateDiamond("d", red, 2.0f, 4.0f, 6.0f));
    ASSERT_NE(diamond, nullptr);
    ASSERT_EQ(diamond->appData->faces.size(), 8u);
    for (const QV::ModelAppFace& face : diamond->appData->faces) {
        const qvV3 n = FaceNormal(diamond.get(), face);
        const qvV3& p = diamond->appData->vertices[static_cast<std::size_t>(face.vertices[0])].position;
        // The solid is centred on the origin, so the position of a corner serves as the outward
        // direction for its face.
        EXPECT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.0f) << "faces point outwards";
        EXPECT_EQ(face.colours[0], 0xFFFF0000u) << "colours come from the material";
        EXPECT_EQ(face.material, red);
    }
    EXPECT_EQ(VertexBounds(diamond.get()).max.y, 2.0f);
    EXPECT_EQ(VertexBounds(diamond.get()).min.z, -3.0f);
    // The model goes before the material, because its faces still name the material until then.
    diamond.reset();
    red->Release();

    // n = 0: the six axis points at the radius; n = 1: 32 faces; the level the form lumps use: 200 faces.
    const struct {
        std::uint32_t n;
        std::size_t faces, vertices;
    } cases[] = {{0, 8, 6}, {1, 32, 18}, {4, 200, 102}};
    for (const auto& c : cases) {
        ModelPtr sphere(qv_Model_CreateSphere("ball", c.n, 2.5f));
        ASSERT_NE(sphere, nullptr);
        EXPECT_STREQ(sphere->name, "ball");
        EXPECT_EQ(sphere->appData->faces.size(), c.faces) << "n " << c.n;
        EXPECT_EQ(sphere->appData->vertices.size(), c.vertices) << "n " << c.n;
        // The cut places new vertices on the flat faces; each one must then have been moved out to
        // the radius, 2.5 from the centre.
        for (const QV::ModelAppVertex& v : sphere->appData->vertices) EXPECT_NEAR(Length(v.position), 2.5f, 1e-5f);
        for (const QV::ModelAppFace& face : sphere->appData->faces) {
            EXPECT_EQ(face.smoothing, 1u);
            for (int corner = 0; corner < 3; ++corner) {
                const qvV3& p = sphere->appData->vertices[static_cast<std::size_t>(face.vertices[corner])].position;
                // On the x axis the direction around the sphere is known exactly: u is 0.75 at +x
                // and 0.25 at -x.
                if (p.z == 0.0f && p.y == 0.0f) {
                    EXPECT_NEAR(face.uv[corner * 4], p.x > 0.0f ? 0.75f : 0.25f, 1e-6f);
                }
            }
            // After the seam repair no face spans more than half the texture.
            for (int axis = 0; axis < 2; ++axis) {
                const float a = face.uv[axis], b = face.uv[4 + axis], d = face.uv[8 + axis];
                EXPECT_LE(std::fmax(std::fmax(a, b), d) - std::fmin(std::fmin(a, b), d), 1.0f);
            }
        }
    }
}

TEST(ModelPrimitives, CardsAndTheHalfSpaceCard) {
    // The table holds a u and v for each of the four vertices. Corner 2 of the second face is
    // vertex 3, so its pair is taken from elements 6 and 7, the 0.7 and 0.8 checked below. All
    // values differ so that a wrong entry shows.
    const float table[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ModelPtr card(qv_Model_CreateCard("card", nullptr, 4.0f, 2.0f, table));
    ASSERT_NE(card, nullptr);
    // A card 4 wide and 2 high is centred on the origin and reaches from -2 to 2 and from -1 to 1.
    EXPECT_EQ(VertexBounds(card.get()).min.x, -2.0f);
    EXPECT_EQ(VertexBounds(card.get()).max.y, 1.0f);
    const QV::ModelAppFace& second = card->appData->faces[1];
    EXPECT_EQ(second.vertices[2], 3);
    EXPECT_EQ(second.uv[8], 0.7f) << "each corner takes its vertex's table entry";
    EXPECT_EQ(second.uv[9], 0.8f);
    EXPECT_EQ(second.uv[6], 5.0f) << "second set of the middle corner";
    EXPECT_EQ(second.colours[1], 0xFFFFFFFFu) << "white without a material";

    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateHalfSpace());
    EXPECT_STREQ(lump->name, "half_space");
    EXPECT_EQ(lump->material, nullptr);
    Model* half = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(half, nullptr);
    EXPECT_STREQ(half->name, "half_space");
    EXPECT_EQ(VertexBounds(half).min.x, -2.5f);
    EXPECT_EQ(VertexBounds(half).max.y, 2.5f);
    EXPECT_LT(FaceNormal(half, half->appData->faces[0]).z, 0.0f) << "the card faces its own -Z";
}

TEST(ModelPrimitives, CapsuleAndItsReshape) {
    // The radius is 1 and the axis runs along x from 0 to 3. With the rounded ends the shape
    // covers -1 to 4 in x and -1 to 1 across.
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateTicTac(1.0f, 3.0f));
    EXPECT_STREQ(lump->name, "Tic Tac");
    Model* model = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "tic_tac");
    EXPECT_EQ(model->appData->vertices.size(), 306u);
    ASSERT_EQ(model->appData->faces.size(), 288u);
    int used = 0;
    for (const QV::ModelAppFace& face : model->appData->faces) {
        // The face array is longer than the shape needs: 288 entries of which 256 are used. The
        // remaining 32 have all corners at vertex 0 and are told apart by that. The loop further
        // down takes the used ones to be the first 256.
        if (face.vertices[0] || face.vertices[1] || face.vertices[2]) ++used;
    }
    EXPECT_EQ(used, 256);
    EXPECT_NEAR(VertexBounds(model).min.x, -1.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.x, 4.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.y, 1.0f, 1e-6f);
    // Every used face points away from the capsule's axis segment.
    for (std::size_t f = 0; f < static_cast<std::size_t>(used); ++f) {
        const QV::ModelAppFace& face = model->appData->faces[f];
        qvV3 centre = {0, 0, 0};
        for (int v : face.vertices) {
            const qvV3& p = model->appData->vertices[static_cast<std::size_t>(v)].position;
            centre = {centre.x + p.x / 3, centre.y + p.y / 3, centre.z + p.z / 3};
        }
        // The nearest point on the axis segment is found by limiting the face centre's x to 0 to
        // 3. The direction from there to the centre points outwards on the ends as well as on the
        // middle part.
        const qvV3 onAxis = {std::fmin(std::fmax(centre.x, 0.0f), 3.0f), 0, 0};
        const qvV3 n = FaceNormal(model, face);
        // Faces that shrink to a line have no usable direction and are passed over.
        if (Length(n) < 1e-6f) continue;
        EXPECT_GT(n.x * (centre.x - onAxis.x) + n.y * centre.y + n.z * centre.z, 0.0f) << "face " << f;
    }

    const float u0 = model->appData->faces[0].uv[0];
    // The same axis from 0 to 3 with a radius of 2 gives -2 to 5. Vertices are written again in
    // place, while the faces and their texture coordinates stay, so a reshape can't change the
    // number of segments.
    QV::Lump::ReshapeTicTac(lump.get(), 2.0f, 3.0f, 0.0f);
    EXPECT_EQ(model->appData->faces.size(), 288u);
    EXPECT_EQ(model->appData->faces[0].uv[0], u0) << "faces and coordinates stay";
    EXPECT_NEAR(VertexBounds(model).min.x, -2.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.x, 5.0f, 1e-6f);
    EXPECT_NEAR(model->boundMax.x, 5.0f, 2e-3f) << "the model's box follows";

    QV::Lump empty("empty");
    QV::Lump::ReshapeTicTac(&empty, 1.0f, 0.0f, 1.0f);  // no model: nothing
    // One segment can't make a closed shape. The result is null and the last error 30.
    EXPECT_EQ(qv_Model_CreateTicTac(1, nullptr, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(qv_LastError(), 30);
}

TEST(ModelPrimitives, CapsuleRefusesCountsItCannotBuildOrRewrite) {
    // A cone with 4 segments serves as a model whose 11 vertices are far too few for a capsule. It
    // is kept by the smart pointer and must come through all refused calls unchanged.
    ModelPtr small(qv_Model_CreateCone("small", 4, 1.0f, 1.0f, nullptr, false, false));  // 11 vertices
    ASSERT_NE(small, nullptr);
    const qvV3 before = small->appData->vertices[3].position;
    const struct {
        const char* what;
        int c;
        Model* model;
    } cases[] = {
        {"one segment", 1, nullptr},
        {"no model and no count", -1, nullptr},
        {"a count larger than the model", 8, small.get()},
        {"a count taken from too few vertices", -1, small.get()},
    };
    for (const auto& c : cases) {
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateTicTac(c.c, c.model, 1.0f, 0.0f, 1.0f), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), 30) << c.what;
    }
    EXPECT_EQ(small->appData->vertices[3].position.x, before.x) << "the model is left alone";
    EXPECT_EQ(small->appData->vertices[3].position.z, before.z);
}

TEST(ModelPrimitives, QuadWithRepeatAndTessellation) {
    ModelPtr quad(qv_Model_CreateQuad("floor", 0, 1.0f, 2.0f, 4.0f, nullptr));
    // Width 2 and depth 4 lie in the plane y = 0, centred, so the corners are at 1 in x and 2 in z
    // on either side. The order starts at the -x, +z corner and is the one that makes the first
    // face point up.
    ASSERT_NE(quad, nullptr);
    const auto& v = quad->appData->vertices;
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(quad->appData->faces.size(), 2u);
    const qvV3 corners[4] = {{-1, 0, 2}, {1, 0, 2}, {1, 0, -2}, {-1, 0, -2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.x, corners[i].x) << i;
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.y, 0.0f) << i;
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.z, corners[i].z) << i;
    }
    const QV::ModelAppFace& first = quad->appData->faces[0];
    // The coordinates are drawn in by 1/512 at each border, so they run from 0.00195 to 0.99805.
    // The second set is exactly twice the first.
    const float expected[3][2] = {{0.001953125f, 0.001953125f}, {0.998046875f, 0.001953125f}, {0.998046875f, 0.998046875f}};
    for (int corner = 0; corner < 3; ++corner) {
        EXPECT_EQ(first.uv[corner * 4 + 0], expected[corner][0]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 1], expected[corner][1]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 2], 2.0f * expected[corner][0]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 3], 2.0f * expected[corner][1]) << corner;
    }
    EXPECT_EQ(first.smoothing, 1u);
    EXPECT_EQ(quad->appData->faces[1].uv[8], 0.001953125f) << "the second face's last corner is (t, R - t)";
    EXPECT_EQ(quad->appData->faces[1].uv[9], 0.998046875f);
    EXPECT_GT(FaceNormal(quad.get(), first).y, 0.0f) << "the quad faces up";

    // The first number cuts each side once, which turns 2 faces into 8 and leaves 9 welded
    // vertices. A repeat of 3 stretches u to 3, again less the small inset at the far border.
    ModelPtr tiled(qv_Model_CreateQuad("tiled", 1, 3.0f, 2.0f, 2.0f, nullptr));
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(tiled->appData->faces.size(), 8u) << "each face cut into four";
    EXPECT_EQ(tiled->appData->vertices.size(), 9u) << "welded onto a 3 x 3 grid";
    float highest = 0.0f;
    for (const QV::ModelAppFace& face : tiled->appData->faces) {
        for (int corner = 0; corner < 3; ++corner) highest = std::fmax(highest, face.uv[corner * 4]);
    }
    EXPECT_EQ(highest, 3.0f - 0.001953125f) << "the texture repeats three times";
}

TEST(ModelPrimitives, StandingCardStandsOnTheGround) {
    const float table[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // A 3 by 2 card with its lower edge on y = 0: the height runs from 0 to 2, and the width is
    // centred, from -1.5 to 1.5. The plain card above is centred in height too, which is the
    // difference between them.
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateStandingCard("sign", nullptr, 3.0f, 2.0f, table));
    EXPECT_STREQ(lump->name, "sign");
    Model* card = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(VertexBounds(card).min.y, 0.0f);
    EXPECT_EQ(VertexBounds(card).max.y, 2.0f);
    EXPECT_EQ(VertexBounds(card).max.x, 1.5f);
    EXPECT_EQ(card->appData->vertices[0].position.y, 2.0f) << "vertex 0 is the top left corner";
    EXPECT_EQ(card->appData->faces[0].colours[0], 0xFFFFFFFFu);
}

TEST(ModelPrimitives, DiscAndRing) {
    ModelPtr disc(qv_Model_CreateDisc("disc", 4, 2.0f, nullptr));
    ASSERT_NE(disc, nullptr);
    const auto& v = disc->appData->vertices;
    // A disc of n segments has the centre, n rim vertices and a copy of the first one, n + 2 in
    // all. The copy lets the last face use the next index like the others, without wrapping round.
    ASSERT_EQ(v.size(), 6u);
    ASSERT_EQ(disc->appData->faces.size(), 4u);
    EXPECT_NEAR(v[1].position.x, 0.0f, 1e-6f) << "angle 360";
    EXPECT_NEAR(v[1].position.z, 2.0f, 1e-6f);
    // The rim starts at +z and the angle falls by 90 degrees with each step, so the second vertex
    // is at -x. The faces name the later rim vertex first, which makes them point up.
    EXPECT_NEAR(v[2].position.x, -2.0f, 1e-6f) << "angle 270";
    EXPECT_NEAR(v[2].position.z, 0.0f, 1e-6f);
    EXPECT_NEAR(v[5].position.z, 2.0f, 1e-5f) << "the last rim vertex closes the fan";
    for (std::size_t f = 0; f < 4; ++f) {
        const QV::ModelAppFace& face = disc->appData->faces[f];
        EXPECT_EQ(face.vertices[0], 0);
        EXPECT_EQ(face.vertices[1], static_cast<int>(f) + 2);
        EXPECT_EQ(face.vertices[2], static_cast<int>(f) + 1);
        // Texture coordinates are inset by 1/64 here: 0.015625 and 0.984375.
        EXPECT_EQ(face.uv[1], 0.984375f);
        EXPECT_EQ(face.uv[4], 0.015625f);
        EXPECT_EQ(face.uv[8], 0.984375f);
        EXPECT_EQ(face.uv[2], 0.0f) << "no second set";
        EXPECT_GT(FaceNormal(disc.get(), face).y, 0.0f) << "the disc faces up";
    }

    ModelPtr ring(qv_Model_CreateRing("ring", 4, 2.0f, 1.0f, nullptr));
    ASSERT_NE(ring, nullptr);
    // Vertices come in pairs of an outer and an inner one for n + 1 steps, with the last pair
    // repeating the first: 2 * 5 = 10 for four segments, and two faces for each segment.
    ASSERT_EQ(ring->appData->vertices.size(), 10u);
    ASSERT_EQ(ring->appData->faces.size(), 8u);
    EXPECT_NEAR(ring->appData->vertices[0].position.z, 2.0f, 1e-6f);
    EXPECT_NEAR(ring->appData->vertices[1].position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(ring->appData->vertices[2].position.x, -2.0f, 1e-6f);
    // Vertex 2 is the outer one of step 1, and vertices 1 and 3 are the inner ones of steps 0 and
    // 1. The texture's u follows the step and v goes from the outer to the inner radius.
    const QV::ModelAppFace& second = ring->appData->faces[1];  // (d, d - 1, d + 1) with d = 2
    EXPECT_EQ(second.vertices[0], 2);
    EXPECT_EQ(second.vertices[1], 1);
    EXPECT_EQ(second.vertices[2], 3);
    EXPECT_EQ(second.uv[0], 1.0f) << "u of step 1";
    EXPECT_EQ(second.uv[4], 0.0f) << "u of step 0";
    EXPECT_EQ(second.uv[5], 1.0f - 0.001953125f) << "the inner radius";
    EXPECT_EQ(second.uv[1], 0.001953125f) << "the outer radius";
    EXPECT_EQ(second.uv[6], second.uv[4]) << "both sets alike";

    // A single segment with equal radii is still accepted. Its two faces have no area, so a caller
    // can get a ring that shows nothing without an error.
    ModelPtr one(qv_Model_CreateRing("one", 1, 1.0f, 1.0f, nullptr));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->appData->vertices.size(), 4u);
    EXPECT_EQ(one->appData->faces.size(), 2u);
    for (const QV::ModelAppFace& face : one->appData->faces) EXPECT_EQ(Length(FaceNormal(one.get(), face)), 0.0f) << "A = B";

    // Zero and negative counts give null and the error 30, which is cleared before each call to
    // show that both functions set it themselves.
    for (int n : {0, -1}) {
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateDisc("none", n, 1.0f, nullptr), nullptr);
        EXPECT_EQ(qv_LastError(), 30);
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateRing("none", n, 1.0f, 2.0f, nullptr), nullptr);
        EXPECT_EQ(qv_LastError(), 30);
    }
}

TEST(ModelPrimitives, CylinderSidesAndCaps) {
    ModelPtr cylinder(qv_Model_CreateCylinder("pipe", 4, 1.0f, 2.0f, nullptr));
    ASSERT_NE(cylinder, nullptr);
    const auto& v = cylinder->appData->vertices;
    // Five pairs of a top and a bottom vertex, the last repeating the first, come before the two
    // cap centres: 2 * 5 + 2 = 12. The side has 8 faces and each cap 4, together 16.
    ASSERT_EQ(v.size(), 12u);
    ASSERT_EQ(cylinder->appData->faces.size(), 16u);
    EXPECT_NEAR(v[0].position.x, 0.0f, 1e-6f);
    EXPECT_EQ(v[0].position.y, 1.0f);
    EXPECT_NEAR(v[0].position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(v[2].position.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v[2].position.z, 0.0f, 1e-6f);
    EXPECT_EQ(v[1].position.y, -1.0f);
    EXPECT_NEAR(v[8].position.z, 1.0f, 1e-5f) << "the first pair repeats to close the side";
    EXPECT_EQ(v[10].position.x, 0.0f);
    EXPECT_EQ(v[10].position.y, 1.0f) << "top centre";
    EXPECT_EQ(v[11].position.y, -1.0f) << "bottom centre";
    int top = 0, bottom = 0;
    for (const QV::ModelAppFace& face : cylinder->appData->faces) {
        const qvV3 n = FaceNormal(cylinder.get(), face);
        const qvV3& p = v[static_cast<std::size_t>(face.vertices[1])].position;
        // The side has mask 1, the top 2 and the bottom 4. Corners are smoothed across shared
        // bits, so three separate bits keep the two rims hard while the side looks round.
        if (face.smoothing == 1) {
            EXPECT_GT(n.x * p.x + n.z * p.z, 0.0f) << "the side faces out";
        } else if (face.smoothing == 2) {
            ++top;
            EXPECT_GT(n.y, 0.0f) << "the top cap faces up";
            EXPECT_EQ(face.vertices[0], 10);
        } else {
            ++bottom;
            EXPECT_EQ(face.smoothing, 4u);
            EXPECT_LT(n.y, 0.0f) << "the bottom cap faces down";
            EXPECT_EQ(face.vertices[0], 11);
        }
    }
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 4);
    // The side's first set wraps twice around, the second half a time: u falls from 2 at the seam.
    const QV::ModelAppFace& side = cylinder->appData->faces[0];
    // Going once round uses 2 repeats of the first set, 0.5 for each of the four segments, so u is
    // 2 at the start and 1.5 one step on. The second set uses half a repeat.
    EXPECT_NEAR(side.uv[0], 2.0f, 1e-5f);
    EXPECT_NEAR(side.uv[2], 0.5f, 1e-5f);
    EXPECT_NEAR(side.uv[8], 1.5f, 1e-5f);
}

TEST(ModelPrimitives, TorusRingsAndTubeSteps) {
    ModelPtr torus(qv_Model_CreateTorus("ring", 4, 2.0f, 0.5f, 4, nullptr));
    ASSERT_NE(torus, nullptr);
    // Four rings of four tube steps make 16 vertices and two faces for each, 32. Unlike the
    // cylinder the torus repeats no vertex at its seams; its faces wrap back to index 0 instead.
    ASSERT_EQ(torus->appData->vertices.size(), 16u);
    ASSERT_EQ(torus->appData->faces.size(), 32u);
    const auto& v = torus->appData->vertices;
    EXPECT_NEAR(v[0].position.z, 2.5f, 1e-6f) << "ring 0, tube angle 0: the outer equator";
    EXPECT_NEAR(v[1].position.y, 0.5f, 1e-6f) << "tube angle 90: the top";
    EXPECT_NEAR(v[2].position.z, 1.5f, 1e-6f) << "tube angle 180: the inner equator";
    // Vertex 5 is step 1 of ring 1. The tube angle is not set back between rings and has reached
    // 450 degrees, which is 90 again, so the vertex is at the top of the ring lying towards +x.
    EXPECT_NEAR(v[4 + 1].position.x, 2.0f, 1e-6f) << "the tube angle carries on into the next ring (450)";
    EXPECT_NEAR(v[4 + 1].position.y, 0.5f, 1e-6f);
    for (std::size_t f = 0; f < 32; ++f) {
        const QV::ModelAppFace& face = torus->appData->faces[f];
        for (int corner = 0; corner < 3; ++corner) {
            EXPECT_EQ(face.uv[corner * 4 + 2], 2.0f * face.uv[corner * 4]) << f;
        }
        EXPECT_EQ(face.smoothing, 1u);
    }
    // du = 0.25; dv = 1, so v is 0 on every ring; the faces wrap round the tube and the ring.
    const QV::ModelAppFace& wrap = torus->appData->faces[2 * 15];  // k = 15: the last vertex of the last ring
    EXPECT_EQ(wrap.vertices[1], 12) << "next wraps round the tube";
    EXPECT_EQ(wrap.vertices[2], 3) << "up wraps round the ring";
    EXPECT_EQ(wrap.uv[0], 0.75f);
    EXPECT_EQ(wrap.uv[1], 0.0f);
    EXPECT_EQ(wrap.uv[9], 1.0f);
    EXPECT_EQ(torus->appData->faces[2 * 15 + 1].vertices[1], 0) << "up2 wraps round both";

    qv_Error_Set(0);
    EXPECT_EQ(qv_Model_CreateTorus("none", 0, 2.0f, 0.5f, 4, nullptr), nullptr);
    EXPECT_EQ(qv_LastError(), 30);
}

TEST(ModelPrimitives, FlatAndCurvedLumpsCarryTheirModelAndMaterial) {
    QV::Material* blue = QV::Material::MaterialWithColour("blue", 0xFF0000FFu);
    const float table[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const struct {
        const char* name;
        QV::Lump* lump;
        std::size_t vertices;
    } cases[] = {
        {"quad", QV::Lump::CreateQuad("quad", 0, 1.0f, 1.0f, 1.0f, blue), 4},
        {"card", QV::Lump::CreateCard("card", blue, 1.0f, 1.0f, table), 4},
        {"standing", QV::Lump::CreateStandingCard("standing", blue, 1.0f, 1.0f, table), 4},
        {"disc", QV::Lump::CreateDisc("disc", 6, 1.0f, blue), 8},
        {"ring", QV::Lump::CreateRing("ring", 6, 1.0f, 2.0f, blue), 14},
        {"cylinder", QV::Lump::CreateCylinder("cylinder", 10, 1.0f, 2.0f, blue), 24},
        {"torus", QV::Lump::CreateTorus("torus", 8, 2.0f, 0.5f, 6, blue), 48},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QV::Lump> lump(c.lump);
        EXPECT_STREQ(lump->GetName(), c.name);
        EXPECT_EQ(lump->GetMaterial(), blue) << c.name;
        Model* model = lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_STREQ(model->name, c.name);
        // One reference means that the factory released its own after the lump took the model, so
        // deleting the lump frees the model.
        EXPECT_EQ(model->GetRefCount(), 1) << c.name;
        EXPECT_EQ(model->appData->vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(model->appData->faces[0].material, blue) << c.name;
    }
    // A count of 0 makes the model fail, but the lump is made all the same. Callers must check the
    // object and can't go by the lump pointer.
    std::unique_ptr<QV::Lump> bare(QV::Lump::CreateDisc("bare", 0, 1.0f, blue));
    EXPECT_EQ(bare->GetObject(), nullptr) << "the lump is made without a model";
    EXPECT_EQ(bare->GetMaterial(), blue);
    bare.reset();
    blue->Release();
}

TEST(ModelPrimitives, HighlightArrowPointsAlongZ) {
    std::unique_ptr<QV::Lump> arrow(QV::Lump::CreateHighlightArrow("arrow", 0xFF00FF00u, 4.0f, 0.1f, 0.3f));
    EXPECT_STREQ(arrow->GetName(), "arrow");
    EXPECT_EQ(arrow->GetMaterial(), nullptr) << "the parent shows no material";
    EXPECT_EQ(arrow->GetObject(), nullptr);
    ASSERT_EQ(QV::Lump::GetChildCount(arrow.get()), 2);
    // Each piece became the first child in turn: the head first, then the shaft.
    QV::Lump* head = arrow->GetChild(0);
    QV::Lump* shaft = arrow->GetChild(1);
    QV::Material* material = shaft->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(head->GetMaterial(), material);
    EXPECT_EQ(material->GetName(), "ArrowMat");
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_Marked);
    EXPECT_EQ(material->GetEffectName(), "debug_highlight") << "effect names are kept in lower case";
    // The factory gave up its own reference after setting the material on both pieces. When the
    // arrow is deleted the material goes with them.
    EXPECT_EQ(material->GetRefCount(), 2) << "held by the two pieces only";

    // The pieces' vertices carried by their matrices into the arrow's space (z range, largest distance
    // from the Z axis).
    struct Span {
        float low, high, reach;
    };
    // Moves each vertex by the piece's own matrix into the arrow's space and records the lowest
    // and highest z and the greatest distance from the z axis. The limits start far outside, so
    // the first vertex replaces them. One matrix is enough because the pieces are direct children.
    const auto span = [](QV::Lump* piece) {
        const Model* model = piece->GetObject()->GetModel();
        Span out{1e9f, -1e9f, 0.0f};
        for (const QV::ModelAppVertex& v : model->appData->vertices) {
            qvV3 p;
            qv_V3_MulM34To(&p, v.position, piece->localMatrix);
            out.low = std::fmin(out.low, p.z);
            out.high = std::fmax(out.high, p.z);
            out.reach = std::fmax(out.reach, std::hypot(p.x, p.y));
        }
        return out;
    };
    const Span s = span(shaft);
    EXPECT_NEAR(s.low, 0.0f, 1e-5f);
    EXPECT_NEAR(s.high, 3.0f, 1e-5f) << "the shaft spans 0 .. 0.75 L";
    EXPECT_NEAR(s.reach, 0.1f, 1e-5f);
    const Span h = span(head);
    EXPECT_NEAR(h.low, 3.0f, 1e-5f) << "the cone's base sits at 0.75 L";
    EXPECT_NEAR(h.high, 4.0f, 1e-5f) << "its tip at L";
    EXPECT_NEAR(h.reach, 0.3f, 1e-5f);
    // A cylinder with n segments has 2 * (n + 1) + 2 vertices, so 7 segments give 18.
    EXPECT_EQ(shaft->GetObject()->GetModel()->appData->vertices.size(), 18u) << "7 segments";
}

TEST(ModelPrimitives, SphereLumpNamesLumpAndModel) {
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateSphere("ball", 0, 1.0f));
    EXPECT_STREQ(lump->name, "ball");
    Model* model = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "ball");
}

// An image of a known width, as the material layers see images.
class SizedImage : public QV::Graphics::GpuResource {
public:
    // Stands in for a loaded image: the width is the one property given here, and it can be set to
    // 0 for an image that isn't loaded.
    explicit SizedImage(int width) : m_width(width) {}
    int GetImageWidth() const override { return m_width; }

private:
    int m_width;
};

TEST(ModelPrimitives, HalfTexelComesFromTheFirstLayersImage) {
    // Half a texel is 0.5 divided by the image width: 1/128 for 64 and 1/512 for 256. Without a
    // material, a layer or an image, and for a width of 0, the value for 256 is used, which also
    // avoids the division by zero.
    EXPECT_EQ(qv_Material_HalfTexel(nullptr), 0.001953125f);
    QV::Material* material = new QV::Material("skin");
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.001953125f) << "no layers";
    material->SetLayerCount(1);
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.001953125f) << "a layer without image";
    const struct {
        int width;
        float half;
    } cases[] = {{64, 0.0078125f}, {256, 0.001953125f}, {0, 0.001953125f} /* not loaded yet */};
    for (const auto& c : cases) {
        auto* image = new SizedImage(c.width);
        material->GetLayers().front().SetImage(image);
        // The layer has its own reference to the image, so the test's one is given back at once.
        // Setting the next image lets the previous one go.
        image->Release();
        EXPECT_EQ(qv_Material_HalfTexel(material), c.half) << c.width;
    }
    material->Release();
}

TEST(ModelPrimitives, ConeVerticesForBothPlacements) {
    ModelPtr up(qv_Model_CreateCone("cone", 4, 1.0f, 3.0f, nullptr, false, false));
    ASSERT_NE(up, nullptr);
    const auto& v = up->appData->vertices;
    // The apex is vertex 0, the rim takes 2n + 1 vertices because it is walked twice and closed,
    // and the base centre comes last: 1 + 9 + 1 = 11 for four segments. The four sides stand
    // before the four base faces.
    ASSERT_EQ(v.size(), 11u);
    ASSERT_EQ(up->appData->faces.size(), 8u);
    EXPECT_EQ(v[0].position.y, 3.0f);
    EXPECT_EQ(v[10].position.x, 0.0f);
    EXPECT_EQ(v[10].position.y, 0.0f) << "the base centre";
    EXPECT_EQ(v[10].position.z, 0.0f);
    // The rim starts at +Z and turns towards -X; the circle is walked twice.
    const qvV3 rim[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    for (int k = 1; k <= 9; ++k) {
        const qvV3& expected = rim[(k - 1) % 4];
        const qvV3& p = v[static_cast<std::size_t>(k)].position;
        EXPECT_NEAR(p.x, expected.x, 1e-5f) << k;
        EXPECT_EQ(p.y, 0.0f) << k;
        EXPECT_NEAR(p.z, expected.z, 1e-5f) << k;
    }
    for (const QV::ModelAppFace& face : up->appData->faces) {
        // The faces need one round of the rim, vertices 1 to 5, with 5 lying on 1 to close it. The
        // second round stays in the array, so the vertex count can't be used to judge which ones
        // matter.
        for (int index : face.vertices) EXPECT_TRUE(index <= 5 || index == 10) << "vertices 6 .. 9 are not used";
    }
    // Sides face out and up, the base down.
    for (std::size_t f = 0; f < 8; ++f) {
        const QV::ModelAppFace& face = up->appData->faces[f];
        const qvV3 n = FaceNormal(up.get(), face);
        const qvV3& p = v[static_cast<std::size_t>(face.vertices[1])].position;
        if (f < 4) {
            // Sides and base have masks without a common bit, so the rim stays a hard edge.
            EXPECT_EQ(face.smoothing, 1);
            EXPECT_GT(n.y, 0.0f) << f;
            EXPECT_GT(n.x * p.x + n.z * p.z, 0.0f) << f;
        } else {
            EXPECT_EQ(face.smoothing, 2);
            EXPECT_LT(n.y, 0.0f) << f;
        }
    }

    // With this flag the cone hangs from its tip: the apex is at the origin and the base at minus
    // the height. Otherwise the base is at 0 and the apex at the height.
    ModelPtr down(qv_Model_CreateCone("cone", 4, 1.0f, 2.0f, nullptr, true, false));
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->appData->vertices[0].position.y, 0.0f) << "apex at the origin";
    EXPECT_EQ(down->appData->vertices[3].position.y, -2.0f);
    EXPECT_EQ(down->appData->vertices[10].position.y, -2.0f);
    EXPECT_NEAR(VertexBounds(down.get()).min.y, -2.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(down.get()).max.y, 0.0f, 1e-6f);

    for (int n : {0, -3}) {
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateCone("none", n, 1.0f, 1.0f, nullptr, false, false), nullptr) << n;
        EXPECT_EQ(qv_LastError(), 30) << n;
    }
}

TEST(ModelPrimitives, ConeTextureMappings) {
    const int n = 8;
    ModelPtr around(qv_Model_CreateCone("around", n, 1.0f, 1.0f, nullptr, false, false));
    ModelPtr radial(qv_Model_CreateCone("radial", n, 1.0f, 1.0f, nullptr, false, true));
    ASSERT_NE(around, nullptr);
    ASSERT_NE(radial, nullptr);
    const float t = 0.001953125f;  // no material: half a texel of a 256-wide image
    // One eighth of a turn in radians, since the cone has 8 segments. The radial mapping below
    // expects the rim points at multiples of it.
    const float g = 45.0f * 0.017453292f;
    for (int k = 0; k < n; ++k) {
        const QV::ModelAppFace& side = around->appData->faces[static_cast<std::size_t>(k)];
        EXPECT_EQ(side.uv[0], 0.5f);
        EXPECT_EQ(side.uv[1], t);
        EXPECT_EQ(side.uv[5], 1.0f - t);
        EXPECT_EQ(side.uv[9], 1.0f - t);
        // The two rim corners are an eighth of the texture apart, also across the seam.
        EXPECT_NEAR(std::fabs(side.uv[4] - side.uv[8]), 0.125f, 1e-5f) << k;
        for (int i = 0; i < 12; i += 4) {
            EXPECT_EQ(side.uv[i + 2], 0.0f);
            EXPECT_EQ(side.uv[i + 3], 0.0f);
        }

        const QV::ModelAppFace& top = radial->appData->faces[static_cast<std::size_t>(k)];
        // In the radial mapping the apex is the texture's centre and the rim a circle of radius
        // 0.5 around it. Corner 1 is one step further round than corner 2.
        EXPECT_EQ(top.uv[0], 0.5f);
        EXPECT_EQ(top.uv[1], 0.5f);
        EXPECT_NEAR(top.uv[4], (std::cos(static_cast<float>(k + 1) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[5], (std::sin(static_cast<float>(k + 1) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[8], (std::cos(static_cast<float>(k) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[9], (std::sin(static_cast<float>(k) * g) + 1.0f) / 2.0f, 1e-6f) << k;

        // The base is mapped flat from the rim's direction, the same for both mappings.
        const QV::ModelAppFace& base = around->appData->faces[static_cast<std::size_t>(n + k)];
        EXPECT_EQ(base.uv[0], 0.5f);
        EXPECT_EQ(base.uv[1], 0.5f);
        for (int corner = 1; corner <= 2; ++corner) {
            const qvV3& p = around->appData->vertices[static_cast<std::size_t>(base.vertices[corner])].position;
            EXPECT_NEAR(base.uv[corner * 4], p.x * 0.5f + 0.5f, 1e-6f);
            EXPECT_NEAR(base.uv[corner * 4 + 1], p.z * 0.5f + 0.5f, 1e-6f);
        }
        const QV::ModelAppFace& radialBase = radial->appData->faces[static_cast<std::size_t>(n + k)];
        for (int i = 0; i < 12; ++i) EXPECT_EQ(radialBase.uv[i], base.uv[i]);
    }
}

TEST(ModelPrimitives, ConeLumpCarriesTheModelAndTheMaterial) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateCone("spike", 64, 0.5f, 4.0f, red, false, false));
    EXPECT_STREQ(lump->GetName(), "spike");
    EXPECT_EQ(lump->GetMaterial(), red);
    ASSERT_NE(lump->GetObject(), nullptr);
    Model* model = lump->GetObject()->GetModel();
    EXPECT_EQ(model->GetRefCount(), 1) << "the lump is the model's only owner";
    EXPECT_STREQ(model->name, "spike");
    // 64 segments need 2 * 64 + 3 = 131 vertices by the rule checked on the small cone.
    EXPECT_EQ(model->appData->vertices.size(), 131u);
    EXPECT_EQ(model->appData->faces[0].material, red);
    EXPECT_EQ(model->appData->faces[0].colours[0], 0xFFFF0000u);
    EXPECT_NEAR(model->boundMax.y, 4.0f, 1e-3f);

    // No cone can be built: the lump is still made, with the material and without a model.
    std::unique_ptr<QV::Lump> bare(QV::Lump::CreateCone("bare", 0, 1.0f, 1.0f, red, false, false));
    EXPECT_EQ(bare->GetObject(), nullptr);
    EXPECT_EQ(bare->GetMaterial(), red);
    // Both lumps go before the test's reference to the material, as faces name it without owning
    // it.
    lump.reset();
    bare.reset();
    red->Release();
}

}  // namespace qv_primitives_test

// Collision shapes built from models: methods 0-7, reduced hulls and their point counts, sphere and
// capsule fits, rounded and oriented boxes, limited hulls, shrunk copies and hierarchy hulls.
namespace qv_modelshapes_test {

using QV::Model;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// Shapes are reference-counted like models, so the smart pointer gives back one reference. A null
// result from a refused build is held without harm.
struct ShapeReleaser {
    void operator()(qvShape* shape) const {
        if (shape) shape->Release();
    }
};
using ShapePtr = std::unique_ptr<qvShape, ShapeReleaser>;

// A model of bare points (no faces), its bounds exactly those of the points.
ModelPtr PointModel(const std::vector<qvV3>& points) {
    Model* model = qv_Model_Create(static_cast<int>(points.size()), 0, nullptr, "points", 0);
    // The box starts at the first point and grows with each further one, so the list must not be
    // empty. The bounds are written directly because finalising would pad them, and the shape
    // tests compare with the exact values.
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
        // The three bits of i choose the larger value for x, y and z. Corner 5, binary 101, is
        // thus (max x, min y, max z), and the eight corners come in a fixed order without repeats.
        corners.push_back({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
    }
    return corners;
}

// Points on a sphere of radius r (a ring per latitude), around centre.
std::vector<qvV3> SpherePoints(int count, float r, const qvV3& centre = {0, 0, 0}) {
    std::vector<qvV3> points;
    const float golden = 2.3999632f;
    for (int i = 0; i < count; ++i) {
        // The heights are spaced evenly in the middle of count equal bands: for 100 points they
        // run from 0.99 down to -0.99, so no two points meet at a pole. Each step turns by the
        // golden angle, which spreads the points without lines. The limit at 0 keeps rounding from
        // giving the root a negative value.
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
    // The eight corners of the box are cut down to 8, 7, 6, 5 and 5 points for methods 5 to 1.
    // Each result must still be a valid hull, for which updating the bounds returns 0.
    for (const auto& c : hulls) {
        ShapePtr hull(qv_Shape_CreateFromModel(cube.get(), c.method));
        ASSERT_NE(hull, nullptr) << c.method;
        EXPECT_EQ(hull->forms->type, QV_FORM_POLYHEDRON) << c.method;
        EXPECT_EQ(hull->forms->poly.num_points, c.points) << c.method;
        EXPECT_EQ(hull->UpdateBounds(true), 0) << c.method;
    }
    // Method 8 is past the last one and gives null, as does a missing model.
    EXPECT_EQ(qv_Shape_CreateFromModel(cube.get(), 8), nullptr);
    EXPECT_EQ(qv_Shape_CreateFromModel(nullptr, 1), nullptr);

    ModelPtr many = PointModel(SpherePoints(513, 2.0f));
    // The hull methods 1 to 5 refuse 513 points. Null is the whole answer, so callers must be
    // ready for it with detailed models.
    for (int method = 1; method <= 5; ++method) EXPECT_EQ(qv_Shape_CreateFromModel(many.get(), method), nullptr) << method;

    // Sphere: one vertex sits at the bounds' centre with radius 0; points on a sphere are enclosed.
    ModelPtr single = PointModel({{1, 2, 3}});
    ShapePtr dot(qv_Shape_CreateFromModel(single.get(), 6));
    ASSERT_EQ(dot->forms->type, QV_FORM_SPHERE);
    EXPECT_EQ(dot->forms->sphere.radius, 0.0f);
    EXPECT_EQ(dot->forms->sphere.centre.z, 3.0f);
    ModelPtr ball = PointModel(SpherePoints(200, 2.0f, {5, 0, 0}));
    // The fit need not be exact: a radius within 0.1 of the true 2 is enough. What must hold is
    // that all points are inside, with a small factor for rounding.
    ShapePtr around(qv_Shape_CreateFromModel(ball.get(), 6));
    const qvFormSphere& sphere = around->forms->sphere;
    EXPECT_NEAR(sphere.radius, 2.0f, 0.1f);
    for (const qvV3& p : SpherePoints(200, 2.0f, {5, 0, 0})) {
        EXPECT_LE(qv_V3_Distance(p, sphere.centre), sphere.radius * 1.0001f);
    }

    // Capsule: points of a rod along y: the axis is y, both end spheres hold the points.
    std::vector<qvV3> rod;
    for (const qvV3& p : SpherePoints(100, 0.5f)) {
        // The sphere is split at its equator and the halves are moved 3 up and 3 down, so the
        // points outline a capsule of radius 0.5 along y with a long empty middle.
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
    // The inner copy is needed because the result goes into the same vector that is read. Without
    // it the new x would already be used in working out y and z.
    for (qvV3& p : turned) qv_V3_MulM34RotationTo(&p, qvV3(p), turn);
    ModelPtr tilted = PointModel(turned);
    qvForm* oriented = qv_Form_CreateOrientedBoxFromModel(tilted.get());
    ASSERT_NE(oriented, nullptr);
    ASSERT_EQ(oriented->type, QV_FORM_CUBOID);
    const qvBox& local = oriented->cuboid.local_box;
    // Turning keeps the volume of the 4 x 2 x 1 box, 8. A box along the axes around the turned
    // corners would be larger, so a volume within 0.08 shows that the orientation was found.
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
    // The shape has its own reference to the form, so the one from the create call is released.
    // The form is now reached through the shape, whose hulls are then reduced in place to 8
    // points.
    limited->Release();
    EXPECT_EQ(qv_Shape_LimitHulls(holder.get(), 6, 0.05f, 8), 0);
    EXPECT_LE(holder->forms->poly.num_points, 8);

    // The shrunk rounded copy of a unit cube: corners 0.15 inside along the diagonal, clamped to the
    // bounds shrunk by 0.15.
    ShapePtr cube(qv_Shape_CreateFromModel(straight.get(), 5));
    // The bounds are brought up to date before the copy is made, since its points are limited to
    // those bounds less 0.15. The box runs to 3 in z, so no point may lie above 2.85.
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
    // The counts of the full hull are measured and not written as numbers. They serve below as
    // limits that need no reduction.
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
    // The two builders have the same signature, so one table can drive both. The last field tells
    // whether the limit applies to planes or to edges.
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
        // The count that was limited is checked against the limit. The point count must then equal
        // that of the first hull within it, so that a builder which removes one point too many is
        // caught as well.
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
    // At 0 percent the result is of the box type and not a wire frame, so code that reads the form
    // must look at its type first.
    ShapePtr box(qv_Shape_CreateWireFrameHullFromModel(ball.get(), 0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->forms->type, QV_FORM_ALIGNED_CUBOID);
}

TEST(ModelShapes, SpanVolumesAndLeastPoints) {
    const qvV3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The vectors are taken from the origin: three unit axes span a tetrahedron of volume 1/6. Two
    // vectors, or four in one plane, enclose nothing and give 0.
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
    // The ninth point stands 0.01 above the middle of the top face. It is a real hull point, but
    // removing it changes the volume least, so it goes and the eight cube corners stay.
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
    // The matrix is written directly, bypassing the position setter, so the lump has to be marked
    // afterwards for its placement to be worked out again.
    qv_M34_SetIdentity(&right->localMatrix);
    right->localMatrix.m[3][0] = 5.0f;
    right->MarkMatrixDirty();

    qvFormScratch scratch;
    ShapePtr merged(qv_Shape_CreateHullFromHierarchyDefault(&root, &scratch));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->num_forms, 1) << "one hull around both";
    EXPECT_NEAR(merged->bounds.max.x, 6.0f, 1e-4f);
    // One hull around two unit cubes at x = 0 and x = 5 fills the gap between them: 6 x 1 x 1 = 6,
    // where the cubes alone would have 2.
    EXPECT_NEAR(qv_Shape_Volume(merged.get()), 6.0f, 1e-3f);

    // Refuses a name that starts with r unless the second letter is o, so "root" passes and
    // "right" doesn't. The root must pass, for a refused root ends the walk with no shape at all.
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

    // In contrast to the merged hull, each model gets a form of its own, two in one shape.
    ShapePtr each(qv_Shape_CreateHullsFromHierarchy(&root));
    ASSERT_NE(each, nullptr);
    EXPECT_EQ(each->num_forms, 2);
    QV::Lump empty("empty");
    EXPECT_EQ(qv_Shape_CreateHullsFromHierarchy(&empty), nullptr);
    EXPECT_EQ(qv_Shape_CreateHullFromHierarchyDefault(&empty, &scratch), nullptr);
    // The lumps let go of the models first; the smart pointers then release the last references.
    left->SetObject(nullptr);
    right->SetObject(nullptr);
}

TEST(ModelShapes, ClippingAHullByAPlane) {
    ModelPtr model = PointModel(BoxCorners({{0, 0, 0}, {1, 1, 1}}));
    qvForm* cube = qv_Form_CreateHullFromModel(model.get(), nullptr, 100);
    ASSERT_NE(cube, nullptr);
    qvPolyhedron* half = nullptr;
    // The part below the plane is kept, up to z = 0.5. The four bottom corners remain and the four
    // upright edges are cut once each, which again makes a box with half the volume. The new hull
    // belongs to the caller and is freed with qv_Mem_Free.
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
    // The plane z = 2 lies above the cube and z = -1 below it. In both cases the code says that
    // nothing was cut and the output is set to null; it does not tell which side the hull is on.
    for (const auto& c : nothing) {
        EXPECT_EQ(qv_Hull_ClipByPlane(cube->poly, c.plane, &half), kQvHullClipNothingCut) << c.what;
        EXPECT_EQ(half, nullptr) << c.what;
    }
    cube->Release();

    // Points within 0.01 on both sides, or one side near and the other less than 0.02 away.
    ModelPtr diamond = PointModel({{1, 0, 0.498f}, {-1, 0, 0.498f}, {0, 1, 0.502f}, {0, -1, 0.502f}, {0, 0, 0}, {0, 0, 1}});
    // The middle points lie 0.002 below and above the plane, so a cut would make slivers on both
    // sides. In the next hull they are 0.005 below and 0.012 above, where the second distance is
    // still under 0.02.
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

// Procedural solids and mesh operations: the box's fixed layout, the cube, the broken box as seen by the
// analysis, pyramid, prism and arrow, their lumps, flagged-face copies, edge extrusion and the blank model.
namespace qv_solids_test {

using QV::Model;
using QV::ModelAppFace;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// Gathers the three corner indices into one value, so that a test can compare a whole face, order
// included, in a single check.
std::array<int, 3> Corners(const ModelAppFace& face) { return {face.vertices[0], face.vertices[1], face.vertices[2]}; }

TEST(ModelSolids, TheBoxKeepsItsVertexFaceAndTextureLayout) {
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 2, 3}}, 0, nullptr));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->appData->VertexCount(), 8);
    ASSERT_EQ(box->appData->FaceCount(), 12);
    const auto& v = box->appData->vertices;
    EXPECT_EQ(v[2].position.x, 1.0f);
    EXPECT_EQ(v[2].position.y, 2.0f);
    EXPECT_EQ(v[7].position.z, 3.0f);
    EXPECT_EQ(v[7].position.x, 0.0f);
    const ModelAppFace& f0 = box->appData->faces[0];
    const ModelAppFace& f1 = box->appData->faces[1];
    EXPECT_EQ(Corners(f0), (std::array<int, 3>{0, 2, 1}));
    EXPECT_EQ(Corners(f1), (std::array<int, 3>{0, 3, 2}));
    // Four floats stand for each corner, two sets of u and v, and the second set is five times the
    // first. The two faces of a side use different lists because they hold the same square's
    // corners in another order.
    const float even[12] = {0, 0, 0, 0, 1, 1, 5, 5, 0, 1, 0, 5};
    const float odd[12] = {0, 0, 0, 0, 1, 0, 5, 0, 1, 1, 5, 5};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(f0.uv[k], even[k]) << k;
        EXPECT_EQ(f1.uv[k], odd[k]) << k;
    }
    EXPECT_EQ(Corners(box->appData->faces[11]), (std::array<int, 3>{3, 7, 6}));

    ModelPtr tessellated(qv_Model_CreateBox("fine", {{0, 0, 0}, {1, 1, 1}}, 1, nullptr));
    // One cut per side turns each of the 12 faces into 4, so 48.
    EXPECT_EQ(tessellated->appData->FaceCount(), 48);

    ModelPtr cube(qv_Model_CreateCube("cube", 2.0f));
    const qvBox extent = qv_modeltest::VertexBounds(cube.get());
    EXPECT_EQ(extent.min.x, -1.0f);
    EXPECT_EQ(extent.max.z, 1.0f);
    for (const ModelAppFace& face : cube->appData->faces) EXPECT_EQ(face.material, nullptr);
}

TEST(ModelSolids, TheBrokenBoxCarriesTheDefectsTheAnalysisLooksFor) {
    ModelPtr broken(qv_Model_CreateBrokenBox(nullptr));
    ASSERT_NE(broken, nullptr);
    EXPECT_STREQ(broken->name, "Broken box");
    ASSERT_EQ(broken->appData->VertexCount(), 13);
    ASSERT_EQ(broken->appData->FaceCount(), 18);
    EXPECT_EQ(Corners(broken->appData->faces[3]), (std::array<int, 3>{5, 6, 8}));
    // Two faces name a vertex twice, (0, 1, 0) and (7, 7, 4), and these are the two degenerate
    // ones the analysis counts below. The exact indices are pinned because the model exists to
    // show these defects.
    EXPECT_EQ(Corners(broken->appData->faces[16]), (std::array<int, 3>{0, 1, 0}));
    EXPECT_EQ(Corners(broken->appData->faces[17]), (std::array<int, 3>{7, 7, 4}));
    int unused = -1, duplicates = -1, degenerate = -1;
    EXPECT_EQ(qv_Model_Analyse(broken.get(), &unused, &duplicates, &degenerate, nullptr), 0);
    EXPECT_EQ(unused, 4);
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(degenerate, 2);
}

TEST(ModelSolids, PointerPrismAndArrowFollowTheirTables) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    struct Case {
        Model* model;
        int vertices, faces;
        std::uint32_t colour;     // of face 0, corner 0
        std::uint32_t smoothing;  // of face 0
    };
    const Case cases[] = {
        {qv_Model_CreatePyramid("pointer", red), 5, 6, 0xFFFF0000u, 0},
        {qv_Model_CreatePrism("prism", {0, 0, 2}, 0.5f, {1, 0, 0}, red), 6, 8, 0u, 0},  // the prism keeps colour 0
        {qv_Model_CreateFlatArrow("arrow", red, 10.0f), 7, 4, 0xFFFF0000u, 1},
    };
    // Each model is taken over by a smart pointer at the start of its turn. The name is printed
    // with a failure, so a wrong row can be found.
    for (const Case& c : cases) {
        ModelPtr model(c.model);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->appData->VertexCount(), c.vertices) << model->name;
        EXPECT_EQ(model->appData->FaceCount(), c.faces) << model->name;
        // The pyramid and the arrow take their corner colour from the material. The prism leaves
        // it at 0, so its colour can't be relied on to follow the material.
        EXPECT_EQ(model->appData->faces[0].colours[0], c.colour) << model->name;
        EXPECT_EQ(model->appData->faces[0].smoothing, c.smoothing) << model->name;
    }
    ModelPtr pyramid(qv_Model_CreatePyramid("pointer", nullptr));
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[4], -0.3f);  // corner 1 is vertex 2 at (-0.3, 0, 0): (x, z)
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[8], 0.0f);
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[9], 0.7f);

    // The prism: a triangle of thickness 2t across a x b, centred along a.
    ModelPtr prism(qv_Model_CreatePrism("prism", {0, 0, 2}, 0.5f, {1, 0, 0}, nullptr));
    // The axis a = (0, 0, 2) is centred, so z runs from -1 to 1. The cross product of a and b
    // points along y, and a thickness of 0.5 to each side gives a height of 1.
    const qvBox extent = qv_modeltest::VertexBounds(prism.get());
    EXPECT_FLOAT_EQ(extent.min.z, -1.0f);
    EXPECT_FLOAT_EQ(extent.max.z, 1.0f);
    EXPECT_FLOAT_EQ(extent.max.y - extent.min.y, 1.0f);
    EXPECT_EQ(prism->appData->faces[1].uv[0], 1.0f);  // face (3, 5, 4): copies along a
    red->Release();
}

TEST(ModelSolids, LumpsCarryTheModelAndTheMaterial) {
    QV::Material* paint = new QV::Material("paint");
    std::unique_ptr<QV::Lump> box(QV::Lump::CreateBox("crate", {{0, 0, 0}, {1, 1, 1}}, 0, paint));
    EXPECT_STREQ(box->GetName(), "crate");
    EXPECT_EQ(box->GetMaterial(), paint);
    ASSERT_NE(box->GetObject(), nullptr);
    EXPECT_EQ(box->GetObject()->GetModel()->GetRefCount(), 1);  // the lump is its only owner
    // A cube made by size alone has neither a name nor a material. GetName returns null here, so
    // it must be checked before it is used as text.
    std::unique_ptr<QV::Lump> cube(QV::Lump::CreateCube(1.0f));
    EXPECT_EQ(cube->GetName(), nullptr);
    EXPECT_EQ(cube->GetMaterial(), nullptr);
    std::unique_ptr<QV::Lump> marker(QV::Lump::CreateDiamond("node", paint, 1, 2, 1));
    EXPECT_EQ(marker->GetObject()->GetModel()->GetFaceCount() >= 0, true);
    EXPECT_EQ(marker->GetMaterial(), paint);
    for (QV::Lump* lump : {QV::Lump::CreatePyramid("p", nullptr), QV::Lump::CreatePrism("q", {0, 0, 1}, 0.1f, {1, 0, 0}, nullptr),
                           QV::Lump::CreateFlatArrow("a", nullptr, 1.0f)}) {
        // EXPECT lets the loop go on after a failure, so each lump still reaches its deletion.
        EXPECT_NE(lump->GetObject(), nullptr) << lump->GetName();
        delete lump;
    }
    box.reset();
    marker.reset();
    paint->Release();
}

// Two triangles sharing vertices 1 and 2; the first two marked for copying.
ModelPtr MarkedPair() {
    Model* model = qv_Model_Create(4, 3, nullptr, "pair", 0);
    const qvV3 points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = points[i];
    // The first two faces share the edge between vertices 1 and 2 and carry the copy mark. The
    // third is unmarked and must come through the operations untouched. The marks are an exact
    // value of the flags, so no other flag is set.
    const int faces[3][3] = {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}};
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = faces[f][c];
        model->appData->faces[static_cast<std::size_t>(f)].colours[0] = 0x12345678u;
    }
    model->appData->faces[0].flags = kQvFaceCopyMark;
    model->appData->faces[1].flags = kQvFaceCopyMark;
    return ModelPtr(model);
}

TEST(ModelMeshOps, FlaggedFacesAreCopiedWithSharedVerticesMovedOnce) {
    ModelPtr model = MarkedPair();
    qvM34 lift{};
    lift.m[0][0] = lift.m[1][1] = lift.m[2][2] = 1.0f;
    lift.m[3][2] = 1.0f;
    // The marked faces use four vertices, and each gets one lifted copy, so 4 + 4 = 8 vertices and
    // 3 + 2 = 5 faces. Copying corner by corner would have added six.
    qv_Model_CopyFlaggedFaces(model.get(), lift, false, true);
    // Vertices 0..3 used by the marked faces: 1 and 2 are shared and moved once each.
    ASSERT_EQ(model->appData->VertexCount(), 8);
    ASSERT_EQ(model->appData->FaceCount(), 5);
    // Copies stand in reverse order: first the copy of face 1 (1, 3, 2), winding reversed.
    EXPECT_EQ(Corners(model->appData->faces[3]), (std::array<int, 3>{5, 4, 6}));
    EXPECT_EQ(Corners(model->appData->faces[4]), (std::array<int, 3>{4, 7, 6}));  // (0, 1, 2) -> (7, 4, 6), reversed
    EXPECT_EQ(model->appData->vertices[4].position.z, 1.0f);

    // A move that lands on existing vertices (within 1e-4) reuses them.
    ModelPtr stay = MarkedPair();
    qvM34 almost{};
    almost.m[0][0] = almost.m[1][1] = almost.m[2][2] = 1.0f;
    almost.m[3][0] = 0.00005f;
    // A shift of 0.00005 is within the welding distance, so the copies take the existing vertices.
    // Faces are still added, and with the last argument false they keep the original winding.
    qv_Model_CopyFlaggedFaces(stay.get(), almost, false, false);
    EXPECT_EQ(stay->appData->VertexCount(), 4);
    EXPECT_EQ(Corners(stay->appData->faces[4]), (std::array<int, 3>{0, 1, 2}));

    // Nothing marked: nothing changes, colours included.
    ModelPtr plain = MarkedPair();
    for (ModelAppFace& face : plain->appData->faces) face.flags = 0;
    qv_Model_CopyFlaggedFaces(plain.get(), lift, true, false);
    EXPECT_EQ(plain->appData->FaceCount(), 3);
    EXPECT_EQ(plain->appData->faces[0].colours[0], 0x12345678u);
    // A null model is accepted and nothing happens, so callers need no check of their own.
    qv_Model_CopyFlaggedFaces(nullptr, lift, true, false);
}

TEST(ModelMeshOps, ExtrudedEdgesBecomeQuadsToTheirCopies) {
    ModelPtr model = MarkedPair();
    qvM34 lift{};
    lift.m[0][0] = lift.m[1][1] = lift.m[2][2] = 1.0f;
    lift.m[3][2] = 2.0f;
    const std::int32_t edge[2] = {0, 1};
    // The edge list holds pairs of vertex indices and the count is in pairs. The two ends get
    // lifted copies, 4 and 5, and the quad between is split along the diagonal from 0 to 5.
    qv_Model_ExtrudeEdges(model.get(), lift, edge, 1, true);
    ASSERT_EQ(model->appData->VertexCount(), 6);
    EXPECT_EQ(model->appData->vertices[4].position.z, 2.0f);  // the copy of vertex 0
    EXPECT_EQ(model->appData->vertices[5].position.x, 1.0f);  // the copy of vertex 1
    ASSERT_EQ(model->appData->FaceCount(), 5);
    EXPECT_EQ(Corners(model->appData->faces[3]), (std::array<int, 3>{0, 1, 5}));
    EXPECT_EQ(Corners(model->appData->faces[4]), (std::array<int, 3>{0, 5, 4}));
    EXPECT_EQ(model->appData->faces[4].smoothing, 1u);

    const std::int32_t outside[2] = {0, 40};
    // Vertex 40 does not exist, so that edge is passed over and the face count stays at 5.
    qv_Model_ExtrudeEdges(model.get(), lift, outside, 1, false);
    EXPECT_EQ(model->appData->FaceCount(), 5);
}

TEST(ModelMeshOps, FacetingAndTheBlankModel) {
    ModelPtr sphere(qv_Model_CreateSphere("ball", 1, 1.0f));
    // Faceting sets the smoothing mask to 0. No bits in common means that no corner is averaged
    // with its neighbours, so each triangle keeps its own flat normal.
    qv_Model_MakeFaceted(sphere.get());
    for (const ModelAppFace& face : sphere->appData->faces) ASSERT_EQ(face.smoothing, 0u);

    ModelPtr blank(qv_Model_CreateBlank("blank"));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->appData->VertexCount(), 7206);
    EXPECT_EQ(blank->appData->FaceCount(), 7206);
    // The blank model is storage of a fixed size: all its faces name vertex 0 until something is
    // written to them.
    EXPECT_EQ(Corners(blank->appData->faces[7205]), (std::array<int, 3>{0, 0, 0}));
}

TEST(ModelMeshOps, TessellationThatWouldOverflowTheCountsChangesNothing) {
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    // A cut of 70000 would need 70001 * 70001 faces for each of 12, about 58.8 thousand million,
    // far past a 32-bit count. With 0xFFFFFFFF even n + 1 overflows to 0 in 32 bits. Both must be
    // found before the arrays are touched.
    EXPECT_EQ(qv_Model_Tessellate(box.get(), 70000), 30);
    EXPECT_EQ(qv_Model_Tessellate(box.get(), 0xFFFFFFFFu), 30);
    EXPECT_EQ(box->appData->FaceCount(), 12);
    EXPECT_EQ(box->appData->VertexCount(), 8);
    // A face naming a vertex the model lacks refuses the cut instead of reading past the vertices.
    for (const std::int32_t bad : {8, -1}) {
        box->appData->faces[5].vertices[2] = bad;
        EXPECT_EQ(qv_Model_Tessellate(box.get(), 1), 30) << bad;
        EXPECT_EQ(box->appData->FaceCount(), 12) << bad;
    }
}

}  // namespace qv_solids_test

// Texture-coordinate alignment: quantising, shifting into a window, aligning a face to its neighbour
// (table of offsets), the seam pass over face pairs, and the island pass over a long strip of faces.
namespace qv_texture_align_test {

using QV::Model;
using QV::ModelAppFace;

// A face of the vertices with every corner's first set at (u, v) + its offset and second set likewise.
ModelAppFace Face(int a, int b, int c, float u1, float v1, float u2, float v2) {
    ModelAppFace face{};
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
    // Corner 1 is a quarter further in u and corner 2 a quarter further in v. The second set gets
    // the same offsets from its own base, so a test can move the sets apart by choosing different
    // bases.
    const float du[3] = {0.0f, 0.25f, 0.0f}, dv[3] = {0.0f, 0.0f, 0.25f};
    for (int k = 0; k < 3; ++k) {
        face.uv[k * 4 + 0] = u1 + du[k];
        face.uv[k * 4 + 1] = v1 + dv[k];
        face.uv[k * 4 + 2] = u2 + du[k];
        face.uv[k * 4 + 3] = v2 + dv[k];
    }
    return face;
}

TEST(TextureAlign, QuantisingAndShiftingIntoTheWindow) {
    ModelAppFace face = Face(0, 1, 2, 0.3f, 0, 0, 0);
    qv_Face_QuantiseTextureCoordinates(&face);
    // The grid has 16384 steps to one repeat: 0.3 * 16384 = 4915.2, which goes to 4915. Values on
    // this grid compare exactly, so small differences between neighbours no longer hide a whole
    // offset.
    EXPECT_EQ(face.uv[0], 4915.0f / 16384.0f);
    ModelAppFace far{};
    const float u[3] = {9.5f, 10.0f, 10.25f};
    for (int k = 0; k < 3; ++k) far.uv[k * 4] = u[k];
    const float u2[3] = {-20.0f, -19.5f, -19.75f};  // the second set's u: below the window
    for (int k = 0; k < 3; ++k) far.uv[k * 4 + 2] = u2[k];
    // The largest value, 10.25, is above 8, and taking away 3 is the smallest whole shift that
    // brings it below: 7.25. All three values move together, so the texture on the face isn't
    // distorted.
    qv_Face_ShiftIntoWindow(&far, 1, 8.0f);
    EXPECT_EQ(far.uv[0], 6.5f);
    EXPECT_EQ(far.uv[4], 7.0f);
    EXPECT_EQ(far.uv[8], 7.25f);
    EXPECT_EQ(far.uv[2], -20.0f) << "one set only";
    qv_Face_ShiftIntoWindow(&far, 2, 8.0f);
    EXPECT_EQ(far.uv[2], -7.0f) << "floor(1 - (-20 + 8)) = 13";
    ModelAppFace wide{};
    wide.uv[0] = -9.0f;
    // The window reaches from -8 to 8 and is 16 wide, so a span of 18 can't fit. Moving it would
    // just push the other end out.
    wide.uv[4] = 9.0f;  // spans 18 > 2 x 8: left as it is
    qv_Face_ShiftIntoWindow(&wide, 1, 8.0f);
    EXPECT_EQ(wide.uv[0], -9.0f);
}

TEST(TextureAlign, AFaceMovesOnlyByWholeOffsetsInEverySetThatKeepItInsideTheWindow) {
    struct Case {
        const char* what;
        float u1, v1, u2, v2;  // b's first corner (a's is at (0, 0) in both sets)
        float window;
        bool moved;
    };
    const Case cases[] = {
        {"first set (1, 0), second (0, 0): the second set does not pass", -1, 0, 0, 0, 15, false},
        {"(2, 1) in both sets", -2, -1, -2, -1, 15, true},
        {"an offset of 0.5", -2, -0.5f, -2, -1, 15, false},
        {"moved outside the window", -2, -1, -2, -1, 0.2f, false},
        {"no offset at all", 0, 0, 0, 0, 15, false},
    };
    // Both faces have vertex 0 in their first corner, so the difference there is the offset to
    // remove. It must be whole in both sets, must not be zero, and must leave the face inside the
    // window; otherwise the face and the count stay as they were.
    for (const Case& c : cases) {
        const ModelAppFace a = Face(0, 1, 2, 0, 0, 0, 0);
        ModelAppFace b = Face(0, 3, 4, c.u1, c.v1, c.u2, c.v2);
        int count = 0;
        EXPECT_EQ(qv_Face_AlignToNeighbour(&a, &b, 0, 0, c.window, &count, 2), c.moved) << c.what;
        EXPECT_EQ(count, c.moved ? 1 : 0) << c.what;
        if (c.moved) {
            EXPECT_EQ(b.uv[0], 0.0f) << c.what;
            EXPECT_EQ(b.uv[3], 0.0f) << c.what;
            // Corner 1 started a quarter beyond the first corner and still does, which shows that
            // the shift is applied to the whole face and not to the shared corner alone.
            EXPECT_EQ(b.uv[4], 0.25f) << "every corner moves: " << c.what;
        } else {
            EXPECT_EQ(b.uv[0], c.u1) << c.what;
        }
    }
    // With one set the second set's offsets are only required to be whole.
    const ModelAppFace a = Face(0, 1, 2, 0, 0, 0, 0);
    ModelAppFace b = Face(0, 3, 4, -1, 0, 0, 0);
    int count = 0;
    // The offsets are (1, 0) in the first set and (0, 0) in the second. With two sets this was
    // refused in the table; with one set it passes.
    EXPECT_TRUE(qv_Face_AlignToNeighbour(&a, &b, 0, 0, 15, &count, 1));
}

// A model of the faces over enough vertices, with one render part of the material.
Model* FacesModel(const std::vector<ModelAppFace>& faces, QV::Material* material) {
    // The vertex count is the highest index used plus one, so the caller needs no separate list.
    // The positions get a different x each, which keeps distinct vertices apart for code that
    // compares positions.
    int vertices = 0;
    for (const ModelAppFace& f : faces)
        for (int v : f.vertices) vertices = std::max(vertices, v + 1);
    Model* model = qv_Model_Create(vertices, static_cast<int>(faces.size()), nullptr, "aligned", 0);
    for (int i = 0; i < vertices; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = {static_cast<float>(i), static_cast<float>(i * i % 7), 0};
    model->appData->faces = faces;
    for (ModelAppFace& f : model->appData->faces) f.material = material;
    qv_Model_NewGeometry(model);
    model->geometry->parts.resize(1);
    // The part holds a reference of its own, and the caller keeps the one it came with. The faces
    // name the material without a reference.
    material->AddRef();
    model->geometry->parts[0].material = material;
    return model;
}

TEST(TextureAlign, TheSeamPassMovesFacesSharingAVertexOntoTheirNeighbour) {
    auto* material = new QV::Material("tiles");
    // Face 1 shares vertex 1 with face 0 at offset (2, 1) in both sets; face 2 shares nothing.
    Model* model = FacesModel({Face(0, 1, 2, 0, 0, 0, 0), Face(1, 3, 4, -1.75f, -1, -1.75f, -1), Face(5, 6, 7, 4, 4, 4, 4)}, material);
    int count = -1;
    qv_Model_AlignTextureSeams(model, &count);
    EXPECT_EQ(count, 1);
    const ModelAppFace& moved = model->appData->faces[1];
    EXPECT_EQ(moved.uv[0], 0.25f) << "its corner at vertex 1 now agrees with face 0's";
    EXPECT_EQ(moved.uv[1], 0.0f);
    EXPECT_EQ(model->appData->faces[2].uv[0], 4.0f);
    model->Release();
    Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    qv_Model_AlignTextureSeams(bare, &count);
    // The count is 1 from the call before, so the 0 shows that it is reset even when there is
    // nothing to align.
    EXPECT_EQ(count, 0);
    bare->Release();
    material->Release();
}

// Face i of a strip: vertices 2i, 2i + 1, 2i + 2, corners 0 and 2 at (a, 0) in the first set and (b, 0) in
// the second, corner 1 half a repeat off.
ModelAppFace StripFace(int i, float a, float b) {
    // Neighbouring faces overlap in one vertex: the last corner of face i has index 2i + 2, the
    // first corner of face i + 1. Both of these corners have the same coordinates within a face,
    // so the offset between neighbours is just the difference of their bases.
    ModelAppFace face{};
    for (int k = 0; k < 3; ++k) {
        face.vertices[k] = 2 * i + k;
        face.uv[k * 4 + 0] = a + (k == 1 ? 0.5f : 0.0f);
        face.uv[k * 4 + 1] = k == 1 ? 0.5f : 0.0f;
        face.uv[k * 4 + 2] = b + (k == 1 ? 0.5f : 0.0f);
        face.uv[k * 4 + 3] = k == 1 ? 0.5f : 0.0f;
    }
    return face;
}

TEST(TextureAlign, TheIslandPassGrowsALongStripFaceByFace) {
    auto* material = new QV::Material("strip");
    auto* other = new QV::Material("other");
    // Each face shares a vertex with the one before it, its coordinates whole repeats away in both sets;
    // the island grows one face deeper at a time (an explicit stack, whatever the length).
    const int n = 3000;
    std::vector<ModelAppFace> faces;
    // Face i starts at i in the first set and at -i in the second, so each is one repeat away from
    // the one before, in opposite directions. Once the neighbour has been moved, face i has to
    // move by its full distance from the island's start.
    for (int i = 0; i < n; ++i) faces.push_back(StripFace(i, static_cast<float>(i), static_cast<float>(-i)));
    Model* model = FacesModel(faces, material);
    model->appData->faces[3].material = other;  // not of the island's material: the strip breaks there
    int count = 0;
    qv_Model_AlignTextureIslands(model, &count, 15.0f);
    // Faces 0 to 2 form the first island, where face 0 stays and two move. Face 3 has the other
    // material. Faces 4 to 2999 form the second, where face 4 stays and 2995 move: 2 + 2995 = 3000
    // - 3.
    EXPECT_EQ(count, n - 3) << "every face but the two islands' first faces and the other material's";
    for (int i = 1; i < n; ++i) {
        // Face 3 isn't aligned and face 4 begins a new island next to it, so neither agrees with
        // the face before it.
        if (i == 3 || i == 4) continue;
        const ModelAppFace& f = model->appData->faces[static_cast<std::size_t>(i)];
        const ModelAppFace& before = model->appData->faces[static_cast<std::size_t>(i - 1)];
        // Vertex 2i is corner 0 of face i and corner 2 of face i - 1.
        ASSERT_EQ(f.uv[0], before.uv[8]) << i;
        ASSERT_EQ(f.uv[2], before.uv[10]) << i;
    }
    EXPECT_EQ(model->appData->faces[3].uv[0], 3.0f) << "the other material's face stays";
    // Without render parts nothing is done.
    Model* unbuilt = qv_Model_Create(3, 1, nullptr, "unbuilt", 0);
    // This model has source faces but no render geometry. The pass leaves at once, yet sets the
    // count to 0 in place of the 2997 left from before.
    qv_Model_AlignTextureIslands(unbuilt, &count, 15.0f);
    EXPECT_EQ(count, 0);
    unbuilt->Release();
    model->Release();
    material->Release();
    other->Release();
}

}  // namespace qv_texture_align_test

// Polygon triangulation: exact triangles of small outlines, the wrap-around and no-progress cases, bad input.
namespace qv_triangulate_test {

std::vector<int> Triangulate(const std::vector<qvV2>& points, const std::vector<std::uint16_t>& outline, bool ccw) {
    // Copies the result into a vector and frees the block, which belongs to the caller. The count
    // starts at -1, so a function that forgot to set it would be noticed. The count is in indices,
    // three for each triangle.
    int count = -1;
    std::uint16_t* triangles = qv_Polygon_Triangulate(outline.data(), static_cast<int>(outline.size()), points.data(),
                                                      static_cast<int>(points.size()), &count, ccw);
    std::vector<int> result(triangles, triangles + count);
    qv_Mem_Free(triangles);
    return result;
}

float Area(const std::vector<qvV2>& p, const std::vector<int>& t) {
    float area = 0.0f;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        const qvV2& a = p[static_cast<std::size_t>(t[i])];
        const qvV2& b = p[static_cast<std::size_t>(t[i + 1])];
        const qvV2& c = p[static_cast<std::size_t>(t[i + 2])];
        // Half the cross product of two edges, with the sign removed so that the winding doesn't
        // matter. Gaps make the sum smaller and overlaps make it larger than the outline's area,
        // so equality checks for both.
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return area;
}

TEST(PolygonTriangulate, CornerTestsFollowTheSignOfTheExpression) {
    const qvV2 p[3] = {{0, 0}, {1, 0}, {1, 1}};
    // With y pointing up these points turn to the left; with y pointing down, as on a screen, they
    // turn clockwise. The function names follow the second view, which matters for choosing the
    // winding argument of the triangulation.
    EXPECT_TRUE(qv_Point2_IsClockwise(p, 0, 1, 2));
    EXPECT_FALSE(qv_Point2_IsCounterClockwise(p, 0, 1, 2));
    EXPECT_TRUE(qv_Point2_IsCounterClockwise(p, 2, 1, 0));
    // Two equal corners give a value of exactly 0. Both tests ask for a strict sign, so collinear
    // corners are neither and can't form an ear.
    EXPECT_FALSE(qv_Point2_IsClockwise(p, 0, 1, 1));  // collinear: neither
}

TEST(PolygonTriangulate, EarTestFindsPointsInsideTheTriangle) {
    const qvV2 p[5] = {{0, 0}, {4, 0}, {0, 4}, {1, 1}, {5, 5}};
    // The point (1, 1) lies inside the triangle (0, 0), (4, 0), (0, 4), so cutting it off would
    // cover part of the outline. With a count of 3 that point is not looked at and the same corner
    // passes.
    EXPECT_FALSE(qv_Polygon_IsEar(p, 5, 0, 1, 2));  // (1,1) inside
    EXPECT_TRUE(qv_Polygon_IsEar(p, 3, 0, 1, 2));
    EXPECT_TRUE(qv_Polygon_IsEar(p, 5, 1, 4, 2));   // (5,5) is a corner there
}

TEST(PolygonTriangulate, SquareGivesTwoTrianglesWithoutTheWrapAroundOne) {
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The last two remaining points would close a third triangle across the start; the work has to
    // stop at two, the corner count less 2.
    EXPECT_EQ(Triangulate(square, {0, 1, 2, 3}, false), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST(PolygonTriangulate, LShapeIsCutIntoFourTrianglesOfItsArea) {
    const std::vector<qvV2> hexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<int> triangles = Triangulate(hexagon, {0, 1, 2, 3, 4, 5}, false);
    // Corner 3 at (1, 1) is the inward one and can't be cut off as an ear. The cut goes round it,
    // and six corners give 6 - 2 = 4 triangles. The area is 2 for the lower bar plus 1 for the
    // upright part.
    EXPECT_EQ(triangles, (std::vector<int>{0, 1, 2, 0, 2, 3, 3, 4, 5, 3, 5, 0}));
    EXPECT_FLOAT_EQ(Area(hexagon, triangles), 3.0f);
}

TEST(PolygonTriangulate, PassesThatClipNothingEndTheWork) {
    const std::vector<qvV2> hexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    // Wound against the test: returns (rather than looping) with whatever it found, whole triangles only.
    int count = -1;
    const std::vector<std::uint16_t> outline = {0, 1, 2, 3, 4, 5};
    // The outline runs against the winding asked for, so few corners count as convex. A round that
    // finds no ear must end the work; a complete result would have 12 indices, and fewer are
    // expected here. Callers have to use the count and not assume a full cover.
    std::uint16_t* triangles = qv_Polygon_Triangulate(outline.data(), 6, hexagon.data(), 6, &count, true);
    EXPECT_EQ(count % 3, 0);
    EXPECT_LT(count, 12);
    qv_Mem_Free(triangles);
    // A square wound against the test has no convex corner at all.
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(Triangulate(square, {0, 1, 2, 3}, true).empty());
    // The same square listed backwards fits the winding and is cut in two, so the winding argument
    // has to match the order of the outline.
    EXPECT_EQ(Triangulate(square, {3, 2, 1, 0}, true), (std::vector<int>{3, 2, 1, 3, 1, 0}));
}

TEST(PolygonTriangulate, LargePolygonsUseListsSizedFromTheirCount) {
    // A convex polygon of 3000 corners, more than fixed lists of 2000 entries could hold.
    const int n = 3000;
    std::vector<qvV2> circle;
    std::vector<std::uint16_t> outline;
    for (int i = 0; i < n; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        circle.push_back({100.0f * std::cos(angle), 100.0f * std::sin(angle)});
        // Indices are 16 bits wide; 3000 is well within their range of 65535.
        outline.push_back(static_cast<std::uint16_t>(i));
    }
    const std::vector<int> triangles = Triangulate(circle, outline, false);
    EXPECT_EQ(triangles.size() % 3, 0u);
    // The test asks for whole triangles and indices in range and not for a fixed number.
    // Neighbouring corners on this circle are nearly in line, so the exact count would depend on
    // rounding.
    EXPECT_GT(triangles.size(), 0u);
    for (int index : triangles) ASSERT_LT(index, n);
}

TEST(PolygonTriangulate, BadInputGivesNullAndCountZero) {
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::uint16_t two[2] = {0, 1};
    const std::uint16_t outside[4] = {0, 1, 2, 4};
    int count = 7;
    // Two corners make no polygon, index 4 is one past the four points, and the last call has no
    // points at all. The count starts at 7, so the 0 is known to be written by the refused call,
    // and a caller that loops over the count does nothing.
    EXPECT_EQ(qv_Polygon_Triangulate(two, 2, square.data(), 4, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(qv_Polygon_Triangulate(outside, 4, square.data(), 4, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(qv_Polygon_Triangulate(outside, 4, nullptr, 4, &count, false), nullptr);
}

}  // namespace qv_triangulate_test
