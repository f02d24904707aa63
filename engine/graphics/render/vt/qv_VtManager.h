// QV::CVtManager: virtual texturing, one per process.
//
// Configured once per level by Initialise (the texture set read from the set-up record, the page store of
// its three layers, the physical page cache and the page table),
// reset when the level ends, and between those it runs two loops:
//   - the per-frame update on the rendering side (FrameUpdate): while the agent is idle it applies the
//     finished page loads (at most 512 a frame) into the page cache, commits the staged page copies and
//     moves the feedback ring on, reading back the captures of four frames ago; while the agent is busy
//     this frame's captures are dropped;
//   - the agent pass, the job "Vt AsyncAgent" (KickAgent starts it unless one runs): it collects the
//     feedback source's finished readbacks into the request histogram, builds the request list, refreshes the resident pages it wants
//     and starts loads for the missing ones inside one content load batch (at most 256 started a pass and
//     256 in flight, within a request budget equal to the page cache's capacity).
//
// A page whose three layer handlers could not all be made leaves the pending ids again, so a later pass
// asks for it anew (counted in GetRetryCount), rather than staying pending until the level ends. A pending
// page one of whose files could not be read (its request failed) would never complete and would hold one
// of the 256 pending places for the whole level: it is dropped unmapped, logged with the file's name, and
// selection skips it until the level's reset, so missing files are not asked for again and again. A page
// file whose data are damaged (shorter than its header says) is logged and not uploaded.
//
// Threads: the rendering side calls FrameUpdate, KickAgent, AcquireAnalysisSlot and RenderAnalysis; one
// job worker runs AgentPass; the level's set-up thread calls Initialise and Reset. The main lock serialises
// the apply step against the whole agent pass; the analysis lock guards the feedback captures. The busy
// count changes only atomically, and at most one agent job exists at a time. The frame's update runs
// under the graphics-device lock (the frame's render tasks hold it), so set-up and reset take that lock
// before the main lock too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/render/vt/qv_VtAnalysis.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"
#include "engine/graphics/render/vt/qv_VtPageStore.h"
#include "engine/graphics/render/vt/qv_VtPageTable.h"
#include "engine/graphics/render/vt/qv_VtPrefetch.h"
#include "engine/graphics/render/vt/qv_VtRequestSet.h"
#include "engine/graphics/render/vt/qv_VtRequests.h"
#include "engine/graphics/render/vt/qv_VtTextureSet.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/locks/qv_Mutex.h"

class qvImage;

namespace QV {

class BatchContext;
class Lump;
class VtPageUseRaster;

// Opens and closes the content load batch the agent starts its loads in: by default the content
// system's batch loader (open gives none while another batch is open).
struct VtBatchSource {
    std::function<BatchContext*()> open;
    std::function<void(BatchContext*)> close;
    // The content system's report of missing files and the reset of its batch state (the level's end).
    std::function<void()> abandon;
};

class CVtManager {
public:
    static constexpr std::uint32_t kMaxPending = 256;
    static constexpr std::uint32_t kMaxNewPerPass = 256;
    static constexpr std::uint32_t kMaxAppliedPerFrame = 512;
    static constexpr std::uint8_t kCoarseFeedbackLevel = 3;

    CVtManager();
    ~CVtManager();
    CVtManager(const CVtManager&) = delete;
    CVtManager& operator=(const CVtManager&) = delete;

    // The level's set-up: the texture set read from the record (its layers' loaders made from the
    // record's content), then Configure. 0, or the set's failure (20) when a layer's global page is
    // missing or cannot be loaded; the manager is then ready for the level with virtual texturing off.
    int Initialise(const VtSettings& settings);
    // The steps after the layers exist: the mip check, the page store, the physical page cache and the
    // page table made from the texture set's description.
    int Configure(const VtSettings& settings, CVtPageStore::Layers layers);
    void ReleaseCaches();
    // Whether a set of that many pages across and down can hold mip levels 0 to highestLevel (the number of
    // significant bits of the larger side); logs the mismatch when it cannot. The data are used anyway.
    static bool CheckMipLevels(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t highestLevel);
    void Reset();
    // left out(graphics/render): the manager's memory query for a mip bound (GetMemoryForMip): nothing in
    // the engine or the game asks for it, and no text says what the physical cache's figure for a bound
    // counts.
    // The race's end: Reset, the agent token gone (KickAgent does nothing until the next Initialise), the
    // feedback captures released and the level data dropped.
    void ShutdownForLevel();

