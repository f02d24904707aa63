// Part index data: joined strip lengths, strips back to triangles, strip building that keeps every
// triangle and its winding, blend packing and the vertex format of set-up vertices.
#include "engine/graphics/data/model_file_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace qv_modelstrips_test {

using Triangle = std::array<std::uint32_t, 3>;

// A triangle with the same winding, rotated so that its smallest vertex comes first.
Triangle Canonical(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Only the three rotations are used, so the winding survives: (5, 3, 4) becomes (3, 4, 5),
    // while (0, 1, 2) and (0, 2, 1) stay different. When the smallest value occurs twice no test
    // holds for it, and the triple is returned as given.
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

// A multiset counts repeats, so a triangle that was emitted twice or lost shows up in a comparison
// while the order does not matter. The i + 2 bound copes with an empty list and ignores an
// incomplete last triple.
std::multiset<Triangle> TriangleSet(const std::vector<std::uint32_t>& list) {
    std::multiset<Triangle> set;
    for (std::size_t i = 0; i + 2 < list.size(); i += 3) set.insert(Canonical(list[i], list[i + 1], list[i + 2]));
    return set;
}

}  // namespace qv_modelstrips_test

using namespace qv_modelstrips_test;

// The sums are written out by origin: 2 to open, length minus 2 for each strip, 4 between two
// strips, 1 to close. The first pair has one more between its strips, where the strip before the
// join has an odd length of 3. The totals are 11, 12 and 7.
TEST(ModelStrips, JoinedStripLengthCountsTheJoins) {
    const int a[] = {3, 4};
    EXPECT_EQ(qv_Model_JoinedStripLength(2, a), 2 + 1 + 4 + 1 + 2 + 1);
    const int b[] = {4, 5};
    EXPECT_EQ(qv_Model_JoinedStripLength(2, b), 2 + 2 + 4 + 3 + 1);
    const int c[] = {6};
    EXPECT_EQ(qv_Model_JoinedStripLength(1, c), 2 + 4 + 1);
}

TEST(ModelStrips, StripsBecomeTrianglesWithAlternatingWindingAndRepeatsSkipped) {
    QV::ModelPart part;
    part.strip.baseVertex = 10;
    part.strip.indices = {0, 1, 2, 2, 3, 4};
    part.list.baseVertex = 20;
    part.list.indices = {0, 1, 2};
    // The 99 shows that triangles are appended to what the vector already holds.
    std::vector<std::uint32_t> out{99};
    qv_Model_PartToTriangles(part, out);
    // Windows 1 and 2 of the strip, (1, 2, 2) and (2, 2, 3), repeat a vertex and are dropped, but
    // they still count for the alternation. Window 3, (2, 3, 4), is therefore odd and comes out as
    // 12, 14, 13. The list follows with its own base of 20.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{99, 10, 11, 12, 12, 14, 13, 20, 21, 22}));
    EXPECT_TRUE(part.strip.indices.empty());
    EXPECT_EQ(part.list.indices, std::vector<std::uint16_t>(9, 0xFFFF)) << "room for the caller to refill";
    EXPECT_EQ(part.list.baseVertex, 0xFFFFFFu);
    EXPECT_EQ(part.list.vertexSpan, 0u);
}

TEST(ModelStrips, StrippingKeepsEveryTriangleAndItsWinding) {
    // A 4 x 3 grid of quads, two triangles each, all facing the same way; two loose triangles apart.
    std::vector<std::uint32_t> triangles;
    // Four quads need five vertices per row. The quad at 0 gives (0, 5, 1) and (1, 5, 6), which
    // run along their shared edge in opposite directions, so a strip can join them without turning
    // either over.
    const std::uint32_t width = 5;
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 4; ++column) {
            const std::uint32_t v = row * width + column;
            triangles.insert(triangles.end(), {v, v + width, v + 1, v + 1, v + width, v + width + 1});
        }
    }
    triangles.insert(triangles.end(), {100, 101, 102, 200, 201, 202});
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "grid", 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->parts.resize(1);
    QV::ModelPart& part = model->geometry->parts[0];
    for (std::uint32_t v : triangles) part.list.indices.push_back(static_cast<std::uint16_t>(v));
    qv_Model_StripifyParts(model);
    EXPECT_FALSE(part.strip.indices.empty());
    // The list went in with 24 grid triangles and 2 loose ones, 78 indices. The sizes have to be
    // checked before the conversion back, which empties the strip and refills the list with
    // placeholders.
    EXPECT_LT(part.strip.indices.size() + part.list.indices.size(), triangles.size()) << "strips are shorter than lists";
    EXPECT_EQ(part.list.indices.size() % 3, 0u);
    std::vector<std::uint32_t> back;
    qv_Model_PartToTriangles(part, back);
    EXPECT_EQ(TriangleSet(back), TriangleSet(triangles));
    model->Release();
}

