// The page use of a view, drawn on the CPU from what it draws.
#include "engine/graphics/render/vt/qv_VtPageUse.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

namespace {

// Estimates which virtual-texture pages a view reads by rasterising its opaque triangles on the
// CPU into a small depth-tested grid of packed page entries. qv_Vt_CapturePageUse walks the two
// opaque buckets, finds a table texture for each item's material, transforms the triangles to clip
// space and passes them to Draw. Draw clips against the near depth and fans the rest into
// Rasterise, which picks one level per triangle and writes a page entry wherever the surface is
// nearest so far. The depth and entry arrays live as long as the raster, so parts from both
// buckets compete for the same texels. Resolve runs last, through the manager, and enlarges the
// grid to the capture's size.
constexpr std::uint32_t kCleared = 0xFFFFFFFFu;

// The first texture of the table a material names (its bound textures, then its layers' images): the
// three layers of the virtual texture share one layout, so one texture places the part's pages.
bool TextureOf(const CVtManager& manager, const Material& material, VtTextureRecord* out) {
    for (const auto& entry : material.GetTextures().entries) {
        if (entry.object && manager.FindTexture(entry.object->GetResourceName(), out)) return true;
    }
    for (const MaterialLayer& layer : material.GetLayers()) {
        if (layer.image && manager.FindTexture(layer.image->GetResourceName(), out)) return true;
    }
    return false;
}

// Blends all four clip components along with u and v. This has to happen before the divide by w,
// because texture coordinates are linear in clip space but not on the screen.
VtPageUseVertex Lerp(const VtPageUseVertex& a, const VtPageUseVertex& b, float t) {
    VtPageUseVertex out;
    for (int c = 0; c < 4; ++c) out.clip[c] = a.clip[c] + (b.clip[c] - a.clip[c]) * t;
    out.u = a.u + (b.u - a.u) * t;
    out.v = a.v + (b.v - a.v) * t;
    return out;
}

// Where a texture coordinate falls in the texture's rectangle, wrapped as a repeating sampler reads it.
std::uint32_t Wrap(float coordinate, std::int32_t start, std::int32_t size) {
    // Subtracting the floor also wraps negative coordinates upwards: -0.25 becomes 0.75, which in
    // a texture 256 texels wide is offset 192.
    float fraction = coordinate - std::floor(coordinate);
    // Written as a negated range test so that NaN lands on 0 too. A tiny negative coordinate can
    // round to exactly 1.0 after the subtraction, and that means the start of the next repeat.
    if (!(fraction >= 0.0f && fraction < 1.0f)) fraction = 0.0f;
    // The product can round up to size itself when the fraction is just below 1; the minimum keeps
    // the offset on the last texel rather than in the neighbouring rectangle.
    const auto offset = std::min(static_cast<std::int32_t>(fraction * static_cast<float>(size)), size - 1);
    return static_cast<std::uint32_t>(std::max(0, start + offset));
}

}  // namespace

std::uint32_t qv_Vt_PageUseLevel(float ratio, std::uint32_t topLevel) {
    // The negated comparison sends NaN to level 0 along with magnified textures, so a 0 / 0 ratio
    // from the caller is harmless here.
    if (!(ratio > 1.0f)) return 0;
    // A ratio of 5 gives log2 of about 2.32 and therefore level 2; a ratio of exactly 8 gives
    // level 3.
    const float halvings = std::floor(std::log2(ratio));
    // Compared as floats before the cast: an infinite ratio stops here at topLevel and never
    // reaches the integer conversion.
    if (!(halvings < static_cast<float>(topLevel))) return topLevel;
    return static_cast<std::uint32_t>(halvings);
}

