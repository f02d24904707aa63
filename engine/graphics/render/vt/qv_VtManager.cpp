// QV::CVtManager: set-up per level, the per-frame update and the agent pass.
#include "engine/graphics/render/vt/qv_VtManager.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_GraphicsRenderState.h"
#include "engine/graphics/render/vt/qv_VtPageUse.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_Timer.h"

namespace QV {

namespace {

VtBatchSource ContentBatchSource() {
    VtBatchSource source;
    source.open = [] { return qv_Content_BeginBatch(); };
    source.close = [](BatchContext* batch) { qv_Content_EndBatch(batch); };
    source.abandon = [] { ContentBatchLoader::Global().AbandonBatch(); };
    return source;
}

// A texture's key in the table: its name without folders and extension, in lower case.
std::string TextureKey(const char* name) {
    std::string key = name ? name : "";
    const std::size_t slash = key.find_last_of("\\/");
    if (slash != std::string::npos) key.erase(0, slash + 1);
    const std::size_t dot = key.find_last_of('.');
    if (dot != std::string::npos) key.erase(dot);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::uint32_t SignificantBits(std::uint32_t value) {
    std::uint32_t bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

}  // namespace

CVtManager::CVtManager() : m_batchSource(ContentBatchSource()) { qv_Vt_NoteManager(true); }

CVtManager::~CVtManager() {
    if (m_agentToken) {
        Reset();
        WaitForAgent();
        m_agentToken.reset();
    }
    qv_Vt_NoteManager(false);
    if (m_analysis) m_analysis->ReleaseCaptures();
    m_analysis.reset();
    m_pageCache.reset();
    m_pageTable.reset();
    m_pageStore.reset();
    m_requests.reset();
    m_histogram.reset();
    m_prefetch.reset();
}

void CVtManager::WaitForAgent() const {
    // The agent job holds the token: it must be done with it before the token goes. A job still queued
    // when the job system stopped never runs (the stop joins the workers, so none is running either).
    while (m_agentToken && m_agentToken->busy.load(std::memory_order_acquire) != 0 && qv_Jobs_IsRunning())
        std::this_thread::yield();
}

bool CVtManager::IsAgentBusy() const {
    return m_agentToken && m_agentToken->busy.load(std::memory_order_acquire) != 0;
}

void CVtManager::CreateCaches(std::uint32_t analysisWidth, std::uint32_t analysisHeight) {
    // The level's set-up runs on a loading thread while the frame reads these under the device lock.
    qvGraphicsLockScope device;
    m_histogram = std::make_unique<VtRequestAccumulator>();
    m_prefetch = std::make_unique<CVtPrefetchData>();
    m_requests = std::make_unique<VtRequestSelector>();
    m_requests->SetPrefetch(m_prefetch.get());
    m_analysis = std::make_unique<VtFeedbackSource>(analysisWidth, analysisHeight);
    m_initialised = true;
}

int CVtManager::Initialise(const VtSettings& settings) {
    CVtPageStore::Layers layers;
    VtTextureSet set;
    if (const int result = set.Read(settings, &layers); result != 0) return FailSetup(settings, result);
    return Configure(settings, std::move(layers));
}

int CVtManager::FailSetup(const VtSettings& settings, int result) {
    if (!m_initialised) CreateCaches(settings.analysisWidth, settings.analysisHeight);
    if (!m_agentToken) m_agentToken = MakeToken();
    qvGraphicsLockScope device;
    qvLockGuard guard(m_lock);
    ReleaseCaches();
    m_textureSet.failure = result;
    m_setupResult = result;
    return result;
}

int CVtManager::Configure(const VtSettings& settings, CVtPageStore::Layers layers) {
    if (!m_initialised) CreateCaches(settings.analysisWidth, settings.analysisHeight);
    if (!m_agentToken) m_agentToken = MakeToken();
    // The graphics-device lock before the main lock, the order of the frame's update (which draws the
    // page table under both): the level data made and released here are device objects.
    qvGraphicsLockScope device;
    qvLockGuard guard(m_lock);
    m_maxLevel = settings.maxLevel;
    m_minLevel = settings.minLevel;
    m_shaderValue = settings.shaderValue;
    ReleaseCaches();
    if (const int result = m_textureSet.Describe(layers); result != 0) {
        m_setupResult = result;
        return m_setupResult;
    }
    m_setupResult = 0;
    m_pageStore = std::make_unique<CVtPageStore>(std::move(layers));

    const std::uint32_t pagesWide = m_textureSet.pagesWide;
    const std::uint32_t pagesHigh = m_textureSet.pagesHigh;
    const std::uint32_t levels = m_textureSet.highestLevel;
    m_pageSize = m_textureSet.pageSize;
    m_levelCount = levels;
    CheckMipLevels(pagesWide, pagesHigh, levels);

    m_pageCache = std::make_unique<VtPageCache>(pagesWide, pagesHigh, settings.cacheColumns, settings.cacheRows,
                                                m_pageSize, m_textureSet.border, static_cast<std::uint8_t>(levels),
                                                settings.diffuseGamma, settings.specularGamma);
    m_virtualWidth = pagesWide * m_pageSize;
    m_virtualHeight = pagesHigh * m_pageSize;
    std::array<qvImage*, kVtLayerCount> textures{};
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        m_pageCache->CopyGlobalPage(layer, m_pageStore->GetLayer(layer)->GetGlobalPage());
        textures[layer] = m_pageCache->GetTexture(layer);
    }
    m_physicalTextures.push_back(textures);
    m_requestBudget = m_pageCache->GetCapacity();
    // The table's default entry is the global page: slot (0, 0) at the level where the whole virtual
    // texture fits one page.
    const std::uint32_t globalLevel = qv_Vt_HalvingsTo(std::max(m_virtualWidth, m_virtualHeight), m_pageSize);
    m_pageTable = std::make_unique<VtPageTable>(static_cast<std::uint16_t>(pagesWide), static_cast<std::uint16_t>(pagesHigh),
                                                 static_cast<std::uint8_t>(levels), 0, 0, globalLevel);
    m_pagesWide = pagesWide;
    m_pagesHigh = pagesHigh;
    m_requests->SetPageSize(m_pageSize);
    m_requests->SetLevels(m_minLevel, m_maxLevel);
    // The prefetch data resolve the level's texture names through the virtual texture's own table.
    if (m_prefetch) m_prefetch->SetTextureTable(m_pageStore->GetLayer(0)->GetTextures());
    m_levelPageUse.store(0, std::memory_order_relaxed);
    m_levelStarted.store(0, std::memory_order_relaxed);
    m_levelUploaded.store(0, std::memory_order_relaxed);
    m_enabled.store(true, std::memory_order_release);
    PublishFacts(true);
    return 0;
}

void CVtManager::PublishFacts(bool enabled) {
    qvLockGuard guard(m_factsLock);
    m_facts = MaterialFacts();
    m_textures.clear();
    if (!enabled) return;
    if (m_pageStore && m_pageStore->GetLayer(0)) {
        for (const VtTextureRecord& record : m_pageStore->GetLayer(0)->GetTextures()) m_textures.emplace(TextureKey(record.name.c_str()), record);
    }
    m_facts.enabled = true;
    m_facts.pageSize = m_pageSize;
    m_facts.pagesWide = m_pagesWide;
    m_facts.pagesHigh = m_pagesHigh;
    m_facts.maxLevel = m_maxLevel;
    m_facts.shaderValue = m_shaderValue;
    m_facts.physicalTexture = GetPhysicalTextures()[0];
    m_facts.atlasImages = GetPhysicalTextures();
    m_facts.virtualWidth = m_virtualWidth;
    m_facts.virtualHeight = m_virtualHeight;
    m_facts.pageTable = m_pageTable ? m_pageTable->GetTexture() : nullptr;
}

CVtManager::MaterialFacts CVtManager::GetMaterialFacts() const {
    qvLockGuard guard(m_factsLock);
    return m_facts;
}

bool CVtManager::CheckMipLevels(std::uint32_t pagesWide, std::uint32_t pagesHigh, std::uint32_t highestLevel) {
    const std::uint32_t bits = SignificantBits(std::max(pagesWide, pagesHigh));
    if (static_cast<std::int64_t>(bits) - 1 >= static_cast<std::int64_t>(highestLevel)) return true;
    qv_Log("VT: found %u mip levels in data, but the virtual texture only can have %u mip levels.", highestLevel + 1, bits);
    return false;
}

void CVtManager::ReleaseCaches() {
    m_enabled.store(false, std::memory_order_release);
    PublishFacts(false);
    m_pageCache.reset();
    m_pageStore.reset();
    m_pageTable.reset();
    m_physicalTextures.clear();
    m_textureSet.Reset();
}

void CVtManager::Reset() {
    qvGraphicsLockScope device;
    qvLockGuard guard(m_lock);
    if (m_requests) m_requests->Reset();
    if (m_histogram) m_histogram->Reset();
    if (m_pageStore) m_pageStore->ReleaseHandlers();
    m_requestSet.Reset();
    m_selected.clear();
    ReleaseCaches();
    if (m_batchSource.abandon) m_batchSource.abandon();
}

void CVtManager::ShutdownForLevel() {
    // What the level streamed, for the run's log (the main job's check reads it).
    if (m_pageCache) {
        const LevelCounts counts = GetLevelCounts();
        qv_Log("VT: the level streamed %u pages into the page cache (%u page loads started, %u page-use captures).",
               counts.pagesUploaded, counts.loadsStarted, counts.pageUseCaptures);
    }
    Reset();
    WaitForAgent();
    m_agentToken.reset();
    if (m_prefetch) m_prefetch->Clear();
    // A level can end on a set-up job while the main thread draws frames: the captures go under the locks
    // the frame update reads them under (the device lock first, as there).
    qvGraphicsLockScope device;
    if (m_analysis) {
        qvLockGuard analysis(m_analysisLock);
        m_analysis->ReleaseCaptures();
    }
    qvLockGuard guard(m_lock);
    ReleaseCaches();
}

std::array<qvImage*, kVtLayerCount> CVtManager::GetPhysicalTextures() const {
    if (m_physicalTextures.empty()) return {};
    return m_physicalTextures.front();
}

// ---- Rendering side -------------------------------------------------------------------------------

void CVtManager::FrameUpdate() {
    // The device lock first, as the frame's render tasks hold it when they call here.
    qvGraphicsLockScope device;
    if (!m_analysis) return;
    if (IsEnabled() && !IsAgentBusy()) {
        {
            qvLockGuard guard(m_lock);
            ProcessCompletedLoads();
            if (m_pageCache) {
                for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) m_pageCache->Commit(layer);
            }
            if (m_pageTable) m_pageTable->RenderIfDirty();
        }
        qvLockGuard guard(m_analysisLock);
        m_analysis->AdvanceAndRead();
    } else {
        qvLockGuard guard(m_analysisLock);
        m_analysis->DropCurrent();
    }
}

void CVtManager::ProcessCompletedLoads() {
    std::uint32_t applied = 0;
    VtRequestSet::Loads& loads = m_requestSet.GetLoads();
    for (auto it = loads.begin(); it != loads.end() && applied < kMaxAppliedPerFrame;) {
        VtPageLoadRequest* request = it->get();
        if (!request) {
            it = loads.erase(it);
            continue;
        }
        if (const VtLoadHandlerRef* failed = request->FindFailed()) {
            // It would never finish: dropped unmapped, and not asked for again this level.
            qv_Log("VT: page file %s could not be read; page %08x is left out.", (*failed)->GetName().c_str(), request->page);
            m_requestSet.MarkFailed(request->page);
            it = loads.erase(it);
            continue;
        }
        if (!request->IsFinished()) {
            ++it;
            continue;
        }
        ++applied;
        m_requestSet.ErasePending(request->page);
        VtLayerData layers[kVtLayerCount];
        for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
            if (!request->handlers[layer]) continue;
            const VtData data = request->handlers[layer]->GetData();
            layers[layer] = {data.data, data.size};
        }
        if (m_pageCache) {
            const VtPageCache::Uploaded uploaded = m_pageCache->Upload(request->page, layers);
            for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
                if (uploaded.damaged & (1u << layer))
                    qv_Log("VT: page file %s is damaged (%u bytes); its layer is left out.",
                           request->handlers[layer]->GetName().c_str(), layers[layer].size);
            }
            if (uploaded.taken) {
                ++m_applied;
                m_levelUploaded.fetch_add(1, std::memory_order_relaxed);
                if (m_pageTable) {
                    if (uploaded.evicted) m_pageTable->Unmap(uploaded.evictedPage);
                    m_pageTable->Map(request->page, uploaded.packedSlot & 0xFFFFu, uploaded.packedSlot >> 16);
                }
            }
        }
        it = loads.erase(it);
    }
}

