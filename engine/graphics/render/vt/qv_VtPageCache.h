// The physical page cache of virtual texturing: three page textures (one per layer) laid out as one grid
// of page slots, the least-recently-used assignment of slots to pages, and the rings of staging textures
// that page data go through before they are copied into the page textures later in the frame.
//
// Grid slot 0 of every layer holds the layer's global page; usable slot s is grid slot s + 1, in column
// g mod columns and row g div columns, packed as row << 16 | column.
//
// Threads: the rendering side's apply step and the agent pass, both under the manager's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "engine/system/containers/qv_LRUCache.h"

class qvImage;

namespace QV {

// An 8-bit RGBA image of the virtual-texturing system (page textures, staging items, feedback targets).
qvImage* qv_Vt_MakeImage(int width, int height, std::uint32_t flags, const char* name, std::uint8_t levels);

// One level of a page file's data: where it starts, its row pitch and rows in the device format, its size.
struct VtPageLevel {
    std::size_t offset;
    std::uint32_t pitch, rows, width, height;
};
// Whether a page file's bytes (a 16-byte texture header, then its levels) hold every level the header
// announces in the device format; levels gets the first maxLevels of them. Page files are outside input.
bool qv_Vt_PlanPageLevels(const void* data, std::uint32_t size, std::uint32_t format, std::uint32_t maxLevels,
                          std::vector<VtPageLevel>* levels);

class CVtTilePool {
public:
    struct Acquired {
        std::uint32_t slot = 0;  // usable slot
        bool evicted = false;
        std::uint32_t evictedPage = 0;
    };

    explicit CVtTilePool(std::uint32_t capacity) : m_cache(capacity) {}

    // A resident page keeps its slot (and becomes the most recently used); otherwise the next unused slot,
    // or, when full, the least recently used page's slot (that page evicted).
    Acquired Acquire(std::uint32_t page);
    // Makes a resident page the most recently used: false when it holds no slot.
    bool Touch(std::uint32_t page);
    // The agent's classification of count wanted pages: each resident one is touched (so the last wanted
    // ends most recently used), each other one is appended to missing, in wanted order.
    void Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing);
    bool IsResident(std::uint32_t page) const { return m_cache.Contains(page); }
    std::uint32_t GetCapacity() const { return m_cache.Capacity(); }
    std::uint32_t GetCount() const { return m_cache.Size(); }
    // Least recently used first.
    std::vector<std::uint32_t> GetOrder() const { return m_cache.Order(); }
    // Every page given up (the level's end).
    void Clear() { m_cache.Clear(); }

private:
    LRUCache<std::uint32_t, std::uint32_t> m_cache;  // page -> usable slot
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
    // Takes back the item the last Acquire queued (its write failed), so that no commit copies it.
    void CancelLast();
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

class VtPageCache {
public:
    static constexpr std::uint32_t kReserved = 1;

    struct Uploaded {
        bool taken = false;           // false when no layer had data
        std::uint32_t packedSlot = 0;  // row << 16 | column
        bool evicted = false;
        std::uint32_t evictedPage = 0;
        std::uint32_t staged = 0;     // bit per layer written into a staging texture
        std::uint32_t direct = 0;     // bit per layer written straight into the page texture
        std::uint32_t damaged = 0;    // bit per layer whose data were refused (and count as none)
    };

    // pagesWide x pagesHigh is the virtual size in pages; no texture is made for an empty virtual texture.
    VtPageCache(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t columns, std::uint32_t rows,
                         std::uint16_t pageSize, std::uint16_t border, std::uint8_t levels, std::uint8_t diffuseGamma,
                         std::uint8_t specularGamma);
    ~VtPageCache();
    VtPageCache(const VtPageCache&) = delete;
    VtPageCache& operator=(const VtPageCache&) = delete;

    Uploaded Upload(std::uint32_t page, const VtLayerData layers[3]);
    bool Touch(std::uint32_t page) { return m_tiles.Touch(page); }
    void Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing) {
        m_tiles.Classify(wanted, count, missing);
    }
    bool IsResident(std::uint32_t page) const { return m_tiles.IsResident(page); }
    // Copies the image into grid slot 0 of the layer's texture when the formats agree (else logged);
    // true when it was copied.
    bool CopyGlobalPage(std::uint32_t layer, qvImage* image);
    // Copies every queued staging texture of the layer into its page texture, then ends the layer's frame.
    void Commit(std::uint32_t layer);

    std::uint32_t GetCapacity() const { return m_tiles.GetCapacity(); }
    std::uint32_t GetColumns() const { return m_columns; }
    // Staging textures copied into the page textures so far.
    std::uint32_t GetCommittedCopies() const { return m_copies; }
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
    std::uint32_t m_copies = 0;
};

}  // namespace QV