// The members initialise in their declaration order, and several depend on earlier ones: the step
// needs the width, the raster size needs the step, and both arrays need the raster size. A width
// of 300 gives a step of 3 and 100 columns; the rows use the same step and have no cap of their
// own. A near distance that is not positive is replaced by a small one, so that Rasterise can
// divide by w.
VtPageUseRaster::VtPageUseRaster(std::uint32_t width, std::uint32_t height, float pixelsWide, float pixelsHigh,
                                 std::uint32_t pageSize, std::uint32_t topLevel, float nearW)
    : m_width(width),
      m_height(height),
      m_step(std::max<std::uint32_t>(1, (width + kMaxColumns - 1) / kMaxColumns)),
      m_columns((width + m_step - 1) / m_step),
      m_rows((height + m_step - 1) / m_step),
      m_pixelsPerTexel{m_columns ? pixelsWide / static_cast<float>(m_columns) : 0.0f, m_rows ? pixelsHigh / static_cast<float>(m_rows) : 0.0f},
      m_pageSize(pageSize),
      m_topLevel(std::min<std::uint32_t>(topLevel, 15)),
      m_nearW(nearW > 0.0f ? nearW : 1e-4f),
      m_depth(static_cast<std::size_t>(m_columns) * m_rows, 0.0f),
      m_entries(static_cast<std::size_t>(m_columns) * m_rows, kCleared) {}

void VtPageUseRaster::Draw(const VtPageUseVertex (&triangle)[3], const VtTextureRecord& texture) {
    if (m_pageSize == 0 || texture.width <= 0 || texture.height <= 0 || m_columns == 0 || m_rows == 0) return;
    // Clipped against the near depth: the part in front of the camera, a polygon of at most four corners.
    VtPageUseVertex kept[4];
    // Walks the edges in order, keeping each corner in front and adding a point where an edge
    // crosses the near depth. One corner in front yields a triangle, two yield a quad, none leaves
    // count at 0 and draws nothing.
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const VtPageUseVertex& a = triangle[i];
        const VtPageUseVertex& b = triangle[(i + 1) % 3];
        const bool aIn = a.clip[3] >= m_nearW, bIn = b.clip[3] >= m_nearW;
        if (aIn) kept[count++] = a;
        // The two depths lie on different sides of the limit, so the divisor cannot be zero. With
        // depths 0.5 and 1.5 and a limit of 1, t is 0.5.
        if (aIn != bIn) kept[count++] = Lerp(a, b, (m_nearW - a.clip[3]) / (b.clip[3] - a.clip[3]));
    }
    // The clipped polygon is convex, so a fan from its first corner covers it: four corners give
    // the triangles 0, 1, 2 and 0, 2, 3.
    for (int i = 1; i + 1 < count; ++i) Rasterise(kept[0], kept[i], kept[i + 1], texture);
}

