// Virtual-texturing physical page cache.
#include "engine/graphics/render/vt/qv_VtPageCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

namespace {

// Keeps the resident virtual-texture pages in three layer textures (diffuse, normal, specular)
// that share one grid of padded slots. Upload checks a page's data with qv_Vt_PlanPageLevels, gets
// a slot from the tile pool, which evicts the least recently used page when full, and writes each
// layer into a queued staging texture or, failing that, straight into the page texture. Commit
// later copies one layer's queue into its page texture and turns over that layer's staging ring,
// so it has to run once a frame for each layer or the ring fills up. The first kReserved grid
// positions are not handed out to pages; CopyGlobalPage fills position 0.
constexpr std::uint32_t kPageTextureFlags = 9;
constexpr std::uint32_t kColourSpaceFlag = 0x4000;
constexpr std::uint32_t kStagingFlag = 0x20000;
// Shared by the page textures and the staging textures, so that Commit can pair their subresources
// level by level.
constexpr std::uint8_t kPageLevels = 3;
constexpr std::uint32_t kTexelBytes = 4;

// The renderer and its command processor, when there is a device to write to.
struct Gpu {
    Renderer* renderer = nullptr;
    Graphics::CommandProcessor* processor = nullptr;
    explicit operator bool() const { return renderer && processor; }
};

// Looked up anew on each call. Without a device the result tests false, and the cache then still
// keeps its slot bookkeeping but writes no texels.
Gpu TheGpu() {
    Gpu gpu;
    gpu.renderer = qv_GetRenderer();
    gpu.processor = gpu.renderer ? gpu.renderer->GetCommandProcessor() : nullptr;
    return gpu;
}

// The device texture's format, which can differ from the image's own pixel format. 0 stands for no
// texture, and callers take it as nothing to write.
std::uint32_t FormatOf(const qvImage* image) {
    if (!image || !image->texture) return 0;
    qvD3D11Texture2DDesc desc{};
    image->texture->GetDesc(&desc);
    return desc.Format;
}

// Gives a staging item the CPU-writable texture a page goes through, in the page texture's own format (a
// page texture may be block-compressed on the device): made on first use, released with the image.
qvD3D11Texture2D* StagingTextureOf(qvImage* item, std::uint32_t format, std::uint32_t side) {
    if (!item || format == 0) return nullptr;
    if (item->staging) {
        qvD3D11Texture2DDesc desc{};
        item->staging->GetDesc(&desc);
        // Size is not compared: an item belongs to one pool, whose textures all have the same
        // side. CPU write access is needed because WriteStaging maps the texture.
        if (desc.Format == format && (desc.CPUAccessFlags & QVD3D11_CPU_ACCESS_WRITE)) return item->staging;
        // The image's own staging texture is in its pixel format; the page texture's may differ.
        qv_Image_ReleaseStagingTexture(item);
    }
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return nullptr;
    qvD3D11Texture2DDesc desc{};
    desc.Width = side;
    desc.Height = side;
    desc.MipLevels = kPageLevels;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_WRITE;
    qvGraphicsLockScope device;
    // A failed creation leaves the pointer null, so the next page that gets this item tries again;
    // this page goes the direct way instead.
    if (qvD3D_Failed(use->GetRenderDevice()->CreateTexture2D(desc, nullptr, &item->staging, item->name))) {
        item->staging = nullptr;
        return nullptr;
    }
    return item->staging;
}

// Writes the planned levels of a page's data into a staging texture, whole, one map per level.
bool WriteStaging(Graphics::CommandProcessor& processor, qvD3D11Texture2D* texture, const std::uint8_t* bytes,
                  const std::vector<VtPageLevel>& plan) {
    qvD3D11DeviceContext* context = processor.GetContext();
    if (!context || !texture) return false;
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    qvGraphicsLockScope device;
    for (std::uint32_t level = 0; level < plan.size() && level < desc.MipLevels; ++level) {
        const VtPageLevel& at = plan[level];
        const std::uint32_t subresource = qvD3D11_CalcSubresource(level, 0, desc.MipLevels);
        qvD3D11MappedSubresource mapped{};
        // Mapping a staging texture for writing waits until the GPU has finished with it, which is
        // why the pool holds used items back for a while. A failure here may leave the earlier
        // levels written; the caller then cancels the item, so they are not copied.
        if (qvD3D_Failed(context->Map(texture, subresource, QVD3D11_MAP_WRITE, 0, &mapped)) || !mapped.pData) return false;
        std::uint32_t levelPitch = 0;
        qvDXGI_ComputePitch(desc.Format, std::max(1u, desc.Width >> level), std::max(1u, desc.Height >> level), &levelPitch, nullptr);
        const std::uint32_t levelRows = qvDXGI_RowCount(desc.Format, std::max(1u, desc.Height >> level));
        // The driver may pad mapped rows, so source and target advance by their own pitches and
        // only the smallest of the three widths is copied. With 4 bytes a texel, a level 144
        // texels wide has 576 bytes a row even if the mapped pitch is larger. In a
        // block-compressed format a row is one of 4x4 blocks, so 144 texels of height make 36
        // rows.
        const std::uint32_t copy = std::min({at.pitch, mapped.RowPitch, levelPitch});
        for (std::uint32_t row = 0; row < at.rows && row < levelRows; ++row)
            std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + std::size_t{row} * mapped.RowPitch,
                        bytes + at.offset + std::size_t{row} * at.pitch, copy);
        context->Unmap(texture, subresource);
    }
    return true;
}

}  // namespace

