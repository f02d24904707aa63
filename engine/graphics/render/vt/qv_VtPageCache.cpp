// Virtual-texturing physical page cache.
#include "engine/graphics/render/vt/qv_VtPageCache.h"

#include <cstdio>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

namespace {

constexpr std::uint32_t kPageTextureFlags = 9;
constexpr std::uint32_t kColourSpaceFlag = 0x4000;
constexpr std::uint32_t kStagingFlag = 0x20000;
constexpr std::uint8_t kPageLevels = 3;

}  // namespace

qvImage* qv_Vt_MakeImage(int width, int height, std::uint32_t flags, const char* name, std::uint8_t levels) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = width;
    desc.height = height;
    desc.format = QV_IMAGE_8888;
    desc.flags = flags;
    desc.name = name;
    desc.mipCount = levels;
    return qv_Image_CreateFromDesc(&desc, nullptr);
}

// ---- Tile pool ------------------------------------------------------------------------------------

CVtTilePool::Acquired CVtTilePool::Acquire(std::uint32_t page) {
    Acquired result;
    auto found = m_map.find(page);
    if (found != m_map.end()) {
        m_order.splice(m_order.end(), m_order, found->second.position);
        result.slot = found->second.slot;
        return result;
    }
    if (m_order.size() < m_capacity) {
        result.slot = static_cast<std::uint32_t>(m_order.size());
    } else {
        const std::uint32_t oldest = m_order.front();
        auto victim = m_map.find(oldest);
        result.slot = victim->second.slot;
        result.evicted = true;
        result.evictedPage = oldest;
        m_order.pop_front();
        m_map.erase(victim);
    }
    m_order.push_back(page);
    m_map.emplace(page, Place{result.slot, std::prev(m_order.end())});
    return result;
}

bool CVtTilePool::Touch(std::uint32_t page) {
    auto found = m_map.find(page);
    if (found == m_map.end()) return false;
    m_order.splice(m_order.end(), m_order, found->second.position);
    return true;
}

void CVtTilePool::Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Touch(wanted[i])) missing->push_back(wanted[i]);
}

// ---- Staging pool ---------------------------------------------------------------------------------

CVtStagingPageTexturePool::CVtStagingPageTexturePool(std::uint32_t paddedSize, int format, std::uint32_t flags,
                                                     bool makeTextures)
    : m_textures(kItems, nullptr) {
    (void)format;  // the layer textures are all 8-bit RGBA
    if (!makeTextures) return;
    for (std::uint32_t i = 0; i < kItems; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "VT Page Pool Item #%d", static_cast<int>(kItems - i));
        m_textures[i] = qv_Vt_MakeImage(static_cast<int>(paddedSize), static_cast<int>(paddedSize), flags | kStagingFlag, name, kPageLevels);
    }
}

CVtStagingPageTexturePool::~CVtStagingPageTexturePool() {
    for (qvImage*& texture : m_textures) {
        if (texture) qv_Image_Release(texture);
        texture = nullptr;
    }
}

bool CVtStagingPageTexturePool::Acquire(const VtRect& rect, qvImage** texture) {
    if (m_usedLastFrame + m_usedThisFrame + m_queued >= kItems) return false;
    const std::uint32_t index = (m_head + m_queued) % kItems;
    if (!m_textures[index]) return false;
    m_rects[index] = rect;
    ++m_queued;
    if (texture) *texture = m_textures[index];
    return true;
}

bool CVtStagingPageTexturePool::Pop(qvImage** texture, VtRect* rect) {
    if (m_queued == 0) return false;
    if (texture) *texture = m_textures[m_head];
    if (rect) *rect = m_rects[m_head];
    ++m_usedThisFrame;
    --m_queued;
    m_head = (m_head + 1) % kItems;
    return true;
}

void CVtStagingPageTexturePool::EndFrame() {
    m_usedLastFrame = m_usedThisFrame;
    m_usedThisFrame = 0;
}

// ---- Page texture manager -------------------------------------------------------------------------

