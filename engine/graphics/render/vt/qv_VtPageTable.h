// QV::VtPageTable: the indirection texture of virtual texturing ("VtPageTable"), one texel per virtual
// page at every level holding the packed entry (physical slot and level) of the finest resident page
// that covers it, or the global page where none does.
//
// Per level it keeps the mapped pages (page id -> packed entry) and a list of quads in insertion order;
// every Map and Unmap marks the table dirty, and the manager re-renders it in the next frame update: from
// the top level down, each target level is cleared to the default entry and the quads of its own and
// every coarser level are drawn over it, coarse first, so finer pages win.
//
// Threads: the rendering side, under the manager's lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class qvImage;

namespace QV {

struct VtPageQuad {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in pages of the quad's level
    std::uint32_t entry = 0;                      // the packed entry, also the vertex colour
};

// One vertex of the table's quads: position (x, y, 0) and colour bytes R, G, B, A (16 bytes, vertex
// format 2049).
struct VtPageVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint8_t colour[4] = {0, 0, 0, 0};
};

class VtPageTable {
public:
    static constexpr std::uint32_t kVertexFormat = 2049;

    // levels is L (the table has L + 1 levels); the default entry is slot (x, y) at level t.
    VtPageTable(std::uint16_t pagesWide, std::uint16_t pagesHigh, std::uint8_t levels, std::uint32_t x,
                 std::uint32_t y, std::uint32_t t);
    ~VtPageTable();
    VtPageTable(const VtPageTable&) = delete;
    VtPageTable& operator=(const VtPageTable&) = delete;

    // Maps the page to the physical slot (nothing when it is mapped already).
    void Map(std::uint32_t page, std::uint32_t column, std::uint32_t row);
    // Forgets the page and the first quad of its level at its place; the table is marked dirty either way.
    void Unmap(std::uint32_t page);
    // Re-renders the texture when dirty, and clears the mark.
    void RenderIfDirty();
    void Render();

    // The vertex blocks of one render, from the top level down (one per non-empty level, six vertices a
    // quad), and for each level i the number of blocks built for levels L..i.
    void BuildVertices(std::vector<std::vector<VtPageVertex>>* blocks, std::vector<std::uint32_t>* blocksThrough) const;

    bool IsDirty() const { return m_dirty; }
    std::uint32_t GetDefaultEntry() const { return m_defaultEntry; }
    qvImage* GetTexture() const { return m_texture; }
    const std::vector<VtPageQuad>& GetQuads(std::uint32_t level) const { return m_levels[level]; }
    bool IsMapped(std::uint32_t page) const;
    std::uint32_t GetLevelCount() const { return static_cast<std::uint32_t>(m_levels.size()); }
    // How often the texture was drawn.
    std::uint32_t GetRenderCount() const { return m_renders; }

private:
    qvImage* m_texture = nullptr;
    std::vector<std::vector<VtPageQuad>> m_levels;
    std::vector<std::unordered_map<std::uint32_t, std::uint32_t>> m_maps;
    std::uint16_t m_pagesWide;
    std::uint16_t m_pagesHigh;
    std::uint8_t m_topLevel;
    std::uint32_t m_defaultEntry;
    bool m_dirty = false;
    std::uint32_t m_renders = 0;
};

// The clear colour of an entry: bytes R, G, B, A each divided by 255.
void qv_Vt_EntryColour(std::uint32_t entry, float colour[4]);

}  // namespace QV
