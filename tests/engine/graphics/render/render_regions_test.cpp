// Region scaling and shifting, and the box and rectangle conversions.
#include <gtest/gtest.h>

#include "engine/graphics/render/util/qv_RenderRegions.h"

namespace {

using QV::Graphics::PixelRect;
using QV::Graphics::PixelRegion;

// The checks are non-fatal, so one call reports each field that differs, not just the first.
void ExpectRegion(const PixelRegion& r, const PixelRegion& want) {
    EXPECT_EQ(r.x, want.x);
    EXPECT_EQ(r.y, want.y);
    EXPECT_EQ(r.z, want.z);
    EXPECT_EQ(r.width, want.width);
    EXPECT_EQ(r.height, want.height);
    EXPECT_EQ(r.depth, want.depth);
}

TEST(RenderRegions, ScalingKeepsEveryExtentAtOnePixel) {
    const PixelRegion region{5, 9, 0, 3, 640, 1};
    // Scaled by 0.25, x 5 gives 1.25 and drops to 1, while width 3 gives 0.75 and depth 1 gives
    // 0.25, both raised to 1. The minimum is for extents alone: z stays 0.
    ExpectRegion(QV::Graphics::ScaleRegion(0.25f, region), {1, 2, 0, 1, 160, 1});
    ExpectRegion(QV::Graphics::ScaleRegionInverse(4.0f, region), {1, 2, 0, 1, 160, 1});
    ExpectRegion(QV::Graphics::ScaleRegion(2.0f, region), {10, 18, 0, 6, 1280, 2});
}

TEST(RenderRegions, ShiftingIsTheMipStepBothWays) {
    const PixelRegion region{7, 3, 1, 5, 640, 1};
    // Unlike scaling, a shift has no minimum: depth 1 halves to 0. Shifting up by 2 multiplies
    // each field by 4, origin included, so x 7 becomes 28.
    ExpectRegion(QV::Graphics::ShiftRegionDown(1, region), {3, 1, 0, 2, 320, 0});
    ExpectRegion(QV::Graphics::ShiftRegionUp(2, region), {28, 12, 4, 20, 2560, 4});
    // Taken unsigned: a negative field does not stay negative, as a mip index of it would be nonsense.
    EXPECT_GT(QV::Graphics::ShiftRegionDown(1, PixelRegion{-2, 0, 0, 1, 1, 1}).x, 0);
}

TEST(RenderRegions, BoxesAndRectanglesConvertBothWays) {
    // A rectangle has no depth, so the box gets front 0 and back 1, one slice; Direct3D 11 treats
    // a box with equal front and back as empty.
    const qvD3D11Box box = QV::Graphics::BoxFromRect(PixelRect{4, 8, 20, 30});
    EXPECT_EQ(box.left, 4u);
    EXPECT_EQ(box.top, 8u);
    EXPECT_EQ(box.front, 0u);
    EXPECT_EQ(box.right, 20u);
    EXPECT_EQ(box.bottom, 30u);
    EXPECT_EQ(box.back, 1u);
    const PixelRect back = QV::Graphics::RectFromBox(box);
    EXPECT_EQ(back.left, 4);
    EXPECT_EQ(back.top, 8);
    EXPECT_EQ(back.right, 20);
    EXPECT_EQ(back.bottom, 30);

    // With a null rectangle the size arguments give the far edges, covering the full 64 by 32.
    const qvD3D11Box whole = QV::Graphics::BoxFromRect(nullptr, 64, 32);
    EXPECT_EQ(whole.left, 0u);
    EXPECT_EQ(whole.right, 64u);
    EXPECT_EQ(whole.bottom, 32u);
    EXPECT_EQ(whole.back, 1u);
}

}  // namespace
