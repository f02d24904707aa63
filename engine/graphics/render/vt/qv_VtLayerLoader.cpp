// Virtual-texturing layer loaders and page loaders.
#include "engine/graphics/render/vt/qv_VtLayerLoader.h"

#include <cstdio>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

namespace {

// Strips every trailing backslash, so that the joins below, which add their own separator, never
// double it. Forward slashes stay, and a folder made only of backslashes becomes empty.
std::string WithoutTrailingBackslashes(std::string folder) {
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string EnvironmentFolder(const std::string& baseFolder, const std::string& environment) {
    return WithoutTrailingBackslashes(baseFolder) + "\\Environments\\" + environment;
}

// Whether the content index (or, while the content system is off, the file layer) has the file.
bool ContentHas(IContentTree* owner, const std::string& path) {
    if (!qv_Content_IsEnabled()) return qv_FileExists(path.c_str());
    ContentContext context;
    context.SetContentTree(owner);
    std::string found;
    // A hit counts only when the lookup also yields a name.
    return qv_Content_FindFile("#DATA", nullptr, path, found, false, &context) && !found.empty();
}

}  // namespace

// Both roundings are upwards. With 1100 texels, 128-texel pages and 3 levels, 1227 / 128 gives 9
// pages, and the step of 8 lifts that to 16. Zero texels give 0 pages.
std::uint32_t qv_Vt_PagesFor(std::uint32_t texels, std::uint32_t pageSize, std::uint32_t levels) {
    if (pageSize == 0) return 0;
    // The sum is made in 64 bits because texels + pageSize - 1 could wrap in 32.
    const std::uint64_t pages = (static_cast<std::uint64_t>(texels) + pageSize - 1) / pageSize;
    // Shifting a 64-bit one by 64 or more is undefined, so level counts from 32 up use the step
    // 2^31.
    const std::uint64_t step = levels >= 32 ? (1ull << 31) : (1ull << levels);
    return static_cast<std::uint32_t>((pages + step - 1) / step * step);
}

// ---- Direct loader --------------------------------------------------------------------------------

CVtPageLoader::CVtPageLoader(IContentTree* tree, const std::string& baseFolder, const std::string& environment,
                             std::uint32_t layer, bool tdx)
    : m_tree(tree),
      m_baseFolder(WithoutTrailingBackslashes(baseFolder)),
      m_environment(environment),
      m_layer(layer > 2 ? 0 : layer),
      m_tdx(tdx) {}

// The row comes before the column: level 2, row 5, column 7 gives "mip_2page5_7" ahead of the
// suffix. The extension follows m_tdx, which Create takes from the global page that was found.
std::string CVtPageLoader::PagePath(std::uint32_t page) const {
    char name[64];
    std::snprintf(name, sizeof(name), "mip_%upage%u_%u", qv_Vt_PageLevel(page), qv_Vt_PageY(page), qv_Vt_PageX(page));
    return EnvironmentFolder(m_baseFolder, m_environment) + "\\" + qv_Vt_LayerName(m_layer) + "\\" + name +
           qv_Vt_LayerSuffix(m_layer) + (m_tdx ? ".tdx" : ".img");
}

// The lookup must come before the construction, because making the handler already submits its
// request. The entry stays until Update sees it finished or ReleaseHandlers clears the map. The
// batch is not used for direct files.
VtLoadHandlerRef CVtPageLoader::GetHandler(std::uint32_t page, BatchContext* /*batch*/) {
    const std::uint32_t key = qv_Vt_PackEntry(page);
    auto found = m_inFlight.find(key);
    if (found != m_inFlight.end()) return found->second;
    VtLoadHandlerRef handler = std::make_shared<CVtPathDirectLoadHandler>(PagePath(page));
    m_inFlight.emplace(key, handler);
    return handler;
}

void CVtPageLoader::Update() {
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        it->second->Poll();
        // A failed request never completes: the manager drops its page, and the loader forgets it too.
        const bool done = it->second->IsComplete() || it->second->IsFailed();
        // erase returns the next iterator, so the loop never steps from a removed entry. Only the
        // loader's reference goes here; a pending page that shares the handler keeps it alive,
        // with its result.
        it = done ? m_inFlight.erase(it) : std::next(it);
    }
}

