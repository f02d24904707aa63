// Virtual texturing: a view's page use drawn from its triangles, the texels the agent weighs.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/graphics/render/vt/qv_VtPageUse.h"
#include "engine/graphics/render/vt/qv_VtRequests.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace {

using QV::qv_Vt_PackEntry;
using QV::qv_Vt_PageId;
using QV::VtPageUseRaster;
using QV::VtPageUseVertex;

constexpr std::uint32_t kPage = 28;
constexpr std::uint32_t kCleared = 0xFFFFFFFFu;

// The sample's road: the left half of a 112-texel virtual texture.
QV::VtTextureRecord Road() {
    QV::VtTextureRecord road;
    road.name = "sample_road";
    road.width = 56;
    road.height = 112;
    return road;
}

VtPageUseVertex Vertex(float x, float y, float w, float u, float v) {
    VtPageUseVertex vertex;
    vertex.clip[0] = x * w;
    vertex.clip[1] = y * w;
    vertex.clip[2] = 0.5f * w;
    vertex.clip[3] = w;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// A quad over the clip rectangle (x0, y0)-(x1, y1) at depth w, its texture coordinates 0..uv.
void Quad(VtPageUseRaster& raster, const QV::VtTextureRecord& texture, float x0, float y0, float x1, float y1, float w, float uv = 1.0f) {
    const VtPageUseVertex a = Vertex(x0, y1, w, 0, 0), b = Vertex(x1, y1, w, uv, 0), c = Vertex(x0, y0, w, 0, uv), d = Vertex(x1, y0, w, uv, uv);
    const VtPageUseVertex first[3] = {a, b, c};
    const VtPageUseVertex second[3] = {c, b, d};
    raster.Draw(first, texture);
    raster.Draw(second, texture);
}

std::vector<std::uint32_t> Texels(const VtPageUseRaster& raster) {
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(raster.GetWidth()) * raster.GetHeight(), 0);
    raster.Resolve(texels.data());
    return texels;
}

std::set<std::uint32_t> Distinct(const std::vector<std::uint32_t>& texels) { return {texels.begin(), texels.end()}; }

TEST(VtPageUse, TheLevelIsTheHalvingsOfTexelsPerPixel) {
    struct Case {
        float ratio;
        std::uint32_t top, level;
    } cases[] = {{0.25f, 2, 0}, {1.0f, 2, 0}, {1.9f, 2, 0}, {2.0f, 2, 1}, {4.5f, 2, 2}, {1000.0f, 2, 2}, {1000.0f, 14, 9}};
    for (const Case& c : cases) EXPECT_EQ(QV::qv_Vt_PageUseLevel(c.ratio, c.top), c.level) << c.ratio;
}

TEST(VtPageUse, AScreenFilledByATextureNamesItsPagesAtTheLevelItsPixelsRead) {
    // 56 x 112 texels over 56 x 112 pixels: level 0, the texture's 2 x 4 pages, each a quarter-column band.
    {
        VtPageUseRaster raster(56, 112, 56, 112, kPage, 2, 0.1f);
        Quad(raster, Road(), -1, -1, 1, 1, 1);
        const std::vector<std::uint32_t> texels = Texels(raster);
        EXPECT_EQ(raster.GetCovered(), 56u * 112u);
        EXPECT_EQ(texels[0], qv_Vt_PackEntry(qv_Vt_PageId(0, 0, 0)));
        EXPECT_EQ(texels[111 * 56 + 55], qv_Vt_PackEntry(qv_Vt_PageId(1, 3, 0)));
        EXPECT_EQ(Distinct(texels).size(), 8u);
    }
    // The same capture over a viewport of 14 x 28 pixels: four texels a pixel, level 2, one page.
    {
        VtPageUseRaster raster(56, 112, 14, 28, kPage, 2, 0.1f);
        Quad(raster, Road(), -1, -1, 1, 1, 1);
        EXPECT_EQ(Distinct(Texels(raster)), (std::set<std::uint32_t>{qv_Vt_PackEntry(qv_Vt_PageId(0, 0, 2))}));
    }
    // A texture repeated twice across the quad magnifies less: 112 x 224 texels on 56 x 112 pixels, level 1.
    {
        VtPageUseRaster raster(56, 112, 56, 112, kPage, 2, 0.1f);
        Quad(raster, Road(), -1, -1, 1, 1, 1, 2.0f);
        EXPECT_EQ(Distinct(Texels(raster)),
                  (std::set<std::uint32_t>{qv_Vt_PackEntry(qv_Vt_PageId(0, 0, 1)), qv_Vt_PackEntry(qv_Vt_PageId(0, 1, 1))}));
    }
}

