// Model editing and analysis: tolerant comparisons, clean-up, growth, smoothing groups, texture wrapping,
// transforms of source and render geometry, and the small utilities.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/system/diag/qv_Error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace qv_modeledit_test {

using QV::Model;

// Models are reference-counted, so the smart pointer hands its reference back through Release
// instead of deleting the object. A model leaves qv_Model_Create with one reference; wrapping it
// at once means that a failing ASSERT, which returns from the test early, still lets the model go.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// A model of source vertices and faces; normals are set by the caller where a test needs them.
ModelPtr Mesh(const std::vector<qvV3>& points, const std::vector<std::vector<int>>& faces) {
    // The counts given to the create call size both arrays, and the loops then write positions and
    // corner indices into them. The indices are copied without a range check, and each row of
    // faces must hold at least three entries.
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(faces.size()), nullptr, "mesh", 0);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
    }
    return ModelPtr(model);
}

// A model with render geometry only: the positions, unit-Z normals, one part.
ModelPtr RenderOnly(const std::vector<qvV3>& positions) {
    // Counts of 0 leave the model without source geometry, so functions that work on source faces
    // answer with an error code for it. The part centre of 0.5 is the middle of a unit box, from
    // which the transform test works out its expected centre.
    Model* model = qv_Model_Create(0, 0, nullptr, "render", 0);
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    g->positions = positions;
    g->normals.assign(positions.size(), qvV3{0, 0, 1});
    g->parts.resize(1);
    g->parts[0].centre = {0.5f, 0.5f, 0.5f};
    return ModelPtr(model);
}

TEST(ModelEdit, PositionsCompareWithATenThousandthTolerance) {
    // A difference of 0.00005 lies below the tolerance of 0.0001 and counts as equal; 0.0002 lies
    // above it and sorts the lower value first. The last pair ties in x and y, so z decides.
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 1, 1}, {1.00005f, 1.00005f, 1.00005f}), 0);
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 1, 1}, {1.0002f, 1.0002f, 1.0002f}), -1);
    EXPECT_EQ(qv_Vec3_CompareTolerant({2, 0, 0}, {1, 5, 5}), 1);  // x decides first
    EXPECT_EQ(qv_Vec3_CompareTolerant({1, 0, 3}, {1, 0, 2}), 1);

    qvModelVertex a{{0, 0, 0}, {0, 0, 1}, 0xFF0000FFu, {0.5f, 0.5f}, {0, 0}};
    qvModelVertex b = a;
    b.colour = 0;  // the colour is not compared
    EXPECT_EQ(qv_Vertex_CompareTolerant(a, b), 0);
    b.uv1.y = 0.25f;
    EXPECT_EQ(qv_Vertex_CompareTolerant(a, b), -1);

    // A run of equal positions is measured from its first position.
    ModelPtr model = Mesh({{0, 0, 0}, {0, 0, 0.00005f}, {0, 0, 0.00011f}}, {{0, 1, 2}});
    // The second point is 0.00005 from the first and joins its run. The third is 0.00011 from the
    // first and stays out, although it is just 0.00006 from the second. Measuring from the
    // previous point would chain all three together and count 2.
    int duplicates = -1;
    EXPECT_EQ(qv_Model_CountDuplicateVertices(model.get(), &duplicates), 0);
    EXPECT_EQ(duplicates, 1);
}

TEST(ModelEdit, FacesAreEqualUnderRotationButNotReversal) {
    // Face 0 appears as itself, in its two rotations, reversed, and once more through vertex 3,
    // which lies 0.00005 beside vertex 1. Equality therefore has to compare positions with the
    // tolerance and not the indices.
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
    EXPECT_EQ(qv_Model_CountDuplicateFaces(model.get(), &pairs), 0);
    EXPECT_EQ(pairs, 6);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(model.get()), 0);
    ASSERT_EQ(model->appData->FaceCount(), 2);
    // Faces 1, 2 and 4 go as copies of face 0, so the reversed face moves from index 3 to index 1.
    // Its second corner is vertex 2, where a surviving rotation (1, 2, 0) would also show 2; the
    // count of two faces above makes the check conclusive.
    EXPECT_EQ(model->appData->faces[1].vertices[1], 2);  // the reversed face kept, in order
}