void CVtPageLoader::ReleaseHandlers() { m_inFlight.clear(); }

// ---- Hashed loader --------------------------------------------------------------------------------

CVtHashedPageLoader::CVtHashedPageLoader(IContentTree* tree, const std::string& baseFolder,
                                         const std::string& environment, std::uint32_t layer, bool tdx,
                                         const std::unordered_map<std::uint32_t, std::uint32_t>& hashes)
    : CVtPageLoader(tree, baseFolder, environment, layer, tdx), m_pageHashes(hashes) {}

// The blanks are part of the name: hash 0x1A2B gives four blanks and then "1a2b". Filling with
// zeros would name a different file.
std::string CVtHashedPageLoader::HashedName(std::uint32_t hash) const {
    char text[16];
    std::snprintf(text, sizeof(text), "%8x", hash);
    return std::string(text) + qv_Vt_LayerSuffix(m_layer) + (m_tdx ? ".tdx" : ".img");
}

// Looks the page up by its unpacked id, then tracks the load by content hash. Two pages with the
// same hash therefore get the same handler while it is in flight.
VtLoadHandlerRef CVtHashedPageLoader::GetHandler(std::uint32_t page, BatchContext* batch) {
    auto hash = m_pageHashes.find(page);
    // A page the layout does not list needs no file: it completes at once without data.
    if (hash == m_pageHashes.end()) return std::make_shared<CVtPreloadedLoadHandler>();
    auto found = m_inFlightByHash.find(hash->second);
    if (found != m_inFlightByHash.end()) return found->second;
    VtLoadHandlerRef handler = std::make_shared<CVtCachedHashLoadHandler>(m_tree, batch, hash->second, HashedName(hash->second));
    // An invalid handler is still returned, so the caller can see the failure, but it is not
    // remembered. The next call for this hash then submits a new request.
    if (handler->IsValid()) m_inFlightByHash.emplace(hash->second, handler);
    return handler;
}

// Replaces the base Update without calling it, since this class's GetHandler puts nothing into
// m_inFlight.
void CVtHashedPageLoader::Update() {
    for (auto it = m_inFlightByHash.begin(); it != m_inFlightByHash.end();) {
        it->second->Poll();
        // IsValid turns false for a negative status as well as for none, so failed and reset
        // requests leave the map too.
        const bool done = it->second->IsComplete() || !it->second->IsValid();
        it = done ? m_inFlightByHash.erase(it) : std::next(it);
    }
}

void CVtHashedPageLoader::ReleaseHandlers() {
    CVtPageLoader::ReleaseHandlers();
    m_inFlightByHash.clear();
}

// ---- Layer loader ---------------------------------------------------------------------------------

VtLayerLoader::~VtLayerLoader() {
    if (m_globalPage) qv_Image_Release(m_globalPage);
    m_globalPage = nullptr;
}

// Replaces the page, loader and dimensions only. The texture table and file name stay as they
// were, which is why Create sets them afterwards.
void VtLayerLoader::Adopt(qvImage* globalPage, std::unique_ptr<CVtPageLoader> loader, std::uint16_t pagesWide,
                            std::uint16_t pagesHigh, std::uint16_t levels, std::uint16_t pageSize, std::uint16_t border) {
    // Adopting the page already held must not release it, as the member goes on using that
    // reference.
    if (m_globalPage && m_globalPage != globalPage) qv_Image_Release(m_globalPage);
    m_globalPage = globalPage;
    m_loader = std::move(loader);
    m_pagesWide = pagesWide;
    m_pagesHigh = pagesHigh;
    m_levels = levels;
    m_pageSize = pageSize;
    m_border = border;
}

VtLayerLoader::Found VtLayerLoader::FindGlobalPage(IContentTree* owner, const std::string& baseFolder,
                                                       const std::string& environment, std::uint32_t layer) {
    const std::string stem = EnvironmentFolder(baseFolder, environment) + "\\" + qv_Vt_LayerName(layer) +
                             qv_Vt_LayerSuffix(layer);
    Found found;
    // The order of the two checks makes .tdx win when both files exist.
    if (ContentHas(owner, stem + ".tdx")) {
        found.path = stem + ".tdx";
        // This flag also picks the extension of the layer's page files, so those are looked for in
        // the same format as the global page.
        found.tdx = true;
    } else if (ContentHas(owner, stem + ".img")) {
        found.path = stem + ".img";
    } else {
        qv_Log("Global Page %s.img was not found. Virtual Texture could not be enabled.", stem.c_str());
    }
    return found;
}

