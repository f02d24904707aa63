// Procedural solids and mesh operations: the box's fixed layout, the cube, the broken box as seen by the
// analysis, pyramid, prism and arrow, their lumps, flagged-face copies, edge extrusion and the blank model.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelMeshOps.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelSolids.h"
#include "tests/engine/content/model/model_TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace qv_solids_test {

using QV::Model;
using QV::ModelAppFace;

// Gives back one reference instead of deleting, since a model is reference-counted and may have
// other owners. unique_ptr skips its deleter when it holds null, so the check matters only for a
// direct call.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// Copies the indices into a std::array because EXPECT_EQ compares that element by element, while
// raw arrays would be compared by address.
std::array<int, 3> Corners(const ModelAppFace& face) { return {face.vertices[0], face.vertices[1], face.vertices[2]}; }

TEST(ModelSolids, TheBoxKeepsItsVertexFaceAndTextureLayout) {
    // Three unequal sides make a swapped axis show: 1 can only be x, 2 only y and 3 only z.
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 2, 3}}, 0, nullptr));
    ASSERT_NE(box, nullptr);
    // ASSERT stops the test on a wrong count, which keeps the indexing of vertex 7 and face 11
    // below in range.
    ASSERT_EQ(box->appData->VertexCount(), 8);
    ASSERT_EQ(box->appData->FaceCount(), 12);
    const auto& v = box->appData->vertices;
    EXPECT_EQ(v[2].position.x, 1.0f);
    EXPECT_EQ(v[2].position.y, 2.0f);
    EXPECT_EQ(v[7].position.z, 3.0f);
    EXPECT_EQ(v[7].position.x, 0.0f);
    const ModelAppFace& f0 = box->appData->faces[0];
    const ModelAppFace& f1 = box->appData->faces[1];
    // The two faces split the quad 0, 1, 2, 3 along the diagonal from 0 to 2.
    EXPECT_EQ(Corners(f0), (std::array<int, 3>{0, 2, 1}));
    EXPECT_EQ(Corners(f1), (std::array<int, 3>{0, 3, 2}));
    // Four floats per corner: u, v of the first set, then u, v of the second, which here is five
    // times the first. Vertex 2 is corner 1 of the even face and corner 2 of the odd one, and has
    // (1, 1) and (5, 5) in both, so the texture runs unbroken across the diagonal.
    const float even[12] = {0, 0, 0, 0, 1, 1, 5, 5, 0, 1, 0, 5};
    const float odd[12] = {0, 0, 0, 0, 1, 0, 5, 0, 1, 1, 5, 5};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(f0.uv[k], even[k]) << k;
        EXPECT_EQ(f1.uv[k], odd[k]) << k;
    }
    EXPECT_EQ(Corners(box->appData->faces[11]), (std::array<int, 3>{3, 7, 6}));

    ModelPtr tessellated(qv_Model_CreateBox("fine", {{0, 0, 0}, {1, 1, 1}}, 1, nullptr));
    // One step of tessellation turns each triangle into four: 12 x 4 = 48.
    EXPECT_EQ(tessellated->appData->FaceCount(), 48);

    ModelPtr cube(qv_Model_CreateCube("cube", 2.0f));
    // The size is the full edge length and the cube is centred on the origin, so 2 reaches from -1
    // to 1.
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
    // Faces 16 and 17 each name one vertex twice, so they have no area; they are the two
    // degenerate faces counted below.
    EXPECT_EQ(Corners(broken->appData->faces[16]), (std::array<int, 3>{0, 1, 0}));
    EXPECT_EQ(Corners(broken->appData->faces[17]), (std::array<int, 3>{7, 7, 4}));
    // Starting at -1, which no count can be, makes an output that was never written fail the
    // checks.
    int unused = -1, duplicates = -1, degenerate = -1;
    EXPECT_EQ(qv_Model_Analyse(broken.get(), &unused, &duplicates, &degenerate, nullptr), 0);
    EXPECT_EQ(unused, 4);
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(degenerate, 2);
}