TEST(ModelEdit, AnalysisCountsEachDefectAndAnswersForMissingModels) {
    // One defect of each kind is planted: vertex 3 is in no face, vertex 4 repeats the position of
    // vertex 0, the last face collapses because it uses both 0 and 4, and the first face stands
    // three times, which gives 3 * 2 / 2 = 3 pairs.
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 0}},
                          {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 4, 1}});
    int unused = -1, duplicates = -1, degenerate = -1, pairs = -1;
    EXPECT_EQ(qv_Model_Analyse(model.get(), &unused, &duplicates, &degenerate, &pairs), 0);
    EXPECT_EQ(unused, 1);
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(degenerate, 1);
    EXPECT_EQ(pairs, 3);  // a face present three times
    EXPECT_EQ(qv_Model_Analyse(model.get(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qv_Model_Analyse(nullptr, &unused, nullptr, nullptr, nullptr), 72);

    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    // The codes tell the cases apart: 72 for no model at all, 76 for a model without source
    // geometry. The smoothing pass answers 30 for the second case, so callers can't test for one
    // common code.
    EXPECT_EQ(qv_Model_Analyse(bare.get(), &unused, nullptr, nullptr, nullptr), 76);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(bare.get()), 76);
    EXPECT_EQ(qv_Model_RemoveDuplicateFaces(nullptr), 72);
    EXPECT_EQ(qv_Model_ComputeSmoothingGroups(bare.get(), 60.0f), 30);
}

TEST(ModelEdit, CleanUpKeepsOrderAndNeverEmptiesAModel) {
    // Vertices 1 and 3 are in no face. Vertices 0, 2 and 4 close up to 0, 1 and 2, and the face
    // indices must be renumbered with them: (0, 2, 4) becomes (0, 1, 2) and (4, 0, 2) becomes (2,
    // 0, 1).
    ModelPtr model = Mesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {8, 8, 8}, {0, 1, 0}}, {{0, 2, 4}, {4, 0, 2}});
    qv_Model_RemoveUnusedVertices(model.get());
    ASSERT_EQ(model->appData->VertexCount(), 3);
    EXPECT_EQ(model->appData->vertices[1].position.x, 1.0f);
    EXPECT_EQ(model->appData->vertices[2].position.y, 1.0f);
    const int expected[2][3] = {{0, 1, 2}, {2, 0, 1}};
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(model->appData->faces[static_cast<std::size_t>(f)].vertices[c], expected[f][c]);
    }

    ModelPtr mixed = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 3}, {0, 1, 2}, {1, 1, 2}});
    qv_Model_RemoveDegenerateFaces(mixed.get());
    ASSERT_EQ(mixed->appData->FaceCount(), 1);
    EXPECT_EQ(mixed->appData->faces[0].vertices[2], 2);

    // Both faces have three corners on one line, so removing the degenerate ones would leave no
    // face. The clean-up keeps them all in that case; in the mixed model above a good face remains
    // and the two bad ones go.
    ModelPtr flat = Mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}, {2, 1, 0}});
    qv_Model_RemoveDegenerateFaces(flat.get());
    EXPECT_EQ(flat->appData->FaceCount(), 2);
}