CVtPubTextureManager::CVtPubTextureManager(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t columns,
                                           std::uint32_t rows, std::uint16_t pageSize, std::uint16_t border,
                                           std::uint8_t levels, std::uint8_t diffuseGamma, std::uint8_t specularGamma)
    : m_levelCount(levels),
      m_paddedSize(static_cast<std::uint16_t>(pageSize + 2 * border)),
      m_columns(columns),
      m_tiles(columns * rows > kReserved ? columns * rows - kReserved : 0) {
    static constexpr const char* kNames[3] = {"PageTextureDiffuse_D", "PageTextureNormal_N", "PageTextureSpecular_S"};
    const bool hasPages = pagesWide != 0 && pagesHigh != 0;
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        std::uint32_t flags = kPageTextureFlags;
        if ((layer == 0 && diffuseGamma) || (layer == 2 && specularGamma)) flags |= kColourSpaceFlag;
        m_layers[layer].flags = flags;
        if (hasPages) {
            m_layers[layer].texture = qv_Vt_MakeImage(static_cast<int>(columns * m_paddedSize),
                                                      static_cast<int>(rows * m_paddedSize), flags, kNames[layer], kPageLevels);
        }
        m_layers[layer].staging = new CVtStagingPageTexturePool(m_paddedSize, QV_IMAGE_8888, flags, hasPages);
    }
}

CVtPubTextureManager::~CVtPubTextureManager() {
    for (Layer& layer : m_layers) {
        delete layer.staging;
        layer.staging = nullptr;
        if (layer.texture) qv_Image_Release(layer.texture);
        layer.texture = nullptr;
    }
}

std::uint32_t CVtPubTextureManager::PackSlot(std::uint32_t slot) const {
    const std::uint32_t grid = slot + kReserved;
    const std::uint32_t columns = m_columns ? m_columns : 1;
    return ((grid / columns) << 16) | (grid % columns);
}

VtRect CVtPubTextureManager::SlotRect(std::uint32_t slot) const {
    const std::uint32_t packed = PackSlot(slot);
    const std::int32_t column = static_cast<std::int32_t>(packed & 0xFFFFu);
    const std::int32_t row = static_cast<std::int32_t>(packed >> 16);
    VtRect rect;
    rect.x0 = column * m_paddedSize;
    rect.y0 = row * m_paddedSize;
    rect.x1 = rect.x0 + m_paddedSize;
    rect.y1 = rect.y0 + m_paddedSize;
    return rect;
}

CVtPubTextureManager::Uploaded CVtPubTextureManager::Upload(std::uint32_t page, const VtLayerData layers[3]) {
    Uploaded result;
    if (layers[0].size == 0 && layers[1].size == 0 && layers[2].size == 0) return result;
    const CVtTilePool::Acquired acquired = m_tiles.Acquire(page);
    result.taken = true;
    result.packedSlot = PackSlot(acquired.slot);
    result.evicted = acquired.evicted;
    result.evictedPage = acquired.evictedPage;
    const VtRect rect = SlotRect(acquired.slot);
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        // Data of 15 bytes or less hold no texture header, so nothing is written.
        if (layers[layer].size <= 15) continue;
        qvImage* staging = nullptr;
        const bool staged = m_layers[layer].staging->Acquire(rect, &staging);
        (void)staged;
        // left out(graphics/render): writing the page's levels (after its 16-byte texture header) into the
        // staging texture, or straight into the slot's rectangle of the page texture when no staging texture
        // was free; that is the renderer's image upload, which is not built.
    }
    return result;
}

void CVtPubTextureManager::CopyGlobalPage(std::uint32_t layer, qvImage* image) {
    if (layer > 2 || !image) return;
    qvImage* texture = m_layers[layer].texture;
    const int format = texture ? static_cast<int>(texture->format) : static_cast<int>(QV_IMAGE_8888);
    if (image->format != format) {
        qv_Log(" VirtualTexturing: page %s has wrong format.", image->name ? image->name : "");
        return;
    }
    // left out(graphics/render): the copy of the image into grid slot 0 (the renderer's region copy, not built).
}

void CVtPubTextureManager::Commit(std::uint32_t layer) {
    if (layer > 2) return;
    CVtStagingPageTexturePool* staging = m_layers[layer].staging;
    qvImage* texture = nullptr;
    VtRect rect;
    while (staging->Pop(&texture, &rect)) {
        // left out(graphics/render): the copy of the staging texture into the page texture at rect (the
        // renderer's region copy, not built).
    }
    staging->EndFrame();
}

}  // namespace QV