void CVtManager::KickAgent() {
    AgentToken* token = m_agentToken.get();
    if (!token) return;
    if (token->busy.fetch_add(1, std::memory_order_acq_rel) + 1 != 1) {
        token->busy.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    qv_Jobs_SubmitShared(
        [token] {
            token->manager->AgentPass();
            token->busy.fetch_sub(1, std::memory_order_acq_rel);
        },
        "Vt AsyncAgent", 0);
}

std::uint32_t CVtManager::AcquireAnalysisSlot(bool coarse) {
    // A capture may be made here (a device object): the device lock before the analysis lock.
    qvGraphicsLockScope device;
    qvLockGuard guard(m_analysisLock);
    if (!m_initialised || !m_analysis) return 0;
    std::uint8_t floor = m_minLevel;
    if (coarse) floor = std::min(std::max(m_minLevel, kCoarseFeedbackLevel), m_maxLevel);
    return m_analysis->AcquireCapture(floor);
}

void CVtManager::BeginPrefetch(const float* box, const std::string& levelName) {
    // The grid is rebuilt while the agent may gather from it: the build holds the main lock, as the pass does.
    qvLockGuard guard(m_lock);
    // Before the first set-up the data live only for this build.
    if (!m_prefetch && !m_initialised) m_prefetch = std::make_unique<CVtPrefetchData>();
    if (!m_prefetch) return;
    qv_Log("Building VT prefetch data...");
    m_prefetchStart = qv_Timer_ReadMilliseconds();
    m_prefetch->Build(box, levelName);
}

void CVtManager::AddPrefetchRoot(Lump* root) {
    qvLockGuard guard(m_lock);
    if (m_prefetch) m_prefetch->ParseHierarchy(root);
}

void CVtManager::AddPrefetchHierarchy(const std::vector<Lump*>& hierarchies) {
    qvLockGuard guard(m_lock);
    if (m_prefetch) m_prefetch->AddHierarchy(hierarchies);
}

void CVtManager::EndPrefetch() {
    qvLockGuard guard(m_lock);
    if (!m_prefetch) return;
    m_prefetch->Finish();
    qv_Log("VT prefetch data built (%dms).", static_cast<int>(qv_Timer_ReadMilliseconds() - m_prefetchStart));
    if (!m_initialised) m_prefetch.reset();
}

void CVtManager::SetPrefetchFocus(const float position[3], const float vector[3]) {
    if (m_prefetch) m_prefetch->SetFocus(position, vector);
}

bool CVtManager::RenderAnalysis(std::uint32_t index, Graphics::GpuResource* feedback, std::uint32_t feedbackWidth,
                                std::uint32_t feedbackHeight, const std::int32_t viewport[4]) {
    qvGraphicsLockScope device;
    qvLockGuard guard(m_analysisLock);
    return m_analysis && m_analysis->RenderCapture(index, feedback, feedbackWidth, feedbackHeight, viewport);
}

bool CVtManager::WritePageUse(std::uint32_t index, const VtPageUseRaster& raster) {
    qvGraphicsLockScope device;
    qvLockGuard guard(m_analysisLock);
    VtFeedbackCapture* capture = m_analysis ? m_analysis->GetCapture(index) : nullptr;
    if (!capture || !capture->readback) return false;
    if (raster.GetWidth() != m_analysis->GetWidth() || raster.GetHeight() != m_analysis->GetHeight()) return false;
    raster.Resolve(capture->readback->WritableTexels(raster.GetWidth(), raster.GetHeight()));
    m_levelPageUse.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CVtManager::FindTexture(const char* name, VtTextureRecord* out) const {
    if (!name || !*name) return false;
    qvLockGuard guard(m_factsLock);
    const auto found = m_textures.find(TextureKey(name));
    if (found == m_textures.end()) return false;
    if (out) *out = found->second;
    return true;
}

bool CVtManager::IsSettled() {
    if (!IsEnabled() || IsAgentBusy()) return false;
    qvLockGuard guard(m_lock);
    return m_requestSet.GetLoads().empty() && m_selected.empty();
}

CVtManager::LevelCounts CVtManager::GetLevelCounts() const {
    LevelCounts counts;
    counts.pageUseCaptures = m_levelPageUse.load(std::memory_order_relaxed);
    counts.loadsStarted = m_levelStarted.load(std::memory_order_relaxed);
    counts.pagesUploaded = m_levelUploaded.load(std::memory_order_relaxed);
    return counts;
}

// ---- Agent pass -----------------------------------------------------------------------------------

void CVtManager::AgentPass() {
    qvLockGuard guard(m_lock);
    if (!m_histogram || !m_requests) return;
    if (m_prefetch) m_prefetch->Update();
    CollectFeedback();
    StartPageLoads();
    if (m_pageStore) m_pageStore->Update();
}

void CVtManager::CollectFeedback() {
    if (!m_histogram) return;
    m_histogram->Reset();
    m_taken.clear();
    {
        // The texels are read under the analysis lock: a taken capture's CPU copy belongs to a slot that a
        // later frame reuses, and the frame's page-use capture writes into it under this lock.
        qvLockGuard guard(m_analysisLock);
        if (m_analysis) m_analysis->TakeFinished(&m_taken);
        const std::uint32_t texels = m_analysis ? m_analysis->GetWidth() * m_analysis->GetHeight() : 0;
        // Levels above the page store's limit name no page of this texture.
        const std::uint32_t mipLimit = m_pageStore ? m_pageStore->GetMipLevelLimit() : m_levelCount;
        for (const VtTakenCapture& capture : m_taken) {
            // A readback without texel data adds nothing.
            if (!capture.readback || !capture.readback->HasCopy()) continue;
            const std::uint32_t count = std::min<std::uint32_t>(texels, capture.readback->GetCopySize() / 4);
            m_histogram->AddReadback(capture.readback->GetTexels(), count, mipLimit, capture.levelFloor);
        }
    }
    m_taken.clear();
    m_histogram->Finish();
}

void CVtManager::ClassifyRequests() {
    m_selected.clear();
    if (!m_requests || !m_histogram) return;
    const std::vector<std::uint32_t>& wanted = m_requests->Select(*m_histogram, m_requestBudget);
    const std::uint32_t inFlight = static_cast<std::uint32_t>(m_requestSet.GetLoads().size());
    const std::uint32_t room = m_requestBudget > inFlight ? m_requestBudget - inFlight : 0;
    const std::uint32_t count = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(wanted.size()));
    if (m_pageCache)
        m_pageCache->Classify(wanted.data(), count, &m_selected);
    else
        m_selected.assign(wanted.begin(), wanted.begin() + count);
}

void CVtManager::StartPageLoads() {
    ClassifyRequests();
    if (!m_batchSource.open) return;
    BatchContext* batch = m_batchSource.open();
    // Another batch is still open: this pass starts nothing, and the selection is tried again next pass.
    if (!batch) return;
    std::uint32_t started = 0;
    VtRequestSet::Loads& loads = m_requestSet.GetLoads();
    for (const std::uint32_t page : m_selected) {
        if (started >= kMaxNewPerPass) break;
        if (loads.size() >= kMaxPending) continue;
        if (m_requestSet.IsPending(page) || m_requestSet.IsFailed(page)) continue;
        if (!m_pageStore) break;
        m_requestSet.AddPending(page);
        std::unique_ptr<VtPageLoadRequest> request = m_pageStore->MakeLoadRequest(page, batch);
        if (request->IsComplete()) {
            loads.push_back(std::move(request));
            ++started;
            m_levelStarted.fetch_add(1, std::memory_order_relaxed);
        } else {
            // The page leaves the pending ids again, so that a later pass asks for it anew: a handler that
            // could not be started now may start later, and a page kept pending would never load until the
            // level is set up again (its part of the texture staying blurred all that time).
            m_requestSet.ErasePending(page);
            ++m_retries;
        }
    }
    if (m_batchSource.close) m_batchSource.close(batch);
}

}  // namespace QV

