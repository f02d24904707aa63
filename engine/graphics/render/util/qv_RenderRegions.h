// Pixel regions, rectangles and device boxes: the small conversions the renderer's copies and
// lower-resolution targets use.
//
// A region is an origin (x, y, z) and an extent (width, height, depth). Scaling keeps every extent at one
// pixel at least, so a region never vanishes on a smaller target; shifting down is the mip-level step
// (unsigned, truncating), shifting up its reverse. A box is the device's (left, top, front, right, bottom,
// back), right and bottom exclusive, front 0 and back 1 for two-dimensional copies.
#pragma once

#include <cstdint>

#include "platform/d3d11/qvD3D_Types.h"

namespace QV::Graphics {

struct PixelRegion {
    std::int32_t x = 0, y = 0, z = 0;
    std::int32_t width = 0, height = 0, depth = 0;
};

struct PixelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Origins become int(v x factor), extents int(max(v x factor, 1)).
PixelRegion ScaleRegion(float factor, const PixelRegion& region);
// The same by 1 / divisor.
PixelRegion ScaleRegionInverse(float divisor, const PixelRegion& region);
// Every field times 2^n.
PixelRegion ShiftRegionUp(int n, const PixelRegion& region);
// Every field, taken unsigned, divided by 2^n (the region of mip level n).
PixelRegion ShiftRegionDown(int n, const PixelRegion& region);

// (left, top, 0, right, bottom, 1).
qvD3D11Box BoxFromRect(const PixelRect& rect);
// Without a rectangle: the whole width x height surface.
qvD3D11Box BoxFromRect(const PixelRect* rect, std::uint32_t width, std::uint32_t height);
PixelRect RectFromBox(const qvD3D11Box& box);

// left out(graphics/render): the renderer-side convenience wrappers: a graphics-debugging interface slot
// (its twenty operations are not described, and nothing registers one), crash-dump writing (the debug tools'
// qv_CrashDump_Write is called directly by its users), scan-code-to-text translation (the keyboard turns its
// presses into text itself, qv_Keyboard) and a throttled frame callback (no caller sets one).

}  // namespace QV::Graphics