// Walks the tightly packed levels that follow the header, largest first, and records where each
// starts. A null list only checks the data. On failure the list may already hold the levels before
// the bad one, so it is usable only when the result is true.
bool qv_Vt_PlanPageLevels(const void* data, std::uint32_t size, std::uint32_t format, std::uint32_t maxLevels,
                          std::vector<VtPageLevel>* levels) {
    if (levels) levels->clear();
    if (!data || size < kQvTdxHeaderSize) return false;
    const qvTextureHeader header = qv_Tdx_ParseHeader(static_cast<const std::uint8_t*>(data));
    // The limit of 16 levels also keeps the shifts below at 15 or less, well inside 32 bits.
    if (header.width == 0 || header.height == 0 || header.levels == 0 || header.levels > 16) return false;
    std::size_t offset = kQvTdxHeaderSize;
    // Every level the header announces must be in the data, written or not: a shorter file is damaged.
    for (std::uint32_t level = 0; level < header.levels; ++level) {
        const std::uint32_t width = std::max(1u, std::uint32_t{header.width} >> level);
        const std::uint32_t height = std::max(1u, std::uint32_t{header.height} >> level);
        std::uint32_t pitch = 0;
        if (!qvDXGI_ComputePitch(format, width, height, &pitch, nullptr)) return false;
        const std::uint32_t rows = qvDXGI_RowCount(format, height);
        const std::size_t need = std::size_t{pitch} * rows;
        // The offset starts at the header size and grows only by amounts that fitted, so the
        // subtraction cannot wrap. Example with 4 bytes a texel, 8x8 and two levels: level 0 needs
        // 256 bytes and level 1 needs 64. With 300 bytes after the header, level 1 finds only 44
        // left and the data are refused.
        if (need > size - offset) return false;
        if (levels && level < maxLevels) levels->push_back({offset, pitch, rows, width, height});
        offset += need;
    }
    return true;
}

// Made without initial data; the caller owns the image and gives it back with qv_Image_Release.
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
    // A resident page keeps its slot and becomes the most recently used.
    if (m_cache.Find(page, &result.slot)) return result;
    // With three slots, pages A, B and C take slots 0, 1 and 2, and D then evicts A and takes slot
    // 0. Had A been touched before D came, B would go instead and D would get slot 1.
    if (m_cache.IsFull()) {
        // The least recently used page gives up its slot; a cache of no slots holds nothing.
        if (!m_cache.PeekOldest(&result.evictedPage, &result.slot)) return result;
        // The page and slot have to be read before the entry is popped. The evicted page's id
        // travels up through Upload's result, since its old slot now belongs to another page.
        m_cache.PopOldest();
        result.evicted = true;
    } else {
        // Slots are handed out 0, 1, 2 ... until the cache is full.
        result.slot = m_cache.Size();
    }
    // An entry leaves here only when another takes its slot at once, which is what lets the
    // cache's size serve as the next unused slot number.
    m_cache.Insert(page, result.slot);
    return result;
}

// Marks a resident page as most recently used; unlike Acquire it never inserts or evicts.
bool CVtTilePool::Touch(std::uint32_t page) {
    const auto found = m_cache.Lookup(page);
    if (m_cache.IsEnd(found)) return false;
    m_cache.Touch(found);
    return true;
}

// Touching the wanted pages that are resident moves them away from the eviction end, so later
// uploads push out unwanted pages first. The list of missing pages is appended to, not cleared,
// and a missing page wanted twice is listed twice.
void CVtTilePool::Classify(const std::uint32_t* wanted, std::uint32_t count, std::vector<std::uint32_t>* missing) {
    QV_ASSERT_MSG((count == 0 || wanted) && missing, "the tiles wanted with their count and a list for those missing");
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Touch(wanted[i])) missing->push_back(wanted[i]);
}

// ---- Staging pool ---------------------------------------------------------------------------------