    void FrameUpdate();
    void KickAgent();
    void AgentPass();
    std::uint32_t AcquireAnalysisSlot(bool coarse);
    // The level loader's prefetch entry points (box: minimum x, y, z, maximum x, y, z, or null) and the
    // camera's focus, every frame.
    void BeginPrefetch(const float* box, const std::string& levelName);
    // The level's root hierarchy parsed into the prefetch grid (the level loader, after BeginPrefetch).
    void AddPrefetchRoot(Lump* root);
    // Further hierarchies (the placed accessories), with the level root's box.
    void AddPrefetchHierarchy(const std::vector<Lump*>& hierarchies);
    void EndPrefetch();
    void SetPrefetchFocus(const float position[3], const float vector[3]);
    // After a view's scene pass: the view's rectangle (x, y, width, height) of the renderer's feedback image
    // into the capture the view acquired.
    bool RenderAnalysis(std::uint32_t index, Graphics::GpuResource* feedback, std::uint32_t feedbackWidth,
                        std::uint32_t feedbackHeight, const std::int32_t viewport[4]);
    // After a view's scene pass, where no draw wrote an image of page entries: the view's page use drawn
    // on the CPU (qv_VtPageUse.h; a raster of the analysis size) as capture index's CPU copy, which the
    // agent takes when the ring comes back to the slot. False without such a capture.
    bool WritePageUse(std::uint32_t index, const VtPageUseRaster& raster);
    // The record of a texture of the level's virtual texture, by image name (folders and extension dropped,
    // any case); false when the name is not in the table or no level is set up. Any thread.
    bool FindTexture(const char* name, VtTextureRecord* out) const;

    // The steps of the agent pass (each under the main lock, which AgentPass holds).
    void CollectFeedback() QV_REQUIRES(m_lock);
    void ClassifyRequests() QV_REQUIRES(m_lock);
    void StartPageLoads() QV_REQUIRES(m_lock);
    void ProcessCompletedLoads() QV_REQUIRES(m_lock);

    void SetBatchSource(VtBatchSource source) { m_batchSource = std::move(source); }
    qvMutex& GetLock() QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // What other parts read.
    bool IsInitialised() const { return m_initialised; }
    bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    bool IsAgentBusy() const;
    std::uint16_t GetPageSize() const { return m_pageSize; }
    std::uint32_t GetPagesWide() const { return m_pagesWide; }
    std::uint32_t GetPagesHigh() const { return m_pagesHigh; }
    std::uint32_t GetVirtualWidth() const { return m_virtualWidth; }
    std::uint32_t GetVirtualHeight() const { return m_virtualHeight; }
    std::uint8_t GetMaxLevel() const { return m_maxLevel; }
    std::uint8_t GetMinLevel() const { return m_minLevel; }
    std::uint32_t GetShaderValue() const { return m_shaderValue; }
    std::uint32_t GetRequestBudget() const { return m_requestBudget; }
    std::uint32_t GetLevelCount() const { return m_levelCount; }
    // The first triple of physical page textures (diffuse, normal, specular), or nulls.
    std::array<qvImage*, kVtLayerCount> GetPhysicalTextures() const;

    // What the materials read, as one consistent record (any thread; set by Initialise, cleared with the level).
    struct MaterialFacts {
        bool enabled = false;
        std::uint16_t pageSize = 0;
        std::uint32_t pagesWide = 0, pagesHigh = 0;
        std::uint8_t maxLevel = 0;
        std::uint32_t shaderValue = 0;
        qvImage* physicalTexture = nullptr;  // the first diffuse page texture
        qvImage* pageTable = nullptr;
        // What atlas views take: the first triple of physical page textures and the virtual page's sides.
        std::array<qvImage*, kVtLayerCount> atlasImages{};
        std::uint32_t virtualWidth = 0, virtualHeight = 0;
    };
    MaterialFacts GetMaterialFacts() const;

