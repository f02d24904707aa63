// Bars along points: the vertex pairs at the points, the mitred corners, the skew, the fill cut, the
// texture columns of the caps and the fill section, and the inputs that are refused.
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv_bar_strip_test {
namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;
using qv_2d_test::TestImage;
using qv_2d_test::VerticesOf;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Tolerance for positions in screen units. Texture coordinates run from 0 to 1 and are compared
// with 1e-6 instead.
constexpr float kNear = 1e-3f;

// Both helpers drain the queue, so each can look at a draw once: calling one after the other would
// find nothing left.
class BarStrip : public qv_2d_test::Open2D {
protected:
    // The vertices of the one strip queued since the last drain.
    std::vector<qv2DVertexTextured> OnlyStrip() {
        const std::vector<SeenList> lists = DrainLists();
        if (lists.size() != 1 || lists[0].commands.size() != 1) {
            // ASSERT needs a void function, so the failure is recorded by hand and an empty vector
            // returned. Callers assert the size before they index it.
            ADD_FAILURE() << "expected one command";
            return {};
        }
        const qv2DCommand& command = lists[0].commands[0];
        EXPECT_EQ(command.kind, kQv2DKind_Strip);
        auto v = VerticesOf<qv2DVertexTextured>(command.vertexData);
        // A strip of n vertices draws n - 2 triangles, for example 4 vertices for 2 triangles.
        EXPECT_EQ(command.primitiveCount + 2, v.size());
        return v;
    }
    std::size_t Queued() {
        std::size_t n = 0;
        for (const SeenList& list : DrainLists()) n += list.commands.size();
        return n;
    }
};

// Each point yields two vertices, half the width to either side: 10 / 2 = 5. A fill of 0.5 ends
// the 100-unit line at x = 50, where the second pair is placed.
TEST_F(BarStrip, PairsAtThePointsCutWhereTheFillEnds) {
    const qvV2 line[2] = {{0, 0}, {100, 0}};
    ASSERT_EQ(qv_2D_DrawBarStrip(line, 2, 10.0f, kWhite, 0, nullptr, 0, 0, 0, 0.5f, 0.0f, nullptr), kQv2D_Ok);
    const auto v = OnlyStrip();
    ASSERT_EQ(v.size(), 4u);
    const float expected[4][2] = {{0, -5}, {0, 5}, {50, -5}, {50, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], kNear) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], kNear) << i;
    }
    // Nothing filled, nothing drawn.
    EXPECT_EQ(qv_2D_DrawBarStrip(line, 2, 10.0f, kWhite, 0, nullptr, 0, 0, 0, 0.0f, 0.0f, nullptr), kQv2D_Ok);
    // An empty fill is a valid request that returns kQv2D_Ok, unlike the refused inputs in the
    // last test.
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(BarStrip, CornersMitreWithoutLimitAndSkewShearsTheNormal) {
    struct Case {
        const char* name;
        // Room for three points; a case with count 2 leaves the last one unused.
        qvV2 line[3];
        int count;
        float skew;
        int vertex;  // the pair checked: its first vertex, then the second
        qvV2 first, second;
    };
    // At a corner the side lines of both segments are extended until they meet. In the right turn
    // the first side runs along y = -5 and then x = 105, so it meets at (105, -5). Skew 1 moves
    // each vertex along the segment by the half width, 5, in opposite directions.
    const Case cases[] = {
        {"right turn", {{0, 0}, {100, 0}, {100, 100}}, 3, 0.0f, 1, {105, -5}, {95, 5}},
        {"left turn", {{0, 0}, {100, 0}, {100, -100}}, 3, 0.0f, 1, {95, -5}, {105, 5}},
        {"skew 1 on a horizontal segment", {{0, 0}, {100, 0}, {}}, 2, 1.0f, 0, {5, -5}, {-5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(qv_2D_DrawBarStrip(c.line, c.count, 10.0f, kWhite, 0, nullptr, 0, 0, 0, 1.0f, c.skew, nullptr), kQv2D_Ok);
        const auto v = OnlyStrip();
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.count * 2));
        EXPECT_NEAR(v[c.vertex * 2].x, c.first.x, kNear);
        EXPECT_NEAR(v[c.vertex * 2].y, c.first.y, kNear);
        EXPECT_NEAR(v[c.vertex * 2 + 1].x, c.second.x, kNear);
        EXPECT_NEAR(v[c.vertex * 2 + 1].y, c.second.y, kNear);
    }
}