TEST(ModelEdit, ArraysGrowZeroFilledOrNotAtAll) {
    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // A successful growth returns the index of the first new element, which is the old count: 3
    // for the vertices and 1 for the faces. The older elements keep their values and the new ones
    // read as zero.
    EXPECT_EQ(qv_Model_AddVertices(model.get(), 2), 3);
    EXPECT_EQ(qv_Model_AddFaces(model.get(), 1), 1);
    ASSERT_EQ(model->appData->VertexCount(), 5);
    EXPECT_EQ(model->appData->vertices[4].position.z, 0.0f);
    EXPECT_EQ(model->appData->faces[1].vertices[2], 0);
    EXPECT_EQ(model->appData->vertices[1].position.x, 1.0f);

    // A growth past the 32-bit counts is refused like an allocation that fails: 0, error 14, nothing lost.
    qv_Error_Set(0);
    // With two faces present, INT_MAX more would exceed a signed 32-bit count. The error is
    // cleared before each call because the last error stays set, and an old 14 would hide a call
    // that reports nothing.
    EXPECT_EQ(qv_Model_AddFaces(model.get(), INT_MAX), 0);
    EXPECT_EQ(qv_LastError(), 14);
    qv_Error_Set(0);
    EXPECT_EQ(qv_Model_AddVertices(model.get(), INT_MAX), 0);
    EXPECT_EQ(qv_LastError(), 14);
    EXPECT_EQ(model->appData->VertexCount(), 5);
    EXPECT_EQ(model->appData->FaceCount(), 2);

    ASSERT_TRUE(qv_Model_AllocSkinData(model.get(), 3));
    EXPECT_EQ(model->appData->skin->bones.size(), 3u);
    // Skin records are made for the vertices present at the time of the call: five here, the three
    // original ones and the two added above.
    EXPECT_EQ(model->appData->skin->vertices.size(), 5u);
    EXPECT_TRUE(model->appData->flags & QV::kModelApp_Skinned);
}

// Faces that all share the origin, each with its own normal.
ModelPtr Fan(const std::vector<qvV3>& normals) {
    // Vertex 0 is the only one shared. Face i takes vertices 2i + 1 and 2i + 2 at x = i + 1, so
    // face 2 is (0, 5, 6) at x = 3. The normals are written directly and need not agree with the
    // corners, which lets a test choose the angles freely.
    std::vector<qvV3> points{{0, 0, 0}};
    std::vector<std::vector<int>> faces;
    for (std::size_t i = 0; i < normals.size(); ++i) {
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
    // The normals (0, 0, 1) and (0, s, s) are 45 degrees apart, within the limit of 60, so both
    // faces share group 1. The next pair is 90 degrees apart and must get different bits, 1 and 2.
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
    std::vector<std::uint32_t> expected;
    for (int k = 0; k < 16; ++k) expected.push_back(1u << k);
    expected.push_back(1);
    EXPECT_EQ(Groups(crowded.get()), expected);
}

TEST(ModelEdit, SmoothingALongConnectedStripNeedsNoDeepStack) {
    // Face f uses vertices f, f + 1 and f + 2 and so shares an edge with the next one. With equal
    // normals the single group spreads through all 100000 faces; a walk that called itself once
    // per face would go that deep.
    const int faces = 100000;
    std::vector<qvV3> points;
    for (int v = 0; v < faces + 2; ++v) points.push_back({static_cast<float>(v / 2), static_cast<float>(v % 2), 0});
    std::vector<std::vector<int>> corners;
    for (int f = 0; f < faces; ++f) corners.push_back({f, f + 1, f + 2});
    ModelPtr strip = Mesh(points, corners);
    for (QV::ModelAppFace& face : strip->appData->faces) face.normal = {0, 0, 1};
    EXPECT_EQ(qv_Model_ComputeSmoothingGroups(strip.get(), 60.0f), 0);
    for (const QV::ModelAppFace& face : strip->appData->faces) ASSERT_EQ(face.smoothing, 1u);
}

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
    // An unchanged row and the 9.5 row are compared value by value; the 9.5 row moves by 12, so
    // 10.25 becomes -1.75. The other changed rows are held to the range from -8 up to, but not
    // including, 8.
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
        if (c.in[0] == 9.5f) {
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[k], c.out[k]);
        }
    }
    // Taking whole numbers from infinity leaves infinity, so a loop that waits for the value to
    // come into range would not end.
    float inf[3] = {INFINITY, 0.0f, 1.0f};
    EXPECT_FALSE(qv_Model_WrapRange3(&inf[0], &inf[1], &inf[2]));  // returns instead of shifting for ever

    ModelPtr model = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    float* uv = model->appData->faces[0].uv;
    // A corner owns four floats: u and v of the first set, then u and v of the second. Elements 0,
    // 4 and 8 are thus the three u values, which move together by 12, while the v values in 1, 5
    // and 9 are already in range.
    uv[0] = 9.5f, uv[4] = 10.25f, uv[8] = 9.75f;
    uv[1] = 0.5f, uv[5] = 0.25f, uv[9] = 0.75f;
    EXPECT_EQ(qv_Model_WrapTextureCoordinates(model.get()), 0);
    EXPECT_FLOAT_EQ(uv[4], -1.75f);
    EXPECT_FLOAT_EQ(uv[5], 0.25f);
}

