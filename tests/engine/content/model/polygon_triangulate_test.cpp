// Polygon triangulation: exact triangles of small outlines, the wrap-around and no-progress cases, bad input.
#include "engine/content/model/qv_PolygonTriangulate.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv_triangulate_test {

// Hands back the index list as a vector and frees the returned buffer, so the callers own nothing.
// The count starts at -1, a value the call has to replace before the range is built from it.
std::vector<int> Triangulate(const std::vector<qvV2>& points, const std::vector<std::uint16_t>& outline, bool ccw) {
    int count = -1;
    std::uint16_t* triangles = qv_Polygon_Triangulate(outline.data(), static_cast<int>(outline.size()), points.data(),
                                                      static_cast<int>(points.size()), &count, ccw);
    std::vector<int> result(triangles, triangles + count);
    qv_Mem_Free(triangles);
    return result;
}

// Adds half the absolute cross product of two edges per triangle, so the winding does not matter,
// but overlapping triangles would count twice. Triangle 0, 1, 2 of the L shape, (0,0), (2,0),
// (2,1), gives |2*1 - 2*0| / 2 = 1.
float Area(const std::vector<qvV2>& p, const std::vector<int>& t) {
    float area = 0.0f;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        const qvV2& a = p[static_cast<std::size_t>(t[i])];
        const qvV2& b = p[static_cast<std::size_t>(t[i + 1])];
        const qvV2& c = p[static_cast<std::size_t>(t[i + 2])];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return area;
}

TEST(PolygonTriangulate, CornerTestsFollowTheSignOfTheExpression) {
    const qvV2 p[3] = {{0, 0}, {1, 0}, {1, 1}};
    // With y pointing up these corners turn left, yet they are reported as clockwise: the names
    // follow the sign of the expression. The square and the L shape below run the same way and are
    // passed with ccw false.
    EXPECT_TRUE(qv_Point2_IsClockwise(p, 0, 1, 2));
    EXPECT_FALSE(qv_Point2_IsCounterClockwise(p, 0, 1, 2));
    EXPECT_TRUE(qv_Point2_IsCounterClockwise(p, 2, 1, 0));
    EXPECT_FALSE(qv_Point2_IsClockwise(p, 0, 1, 1));  // collinear: neither
}

TEST(PolygonTriangulate, EarTestFindsPointsInsideTheTriangle) {
    const qvV2 p[5] = {{0, 0}, {4, 0}, {0, 4}, {1, 1}, {5, 5}};
    EXPECT_FALSE(qv_Polygon_IsEar(p, 5, 0, 1, 2));  // (1,1) inside
    // A point count of 3 leaves (1,1) out of the search, so the same triangle is now an ear.
    EXPECT_TRUE(qv_Polygon_IsEar(p, 3, 0, 1, 2));
    EXPECT_TRUE(qv_Polygon_IsEar(p, 5, 1, 4, 2));   // (5,5) is a corner there
}

TEST(PolygonTriangulate, SquareGivesTwoTrianglesWithoutTheWrapAroundOne) {
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(Triangulate(square, {0, 1, 2, 3}, false), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST(PolygonTriangulate, LShapeIsCutIntoFourTrianglesOfItsArea) {
    const std::vector<qvV2> hexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<int> triangles = Triangulate(hexagon, {0, 1, 2, 3, 4, 5}, false);
    // The pieces measure 1, 0.5, 0.5 and 1. Corner 3 is the inner one, and the last triangle runs
    // past the end of the outline back to corner 0.
    EXPECT_EQ(triangles, (std::vector<int>{0, 1, 2, 0, 2, 3, 3, 4, 5, 3, 5, 0}));
    EXPECT_FLOAT_EQ(Area(hexagon, triangles), 3.0f);
}

TEST(PolygonTriangulate, PassesThatClipNothingEndTheWork) {
    const std::vector<qvV2> hexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    // Wound against the test: returns (rather than looping) with whatever it found, whole triangles only.
    int count = -1;
    const std::vector<std::uint16_t> outline = {0, 1, 2, 3, 4, 5};
    std::uint16_t* triangles = qv_Polygon_Triangulate(outline.data(), 6, hexagon.data(), 6, &count, true);
    EXPECT_EQ(count % 3, 0);
    // A full cut of six corners gives 6 - 2 = 4 triangles, or 12 indices, so fewer means that the
    // work stopped early.
    EXPECT_LT(count, 12);
    qv_Mem_Free(triangles);
    // A square wound against the test has no convex corner at all.
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(Triangulate(square, {0, 1, 2, 3}, true).empty());
    // The results are point indices taken from the outline, not positions in it: the first corner
    // of the reversed outline is point 3.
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
        outline.push_back(static_cast<std::uint16_t>(i));
    }
    const std::vector<int> triangles = Triangulate(circle, outline, false);
    // A full cut would hold 2998 triangles; the checks ask for whole triangles and indices within
    // the outline, not for that number.
    EXPECT_EQ(triangles.size() % 3, 0u);
    EXPECT_GT(triangles.size(), 0u);
    for (int index : triangles) ASSERT_LT(index, n);
}

TEST(PolygonTriangulate, BadInputGivesNullAndCountZero) {
    const std::vector<qvV2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::uint16_t two[2] = {0, 1};
    const std::uint16_t outside[4] = {0, 1, 2, 4};
    // Starting from 7 shows that the call itself writes the zero.
    int count = 7;
    EXPECT_EQ(qv_Polygon_Triangulate(two, 2, square.data(), 4, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(qv_Polygon_Triangulate(outside, 4, square.data(), 4, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(qv_Polygon_Triangulate(outside, 4, nullptr, 4, &count, false), nullptr);
}

}  // namespace qv_triangulate_test
