// Texture-coordinate alignment: quantising, shifting into a window, aligning a face to its neighbour
// (table of offsets), the seam pass over face pairs, and the island pass over a long strip of faces.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelTextureAlign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_texture_align_test {

using QV::Model;
using QV::ModelAppFace;

// A face of the vertices with every corner's first set at (u, v) + its offset and second set likewise.
ModelAppFace Face(int a, int b, int c, float u1, float v1, float u2, float v2) {
    ModelAppFace face{};
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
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
    EXPECT_EQ(face.uv[0], 4915.0f / 16384.0f);
    ModelAppFace far{};
    const float u[3] = {9.5f, 10.0f, 10.25f};
    for (int k = 0; k < 3; ++k) far.uv[k * 4] = u[k];
    const float u2[3] = {-20.0f, -19.5f, -19.75f};  // the second set's u: below the window
    for (int k = 0; k < 3; ++k) far.uv[k * 4 + 2] = u2[k];
    qv_Face_ShiftIntoWindow(&far, 1, 8.0f);
    EXPECT_EQ(far.uv[0], 6.5f);
    EXPECT_EQ(far.uv[4], 7.0f);
    EXPECT_EQ(far.uv[8], 7.25f);
    EXPECT_EQ(far.uv[2], -20.0f) << "one set only";
    qv_Face_ShiftIntoWindow(&far, 2, 8.0f);
    EXPECT_EQ(far.uv[2], -7.0f) << "floor(1 - (-20 + 8)) = 13";
    ModelAppFace wide{};
    wide.uv[0] = -9.0f;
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
    for (const Case& c : cases) {
        const ModelAppFace a = Face(0, 1, 2, 0, 0, 0, 0);
        ModelAppFace b = Face(0, 3, 4, c.u1, c.v1, c.u2, c.v2);
        int count = 0;
        EXPECT_EQ(qv_Face_AlignToNeighbour(&a, &b, 0, 0, c.window, &count, 2), c.moved) << c.what;
        EXPECT_EQ(count, c.moved ? 1 : 0) << c.what;
        if (c.moved) {
            EXPECT_EQ(b.uv[0], 0.0f) << c.what;
            EXPECT_EQ(b.uv[3], 0.0f) << c.what;
            EXPECT_EQ(b.uv[4], 0.25f) << "every corner moves: " << c.what;
        } else {
            EXPECT_EQ(b.uv[0], c.u1) << c.what;
        }
    }
    // With one set the second set's offsets are only required to be whole.
    const ModelAppFace a = Face(0, 1, 2, 0, 0, 0, 0);
    ModelAppFace b = Face(0, 3, 4, -1, 0, 0, 0);
    int count = 0;
    EXPECT_TRUE(qv_Face_AlignToNeighbour(&a, &b, 0, 0, 15, &count, 1));
}

// A model of the faces over enough vertices, with one render part of the material.
Model* FacesModel(const std::vector<ModelAppFace>& faces, QV::Material* material) {
    int vertices = 0;
    for (const ModelAppFace& f : faces)
        for (int v : f.vertices) vertices = std::max(vertices, v + 1);
    Model* model = qv_Model_Create(vertices, static_cast<int>(faces.size()), nullptr, "aligned", 0);
    for (int i = 0; i < vertices; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = {static_cast<float>(i), static_cast<float>(i * i % 7), 0};
    model->appData->faces = faces;
    for (ModelAppFace& f : model->appData->faces) f.material = material;
    qv_Model_NewGeometry(model);
    model->geometry->parts.resize(1);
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
    EXPECT_EQ(count, 0);
    bare->Release();
    material->Release();
}

// Face i of a strip: vertices 2i, 2i + 1, 2i + 2, corners 0 and 2 at (a, 0) in the first set and (b, 0) in
// the second, corner 1 half a repeat off.
ModelAppFace StripFace(int i, float a, float b) {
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
    for (int i = 0; i < n; ++i) faces.push_back(StripFace(i, static_cast<float>(i), static_cast<float>(-i)));
    Model* model = FacesModel(faces, material);
    model->appData->faces[3].material = other;  // not of the island's material: the strip breaks there
    int count = 0;
    qv_Model_AlignTextureIslands(model, &count, 15.0f);
    EXPECT_EQ(count, n - 3) << "every face but the two islands' first faces and the other material's";
    for (int i = 1; i < n; ++i) {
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
    qv_Model_AlignTextureIslands(unbuilt, &count, 15.0f);
    EXPECT_EQ(count, 0);
    unbuilt->Release();
    model->Release();
    material->Release();
    other->Release();
}

}  // namespace qv_texture_align_test
