// Model debug drawing: the batches each drawer hands to the dynamic vertex pools, their sizes, formats
// and vertices, and the order of the views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/render/qv_ModelDebugDraw.h"

namespace {

// One batch as the observer reports it. The vertex data are read from the pools' kept blocks
// instead, because the observer is told only format, count and primitive.
struct Batch {
    std::uint32_t format;
    std::uint32_t vertices;
    qvDebugPrimitive primitive;
    std::vector<std::uint8_t> bytes;
};

// Keeps every placed block (standing in for the renderer's pools) and what the observer saw.
class KeepingPools : public IDynamicVertexPools {
public:
    // Copies count x stride bytes, so a test can read the vertices after the drawer has returned
    // and its own buffer is gone.
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t,
                                std::uint32_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        placed.emplace_back(bytes, bytes + static_cast<std::size_t>(count) * header.stride);
        // Each range is allocated on its own, so the pointer handed out stays valid when the
        // vector grows.
        ranges.push_back(std::make_unique<qvDynamicVertexRange>());
        return ranges.back().get();
    }
    std::vector<std::vector<std::uint8_t>> placed;
    std::vector<std::unique_ptr<qvDynamicVertexRange>> ranges;
};

// The observer lambda captures nothing, so its record is a function static and not a fixture
// member. It outlives each test, which is why SetUp empties it.
std::vector<Batch>& Seen() {
    static std::vector<Batch> seen;
    return seen;
}

class ModelDebugDraw : public ::testing::Test {
protected:
    void SetUp() override {
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(&pools);
        Seen().clear();
        qv_Debug_SetBatchObserver([](std::uint32_t format, std::uint32_t vertices, qvDebugPrimitive primitive) {
            Seen().push_back({format, vertices, primitive, {}});
        });
        model = new QV::Model("debug");
        model->geometry = new QV::ModelGeometry();
        model->boundMin = {-1, -2, -3};
        model->boundMax = {1, 2, 3};
        model->boundCentre = {0.5f, 0, 0};
        model->boundRadius = 10.0f;
    }
    // Members are destroyed only after TearDown, so the observer is removed and the dynamic
    // vertices are reset while the pools still exist.
    void TearDown() override {
        qv_Debug_SetBatchObserver(nullptr);
        qv_DynamicVertices_Reset();
        qv_Model_Release(model);
    }
    // Reads a kept block back as vertices of type V by copying bytes, which avoids alignment and
    // aliasing trouble. V must match the stride the drawer used. The index counts all blocks since
    // the test began: clearing Seen() does not clear the pools.
    template <class V>
    std::vector<V> Vertices(std::size_t batch) const {
        std::vector<V> out(pools.placed[batch].size() / sizeof(V));
        std::memcpy(out.data(), pools.placed[batch].data(), out.size() * sizeof(V));
        return out;
    }
    static qvM34 Identity() {
        qvM34 m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        return m;
    }

    KeepingPools pools;
    QV::Model* model = nullptr;
};

// 2500 points split into 1024 + 1024 + 452, so the last batch carries only the remainder.
TEST_F(ModelDebugDraw, VerticesGoInBatchesOf1024) {
    qv_Model_DebugDrawVertices(model);
    EXPECT_TRUE(Seen().empty()) << "a model without vertices draws no batch";
    model->geometry->positions.resize(2500, qvV3{1, 2, 3});
    qv_Model_DebugDrawVertices(model);
    ASSERT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Seen()[0].vertices, 1024u);
    EXPECT_EQ(Seen()[1].vertices, 1024u);
    EXPECT_EQ(Seen()[2].vertices, 452u);
    EXPECT_EQ(Seen()[0].format, kQvDebugFormat_PositionColour);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::Points);
    const auto first = Vertices<qvDebugColourVertex>(0);
    EXPECT_EQ(first[0].colour, 0xFF0000FFu) << "red with red and blue exchanged";
    EXPECT_EQ(first[0].position.z, 3.0f);
}

TEST_F(ModelDebugDraw, NormalsOfVerticesAndFaces) {
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 0}};
    g.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}};
    g.faces = {{{0, 1, 2}, 0, 0}, {{0, 1, 3}, 0, 0}};  // the second is degenerate (a line)
    qv_Model_DebugDrawVertexNormals(model);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].format, kQvDebugFormat_Position);
    EXPECT_EQ(Seen()[0].vertices, 8u);
    const auto lines = Vertices<qvV3>(0);
    // Each normal is a line of two vertices, so 7 is the far end of the fourth. It starts at x = 2
    // and runs 0.1 x the bound radius of 10 = 1 along +X.
    EXPECT_FLOAT_EQ(lines[7].x, 2.0f + 1.0f) << "0.1 times the size along the normal";

    qv_Model_DebugDrawFaceNormals(model);
    ASSERT_EQ(Seen().size(), 2u);
    const auto faces = Vertices<qvV3>(1);
    ASSERT_EQ(faces.size(), 4u);
    // A face normal starts at the triangle's centroid: (0 + 1 + 0) / 3 in x for the first face.
    EXPECT_NEAR(faces[0].x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(faces[1].y, -1.0f, 1e-6f) << "the first face's normal is (1,0,0) x (0,0,1) = (0,-1,0)";
    // The second face has all its corners on the X axis, so its cross product is zero and has no
    // direction to normalise. The drawer must fall back to +Y at the usual length of 1.
    EXPECT_FLOAT_EQ(faces[3].y - faces[2].y, 1.0f) << "a degenerate triangle's normal points along +Y";
    EXPECT_FLOAT_EQ(faces[3].x, faces[2].x);
}