void VtPageUseRaster::Rasterise(const VtPageUseVertex& a, const VtPageUseVertex& b, const VtPageUseVertex& c,
                                const VtTextureRecord& texture) {
    struct Point {
        float x, y, iw, uw, vw;
    };
    // Clip x / w of -1 to 1 maps to 0 to m_columns, and y is flipped so that row 0 is the top.
    // Dividing u and v by w here makes them linear across the screen; the texel loop undoes it.
    const auto project = [&](const VtPageUseVertex& v) {
        const float iw = 1.0f / v.clip[3];
        return Point{(v.clip[0] * iw + 1.0f) * 0.5f * static_cast<float>(m_columns), (1.0f - v.clip[1] * iw) * 0.5f * static_cast<float>(m_rows),
                     iw, v.u * iw, v.v * iw};
    };
    const Point p[3] = {project(a), project(b), project(c)};
    // Twice the signed area of the triangle s, e, (x, y); its sign tells on which side of the edge
    // the point lies.
    const auto edge = [](const Point& s, const Point& e, float x, float y) { return (e.x - s.x) * (y - s.y) - (e.y - s.y) * (x - s.x); };
    const float area = edge(p[0], p[1], p[2].x, p[2].y);
    // Drops triangles seen edge-on, and NaN areas as well, before anything divides by the area.
    if (!(std::fabs(area) > 1e-6f)) return;
    // The level of the whole triangle: its texels per pixel along a side, from the texels and the
    // viewport pixels it covers.
    const float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v;
    // Like area, this is twice the triangle's size, so the factor of two cancels in the ratio. If
    // it comes to 1048576 texels over 65536 pixels, the ratio is 16, its root 4, and the level 2.
    const float texels = std::fabs(du1 * dv2 - du2 * dv1) * static_cast<float>(texture.width) * static_cast<float>(texture.height);
    const float pixels = std::fabs(area) * m_pixelsPerTexel[0] * m_pixelsPerTexel[1];
    const std::uint32_t level = qv_Vt_PageUseLevel(std::sqrt(texels / pixels), m_topLevel);

    const float minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
    const float minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
    // Triangles wholly off the raster leave here. Sides of the view are not clipped in Draw, so
    // coordinates may be far outside, and converting a negative or huge float to an unsigned
    // integer is undefined.
    if (maxX < 0.0f || maxY < 0.0f || minX > static_cast<float>(m_columns) || minY > static_cast<float>(m_rows)) return;
    const auto x0 = static_cast<std::uint32_t>(std::max(0.0f, std::floor(minX)));
    const auto y0 = static_cast<std::uint32_t>(std::max(0.0f, std::floor(minY)));
    const auto x1 = static_cast<std::uint32_t>(std::min(static_cast<float>(m_columns), std::ceil(maxX)));
    const auto y1 = static_cast<std::uint32_t>(std::min(static_cast<float>(m_rows), std::ceil(maxY)));
    // Multiplying by the sign makes the three edge values positive inside the triangle for either
    // winding, so one test serves both.
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    const float inverseArea = 1.0f / std::fabs(area);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        for (std::uint32_t x = x0; x < x1; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            // Both windings count: the page use does not know which faces the rasterizer state culls.
            const float w0 = sign * edge(p[1], p[2], cx, cy), w1 = sign * edge(p[2], p[0], cx, cy), w2 = sign * edge(p[0], p[1], cx, cy);
            // Zero counts as inside, so a texel centre on an edge shared by two triangles is
            // tested by both and leaves no gap.
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
            const float b0 = w0 * inverseArea, b1 = w1 * inverseArea, b2 = w2 * inverseArea;
            // 1 / w is linear on the screen, so it can be blended directly. Halfway between a
            // corner with w 1, u 0 and one with w 4, u 1, it is 0.625, u / w is 0.125, and u comes
            // back as 0.2.
            const float iw = b0 * p[0].iw + b1 * p[1].iw + b2 * p[2].iw;
            const std::size_t at = static_cast<std::size_t>(y) * m_columns + x;
            // Nearer is a larger 1 / w; the first surface drawn keeps a tie.
            if (!(iw > m_depth[at])) continue;
            m_depth[at] = iw;
            const float u = (b0 * p[0].uw + b1 * p[1].uw + b2 * p[2].uw) / iw;
            const float v = (b0 * p[0].vw + b1 * p[1].vw + b2 * p[2].vw) / iw;
            // tx and ty are level 0 texels of the whole virtual texture, since Wrap adds the
            // rectangle's start.
            const std::uint32_t tx = Wrap(u, texture.x, texture.width);
            const std::uint32_t ty = Wrap(v, texture.y, texture.height);
            // Counts a raster texel once, when it is first written; a nearer surface replacing the
            // entry later does not add to it.
            if (m_entries[at] == kCleared) ++m_covered;
            // Shifting by the level halves the coordinate that many times before the page is
            // taken: texel 5000 at level 2 is 1250, which is page 9 when pages are 128 texels
            // wide.
            m_entries[at] = qv_Vt_PackEntry(qv_Vt_PageId((tx >> level) / m_pageSize, (ty >> level) / m_pageSize, level));
        }
    }
}

// The caller's buffer must hold width times height entries. Rounding the raster size up in the
// constructor keeps y / m_step below m_rows, even for a partial last step.
void VtPageUseRaster::Resolve(std::uint32_t* texels) const {
    if (!texels) return;
    for (std::uint32_t y = 0; y < m_height; ++y) {
        std::uint32_t* out = texels + static_cast<std::size_t>(y) * m_width;
        // The rows of one raster row are equal: the first is expanded, the others copied from it.
        if (y % m_step != 0) {
            std::copy_n(out - m_width, m_width, out);
            continue;
        }
        const std::uint32_t* row = m_entries.data() + static_cast<std::size_t>(y / m_step) * m_columns;
        // The last column may be narrower than a step: with a width of 301 and a step of 3, column
        // 100 starts at x 300 and fills one texel.
        for (std::uint32_t column = 0, x = 0; column < m_columns; ++column, x += m_step)
            std::fill_n(out + x, std::min(m_step, m_width - x), row[column]);
    }
}

