// The virtual-texturing page table.
#include "engine/graphics/render/vt/qv_VtPageTable.h"

#include <algorithm>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace QV {

namespace {
constexpr std::uint32_t kTableFlags = 0x82;
}  // namespace

CVtPageTable::CVtPageTable(std::uint16_t pagesWide, std::uint16_t pagesHigh, std::uint8_t levels, std::uint32_t x,
                           std::uint32_t y, std::uint32_t t)
    : m_levels(static_cast<std::size_t>(levels) + 1),
      m_maps(static_cast<std::size_t>(levels) + 1),
      m_pagesWide(pagesWide),
      m_pagesHigh(pagesHigh),
      m_topLevel(levels),
      m_defaultEntry(qv_Vt_PackEntry(qv_Vt_PageId(x, y, t))) {
    if (pagesWide && pagesHigh) {
        m_texture = qv_Vt_MakeImage(pagesWide, pagesHigh, kTableFlags, "VtPageTable", static_cast<std::uint8_t>(levels + 1));
    }
    // left out(graphics/render): clearing every level of the texture to the default entry, the depth state
    // and the view constants of the table's draws (the renderer's clears and draws are not built).
}

CVtPageTable::~CVtPageTable() {
    if (m_texture) qv_Image_Release(m_texture);
}

bool CVtPageTable::IsMapped(std::uint32_t page) const {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    return level < m_maps.size() && m_maps[level].count(page) != 0;
}

void CVtPageTable::Map(std::uint32_t page, std::uint32_t column, std::uint32_t row) {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    if (level >= m_maps.size()) return;
    if (m_maps[level].count(page)) return;
    const std::uint32_t entry = qv_Vt_PackEntry(qv_Vt_PageId(column, row, level));
    m_maps[level].emplace(page, entry);
    VtPageQuad quad;
    quad.x0 = static_cast<std::int32_t>(qv_Vt_PageX(page));
    quad.y0 = static_cast<std::int32_t>(qv_Vt_PageY(page));
    quad.x1 = quad.x0 + 1;
    quad.y1 = quad.y0 + 1;
    quad.entry = entry;
    m_levels[level].push_back(quad);
    m_dirty = true;
}

void CVtPageTable::Unmap(std::uint32_t page) {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    m_dirty = true;
    if (level >= m_maps.size()) return;
    m_maps[level].erase(page);
    std::vector<VtPageQuad>& quads = m_levels[level];
    const auto x = static_cast<std::int32_t>(qv_Vt_PageX(page));
    const auto y = static_cast<std::int32_t>(qv_Vt_PageY(page));
    auto found = std::find_if(quads.begin(), quads.end(), [&](const VtPageQuad& q) { return q.x0 == x && q.y0 == y; });
    if (found != quads.end()) quads.erase(found);
}

void CVtPageTable::BuildVertices(std::vector<std::vector<VtPageVertex>>* blocks,
                                 std::vector<std::uint32_t>* blocksThrough) const {
    blocks->clear();
    blocksThrough->assign(m_levels.size(), 0);
    for (int level = m_topLevel; level >= 0; --level) {
        const std::vector<VtPageQuad>& quads = m_levels[static_cast<std::size_t>(level)];
        if (!quads.empty()) {
            const std::uint32_t wide = std::max<std::uint32_t>(1u, m_pagesWide >> level);
            const std::uint32_t high = std::max<std::uint32_t>(1u, m_pagesHigh >> level);
            const float sx = 1.0f / static_cast<float>(wide);
            const float sy = 1.0f / static_cast<float>(high);
            std::vector<VtPageVertex> block;
            block.reserve(quads.size() * 6);
            for (const VtPageQuad& quad : quads) {
                const std::int32_t corners[6][2] = {{quad.x0, quad.y0}, {quad.x1, quad.y0}, {quad.x0, quad.y1},
                                                    {quad.x0, quad.y1}, {quad.x1, quad.y0}, {quad.x1, quad.y1}};
                for (const auto& corner : corners) {
                    VtPageVertex vertex;
                    vertex.x = static_cast<float>(corner[0]) * sx;
                    vertex.y = static_cast<float>(corner[1]) * sy;
                    // Bytes R, G, B, A of the entry word A << 24 | R << 16 | G << 8 | B.
                    vertex.colour[0] = static_cast<std::uint8_t>(quad.entry >> 16);
                    vertex.colour[1] = static_cast<std::uint8_t>(quad.entry >> 8);
                    vertex.colour[2] = static_cast<std::uint8_t>(quad.entry);
                    vertex.colour[3] = static_cast<std::uint8_t>(quad.entry >> 24);
                    block.push_back(vertex);
                }
            }
            blocks->push_back(std::move(block));
        }
        (*blocksThrough)[static_cast<std::size_t>(level)] = static_cast<std::uint32_t>(blocks->size());
    }
}

void CVtPageTable::Render() {
    std::vector<std::vector<VtPageVertex>> blocks;
    std::vector<std::uint32_t> blocksThrough;
    BuildVertices(&blocks, &blocksThrough);
    // left out(graphics/render): for each target level from the top down, clearing it to the default entry
    // and drawing the blocks built for that level and every coarser one (the renderer's command processor,
    // utility shaders and transient vertex blocks are not built).
}

void CVtPageTable::RenderIfDirty() {
    if (!m_dirty) return;
    Render();
    m_dirty = false;
}

}  // namespace QV