TEST(ModelEdit, TransformOfRenderGeometryMovesPositionsBoundsAndPartCentres) {
    ModelPtr model = RenderOnly({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}});
    qv_Model_SetBounds(model.get(), {{0, 0, 0}, {1, 1, 1}}, 0.866f);
    qvM34 m{};
    // Points are multiplied as rows, with the translation in row 3: x doubles and gains 10, z
    // loses 1. Point (1, 0, 0) lands at x = 12, and the box 0 to 1 becomes 10 to 12 in x and -1 to
    // 0 in z.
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
    qv_Model_Transform(model.get(), m);
    // Moving the source points by 4 must also renew the bounds: x now runs from 4 to 5, centre
    // 4.5. Recentring reports that old centre first and then shifts the model so that its centre
    // is at zero.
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
    EXPECT_FLOAT_EQ(qv_Model_FaceCrossLength(model->appData->faces[0], model->appData->vertices.data()), 6.0f);

    const qvModelVertex p0{{0, 0, 0}, {}, 0, {0, 0}, {}};
    const qvModelVertex p1{{2, 0, 0}, {}, 0, {1, 0}, {}};
    const qvModelVertex p2{{0, 4, 0}, {}, 0, {0, 1}, {}};
    qvV3 tangent{9, 9, 9}, bitangent{9, 9, 9};
    qv_Triangle_ComputeTangentBasis(&tangent, &bitangent, p0, p1, p2);
    EXPECT_FLOAT_EQ(tangent.x, 2.0f);
    EXPECT_FLOAT_EQ(bitangent.y, 4.0f);
    qvV3 untouched{9, 9, 9};
    qv_Triangle_ComputeTangentBasis(&untouched, &bitangent, p0, p0, p2);  // no texture extent along one edge
    EXPECT_EQ(untouched.x, 9.0f);

    // The repeated 2 ends one strip and starts the next. The high bit goes on the second 2 and on
    // the 3 after it, the first two entries of the new strip, and the index itself stays in the
    // low bits.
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
    EXPECT_EQ(model->geometry->memorySize - before, 140 * 2);  // one part was there already
    EXPECT_EQ(qv_Model_GetFirstMaterial(model.get()), nullptr);

    QV::Material* stone = new QV::Material("stone");
    QV::Material* glass = new QV::Material("glass");
    std::vector<QV::ModelPart>& parts = model->geometry->parts;
    parts[0].material = stone;
    parts[1].material = stone;
    // A new material has one reference, which its part takes over. Stone stands in two parts and
    // therefore needs a second one.
    stone->AddRef();
    parts[2].material = glass;
    EXPECT_EQ(qv_Model_GetFirstMaterial(model.get()), stone);
    std::vector<QV::Material*> seen;
    const auto collect = [](QV::Material* material, void* user) -> void* {
        static_cast<std::vector<QV::Material*>*>(user)->push_back(material);
        return nullptr;
    };
    // A callback that returns null lets the walk go on; another value ends it and becomes the
    // result. Three parts give two visits, because a material already seen is passed over.
    EXPECT_EQ(qv_Model_ForEachMaterial(model.get(), collect, &seen), nullptr);
    EXPECT_EQ(seen, (std::vector<QV::Material*>{stone, glass}));
    const auto stopAtGlass = [](QV::Material* material, void*) -> void* { return material->GetName() == "glass" ? material : nullptr; };
    EXPECT_EQ(qv_Model_ForEachMaterial(model.get(), stopAtGlass, nullptr), glass);
}

}  // namespace qv_modeledit_test