CVtStagingPageTexturePool::CVtStagingPageTexturePool(std::uint32_t paddedSize, int format, std::uint32_t flags,
                                                     bool makeTextures)
    : m_textures(kItems, nullptr) {
    (void)format;  // the layer textures are all 8-bit RGBA
    // Without textures the entries stay null and Acquire refuses each request.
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

// The textures form a ring: items used last frame, items used this frame, then queued ones
// starting at m_head. Used items stay out of reach because the GPU may still be reading them. If
// kItems were 8, with 3 used last frame, 2 this frame, 1 queued and m_head at 5, two would be free
// and the next would be index 6.
bool CVtStagingPageTexturePool::Acquire(const VtRect& rect, qvImage** texture) {
    if (m_usedLastFrame + m_usedThisFrame + m_queued >= kItems) return false;
    const std::uint32_t index = (m_head + m_queued) % kItems;
    if (!m_textures[index]) return false;
    m_rects[index] = rect;
    ++m_queued;
    if (texture) *texture = m_textures[index];
    return true;
}

// Takes back the latest Acquire, so it has to be called before another Acquire or a Pop on the
// same pool.
void CVtStagingPageTexturePool::CancelLast() {
    if (m_queued) --m_queued;
}

// Moves the oldest item from queued to used, which leaves the sum tested by Acquire unchanged. The
// item becomes free again at the second EndFrame after this.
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

VtPageCache::VtPageCache(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t columns,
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
        // The normal layer never gets the colour-space flag, since neither gamma setting applies
        // to it.
        if ((layer == 0 && diffuseGamma) || (layer == 2 && specularGamma)) flags |= kColourSpaceFlag;
        m_layers[layer].flags = flags;
        // A set with no pages gets no textures, yet Upload still hands out slots.
        if (hasPages) {
            m_layers[layer].texture = qv_Vt_MakeImage(static_cast<int>(columns * m_paddedSize),
                                                      static_cast<int>(rows * m_paddedSize), flags, kNames[layer], kPageLevels);
        }
        // Made even when there are no pages, so Upload and Commit can use the pointer without a
        // null check.
        m_layers[layer].staging = new CVtStagingPageTexturePool(m_paddedSize, QV_IMAGE_8888, flags, hasPages);
    }
}

VtPageCache::~VtPageCache() {
    for (Layer& layer : m_layers) {
        delete layer.staging;
        layer.staging = nullptr;
        if (layer.texture) qv_Image_Release(layer.texture);
        layer.texture = nullptr;
    }
}

// Converts a pool slot to its grid position, with the row in the upper 16 bits and the column in
// the lower. With 16 columns, grid position 35 is row 2, column 3, packed as 0x00020003. Zero
// columns count as one, to avoid dividing by zero.
std::uint32_t VtPageCache::PackSlot(std::uint32_t slot) const {
    const std::uint32_t grid = slot + kReserved;
    const std::uint32_t columns = m_columns ? m_columns : 1;
    return ((grid / columns) << 16) | (grid % columns);
}

// The right and bottom edges are exclusive. With a padded side of 144, row 2, column 3 spans x 432
// to 576 and y 288 to 432.
VtRect VtPageCache::SlotRect(std::uint32_t slot) const {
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

VtPageCache::Uploaded VtPageCache::Upload(std::uint32_t page, const VtLayerData layers[3]) {
    Uploaded result;
    // Data that cannot fill the layer's texture (shorter than their header says) count as none; without a
    // texture nothing is written, so nothing is checked.
    bool present[3] = {};
    std::vector<VtPageLevel> plans[3];
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        if (layers[layer].size == 0) continue;
        present[layer] = true;
        const std::uint32_t format = FormatOf(m_layers[layer].texture);
        // Such a layer still counts as present, so the page can take a slot although nothing is
        // written for this layer.
        if (format == 0 || layers[layer].size <= 15) continue;
        if (!qv_Vt_PlanPageLevels(layers[layer].data, layers[layer].size, format, kPageLevels, &plans[layer])) {
            present[layer] = false;
            // One bit a layer, as in the staged and direct masks: damaged normal data give 2. The
            // other layers of the page go on.
            result.damaged |= 1u << layer;
        }
    }
    // Returning before the tile pool is asked keeps a page with no usable data from evicting a
    // resident one.
    if (!present[0] && !present[1] && !present[2]) return result;
    // One slot serves the three layers, so a single packed slot addresses the same rectangle in
    // each layer texture. A page already resident is written again in place.
    const CVtTilePool::Acquired acquired = m_tiles.Acquire(page);
    result.taken = true;
    result.packedSlot = PackSlot(acquired.slot);
    result.evicted = acquired.evicted;
    result.evictedPage = acquired.evictedPage;
    const VtRect rect = SlotRect(acquired.slot);
    const std::int32_t slotRect[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    const Gpu gpu = TheGpu();
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        // Data of 15 bytes or less hold no texture header, so nothing is written.
        if (!present[layer] || layers[layer].size <= 15 || !gpu || !m_layers[layer].texture) continue;
        // Through a staging texture when one is free (copied into the page texture by the next Commit),
        // else straight into the slot's rectangle; only the levels both have are written.
        qvImage* item = nullptr;
        if (m_layers[layer].staging->Acquire(rect, &item)) {
            qvD3D11Texture2D* staging = StagingTextureOf(item, FormatOf(m_layers[layer].texture), m_paddedSize);
            // A staged layer's texels reach the slot only with the next Commit of that layer;
            // until then the page texture holds what was there before.
            if (WriteStaging(*gpu.processor, staging, static_cast<const std::uint8_t*>(layers[layer].data), plans[layer])) {
                result.staged |= 1u << layer;
                continue;
            }
            // Without this, Commit would copy an item with missing or half-written levels over the
            // slot. The layer then falls through to the direct upload.
            m_layers[layer].staging->CancelLast();
        }
        if (gpu.renderer->UploadImageData(*gpu.processor, m_layers[layer].texture, layers[layer].data, layers[layer].size,
                                          slotRect))
            result.direct |= 1u << layer;
    }
    return result;
}