// The caps keep their 8 units at either end while the 48 fill texels stretch from x = 8 to 92.
// Rows are inset by half a texel, so v runs from 0.5 / 16 = 0.03125 to 0.96875.
TEST_F(BarStrip, CapsAndFillSectionMapTheTextureColumns) {
    // 64 x 16: an 8-texel start cap, a 48-texel fill section and an 8-texel end cap; width 16 gives one
    // texel per screen unit.
    TestImage image(64, 16);
    const qvV2 line[2] = {{0, 0}, {100, 0}};
    ASSERT_EQ(qv_2D_DrawBarStrip(line, 2, 16.0f, kWhite, 0, image.get(), 8, 48, 8, 1.0f, 0.0f, nullptr), kQv2D_Ok);
    const auto v = OnlyStrip();
    ASSERT_EQ(v.size(), 8u) << "start, start-cap end, end-cap start, end";
    const float x[4] = {0, 8, 92, 100};
    const float u[4] = {0, 8.0f / 64, 56.0f / 64, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i * 2].x, x[i], kNear);
        EXPECT_NEAR(v[i * 2].u, u[i], 1e-6f);
        EXPECT_NEAR(v[i * 2 + 1].u, u[i], 1e-6f);
        EXPECT_NEAR(v[i * 2].v, 0.5f / 16, 1e-6f);
        EXPECT_NEAR(v[i * 2 + 1].v, 1.0f - 0.5f / 16, 1e-6f);
    }
    EXPECT_EQ(image.get()->GetRefCount(), 1) << "drawing gave the texture's reference back";

    // Width 0 takes the texture's height; caps that do not fit the filled length share it.
    ASSERT_EQ(qv_2D_DrawBarStrip(line, 2, 0.0f, kWhite, 0, image.get(), 40, 48, 40, 0.5f, 0.0f, nullptr), kQv2D_Ok);
    const auto shared = OnlyStrip();
    ASSERT_EQ(shared.size(), 6u);
    EXPECT_NEAR(shared[0].y - shared[1].y, -16.0f, kNear);
    EXPECT_NEAR(shared[2].x, 25.0f, kNear);
    EXPECT_NEAR(shared[4].x, 50.0f, kNear);
}

// Each row breaks one condition and must return kQv2D_BadStrip. A fill width of 0 is refused only
// together with a texture; the plain bars above pass 0 and draw.
TEST_F(BarStrip, RefusedInputsQueueNothing) {
    TestImage image(64, 16);
    const qvV2 line[2] = {{0, 0}, {100, 0}};
    struct Bad {
        const char* name;
        const qvV2* points;
        int count;
        float width;
        qvImage* image;
        std::int32_t fillWidth;
    };
    const Bad bad[] = {
        {"no points", nullptr, 2, 10.0f, nullptr, 0},
        {"count 0", line, 0, 10.0f, nullptr, 0},
        {"width 0 without a texture", line, 2, 0.0f, nullptr, 0},
        {"a texture with fill width 0", line, 2, 10.0f, image.get(), 0},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(qv_2D_DrawBarStrip(b.points, b.count, b.width, kWhite, 0, b.image, 0, b.fillWidth, 0, 1.0f, 0.0f, nullptr),
                  kQv2D_BadStrip);
    }
    // One check after the loop covers all the rows, since nothing drains the queue in between.
    EXPECT_EQ(Queued(), 0u);
    // A refused call must not keep a reference to the texture it was given.
    EXPECT_EQ(image.get()->GetRefCount(), 1);
}

}  // namespace
}  // namespace qv_bar_strip_test