// ---- The process's manager ------------------------------------------------------------------------

namespace {

bool VirtualTexturingFacts(qvVirtualTexturingFacts* out) {
    QV::CVtManager* manager = qv_GraphicsRender_State().vtManager.load(std::memory_order_acquire);
    if (!manager || !out) return false;
    const QV::CVtManager::MaterialFacts facts = manager->GetMaterialFacts();
    out->sizeValue = facts.pageSize;
    out->dimensions[0] = facts.pagesWide;
    out->dimensions[1] = facts.pagesHigh;
    out->mipCount = facts.maxLevel;
    out->parameter = static_cast<float>(facts.shaderValue);
    // What the materials read of this image is its size: the physical page textures' size.
    out->pageTableImage = facts.physicalTexture;
    return true;
}

bool AtlasSource(qvAtlasSourceFacts* out) {
    QV::CVtManager* manager = qv_GraphicsRender_State().vtManager.load(std::memory_order_acquire);
    if (!manager || !out) return false;
    const QV::CVtManager::MaterialFacts facts = manager->GetMaterialFacts();
    for (int layer = 0; layer < QV::kVtLayerCount; ++layer) out->images[layer] = facts.atlasImages[layer];
    out->tileSize = facts.pageSize;
    out->pageWidth = facts.virtualWidth;
    out->pageHeight = facts.virtualHeight;
    return true;
}

QV::Graphics::GpuResource* PageTableTexture() {
    QV::CVtManager* manager = qv_GraphicsRender_State().vtManager.load(std::memory_order_acquire);
    return manager ? manager->GetMaterialFacts().pageTable : nullptr;
}

}  // namespace

QV::CVtManager* qv_Vt_GetManager() { return qv_GraphicsRender_State().vtManager.load(std::memory_order_acquire); }

void qv_Vt_CreateManager() {
    std::atomic<QV::CVtManager*>& installed = qv_GraphicsRender_State().vtManager;
    if (installed.load(std::memory_order_acquire)) return;
    installed.store(new QV::CVtManager(), std::memory_order_release);
    qvMaterialRenderHooks hooks = qv_Graphics_GetMaterialRenderHooks();
    hooks.virtualTexturing = VirtualTexturingFacts;
    hooks.pageTable = PageTableTexture;
    hooks.atlasSource = AtlasSource;
    qv_Graphics_SetMaterialRenderHooks(hooks);
}

void qv_Vt_DestroyManager() {
    QV::CVtManager* manager = qv_GraphicsRender_State().vtManager.exchange(nullptr, std::memory_order_acq_rel);
    if (!manager) return;
    qvMaterialRenderHooks hooks = qv_Graphics_GetMaterialRenderHooks();
    hooks.virtualTexturing = nullptr;
    hooks.pageTable = nullptr;
    hooks.atlasSource = nullptr;
    qv_Graphics_SetMaterialRenderHooks(hooks);
    delete manager;
}
