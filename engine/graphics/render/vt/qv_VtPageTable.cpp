// The virtual-texturing page table.
#include "engine/graphics/render/vt/qv_VtPageTable.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {

namespace {
constexpr std::uint32_t kTableFlags = 0x82;
// The renderer's built-in program that writes the vertex colour unchanged.
constexpr std::uint32_t kColourProgram = 7;
constexpr std::uint32_t kTriangleList = 4;

// Render copies whole blocks of these structs into vertex memory with one memcpy, so their size
// has to match the layout the 2D vertex format describes.
static_assert(sizeof(VtPageVertex) == 16, "the table's vertices are position and colour, 16 bytes");
static_assert(VtPageTable::kVertexFormat == kQv2DFormat_Colour, "the 2D colour format is position and colour");
}  // namespace

// Entry 0x01020304 gives 2/255, 3/255, 4/255 and 1/255. The channel order has to match the bytes
// BuildVertices writes into its vertices, because cleared cells and drawn quads end up in the same
// texture and are read the same way.
void qv_Vt_EntryColour(std::uint32_t entry, float colour[4]) {
    // Bytes R, G, B, A of the entry word A << 24 | R << 16 | G << 8 | B, each as a fraction of 255.
    colour[0] = static_cast<float>((entry >> 16) & 0xFFu) / 255.0f;
    colour[1] = static_cast<float>((entry >> 8) & 0xFFu) / 255.0f;
    colour[2] = static_cast<float>(entry & 0xFFu) / 255.0f;
    colour[3] = static_cast<float>(entry >> 24) / 255.0f;
}

// The levels argument is the index of the coarsest level, not a count: 3 means levels 0 to 3,
// hence the + 1 on both per-level containers and on the texture's level count.
VtPageTable::VtPageTable(std::uint16_t pagesWide, std::uint16_t pagesHigh, std::uint8_t levels, std::uint32_t x,
                           std::uint32_t y, std::uint32_t t)
    : m_levels(static_cast<std::size_t>(levels) + 1),
      m_maps(static_cast<std::size_t>(levels) + 1),
      m_pagesWide(pagesWide),
      m_pagesHigh(pagesHigh),
      m_topLevel(levels),
      m_defaultEntry(qv_Vt_PackEntry(qv_Vt_PageId(x, y, t))) {
    // An empty virtual texture gets no table texture. Map and Unmap still keep their records then,
    // and Render returns early.
    if (pagesWide && pagesHigh) {
        m_texture = qv_Vt_MakeImage(pagesWide, pagesHigh, kTableFlags, "VtPageTable", static_cast<std::uint8_t>(levels + 1));
    }
    // Every level shows the global page until something finer is mapped.
    Renderer* renderer = qv_GetRenderer();
    Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr;
    if (m_texture && processor) {
        float colour[4];
        qv_Vt_EntryColour(m_defaultEntry, colour);
        qvGraphicsLockScope device;
        processor->ClearRenderTargets(m_texture, colour, -1);
    }
}

VtPageTable::~VtPageTable() {
    if (m_texture) qv_Image_Release(m_texture);
}

bool VtPageTable::IsMapped(std::uint32_t page) const {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    return level < m_maps.size() && m_maps[level].count(page) != 0;
}