bool qv_Vt_CapturePageUse(CVtManager& manager, std::uint32_t index, const RenderContext& context) {
    const Graphics::View* view = context.GetView();
    VtFeedbackSource* analysis = manager.GetAnalysis();
    if (!view || !analysis || !manager.IsEnabled() || manager.GetPageSize() == 0) return false;
    std::int32_t viewport[4];
    view->GetViewport(viewport);
    // A viewport side of zero or less falls back to the view's own size, since the pixel count
    // decides the levels.
    const float pixelsWide = static_cast<float>(viewport[2] > 0 ? viewport[2] : static_cast<std::int32_t>(view->GetWidth()));
    const float pixelsHigh = static_cast<float>(viewport[3] > 0 ? viewport[3] : static_cast<std::int32_t>(view->GetHeight()));
    VtPageUseRaster raster(analysis->GetWidth(), analysis->GetHeight(), pixelsWide, pixelsHigh, manager.GetPageSize(),
                           manager.GetLevelCount(), view->GetNear());
    const qvM44& viewProjection = view->GetViewProjection();
    // A material is looked up once for a run of its parts.
    const Material* lastMaterial = nullptr;
    bool lastFound = false;
    VtTextureRecord texture;
    for (const int bucket : {Graphics::kBucketOpaques, Graphics::kBucketOpaquesUnlit}) {
        for (const Graphics::BucketItem& item : context.GetList(bucket)) {
            if (!item.material || !item.part || !item.lump) continue;
            if (item.material != lastMaterial) {
                lastMaterial = item.material;
                // A failed lookup is remembered too, so a run of parts with an unlisted material
                // costs one search.
                lastFound = TextureOf(manager, *item.material, &texture);
            }
            if (!lastFound) continue;
            LumpObject* object = item.lump->GetObject();
            Model* model = object ? object->AsModel() : nullptr;
            const ModelGeometry* geometry = model ? model->geometry : nullptr;
            // Requiring at least as many texture coordinates as positions lets the single index
            // check in the lambda cover both arrays.
            if (!geometry || geometry->uv0.size() < geometry->positions.size()) continue;
            qvM34 world;
            item.lump->GetWorldMatrix(&world);
            const auto draw = [&](std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
                const std::uint32_t vertices[3] = {i0, i1, i2};
                VtPageUseVertex corners[3];
                for (int i = 0; i < 3; ++i) {
                    // One index out of range drops the whole triangle.
                    if (vertices[i] >= geometry->positions.size()) return;
                    const qvV3& local = geometry->positions[vertices[i]];
                    // Points are row vectors with an implied w of 1, so row 3 of each matrix is
                    // added unscaled.
                    float p[3];
                    for (int axis = 0; axis < 3; ++axis)
                        p[axis] = local.x * world.m[0][axis] + local.y * world.m[1][axis] + local.z * world.m[2][axis] + world.m[3][axis];
                    for (int c = 0; c < 4; ++c)
                        corners[i].clip[c] = p[0] * viewProjection.m[0][c] + p[1] * viewProjection.m[1][c] + p[2] * viewProjection.m[2][c] + viewProjection.m[3][c];
                    corners[i].u = geometry->uv0[vertices[i]].x;
                    corners[i].v = geometry->uv0[vertices[i]].y;
                }
                raster.Draw(corners, texture);
            };
            // The part's triangles as it draws them: its list of whole triangles, else the render faces that
            // name it.
            const ModelIndexRange& list = item.part->list;
            if (!list.indices.empty()) {
                // One or two indices left over at the end are ignored: eight indices draw two
                // triangles.
                for (std::size_t i = 0; i + 2 < list.indices.size(); i += 3)
                    draw(list.baseVertex + list.indices[i], list.baseVertex + list.indices[i + 1], list.baseVertex + list.indices[i + 2]);
            } else if (item.part >= geometry->parts.data() && item.part < geometry->parts.data() + geometry->parts.size()) {
                // The pointer difference is the part's index only because the preceding test
                // places the part inside this geometry's array.
                const auto index = static_cast<std::uint16_t>(item.part - geometry->parts.data());
                for (const ModelRenderFace& face : geometry->faces) {
                    if (face.part == index) draw(face.vertices[0], face.vertices[1], face.vertices[2]);
                }
            }
        }
    }
    // Reached even when no part matched; the raster then still holds kCleared everywhere.
    return manager.WritePageUse(index, raster);
}

}  // namespace QV