    // Inspection (the debug panel and tests).
    VtPageCache* GetPageCache() { return m_pageCache.get(); }
    VtPageTable* GetPageTable() { return m_pageTable.get(); }
    VtFeedbackSource* GetAnalysis() { return m_analysis.get(); }
    CVtPageStore* GetPageStore() { return m_pageStore.get(); }
    const VtTextureSet& GetTextureSet() const { return m_textureSet; }
    const VtRequestSet& GetRequestSet() const { return m_requestSet; }
    VtRequestAccumulator* GetHistogram() { return m_histogram.get(); }
    CVtPrefetchData* GetPrefetch() { return m_prefetch.get(); }
    const std::vector<std::uint32_t>& GetPendingIds() const { return m_requestSet.GetPendingIds(); }
    std::size_t GetPendingPageCount() const { return m_requestSet.GetLoads().size(); }
    const std::vector<std::uint32_t>& GetSelected() const { return m_selected; }
    std::uint32_t GetRetryCount() const { return m_retries; }
    // Pages dropped because a file of theirs could not be read (skipped until Reset).
    const std::vector<std::uint32_t>& GetFailedIds() const { return m_requestSet.GetFailedIds(); }
    std::uint32_t GetAppliedCount() const { return m_applied; }
    // This level's streaming so far: page-use captures written, loads started, pages uploaded.
    struct LevelCounts {
        std::uint32_t pageUseCaptures = 0;
        std::uint32_t loadsStarted = 0;
        std::uint32_t pagesUploaded = 0;
    };
    LevelCounts GetLevelCounts() const;
    // Nothing to stream at the moment: set up, the agent idle, no page load pending and every page the last
    // pass wanted resident (a frame then uploads nothing; tests wait for this before comparing a frame).
    bool IsSettled();

private:
    struct AgentToken {
        explicit AgentToken(CVtManager* owner) : manager(owner) {}
        CVtManager* manager;
        std::atomic<std::int32_t> busy{0};
    };
    std::unique_ptr<AgentToken> MakeToken() { return std::make_unique<AgentToken>(this); }

    // The parts every level shares (the histogram, prefetch data, request list and feedback source),
    // made once.
    void CreateCaches(std::uint32_t analysisWidth, std::uint32_t analysisHeight);
    // Ready for the level with virtual texturing off, after a set-up that failed with result.
    int FailSetup(const VtSettings& settings, int result);
    void WaitForAgent() const;
    void PublishFacts(bool enabled);

    qvMutex m_lock;
    qvMutex m_analysisLock;
    std::unique_ptr<CVtPrefetchData> m_prefetch;
    std::unique_ptr<VtRequestAccumulator> m_histogram;
    std::unique_ptr<VtRequestSelector> m_requests;
    VtTextureSet m_textureSet;
    std::unique_ptr<CVtPageStore> m_pageStore;
    int m_setupResult = 0;
    std::unique_ptr<AgentToken> m_agentToken;
    std::vector<std::array<qvImage*, kVtLayerCount>> m_physicalTextures;
    std::unique_ptr<VtPageCache> m_pageCache;
    std::unique_ptr<VtPageTable> m_pageTable;
    std::uint32_t m_pagesWide = 0;
    std::uint32_t m_pagesHigh = 0;
    bool m_initialised = false;
    std::atomic<bool> m_enabled{false};
    std::unique_ptr<VtFeedbackSource> m_analysis;
    VtRequestSet m_requestSet;
    std::uint8_t m_minLevel = 0;
    std::uint8_t m_maxLevel = 255;
    std::uint32_t m_requestBudget = 0;
    std::vector<std::uint32_t> m_selected;
    std::vector<VtTakenCapture> m_taken;
    std::uint16_t m_pageSize = 0;
    std::uint32_t m_levelCount = 0;
    std::uint32_t m_virtualWidth = 0;
    std::uint32_t m_virtualHeight = 0;
    std::uint32_t m_shaderValue = 0;
    std::uint32_t m_retries = 0;
    std::uint32_t m_applied = 0;
    std::uint32_t m_prefetchStart = 0;
    VtBatchSource m_batchSource;
    mutable qvMutex m_factsLock;
    MaterialFacts m_facts QV_GUARDED_BY(m_factsLock);
    // The level's texture table by lower-case name, for the rendering side's page use.
    std::unordered_map<std::string, VtTextureRecord> m_textures QV_GUARDED_BY(m_factsLock);
    std::atomic<std::uint32_t> m_levelPageUse{0};
    std::atomic<std::uint32_t> m_levelStarted{0};
    std::atomic<std::uint32_t> m_levelUploaded{0};
};

}  // namespace QV

// The process's manager, made by engine start-up (which also registers what the materials read of it)
// and deleted by engine shut-down; null outside.
QV::CVtManager* qv_Vt_GetManager();
void qv_Vt_CreateManager();
void qv_Vt_DestroyManager();