// The caller receives the image's reference and must release it or hand it to Adopt.
qvImage* VtLayerLoader::LoadGlobalPage(IContentTree* owner, const std::string& path) {
    ImageContext context;
    context.SetContentTree(owner);
    qvImage* image = qv_Image_LoadByPath(path.c_str(), &context);
    if (!image) qv_Log("Unable to load Global Page %s", path.c_str());
    return image;
}

// A version mismatch is only logged; whether the layout is usable is decided by Read's result.
bool VtLayerLoader::ReadLayout(const std::string& path, qvImage* image, VtLayoutMetadata* layout) {
    // Two bytes are the minimum because the version is read here, before Read sees the size.
    if (!image || !layout || !image->extra || image->extraSize < 2) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(image->extra);
    // The low byte comes first: bytes 02 01 give 0x0102, or 258.
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    if (version != VtLayoutMetadata::kVersion)
        qv_Log(" VT: global page %s contains an outdated layout metadata.", path.c_str());
    return layout->Read(bytes, static_cast<std::size_t>(image->extraSize));
}

// The global page is looked up through owner, while the page loader gets layerTree. The layout has
// to be read before the loader is made, because its tile map decides which kind is needed.
int VtLayerLoader::Create(IContentTree* owner, IContentTree* layerTree, const std::string& baseFolder,
                            const std::string& environment, std::uint32_t layer) {
    const Found found = FindGlobalPage(owner, baseFolder, environment, layer);
    if (found.path.empty()) return static_cast<int>(kVtSetupFailed);
    // Held in the member at once, so that the failure return after ReadLayout leaves the page to
    // the destructor.
    m_globalPage = LoadGlobalPage(owner, found.path);
    if (!m_globalPage) return static_cast<int>(kVtSetupFailed);
    VtLayoutMetadata layout;
    if (!ReadLayout(found.path, m_globalPage, &layout)) {
        // A page without a readable layout cannot address any page.
        qv_Log("VT: global page %s has unreadable layout metadata.", found.path.c_str());
        return static_cast<int>(kVtSetupFailed);
    }
    const std::uint16_t levels = layout.levelCount;
    const std::uint16_t pageSize = layout.tileSize;
    const auto pagesWide = static_cast<std::uint16_t>(qv_Vt_PagesFor(layout.firstSize, pageSize, levels));
    const auto pagesHigh = static_cast<std::uint16_t>(qv_Vt_PagesFor(layout.secondSize, pageSize, levels));
    std::unique_ptr<CVtPageLoader> loader;
    // An empty tile map means pages are addressed by level, row and column instead of by hash.
    if (!layout.GetTileMap().empty()) {
        // The loader copies this map into its own member, so neither the local nor the layout
        // needs to outlive Create.
        std::unordered_map<std::uint32_t, std::uint32_t> hashes(layout.GetTileMap().begin(), layout.GetTileMap().end());
        loader = std::make_unique<CVtHashedPageLoader>(layerTree, baseFolder, environment, layer, found.tdx, hashes);
    } else {
        loader = std::make_unique<CVtPageLoader>(layerTree, baseFolder, environment, layer, found.tdx);
    }
    // The reference passes through a local, so Adopt finds no earlier page to release.
    qvImage* page = m_globalPage;
    m_globalPage = nullptr;
    Adopt(page, std::move(loader), pagesWide, pagesHigh, levels, pageSize, layout.furtherValue);
    std::vector<VtTextureRecord> textures;
    // Regions store edges while the records take sizes: left 128 and right 384 become left 128 and
    // width 256.
    for (const VtRegion& region : layout.GetRegions())
        textures.push_back({region.name, region.left, region.top, region.right - region.left, region.bottom - region.top});
    SetTextures(std::move(textures));
    // Set only on success, so a first Create that fails leaves GetFile empty.
    m_file = found.path;
    return 0;
}

}  // namespace QV
