// The physical page cache of virtual texturing: three page textures (one per layer) laid out as one grid
// of page slots, the least-recently-used assignment of slots to pages, and the rings of staging textures
// that page data go through before they are copied into the page textures later in the frame.
//
// Grid slot 0 of every layer holds the layer's global page; usable slot s is grid slot s + 1, in column
// g mod columns and row g div columns, packed as row << 16 | column.
//
// Threads: the rendering side's apply step and the agent pass, both under the manager's lock.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class qvImage;

namespace QV {

// An 8-bit RGBA image of the virtual-texturing system (page textures, staging items, feedback targets).
qvImage* qv_Vt_MakeImage(int width, int height, std::uint32_t flags, const char* name, std::uint8_t levels);

class CVtTilePool {
public:
    struct Acquired {
        std::uint32_t slot = 0;  // usable slot
        bool evicted = false;
        std::uint32_t evictedPage = 0;
    };

    explicit CVtTilePool(std::uint32_t capacity) : m_capacity(capacity) {}

    // A resident page keeps its slot (and becomes the most recently used); otherwise the next unused slot,
    // or, when full, the least recently used page's slot (that page evicted).
    Acquired Acquire(std::uint32_t page);
    // Makes a resident page the most recently used: false when it holds no slot.
    bool Touch(std::uint32_t page);
    // The agent's classification of count wanted pages: each resident one is touched (so the last wanted
    // ends most recently used), each other one is appended to missing, in wanted order.
    void Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing);
    bool IsResident(std::uint32_t page) const { return m_map.count(page) != 0; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_order.size()); }
    // Least recently used first.
    const std::list<std::uint32_t>& GetOrder() const { return m_order; }

private:
    struct Place {
        std::uint32_t slot;
        std::list<std::uint32_t>::iterator position;
    };
    std::uint32_t m_capacity;
    std::list<std::uint32_t> m_order;
    std::unordered_map<std::uint32_t, Place> m_map;
};

struct VtRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class CVtStagingPageTexturePool {
public:
    static constexpr std::uint32_t kItems = 128;

    // Names "VT Page Pool Item #128" down to "#1", paddedSize square, 3 levels, the layer's flags | 0x20000;
    // an item that cannot be made stays null.
    CVtStagingPageTexturePool(std::uint32_t paddedSize, int format, std::uint32_t flags, bool makeTextures);
    ~CVtStagingPageTexturePool();
    CVtStagingPageTexturePool(const CVtStagingPageTexturePool&) = delete;
    CVtStagingPageTexturePool& operator=(const CVtStagingPageTexturePool&) = delete;

    // Queues the next item for the rectangle; false while those queued and those copied in this and the
    // previous frame fill the ring, or when the item has no texture.
    bool Acquire(const VtRect& rect, qvImage** texture);
    // The oldest queued item; false when none is queued.
    bool Pop(qvImage** texture, VtRect* rect);
    void EndFrame();

    std::uint32_t GetQueued() const { return m_queued; }

private:
    std::vector<qvImage*> m_textures;
    VtRect m_rects[kItems];
    std::uint32_t m_head = 0;
    std::uint32_t m_queued = 0;
    std::uint32_t m_usedThisFrame = 0;
    std::uint32_t m_usedLastFrame = 0;
};

struct VtLayerData {
    const void* data = nullptr;
    std::uint32_t size = 0;
};

class CVtPubTextureManager {
public:
    static constexpr std::uint32_t kReserved = 1;

    struct Uploaded {
        bool taken = false;           // false when no layer had data
        std::uint32_t packedSlot = 0;  // row << 16 | column
        bool evicted = false;
        std::uint32_t evictedPage = 0;
    };

    // pagesWide x pagesHigh is the virtual size in pages; no texture is made for an empty virtual texture.
    CVtPubTextureManager(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t columns, std::uint32_t rows,
                         std::uint16_t pageSize, std::uint16_t border, std::uint8_t levels, std::uint8_t diffuseGamma,
                         std::uint8_t specularGamma);
    ~CVtPubTextureManager();
    CVtPubTextureManager(const CVtPubTextureManager&) = delete;
    CVtPubTextureManager& operator=(const CVtPubTextureManager&) = delete;

    Uploaded Upload(std::uint32_t page, const VtLayerData layers[3]);
    bool Touch(std::uint32_t page) { return m_tiles.Touch(page); }
    void Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing) {
        m_tiles.Classify(wanted, count, missing);
    }
    bool IsResident(std::uint32_t page) const { return m_tiles.IsResident(page); }
    // Copies the image into grid slot 0 of the layer's texture when the formats agree (else logged).
    void CopyGlobalPage(std::uint32_t layer, qvImage* image);
    // Copies every queued staging texture of the layer into its page texture, then ends the layer's frame.
    void Commit(std::uint32_t layer);

    std::uint32_t GetCapacity() const { return m_tiles.GetCapacity(); }
    std::uint32_t GetColumns() const { return m_columns; }
    std::uint16_t GetPaddedSize() const { return m_paddedSize; }
    qvImage* GetTexture(std::uint32_t layer) const { return layer < 3 ? m_layers[layer].texture : nullptr; }
    const CVtTilePool& GetTiles() const { return m_tiles; }
    CVtStagingPageTexturePool* GetStaging(std::uint32_t layer) { return layer < 3 ? m_layers[layer].staging : nullptr; }
    // The packed column and row of usable slot s.
    std::uint32_t PackSlot(std::uint32_t slot) const;
    VtRect SlotRect(std::uint32_t slot) const;

private:
    struct Layer {
        qvImage* texture = nullptr;
        CVtStagingPageTexturePool* staging = nullptr;
        std::uint32_t flags = 0;
    };
    Layer m_layers[3];
    std::uint8_t m_levelCount;
    std::uint16_t m_paddedSize;
    std::uint32_t m_columns;
    CVtTilePool m_tiles;
};

}  // namespace QV
