// Render batches from source geometry: corner attributes within tolerance share an output vertex, the
// corner limit splits a batch, hidden faces go nowhere, a rebuild keeps the batch order, batch bounds,
// the source-to-output map, and the model finaliser building render geometry through the render hooks.
#include "engine/graphics/data/model_file_test_support.h"

#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/device/device_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace qv_batches_test {

using QV::Model;

// A model of n source vertices on the X axis and the given faces (vertex triples), every corner normal
// (0, 1, 0) and the given material.
Model* Source(std::size_t vertices, const std::vector<std::array<int, 3>>& faces, QV::Material* material) {
    Model* model = qv_Model_Create(static_cast<int>(vertices), static_cast<int>(faces.size()), nullptr, "batches", 0);
    for (std::size_t v = 0; v < vertices; ++v) model->appData->vertices[v].position = {static_cast<float>(v), 0, 0};
    for (std::size_t f = 0; f < faces.size(); ++f) {
        QV::ModelAppFace& face = model->appData->faces[f];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = faces[f][static_cast<std::size_t>(c)];
            face.cornerNormals[c] = {0, 1, 0};
            face.colours[c] = 0xFFFFFFFFu;
        }
        face.material = material;
    }
    return model;
}

}  // namespace qv_batches_test

using namespace qv_batches_test;

TEST(ModelBatches, CornersWithinToleranceShareAnOutputVertex) {
    for (const float apart : {5e-5f, 2e-4f}) {
        Model* model = Source(4, {{0, 1, 2}, {0, 2, 3}}, nullptr);
        model->appData->faces[1].cornerNormals[0].x = apart;
        ASSERT_EQ(qv_Model_BuildBatches(model), 0);
        const QV::ModelGeometry& g = *model->geometry;
        EXPECT_EQ(g.VertexCount(), apart < 1e-4f ? 4u : 5u) << apart;
        EXPECT_EQ(model->appData->vertices[0].renderCount, apart < 1e-4f ? 1 : 2);
        // Each source vertex lists exactly the output vertices made from it.
        for (std::size_t s = 0; s < 4; ++s) {
            const QV::ModelAppVertex& v = model->appData->vertices[s];
            for (int k = 0; k < v.renderCount; ++k) EXPECT_EQ(g.positions[v.renderGroup[k]].x, static_cast<float>(s));
        }
        model->Release();
    }
}

TEST(ModelBatches, TheCornerLimitSplitsABatchAndBoundsFollowItsVertices) {
    std::vector<std::array<int, 3>> faces(6000);
    for (std::size_t f = 0; f < faces.size(); ++f) faces[f] = {0, 1, 2};
    Model* model = Source(3, faces, nullptr);
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    const QV::ModelGeometry& g = *model->geometry;
    ASSERT_EQ(g.parts.size(), 2u);
    EXPECT_EQ(g.parts[0].faceCount, 5461u);
    EXPECT_EQ(g.parts[1].faceCount, 539u);
    EXPECT_EQ(g.parts[1].firstFace, 5461u);
    EXPECT_EQ(g.VertexCount(), 6u) << "batches never share output vertices";
    EXPECT_EQ(g.parts[1].list.baseVertex, 3u);
    EXPECT_EQ(g.parts[1].list.indices[0], 0) << "indices are relative to the batch's first vertex";
    EXPECT_EQ(g.faces[5461].part, 1);
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[0].radius, 1.0f) << "the largest distance from the box centre";
    model->Release();
}

TEST(ModelBatches, HiddenFacesGoNowhereAndARebuildKeepsTheBatchOrder) {
    QV::Material* a = new QV::Material("A");
    QV::Material* b = new QV::Material("B");
    Model* model = Source(6, {{0, 1, 2}, {3, 4, 5}, {1, 2, 3}, {2, 3, 4}}, a);
    model->appData->faces[1].material = b;
    model->appData->faces[2].flags = 0x1;       // hidden
    model->appData->faces[3].degenerate = 1;    // no plane
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    ASSERT_EQ(model->geometry->parts.size(), 2u);
    EXPECT_EQ(model->geometry->FaceCount(), 2u);
    EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(model->geometry->parts[0].material, a);
    EXPECT_EQ(model->appData->vertices[0].renderCount, 1);

    // The faces now list B first; the rebuild still puts A's batch first, as before.
    model->appData->faces[0].material = b;
    model->appData->faces[1].material = a;
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    EXPECT_EQ(model->geometry->parts[0].material, a);
    EXPECT_EQ(model->geometry->parts[1].material, b);
    EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{1, 0}));
    model->Release();
    a->Release();
    b->Release();
}

TEST(ModelBatches, FacesSortByKeyThenIndexAndASingleFaceStays) {
    std::vector<std::uint32_t> order{0, 1, 2, 3, 4};
    qv_Model_SortFaces(order, {3, -1, 3, 0, -1});
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 4, 3, 0, 2}));
    std::vector<std::uint32_t> one{0};
    qv_Model_SortFaces(one, {});
    EXPECT_EQ(one, (std::vector<std::uint32_t>{0}));
}

TEST(ModelBatches, TheFinaliserBuildsRenderGeometryAndItsBuffers) {
    qv_device_test::HeadlessSystem system;
    qv_ModelRenderBuffers_Install();
    Model* model = Source(4, {{0, 1, 2}, {0, 2, 3}}, nullptr);
    EXPECT_EQ(model->geometry, nullptr);
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Rebuild, nullptr), 0);
    qv_ModelRenderBuffers_Uninstall();
    ASSERT_NE(model->geometry, nullptr);
    EXPECT_EQ(model->geometry->FaceCount(), 2u);
    EXPECT_FALSE(model->geometry->vertexBuffer.IsEmpty());
    EXPECT_FALSE(model->geometry->parts[0].listBuffer.IsEmpty());
    model->Release();
}

TEST(ModelBatches, ABatchTakesItsMaterialRangeCornersAndSphere) {
    auto* first = new QV::Material("first");
    auto* second = new QV::Material("second");
    const std::vector<qvV3> positions = {{9, 9, 9}, {0, 0, 0}, {2, 0, 0}, {2, 4, 0}};
    QV::ModelPart part;
    qv_Model_SetBatch(part, first, 1, 4, {0, 1, 2}, {{0, 0, 0}, {2, 4, 0}}, positions);
    qv_Model_SetBatch(part, second, 1, 4, {0, 1, 2}, {{0, 0, 0}, {2, 4, 0}}, positions);
    EXPECT_EQ(part.material, second);
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced material's reference is given back";
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(part.list.baseVertex, 1u);
    EXPECT_EQ(part.list.vertexSpan, 3u);
    EXPECT_EQ(part.faceCount, 1u);
    EXPECT_EQ(part.centre.x, 1.0f);
    EXPECT_EQ(part.centre.y, 2.0f);
    EXPECT_FLOAT_EQ(part.radius, std::sqrt(5.0f)) << "the corners' largest distance from the box centre";
    part.material->Release();
    part.material = nullptr;
    first->Release();
    second->Release();

    // A rebuild starts from source vertices without output vertices.
    Model* model = Source(3, {{0, 1, 2}}, nullptr);
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    EXPECT_EQ(model->appData->vertices[0].renderCount, 1);
    qv_Model_PrepareBuild(*model->appData);
    EXPECT_EQ(model->appData->vertices[0].renderCount, 0);
    EXPECT_EQ(model->appData->vertices[0].renderGroup, nullptr);
    EXPECT_TRUE(model->appData->derivedC.empty());
    model->Release();
}