TEST_F(ModelDebugDraw, CirclesSpheresBoxesAndAxes) {
    qv_Debug_DrawCircle({1, 2, 3}, 2.0f);
    ASSERT_EQ(Seen().size(), 1u);
    // 64 segments need 65 points in a strip, the last repeating the first to close the circle.
    EXPECT_EQ(Seen()[0].vertices, 65u);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::LineStrip);
    const auto circle = Vertices<qvV3>(0);
    // The circle begins at the top: centre y 2 plus radius 2. A quarter turn later it is at x = 1
    // + 2 = 3.
    EXPECT_FLOAT_EQ(circle[0].y, 4.0f);
    EXPECT_NEAR(circle[16].x, 3.0f, 1e-5f) << "16 steps of 5.625 degrees are a quarter turn";
    EXPECT_NEAR(circle[64].y, 4.0f, 1e-5f);

    Seen().clear();
    qv_Debug_DrawSphere(Identity(), 0.0f, kQvDebugGreen);
    EXPECT_TRUE(Seen().empty()) << "a sphere of radius 0 draws nothing";
    qv_Debug_DrawSphere(Identity(), 1.0f, kQvDebugGreen);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 33u);

    Seen().clear();
    qvM34 moved = Identity();
    // Row 3 of the matrix holds the translation. The box sizes are full extents, so a width of 2
    // around x = 10 gives corners at 9 and 11, and a depth of 6 gives z = -3 or 3.
    moved.m[3][0] = 10.0f;
    qv_Debug_DrawBox({2, 4, 6}, moved, kQvDebugRed);
    ASSERT_EQ(Seen().size(), 1u);
    // Twelve edges, each a separate line of two vertices.
    EXPECT_EQ(Seen()[0].vertices, 24u);
    // The pools still hold the circle and sphere blocks, so the newest block is taken from the
    // end, not by its index in Seen().
    for (const qvDebugColourVertex& v : Vertices<qvDebugColourVertex>(pools.placed.size() - 1)) {
        EXPECT_TRUE(v.position.x == 9.0f || v.position.x == 11.0f);
        EXPECT_TRUE(std::fabs(v.position.z) == 3.0f);
    }

    Seen().clear();
    qv_Model_DebugDrawAxes(model);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 12u);
    const auto axes = Vertices<qvDebugColourVertex>(pools.placed.size() - 1);
    EXPECT_FLOAT_EQ(axes[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(axes[1].position.x, -2.0f);
    EXPECT_EQ(axes[0].colour, qv_Debug_VertexColour(kQvDebugBlue));
    // Vertex 0 lies on a line through the model's origin, while vertex 6 belongs to a line through
    // the bound centre, whose x is 0.5.
    EXPECT_FLOAT_EQ(axes[6].position.x, 0.5f + 2.0f);
    EXPECT_EQ(axes[6].colour, qv_Debug_VertexColour(kQvDebugRed));
}

TEST_F(ModelDebugDraw, PointQuadsOfTheFlagAndTheOrderOfTheViews) {
    const qvV3 points[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::uint32_t flags[3] = {1, 0, 1};
    qv_Debug_DrawPointQuads(points, flags, 3, Identity(), Identity(), 1, kQvDebugGreen);
    ASSERT_EQ(Seen().size(), 1u);
    // Points 0 and 2 carry flag 1 and point 1 does not, so two quads of two triangles each make 12
    // vertices.
    EXPECT_EQ(Seen()[0].vertices, 12u);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::Triangles);
    EXPECT_FLOAT_EQ(Vertices<qvDebugColourVertex>(0)[1].position.x, 0.025f);

    // Every view, in the order of the flags word's drawers: vertices, bounds (model, then parts), shadow
    // box, vertex normals, face normals, spheres (model, then parts), axes.
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    g.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    g.faces = {{{0, 1, 2}, 0, 0}};
    g.parts.resize(2);
    g.parts[1].flags = 0x1;  // hidden
    Seen().clear();
    qv_Model_DrawDebug(model, 0xFFFFu, Identity());
    std::vector<std::uint32_t> counts;
    for (const Batch& b : Seen()) counts.push_back(b.vertices);
    // Three vertices, then three boxes of 24: the model, its one visible part and the shadow box.
    // Three vertex normals give 6 and one face gives 2. Two circles of 65 follow, for the model
    // and the visible part, then 12 for the axes. The hidden part adds neither a box nor a sphere.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{3, 24, 24, 24, 6, 2, 65, 65, 12}));
}

}  // namespace