TEST(ModelStrips, BlendDataPacksByTheFormatsBlendField) {
    const std::uint8_t vertex[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
    const std::uint8_t offsetsA[4] = {0, 1, 2, 3};
    const std::uint8_t offsetsB[4] = {4, 5, 6, 7};
    // The field selects how many bytes are taken from each offset table and in which order. The
    // 0x55 filler marks bytes that must stay unwritten: the fourth of each group for field 3, and
    // all of them for 0 and 5, which also return 0.
    const struct {
        std::uint32_t field;
        int bytes;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {1, 4, {0xA0, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55}},
        {2, 4, {0xB0, 0xB1, 0xA0, 0xA1, 0x55, 0x55, 0x55, 0x55}},
        {3, 8, {0xB0, 0xB1, 0xB2, 0x55, 0xA0, 0xA1, 0xA2, 0x55}},
        {4, 8, {0xB0, 0xB1, 0xB2, 0xB3, 0xA0, 0xA1, 0xA2, 0xA3}},
        {0, 0, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {5, 0, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(8, 0x55);
        EXPECT_EQ(qv_Model_PackBlendData(out.data(), c.field << 4, offsetsA, offsetsB, vertex), c.bytes) << c.field;
        EXPECT_EQ(out, c.out) << c.field;
    }
}

TEST(ModelStrips, SetUpVerticesTakeTheModelsFormatOrTheDefault) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "m", 0);
    QV::ModelGeometry g;
    g.model = model;
    qv_Model_SetupPartVertices(g, 2, nullptr);
    // Bit 0x80 is forced on and bit 0x100 off, whichever word is the source. For the model's own
    // 0x2184 below that leaves 0x2084; the force flag then makes the default win over the model's
    // word.
    EXPECT_EQ(g.vertexFormat, (QV::kModelDefaultVertexFormat | 0x80u) & ~0x100u);
    EXPECT_EQ(g.positions.size(), 2u);
    EXPECT_EQ(g.colours[1], 0xFFFFFFFFu);
    model->vertexFormat = 0x2184;
    qv_Model_SetupPartVertices(g, 1, nullptr);
    EXPECT_EQ(g.vertexFormat, 0x2084u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(0x2084u));
    model->modelFlags |= QV::kModelFlag_ForceDefaultFormat;
    qv_Model_SetupPartVertices(g, 1, nullptr);
    EXPECT_EQ(g.vertexFormat, (QV::kModelDefaultVertexFormat | 0x80u) & ~0x100u);
    model->Release();
}

namespace qv_modelstrips_test {

// Every strip's triangles (degenerates dropped, winding alternating) followed by the loose ones.
std::vector<std::uint32_t> Expand(const std::vector<std::vector<std::uint32_t>>& strips, const std::vector<std::uint32_t>& loose) {
    std::vector<std::uint32_t> out;
    for (const auto& s : strips) {
        for (std::size_t k = 0; k + 2 < s.size(); ++k) {
            const std::uint32_t a = s[k], b = s[k + 1], c = s[k + 2];
            // A degenerate window is skipped but k still advances, so the windows after it keep
            // the parity, and with it the winding, of their place in the strip.
            if (a == b || b == c || a == c) continue;
            if (k % 2 == 0) {
                out.insert(out.end(), {a, b, c});
            } else {
                out.insert(out.end(), {a, c, b});
            }
        }
    }
    out.insert(out.end(), loose.begin(), loose.end());
    return out;
}

}  // namespace qv_modelstrips_test

TEST(ModelStrips, AQuadIsOneStripAndAnIsolatedTriangleStaysLoose) {
    std::vector<std::uint32_t> triangles{7, 8, 9, 0, 2, 1, 1, 2, 3};
    std::vector<std::vector<std::uint32_t>> strips;
    // The result is the number of loose triangles, and the input vector is reordered in place. The
    // two joined triangles need 2 + 2 = 4 indices in the strip.
    EXPECT_EQ(qv_Model_BuildStrips(triangles, strips), 1);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(triangles.begin(), triangles.begin() + 3), (std::vector<std::uint32_t>{7, 8, 9}))
        << "the loose triangle moves to the front";
    EXPECT_EQ(TriangleSet(Expand(strips, {})), TriangleSet({0, 2, 1, 1, 2, 3}));
}

TEST(ModelStrips, AGridsStripsExpandToExactlyItsTrianglesWithTheirWinding) {
    // 50 x 50 quads, plus a fan around one vertex (three neighbours each) and a flipped triangle.
    std::vector<std::uint32_t> triangles;
    const std::uint32_t width = 51;
    for (std::uint32_t row = 0; row < 50; ++row) {
        for (std::uint32_t column = 0; column < 50; ++column) {
            const std::uint32_t v = row * width + column;
            triangles.insert(triangles.end(), {v, v + width, v + 1, v + 1, v + width, v + width + 1});
        }
    }
    for (std::uint32_t k = 0; k < 6; ++k) triangles.insert(triangles.end(), {9000, 9001 + k, 9001 + (k + 1) % 6});
    triangles.insert(triangles.end(), {0, 1, width});  // same vertices as the first triangle, other winding
    // The builder reorders its input, so the comparison needs a copy taken before the call.
    const std::vector<std::uint32_t> input = triangles;
    std::vector<std::vector<std::uint32_t>> strips;
    const int loose = qv_Model_BuildStrips(triangles, strips);
    ASSERT_GE(loose, 0);
    // The loose count is in triangles, hence the factor of 3; the assertion above keeps a negative
    // result out of this iterator arithmetic.
    const std::vector<std::uint32_t> looseTriangles(triangles.begin(), triangles.begin() + loose * 3);
    EXPECT_EQ(TriangleSet(Expand(strips, looseTriangles)), TriangleSet(input));
    std::size_t indices = 0;
    for (const auto& s : strips) indices += s.size();
    EXPECT_LT(indices + looseTriangles.size(), input.size() / 2) << "strips are much shorter than the list";
}