TEST(ModelSolids, PointerPrismAndArrowFollowTheirTables) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    struct Case {
        // A bare pointer that the loop hands to a ModelPtr, so it must not be used again after its
        // pass.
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
    for (const Case& c : cases) {
        ModelPtr model(c.model);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->appData->VertexCount(), c.vertices) << model->name;
        EXPECT_EQ(model->appData->FaceCount(), c.faces) << model->name;
        EXPECT_EQ(model->appData->faces[0].colours[0], c.colour) << model->name;
        EXPECT_EQ(model->appData->faces[0].smoothing, c.smoothing) << model->name;
    }
    ModelPtr pyramid(qv_Model_CreatePyramid("pointer", nullptr));
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[4], -0.3f);  // corner 1 is vertex 2 at (-0.3, 0, 0): (x, z)
    // Floats 8 and 9 are u and v of corner 2 in the first set, so its vertex has x = 0 and z =
    // 0.7.
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[8], 0.0f);
    EXPECT_FLOAT_EQ(pyramid->appData->faces[0].uv[9], 0.7f);

    // The prism: a triangle of thickness 2t across a x b, centred along a.
    ModelPtr prism(qv_Model_CreatePrism("prism", {0, 0, 2}, 0.5f, {1, 0, 0}, nullptr));
    // Here a is (0, 0, 2), giving z from -1 to 1. a x b is (0, 2, 0), so the thickness lies along
    // y; it is 2 x 0.5 = 1 although the product has length 2, so only its direction counts.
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
    std::unique_ptr<QV::Lump> cube(QV::Lump::CreateCube(1.0f));
    EXPECT_EQ(cube->GetName(), nullptr);
    EXPECT_EQ(cube->GetMaterial(), nullptr);
    std::unique_ptr<QV::Lump> marker(QV::Lump::CreateDiamond("node", paint, 1, 2, 1));
    EXPECT_EQ(marker->GetObject()->GetModel()->GetFaceCount() >= 0, true);
    EXPECT_EQ(marker->GetMaterial(), paint);
    // No smart pointer holds these three, so each pass deletes its lump after the last use of its
    // name.
    for (QV::Lump* lump : {QV::Lump::CreatePyramid("p", nullptr), QV::Lump::CreatePrism("q", {0, 0, 1}, 0.1f, {1, 0, 0}, nullptr),
                           QV::Lump::CreateFlatArrow("a", nullptr, 1.0f)}) {
        EXPECT_NE(lump->GetObject(), nullptr) << lump->GetName();
        delete lump;
    }
    // The lumps given the material go first, and the test's own reference to it is released last.
    box.reset();
    marker.reset();
    paint->Release();
}

// Two triangles sharing vertices 1 and 2; the first two marked for copying.
ModelPtr MarkedPair() {
    Model* model = qv_Model_Create(4, 3, nullptr, "pair", 0);
    const qvV3 points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = points[i];
    // The third face gets no mark, so copying must add two faces and not three.
    const int faces[3][3] = {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}};
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = faces[f][c];
        // An easily recognised value, so that a later check can tell whether the colours were
        // touched.
        model->appData->faces[static_cast<std::size_t>(f)].colours[0] = 0x12345678u;
    }
    model->appData->faces[0].flags = kQvFaceCopyMark;
    model->appData->faces[1].flags = kQvFaceCopyMark;
    return ModelPtr(model);
}

TEST(ModelMeshOps, FlaggedFacesAreCopiedWithSharedVerticesMovedOnce) {
    ModelPtr model = MarkedPair();
    // Value-initialised to zero, then given a unit diagonal; row 3 holds the translation, so this
    // moves points by 1 along z.
    qvM34 lift{};
    lift.m[0][0] = lift.m[1][1] = lift.m[2][2] = 1.0f;
    lift.m[3][2] = 1.0f;
    qv_Model_CopyFlaggedFaces(model.get(), lift, false, true);
    // Vertices 0..3 used by the marked faces: 1 and 2 are shared and moved once each.
    ASSERT_EQ(model->appData->VertexCount(), 8);
    // New vertices are numbered as the marked faces are walked from last to first: face 1 gives 1
    // -> 4, 3 -> 5 and 2 -> 6, then face 0 adds only 0 -> 7. Reversing the winding swaps the first
    // two corners, so (4, 5, 6) becomes (5, 4, 6).
    ASSERT_EQ(model->appData->FaceCount(), 5);
    // Copies stand in reverse order: first the copy of face 1 (1, 3, 2), winding reversed.
    EXPECT_EQ(Corners(model->appData->faces[3]), (std::array<int, 3>{5, 4, 6}));
    EXPECT_EQ(Corners(model->appData->faces[4]), (std::array<int, 3>{4, 7, 6}));  // (0, 1, 2) -> (7, 4, 6), reversed
    // Vertex 4 is the copy of shared vertex 1; moving it once per face would have put it at z = 2.
    EXPECT_EQ(model->appData->vertices[4].position.z, 1.0f);

    // A move that lands on existing vertices (within 1e-4) reuses them.
    ModelPtr stay = MarkedPair();
    qvM34 almost{};
    almost.m[0][0] = almost.m[1][1] = almost.m[2][2] = 1.0f;
    // Half the tolerance of 1e-4, so every moved point still matches the vertex it came from.
    almost.m[3][0] = 0.00005f;
    qv_Model_CopyFlaggedFaces(stay.get(), almost, false, false);
    EXPECT_EQ(stay->appData->VertexCount(), 4);
    // With the last argument false the winding is kept, so the copy of face 0 has the same corners
    // as face 0 itself.
    EXPECT_EQ(Corners(stay->appData->faces[4]), (std::array<int, 3>{0, 1, 2}));

    // Nothing marked: nothing changes, colours included.
    ModelPtr plain = MarkedPair();
    for (ModelAppFace& face : plain->appData->faces) face.flags = 0;
    qv_Model_CopyFlaggedFaces(plain.get(), lift, true, false);
    EXPECT_EQ(plain->appData->FaceCount(), 3);
    EXPECT_EQ(plain->appData->faces[0].colours[0], 0x12345678u);
    // A null model must simply be ignored; the check is that the call returns.
    qv_Model_CopyFlaggedFaces(nullptr, lift, true, false);
}