// The first mapping of a page wins: mapping it again, even to another slot, changes nothing until
// Unmap has removed it. A page whose level lies beyond the table is ignored.
void VtPageTable::Map(std::uint32_t page, std::uint32_t column, std::uint32_t row) {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    if (level >= m_maps.size()) return;
    if (m_maps[level].count(page)) return;
    // The entry reuses the page id layout with the cache slot's column and row in place of the
    // page's position, and keeps the page's level. Page (5, 3) of level 2 held in column 7, row 1
    // becomes the cell from (5, 3) to (6, 4) carrying the entry for (7, 1, 2).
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

void VtPageTable::Unmap(std::uint32_t page) {
    const std::uint32_t level = qv_Vt_PageLevel(page);
    // Raised before the level check, so even an unmap that removes nothing leads to a new render.
    m_dirty = true;
    if (level >= m_maps.size()) return;
    m_maps[level].erase(page);
    std::vector<VtPageQuad>& quads = m_levels[level];
    const auto x = static_cast<std::int32_t>(qv_Vt_PageX(page));
    const auto y = static_cast<std::int32_t>(qv_Vt_PageY(page));
    // The quad has no page id, but within one level its top left corner identifies the page, since
    // Map adds one quad per page. The map entry and the quad must go together, or the removed page
    // would still be drawn.
    auto found = std::find_if(quads.begin(), quads.end(), [&](const VtPageQuad& q) { return q.x0 == x && q.y0 == y; });
    if (found != quads.end()) quads.erase(found);
}

// Blocks are stored coarse first and empty levels add none, so blocksThrough[level] is the number
// of leading blocks to draw into that level. With top level 3 and pages mapped at levels 3, 1 and
// 0 there are three blocks, and blocksThrough for levels 3, 2, 1, 0 is 1, 1, 2, 3.
void VtPageTable::BuildVertices(std::vector<std::vector<VtPageVertex>>* blocks,
                                 std::vector<std::uint32_t>* blocksThrough) const {
    QV_ASSERT_MSG(blocks && blocksThrough, "BuildVertices needs its blocks and blocks through");
    blocks->clear();
    blocksThrough->assign(m_levels.size(), 0);
    for (int level = m_topLevel; level >= 0; --level) {
        const std::vector<VtPageQuad>& quads = m_levels[static_cast<std::size_t>(level)];
        if (!quads.empty()) {
            // Positions are fractions of the quad's own level, which lets one block serve every
            // finer level too. In an 8 x 2 table level 2 is 2 x 1, the height held at 1; its page
            // (1, 0) spans x from 0.5 to 1 and so covers columns 4 to 7 of level 0.
            const std::uint32_t wide = std::max<std::uint32_t>(1u, m_pagesWide >> level);
            const std::uint32_t high = std::max<std::uint32_t>(1u, m_pagesHigh >> level);
            const float sx = 1.0f / static_cast<float>(wide);
            const float sy = 1.0f / static_cast<float>(high);
            std::vector<VtPageVertex> block;
            block.reserve(quads.size() * 6);
            for (const VtPageQuad& quad : quads) {
                // Two triangles that share the diagonal from the top right to the bottom left
                // corner.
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

void VtPageTable::Render() {
    Renderer* renderer = qv_GetRenderer();
    Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr;
    if (!m_texture || !processor) return;
    std::vector<std::vector<VtPageVertex>> blocks;
    std::vector<std::uint32_t> blocksThrough;
    BuildVertices(&blocks, &blocksThrough);
    qvGraphicsLockScope device;
    Graphics::CommandProcessor& p = *processor;
    // Depth off, opaque, the 2D colour program over quads in [0, 1] (the screen block of a 1 x 1 target
    // maps them onto the whole level).
    renderer->BindScreenStates(p, false);
    p.SetVertexShader(renderer->Get2D().GetVertexShader(kVertexFormat));
    p.SetGeometryShader(nullptr);
    p.SetPixelShaderByIndex(kColourProgram);
    renderer->UploadScreenBlock(p, 1, 1);
    // The frame's transient vertex blocks, one per non-empty level, coarse first.
    std::vector<qvDynamicVertexRange*> ranges;
    ranges.reserve(blocks.size());
    // Each block is uploaded once, although it may be drawn into several levels below.
    for (const std::vector<VtPageVertex>& block : blocks) {
        qvDynamicVertexSpace space;
        const qvDynamicVertexDesc layout{kVertexFormat, sizeof(VtPageVertex), static_cast<std::uint32_t>(block.size())};
        void* vertices = qv_DynamicVertices_Alloc(&space, layout);
        if (!vertices) {
            // The null keeps ranges in step with blocks, since blocksThrough counts positions in
            // both. The draw loop skips it.
            ranges.push_back(nullptr);
            continue;
        }
        std::memcpy(vertices, block.data(), block.size() * sizeof(VtPageVertex));
        ranges.push_back(qv_DynamicVertices_Commit(&space));
    }
    float colour[4];
    qv_Vt_EntryColour(m_defaultEntry, colour);
    Graphics::GpuResource* targets[1] = {m_texture};
    for (int level = m_topLevel; level >= 0; --level) {
        const auto j = static_cast<std::uint32_t>(level);
        p.SetRenderTargetImages(1, targets, nullptr, j);
        // The viewport follows the level's size, with the same minimum of 1 as in BuildVertices,
        // so that each page of this level fills exactly one texel.
        p.SetViewport(0.0f, 0.0f, static_cast<float>(std::max(1, m_pagesWide >> level)),
                      static_cast<float>(std::max(1, m_pagesHigh >> level)));
        // Without this clear, cells of pages unmapped since the last render would keep their old
        // entries; now they fall back to a coarser mapped page or to the default entry.
        p.ClearRenderTargets(m_texture, colour, level);
        // This level's blocks and every coarser one's, in build order: finer pages are drawn last and win.
        for (std::uint32_t b = 0; b < blocksThrough[j] && b < ranges.size(); ++b) {
            if (!ranges[b]) continue;
            // Each quad is 6 vertices, so 5 pages make 30 vertices and 10 triangles.
            p.DrawPrimitives(ranges[b], kTriangleList, static_cast<std::uint32_t>(blocks[b].size() / 3), 0);
        }
    }
    ++m_renders;
}

// Any number of Map and Unmap calls between two calls of this costs a single rebuild of all
// levels.
void VtPageTable::RenderIfDirty() {
    if (!m_dirty) return;
    Render();
    m_dirty = false;
}

}  // namespace QV
