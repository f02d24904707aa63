// Region scaling and shifting, box and rectangle conversions.
#include "engine/graphics/render/util/qv_RenderRegions.h"

#include <algorithm>

namespace QV::Graphics {

namespace {

// Converts pixel regions, rectangles and device boxes into one another field by field, without
// shared state. Float scaling treats origins and extents differently, while shifting treats all
// six fields alike.
std::int32_t ScaleOrigin(std::int32_t v, float factor) { return static_cast<std::int32_t>(static_cast<float>(v) * factor); }
std::int32_t ScaleExtent(std::int32_t v, float factor) {
    return static_cast<std::int32_t>(std::max(static_cast<float>(v) * factor, 1.0f));
}

// Shifts beyond the width of the field would be undefined; 31 already leaves at most one bit.
int ClampShift(int n) { return std::clamp(n, 0, 31); }

// The cast makes this a logical shift: 5 by 1 gives 2, and an extent of 1 gives 0, with no floor
// of one pixel as in ScaleExtent.
std::int32_t Down(std::int32_t v, int n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> ClampShift(n));
}
std::int32_t Up(std::int32_t v, int n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << ClampShift(n));
}

}  // namespace

PixelRegion ScaleRegion(float factor, const PixelRegion& r) {
    return {ScaleOrigin(r.x, factor),      ScaleOrigin(r.y, factor),       ScaleOrigin(r.z, factor),
            ScaleExtent(r.width, factor), ScaleExtent(r.height, factor), ScaleExtent(r.depth, factor)};
}

// The divisor must not be zero. A divisor of 4 turns a width of 1920 into 480 and a width of 2
// into 1.
PixelRegion ScaleRegionInverse(float divisor, const PixelRegion& region) { return ScaleRegion(1.0f / divisor, region); }

PixelRegion ShiftRegionUp(int n, const PixelRegion& r) {
    return {Up(r.x, n), Up(r.y, n), Up(r.z, n), Up(r.width, n), Up(r.height, n), Up(r.depth, n)};
}

PixelRegion ShiftRegionDown(int n, const PixelRegion& r) {
    return {Down(r.x, n), Down(r.y, n), Down(r.z, n), Down(r.width, n), Down(r.height, n), Down(r.depth, n)};
}

// Edges are expected to be non-negative, since a negative one wraps to a huge unsigned value.
qvD3D11Box BoxFromRect(const PixelRect& rect) {
    return {static_cast<std::uint32_t>(rect.left), static_cast<std::uint32_t>(rect.top), 0,
            static_cast<std::uint32_t>(rect.right), static_cast<std::uint32_t>(rect.bottom), 1};
}

qvD3D11Box BoxFromRect(const PixelRect* rect, std::uint32_t width, std::uint32_t height) {
    if (rect) return BoxFromRect(*rect);
    return {0, 0, 0, width, height, 1};
}

// Front and back are dropped, so a box converted to a rectangle and back always comes out one
// slice deep, starting at 0.
PixelRect RectFromBox(const qvD3D11Box& box) {
    return {static_cast<std::int32_t>(box.left), static_cast<std::int32_t>(box.top), static_cast<std::int32_t>(box.right),
            static_cast<std::int32_t>(box.bottom)};
}

}  // namespace QV::Graphics
