// Virtual-texturing layer loaders and page loaders: one layer loader per layer finds the level's global
// page (the whole virtual texture at its coarsest level), loads it, reads the layout metadata it carries
// and makes the page loader that turns page ids into load handlers.
//
// Names (relative to the data root; the race set-up mounts "ZAD_VT\<level>\Environments.ZAD" under
// <base>\Environments and the layers' "Pages_*.ZAD" into their content trees):
//   global page  <base>\Environments\<environment>\<Layer><suffix>.tdx (or .img; .tdx wins)
//   direct page  <base>\Environments\<environment>\<Layer>\mip_<level>page<row>_<column><suffix><ext>
// A level whose layout lists page hashes uses the hashed loader: pages absent from the table need no
// file and complete at once without data; pages in it are found by content hash in the layer's tree,
// and pages of equal content share one load.
//
// Threads: layer loaders are made by the texture set's Read (the manager's Initialise); GetHandler and
// Update run in the agent pass under the manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/render/vt/qv_VtLoadHandlers.h"
#include "engine/graphics/render/vt/qv_VtPrefetch.h"

class qvImage;

namespace QV {

class BatchContext;
class IContentTree;
class VtLayoutMetadata;

class CVtPageLoader {
public:
    CVtPageLoader(IContentTree* tree, const std::string& baseFolder, const std::string& environment,
                  std::uint32_t layer, bool tdx);
    virtual ~CVtPageLoader() = default;
    // The handler of the page (one per page while it is in flight).
    virtual VtLoadHandlerRef GetHandler(std::uint32_t page, BatchContext* batch);
    // Polls the handlers in flight and forgets the finished ones.
    virtual void Update();
    // Lets go of every handler in flight (pending pages keep theirs).
    virtual void ReleaseHandlers();

    // The direct page file's name.
    std::string PagePath(std::uint32_t page) const;
    std::size_t GetInFlightCount() const { return m_inFlight.size(); }

protected:
    IContentTree* m_tree;
    std::string m_baseFolder;
    std::string m_environment;
    std::uint32_t m_layer;
    bool m_tdx;
    std::unordered_map<std::uint32_t, VtLoadHandlerRef> m_inFlight;  // by packed page entry
};

class CVtHashedPageLoader : public CVtPageLoader {
public:
    CVtHashedPageLoader(IContentTree* tree, const std::string& baseFolder, const std::string& environment,
                        std::uint32_t layer, bool tdx, const std::unordered_map<std::uint32_t, std::uint32_t>& hashes);
    VtLoadHandlerRef GetHandler(std::uint32_t page, BatchContext* batch) override;
    void Update() override;
    void ReleaseHandlers() override;

    // The hashed page file's name: the hash in lower-case hexadecimal (width 8, blank fill), the suffix
    // and the extension.
    std::string HashedName(std::uint32_t hash) const;

private:
    std::unordered_map<std::uint32_t, std::uint32_t> m_pageHashes;
    std::unordered_map<std::uint32_t, VtLoadHandlerRef> m_inFlightByHash;
};

class VtLayerLoader {
public:
    struct Found {
        std::string path;  // empty: not found
        bool tdx = false;
    };

    VtLayerLoader() = default;
    ~VtLayerLoader();
    VtLayerLoader(const VtLayerLoader&) = delete;
    VtLayerLoader& operator=(const VtLayerLoader&) = delete;

    // 0, or 20 when the global page is missing or cannot be loaded (logged).
    int Create(IContentTree* owner, IContentTree* layerTree, const std::string& baseFolder,
               const std::string& environment, std::uint32_t layer);
    // Takes the global page (its reference), the loader and the layout's values (Create ends with it).
    void Adopt(qvImage* globalPage, std::unique_ptr<CVtPageLoader> loader, std::uint16_t pagesWide,
               std::uint16_t pagesHigh, std::uint16_t levels, std::uint16_t pageSize, std::uint16_t border);
    static Found FindGlobalPage(IContentTree* owner, const std::string& baseFolder, const std::string& environment,
                                std::uint32_t layer);
    static qvImage* LoadGlobalPage(IContentTree* owner, const std::string& path);
    // The image's attached layout; false when it carries none that can be read.
    static bool ReadLayout(const std::string& path, qvImage* image, VtLayoutMetadata* layout);

    qvImage* GetGlobalPage() const { return m_globalPage; }
    // The layer's global page file ("" for a layer adopted without one).
    const std::string& GetFile() const { return m_file; }
    CVtPageLoader* GetLoader() const { return m_loader.get(); }
    std::uint16_t GetPagesWide() const { return m_pagesWide; }
    std::uint16_t GetPagesHigh() const { return m_pagesHigh; }
    std::uint16_t GetLevels() const { return m_levels; }
    std::uint16_t GetPageSize() const { return m_pageSize; }
    std::uint16_t GetBorder() const { return m_border; }
    // The layout's table of the textures inside the virtual texture (name and rectangle).
    const std::vector<VtTextureRecord>& GetTextures() const { return m_textures; }
    void SetTextures(std::vector<VtTextureRecord> textures) { m_textures = std::move(textures); }

private:
    qvImage* m_globalPage = nullptr;
    std::string m_file;
    std::unique_ptr<CVtPageLoader> m_loader;
    std::uint16_t m_pagesWide = 0;
    std::uint16_t m_pagesHigh = 0;
    std::uint16_t m_levels = 0;
    std::uint16_t m_pageSize = 0;
    std::uint16_t m_border = 0;
    std::vector<VtTextureRecord> m_textures;
};

// Pages of a size in texels: rounded up to whole pages, then to a multiple of 2^levels.
std::uint32_t qv_Vt_PagesFor(std::uint32_t texels, std::uint32_t pageSize, std::uint32_t levels);

}  // namespace QV