TEST(VtPageUse, NearerSurfacesHideFartherOnesAndWhatNothingCoversStaysCleared) {
    QV::VtTextureRecord verge;
    verge.name = "sample_verge";
    verge.x = 56;
    verge.width = 56;
    verge.height = 56;
    // The verge fills the screen far away; the road covers the left half, nearer. Either draw order.
    for (const bool roadFirst : {true, false}) {
        VtPageUseRaster raster(64, 32, 1024, 512, kPage, 2, 0.1f);
        if (roadFirst) Quad(raster, Road(), -1, -1, 0, 1, 2);
        Quad(raster, verge, -1, -1, 1, 1, 8);
        if (!roadFirst) Quad(raster, Road(), -1, -1, 0, 1, 2);
        const std::vector<std::uint32_t> texels = Texels(raster);
        const std::uint32_t left = texels[16 * 64 + 10], right = texels[16 * 64 + 50];
        EXPECT_EQ(left >> 24, 0u) << "magnified: level 0";
        EXPECT_LT((left >> 16) & 0xFFu, 2u) << "a road page (columns 0 and 1)";
        EXPECT_GE((right >> 16) & 0xFFu, 2u) << "a verge page (columns 2 and 3)";
    }
    // Only the top half covered: the bottom half asks for nothing.
    VtPageUseRaster raster(64, 32, 1024, 512, kPage, 2, 0.1f);
    Quad(raster, Road(), -1, 0, 1, 1, 1);
    const std::vector<std::uint32_t> texels = Texels(raster);
    EXPECT_NE(texels[2 * 64 + 5], kCleared);
    EXPECT_EQ(texels[30 * 64 + 5], kCleared);
}

TEST(VtPageUse, TrianglesCrossingTheNearDepthAreClippedAndThoseBehindDrawNothing) {
    // Wholly behind the camera: nothing.
    {
        VtPageUseRaster raster(32, 32, 512, 512, kPage, 2, 0.1f);
        const VtPageUseVertex behind[3] = {Vertex(-1, -1, -1, 0, 0), Vertex(1, -1, -2, 1, 0), Vertex(0, 1, -0.5f, 0, 1)};
        raster.Draw(behind, Road());
        EXPECT_EQ(raster.GetCovered(), 0u);
    }
    // A floor running from behind the camera out in front of it: only its part in front is drawn, with
    // no texel taken from beyond the texture (its coordinates stay within the rectangle).
    {
        VtPageUseRaster raster(32, 32, 512, 512, kPage, 2, 0.1f);
        VtPageUseVertex floor[3];
        const float points[3][4] = {{-4, -1, 0, -1}, {4, -1, 0, -1}, {0, -1, 0, 20}};  // view x, y, -, depth
        const float uvs[3][2] = {{0, 0}, {1, 0}, {0.5f, 1}};
        for (int i = 0; i < 3; ++i) {
            floor[i].clip[0] = points[i][0];
            floor[i].clip[1] = points[i][1];
            floor[i].clip[2] = points[i][3] * 0.5f;
            floor[i].clip[3] = points[i][3];
            floor[i].u = uvs[i][0];
            floor[i].v = uvs[i][1];
        }
        raster.Draw(floor, Road());
        const std::vector<std::uint32_t> texels = Texels(raster);
        EXPECT_GT(raster.GetCovered(), 0u);
        EXPECT_LT(raster.GetCovered(), 32u * 32u);
        for (const std::uint32_t texel : Distinct(texels)) {
            if (texel == kCleared) continue;
            EXPECT_LT((texel >> 16) & 0xFFu, 2u);
            EXPECT_LT((texel >> 8) & 0xFFu, 4u);
        }
    }
}

TEST(VtPageUse, TheAgentWeighsDrawnPageUseAsItWeighsAReadBackCapture) {
    // A 960-wide capture is drawn through a raster of at most 128 columns, each filling a square: the
    // road over the left three quarters, level 1 once floored, its two pages weighted by their share.
    VtPageUseRaster raster(960, 540, 480, 270, kPage, 2, 0.1f);
    Quad(raster, Road(), -1, -1, 0.5f, 1, 1);
    const std::vector<std::uint32_t> texels = Texels(raster);
    QV::VtRequestAccumulator histogram;
    histogram.Reset();
    histogram.AddReadback(texels.data(), static_cast<std::uint32_t>(texels.size()), 2, 1);
    histogram.Finish();
    ASSERT_EQ(histogram.GetLength(), 2u);
    const std::set<std::uint32_t> pages{histogram.GetEntry(0).page, histogram.GetEntry(1).page};
    EXPECT_EQ(pages, (std::set<std::uint32_t>{qv_Vt_PageId(0, 0, 1), qv_Vt_PageId(0, 1, 1)}));
    // Each page holds half of the covered texels, four times over (a level-1 page weighs (1 + 1)^2).
    const std::uint32_t covered = 720u * 540u;
    EXPECT_NEAR(histogram.GetEntry(0).weight, covered / 2 * 4, covered / 50);
    EXPECT_NEAR(histogram.GetEntry(1).weight, covered / 2 * 4, covered / 50);
}

}  // namespace