bool VtPageCache::CopyGlobalPage(std::uint32_t layer, qvImage* image) {
    if (layer > 2 || !image) return false;
    qvImage* texture = m_layers[layer].texture;
    const int format = texture ? static_cast<int>(texture->format) : static_cast<int>(QV_IMAGE_8888);
    const Gpu gpu = TheGpu();
    const std::int32_t rect[4] = {0, 0, image->width.load(), image->height.load()};
    // The pixel formats of the images are compared here, not the device formats.
    bool copied = image->format == format && texture && gpu;
    // Grid slot 0 gets the image whole, every level the two share.
    for (std::uint32_t level = 0; copied && level < kPageLevels; ++level) {
        // Stops once both sides have shrunk to nothing: a 2x2 image has levels 0 and 1, and 2 >> 2
        // is 0.
        if (level > 0 && (rect[2] >> level) == 0 && (rect[3] >> level) == 0) break;
        const bool done = gpu.renderer->CopyImageRegion(*gpu.processor, texture, image, level, level + 1, rect, nullptr);
        // Level 0 alone decides success, so an image with fewer levels than the page texture still
        // counts as copied.
        if (level == 0) copied = done;
        if (!done) break;
    }
    // A matching image with no device or no page texture returns false without a log line. A
    // failed copy of level 0 is logged like a format mismatch.
    if (!copied && (image->format != format || (texture && gpu))) {
        qv_Log(" VirtualTexturing: page %s has wrong format.", image->name ? image->name : "");
        return false;
    }
    return copied;
}

void VtPageCache::Commit(std::uint32_t layer) {
    if (layer > 2) return;
    CVtStagingPageTexturePool* staging = m_layers[layer].staging;
    qvImage* item = nullptr;
    VtRect rect;
    const Gpu gpu = TheGpu();
    qvD3D11Texture2D* to = m_layers[layer].texture ? m_layers[layer].texture->texture : nullptr;
    qvD3D11Texture2DDesc toDesc{};
    if (to) to->GetDesc(&toDesc);
    // The queue is emptied even when nothing can be copied, so that its items still pass through
    // the used counts and become free again.
    while (staging->Pop(&item, &rect)) {
        qvD3D11Texture2D* from = item ? item->staging : nullptr;
        if (!gpu || !from || !to) continue;
        qvD3D11Texture2DDesc fromDesc{};
        from->GetDesc(&fromDesc);
        // A region copy does not convert texels, so an item whose format differs from the page
        // texture's is passed over.
        if (fromDesc.Format != toDesc.Format) continue;
        qvGraphicsLockScope device;
        // Every level of the staging texture into the slot's rectangle, halved per level.
        for (std::uint32_t level = 0; level < fromDesc.MipLevels && level < toDesc.MipLevels; ++level) {
            // For a slot at x 432 with a side of 144, level 1 copies 72 texels to x 216 and level
            // 2 copies 36 to x 108.
            const std::uint32_t side = std::max(1u, fromDesc.Width >> level);
            const qvD3D11Box box{0, 0, 0, side, std::max(1u, fromDesc.Height >> level), 1};
            gpu.processor->GetContext()->CopySubresourceRegion(
                to, qvD3D11_CalcSubresource(level, 0, toDesc.MipLevels), static_cast<std::uint32_t>(rect.x0) >> level,
                static_cast<std::uint32_t>(rect.y0) >> level, 0, from, qvD3D11_CalcSubresource(level, 0, fromDesc.MipLevels), &box);
        }
        // Counts pages copied for a layer, not mip levels.
        ++m_copies;
    }
    // Needed even when the queue was empty, because it is what frees the items used in the frame
    // before.
    staging->EndFrame();
}

}  // namespace QV
