// Mesh accessors: vertex records with and without optional streams, vertex writes, face tags, bounds and
// the changed mark with its commit.
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv_meshaccess_test {

using QV::Model;

// A render mesh of one triangle; colours only when asked for.
Model* TriangleModel(bool colours) {
    Model* model = qv_Model_Create(0, 0, nullptr, "tri", 0);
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
        qv_Model_GetVertexPointers(model, 3, &x, &y, &z, &colour);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(colour, nullptr);
        model->Release();
    }
}

TEST(MeshAccess, VertexRecordsTagsBoundsAndTheChangedMark) {
    Model* plain = TriangleModel(false);
    std::vector<qvModelVertex> all(3);
    qv_Model_GetVertices(plain, -1, all.data());
    EXPECT_EQ(all[1].position.x, 1.0f);
    EXPECT_EQ(all[2].colour, 0xFFFFFFFFu) << "no colour stream: opaque white";
    EXPECT_EQ(all[2].uv1.y, 0.0f) << "no second set: zeros";

    qvModelVertex moved = all[1];
    moved.position = {2, 0, 0};
    moved.colour = 0x11223344u;
    qv_Model_SetVertex(plain, 1, moved);
    qvModelVertex back;
    qv_Model_GetVertex(plain, 1, &back);
    EXPECT_EQ(back.position.x, 2.0f);
    EXPECT_EQ(back.colour, 0xFFFFFFFFu) << "a stream the mesh lacks is not written";
    Model* coloured = TriangleModel(true);
    qv_Model_SetVertices(coloured, 1, 3, all.data() + 1);
    qv_Model_GetVertex(coloured, 2, &back);
    EXPECT_EQ(back.colour, 0xFFFFFFFFu) << "written from the record";

    EXPECT_EQ(qv_Model_GetFaceTag(plain, 0), 0x12);
    qv_Model_SetFaceTag(plain, 0, 0x34);
    EXPECT_EQ(qv_Model_GetFaceTag(plain, 0), 0x34);
    EXPECT_EQ(qv_Model_GetFaceTag(plain, 5), 0);

    qv_Model_SetBounds(plain, {{0, 0, 0}, {2, 4, 6}}, 0.0f);
    EXPECT_EQ(plain->boundCentre.z, 3.0f);

    // The changed mark: none without a render mesh; commit clears it (no GPU buffer builder installed).
    Model* bare = qv_Model_Create(3, 1, nullptr, "bare", 0);
    EXPECT_EQ(qv_Model_MarkChanged(bare, 0), 77);
    EXPECT_EQ(qv_Model_MarkChanged(plain, 1), 0);
    EXPECT_FALSE(plain->geometry->flags & QV::kModelGeometry_Busy) << "mode 1 marks nothing";
    EXPECT_EQ(qv_Model_MarkChanged(plain, 2), 0);
    EXPECT_TRUE(plain->geometry->flags & QV::kModelGeometry_Busy);
    // A failing rebuild keeps the mark and passes its code on.
    qv_Model_SetRenderBufferBuilder([](Model*) { return 9; });
    EXPECT_EQ(qv_Model_Commit(plain, 1), 9);
    EXPECT_TRUE(plain->geometry->flags & QV::kModelGeometry_Busy);
    qv_Model_SetRenderBufferBuilder(nullptr);
    EXPECT_EQ(qv_Model_Commit(plain, 0), 0);
    EXPECT_FALSE(plain->geometry->flags & QV::kModelGeometry_Busy);

    bare->Release();
    coloured->Release();
    plain->Release();
}

}  // namespace qv_meshaccess_test
