// The page use of a view: which virtual-texture pages, at which level, the view's surfaces read, as the
// texels of a feedback capture (packed page entries, all-0xFF where nothing is read).
//
// No material's shader samples the virtual texture through the page table, so no draw writes an image of
// page entries that a capture could copy. The page use is drawn on the CPU instead, from what the view
// draws: every triangle of every opaque part whose material names a texture of the virtual texture's
// table is rasterised with a depth test, each texel naming the page its texture coordinate falls in (the
// coordinate wrapped into the texture's rectangle, as a repeating sampler reads it) at the level a sampler
// takes for the triangle's texels per pixel. The agent pass weighs these texels exactly as it weighs a
// capture read back from the device, so the requests, loads and uploads that follow are the same on
// every render back end.
//
// The raster is at most 128 texels across (each of its texels fills a square of the capture), which keeps
// the cost of a view small and changes no page's share of the capture.
//
// Threads: the rendering side (a view's draw task), which reads the view's buckets and the manager's
// texture table (under the manager's facts lock).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/render/vt/qv_VtPrefetch.h"

namespace QV {

class CVtManager;
class RenderContext;

namespace Graphics {
class View;
}  // namespace Graphics

// A vertex in clip space (x, y, z, w; w is the depth in front of the camera) with its texture coordinate.
struct VtPageUseVertex {
    float clip[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float u = 0.0f, v = 0.0f;
};

// The level a sampler reads a texture at when ratio texels of it fall on one pixel (along a side): the whole
// number of halvings of the ratio (0 when the texture is magnified), at most topLevel.
std::uint32_t qv_Vt_PageUseLevel(float ratio, std::uint32_t topLevel);

class VtPageUseRaster {
public:
    static constexpr std::uint32_t kMaxColumns = 128;

    // A capture of width by height texels over a viewport of pixelsWide by pixelsHigh pixels; nearW is
    // the depth below which triangles are clipped away (the camera's near distance).
    VtPageUseRaster(std::uint32_t width, std::uint32_t height, float pixelsWide, float pixelsHigh, std::uint32_t pageSize,
                    std::uint32_t topLevel, float nearW);

    // One triangle with the texture laid over its coordinates (0..1 across the texture's rectangle).
    void Draw(const VtPageUseVertex (&triangle)[3], const VtTextureRecord& texture);
    // The capture's texels (width by height, row after row); texels nothing covered are all-0xFF.
    void Resolve(std::uint32_t* texels) const;
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint32_t GetCovered() const { return m_covered; }

private:
    void Rasterise(const VtPageUseVertex& a, const VtPageUseVertex& b, const VtPageUseVertex& c, const VtTextureRecord& texture);

    std::uint32_t m_width, m_height;
    std::uint32_t m_step;              // capture texels per raster texel along a side
    std::uint32_t m_columns, m_rows;   // the raster
    float m_pixelsPerTexel[2];         // viewport pixels per raster texel
    std::uint32_t m_pageSize;
    std::uint32_t m_topLevel;
    float m_nearW;
    std::vector<float> m_depth;        // 1 / w of the nearest surface drawn, 0 where none
    std::vector<std::uint32_t> m_entries;
    std::uint32_t m_covered = 0;
};

// The whole step of one view: its opaque parts whose materials name textures of the manager's table
// rasterised into capture index of the manager's current feedback slot. False when the manager has no
// texture set up or no such capture.
bool qv_Vt_CapturePageUse(CVtManager& manager, std::uint32_t index, const RenderContext& context);

}  // namespace QV