TEST(ModelMeshOps, ExtrudedEdgesBecomeQuadsToTheirCopies) {
    ModelPtr model = MarkedPair();
    qvM34 lift{};
    lift.m[0][0] = lift.m[1][1] = lift.m[2][2] = 1.0f;
    lift.m[3][2] = 2.0f;
    // Edges are pairs of vertex indices, and the count passed below is of pairs, not of indices.
    const std::int32_t edge[2] = {0, 1};
    qv_Model_ExtrudeEdges(model.get(), lift, edge, 1, true);
    ASSERT_EQ(model->appData->VertexCount(), 6);
    EXPECT_EQ(model->appData->vertices[4].position.z, 2.0f);  // the copy of vertex 0
    EXPECT_EQ(model->appData->vertices[5].position.x, 1.0f);  // the copy of vertex 1
    ASSERT_EQ(model->appData->FaceCount(), 5);
    // The quad 0, 1, 5, 4 is split along the diagonal from 0 to 5, and its first triangle runs
    // along the edge in the given direction, 0 to 1.
    EXPECT_EQ(Corners(model->appData->faces[3]), (std::array<int, 3>{0, 1, 5}));
    EXPECT_EQ(Corners(model->appData->faces[4]), (std::array<int, 3>{0, 5, 4}));
    EXPECT_EQ(model->appData->faces[4].smoothing, 1u);

    // The model now has vertices 0 to 5, so 40 is out of range. One bad end is enough to skip the
    // whole edge, even though the other is valid.
    const std::int32_t outside[2] = {0, 40};
    qv_Model_ExtrudeEdges(model.get(), lift, outside, 1, false);
    EXPECT_EQ(model->appData->FaceCount(), 5);
}

TEST(ModelMeshOps, FacetingAndTheBlankModel) {
    ModelPtr sphere(qv_Model_CreateSphere("ball", 1, 1.0f));
    qv_Model_MakeFaceted(sphere.get());
    // Smoothing 0 puts a face in no group, so it shares no smoothing with its neighbours.
    for (const ModelAppFace& face : sphere->appData->faces) ASSERT_EQ(face.smoothing, 0u);

    ModelPtr blank(qv_Model_CreateBlank("blank"));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->appData->VertexCount(), 7206);
    EXPECT_EQ(blank->appData->FaceCount(), 7206);
    // Looks at the far end of the face array, where all three corners still name vertex 0.
    EXPECT_EQ(Corners(blank->appData->faces[7205]), (std::array<int, 3>{0, 0, 0}));
}

TEST(ModelMeshOps, TessellationThatWouldOverflowTheCountsChangesNothing) {
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    EXPECT_EQ(qv_Model_Tessellate(box.get(), 70000), 30);
    // The largest 32-bit unsigned value, where adding one wraps to 0; a limit tested only after
    // such an addition would let it through.
    EXPECT_EQ(qv_Model_Tessellate(box.get(), 0xFFFFFFFFu), 30);
    // Both calls were refused with 30 before the arrays were touched, so the box still has its
    // first counts.
    EXPECT_EQ(box->appData->FaceCount(), 12);
    EXPECT_EQ(box->appData->VertexCount(), 8);
}

}  // namespace qv_solids_test
