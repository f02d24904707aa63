// QV::CVtManager: set-up per level, the per-frame update and the agent pass.
#include "engine/graphics/render/vt/qv_VtManager.h"

#include <algorithm>
#include <thread>

#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_GraphicsRenderState.h"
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

void EraseSorted(std::vector<std::uint32_t>* ids, std::uint32_t id) {
    auto at = std::lower_bound(ids->begin(), ids->end(), id);
    if (at != ids->end() && *at == id) ids->erase(at);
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

bool VtPendingPage::AllComplete() const {
    return std::all_of(handlers.begin(), handlers.end(),
                       [](const VtLoadHandlerRef& handler) { return !handler || handler->IsComplete(); });
}

bool VtPendingPage::AllValid() const {
    return std::all_of(handlers.begin(), handlers.end(),
                       [](const VtLoadHandlerRef& handler) { return handler && handler->IsValid(); });
}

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
    for (auto& provider : m_providers) provider.reset();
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

void CVtManager::Initialise(std::uint32_t analysisWidth, std::uint32_t analysisHeight) {
    // The level's set-up runs on a loading thread while the frame reads these under the device lock.
    qvGraphicsLockScope device;
    m_histogram = std::make_unique<VtRequestAccumulator>();
    m_prefetch = std::make_unique<CVtPrefetchData>();
    m_requests = std::make_unique<VtRequestSelector>();
    m_requests->SetPrefetch(m_prefetch.get());
    m_analysis = std::make_unique<CVtAnalysisTarget>(analysisWidth, analysisHeight);
    m_initialised = true;
}

int CVtManager::Setup(const VtSettings& settings) {
    std::array<std::unique_ptr<CVtPageProvider>, kVtLayerCount> providers;
    // Page and global-page names are made from the environment's name: one that could leave its folder
    // is refused, and the level runs without virtual texturing.
    const std::string& name = settings.environment;
    if (name.find("..") != std::string::npos || name.find_first_of("\\/:") != std::string::npos) {
        qv_Log("VT: environment name \"%s\" refused; Virtual Texture could not be enabled.", name.c_str());
        if (!m_initialised) Initialise(settings.analysisWidth, settings.analysisHeight);
        if (!m_agentToken) m_agentToken = MakeToken();
        qvGraphicsLockScope device;
        qvLockGuard guard(m_lock);
        ReleaseCaches();
        m_setupResult = static_cast<int>(kVtSetupFailed);
        return m_setupResult;
    }
    IContentTree* const trees[kVtLayerCount] = {settings.diffuseContent, settings.normalContent, settings.specularContent};
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        auto provider = std::make_unique<CVtPageProvider>();
        const int result =
            provider->Create(settings.contentOwner, trees[layer], settings.baseFolder, settings.environment, layer);
        if (result != 0) {
            // The manager is still made ready for the level, with virtual texturing off.
            if (!m_initialised) Initialise(settings.analysisWidth, settings.analysisHeight);
            if (!m_agentToken) m_agentToken = MakeToken();
            qvGraphicsLockScope device;
            qvLockGuard guard(m_lock);
            ReleaseCaches();
            m_setupResult = result;
            return result;
        }
        providers[layer] = std::move(provider);
    }
    return Configure(settings, std::move(providers));
}

int CVtManager::Configure(const VtSettings& settings,
                          std::array<std::unique_ptr<CVtPageProvider>, kVtLayerCount> providers) {
    if (!m_initialised) Initialise(settings.analysisWidth, settings.analysisHeight);
    if (!m_agentToken) m_agentToken = MakeToken();
    // The graphics-device lock before the main lock, the order of the frame's update (which draws the
    // page table under both): the level data made and released here are device objects.
    qvGraphicsLockScope device;
    qvLockGuard guard(m_lock);
    m_maxLevel = settings.maxLevel;
    m_minLevel = settings.minLevel;
    m_shaderValue = settings.shaderValue;
    ReleaseCaches();
    for (const auto& provider : providers) {
        if (!provider || !provider->GetLoader()) {
            m_setupResult = static_cast<int>(kVtSetupFailed);
            return m_setupResult;
        }
    }
    m_providers = std::move(providers);
    m_setupResult = 0;

    const CVtPageProvider& first = *m_providers[0];
    const std::uint32_t pagesWide = first.GetPagesWide();
    const std::uint32_t pagesHigh = first.GetPagesHigh();
    const std::uint32_t levels = first.GetLevels() & 0xFFu;
    m_pageSize = first.GetPageSize();
    m_levelCount = levels;
    CheckMipLevels(pagesWide, pagesHigh, levels);

    m_pageCache = std::make_unique<VtPageCache>(pagesWide, pagesHigh, settings.cacheColumns, settings.cacheRows,
                                                         m_pageSize, first.GetBorder(), static_cast<std::uint8_t>(levels),
                                                         settings.diffuseGamma, settings.specularGamma);
    m_virtualWidth = pagesWide * m_pageSize;
    m_virtualHeight = pagesHigh * m_pageSize;
    std::array<qvImage*, kVtLayerCount> textures{};
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        m_pageCache->CopyGlobalPage(layer, m_providers[layer]->GetGlobalPage());
        textures[layer] = m_pageCache->GetTexture(layer);
    }
    m_physicalTextures.push_back(textures);
    m_requestBudget = m_pageCache->GetCapacity();
    // The table's default entry is the global page: slot (0, 0) at the level where the whole virtual
    // texture fits one page.
    const std::uint32_t globalLevel = qv_Vt_HalvingsTo(std::max(m_virtualWidth, m_virtualHeight), m_pageSize);
    m_pageTable = std::make_unique<CVtPageTable>(static_cast<std::uint16_t>(pagesWide), static_cast<std::uint16_t>(pagesHigh),
                                                 static_cast<std::uint8_t>(levels), 0, 0, globalLevel);
    m_pagesWide = pagesWide;
    m_pagesHigh = pagesHigh;
    m_requests->SetPageSize(m_pageSize);
    m_requests->SetLevels(m_minLevel, m_maxLevel);
    // The prefetch data resolve the level's texture names through the virtual texture's own table.
    if (m_prefetch) m_prefetch->SetTextureTable(first.GetTextures());
    m_enabled.store(true, std::memory_order_release);
    PublishFacts(true);
    return 0;
}

void CVtManager::PublishFacts(bool enabled) {
    qvLockGuard guard(m_factsLock);
    m_facts = MaterialFacts();
    if (!enabled) return;
    m_facts.enabled = true;
    m_facts.pageSize = m_pageSize;
    m_facts.pagesWide = m_pagesWide;
    m_facts.pagesHigh = m_pagesHigh;
    m_facts.maxLevel = m_maxLevel;
    m_facts.shaderValue = m_shaderValue;
    m_facts.physicalTexture = GetPhysicalTextures()[0];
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
    for (auto& provider : m_providers) provider.reset();
    m_pageTable.reset();
    m_physicalTextures.clear();
}

void CVtManager::Reset() {
    qvGraphicsLockScope device;
    qvLockGuard guard(m_lock);
    if (m_requests) m_requests->Reset();
    if (m_histogram) m_histogram->Reset();
    for (auto& provider : m_providers) {
        if (provider && provider->GetLoader()) provider->GetLoader()->ReleaseHandlers();
    }
    m_pendingIds.clear();
    m_pendingPages.clear();
    m_failedIds.clear();
    m_selected.clear();
    ReleaseCaches();
    if (m_batchSource.abandon) m_batchSource.abandon();
}

void CVtManager::ShutdownForLevel() {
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
    for (auto it = m_pendingPages.begin(); it != m_pendingPages.end() && applied < kMaxAppliedPerFrame;) {
        VtPendingPage* pending = it->get();
        if (!pending) {
            it = m_pendingPages.erase(it);
            continue;
        }
        const auto failed = std::find_if(pending->handlers.begin(), pending->handlers.end(),
                                         [](const VtLoadHandlerRef& handler) { return handler && handler->IsFailed(); });
        if (failed != pending->handlers.end()) {
            // It would never complete: dropped unmapped, and not asked for again this level.
            qv_Log("VT: page file %s could not be read; page %08x is left out.", (*failed)->GetName().c_str(), pending->page);
            EraseSorted(&m_pendingIds, pending->page);
            auto place = std::lower_bound(m_failedIds.begin(), m_failedIds.end(), pending->page);
            if (place == m_failedIds.end() || *place != pending->page) m_failedIds.insert(place, pending->page);
            it = m_pendingPages.erase(it);
            continue;
        }
        if (!pending->AllComplete()) {
            ++it;
            continue;
        }
        ++applied;
        EraseSorted(&m_pendingIds, pending->page);
        VtLayerData layers[kVtLayerCount];
        for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
            if (!pending->handlers[layer]) continue;
            const VtData data = pending->handlers[layer]->GetData();
            layers[layer] = {data.data, data.size};
        }
        if (m_pageCache) {
            const VtPageCache::Uploaded uploaded = m_pageCache->Upload(pending->page, layers);
            for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
                if (uploaded.damaged & (1u << layer))
                    qv_Log("VT: page file %s is damaged (%u bytes); its layer is left out.",
                           pending->handlers[layer]->GetName().c_str(), layers[layer].size);
            }
            if (uploaded.taken) {
                ++m_applied;
                if (m_pageTable) {
                    if (uploaded.evicted) m_pageTable->Unmap(uploaded.evictedPage);
                    m_pageTable->Map(pending->page, uploaded.packedSlot & 0xFFFFu, uploaded.packedSlot >> 16);
                }
            }
        }
        it = m_pendingPages.erase(it);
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

// ---- Agent pass -----------------------------------------------------------------------------------

void CVtManager::AgentPass() {
    qvLockGuard guard(m_lock);
    if (!m_histogram || !m_requests) return;
    if (m_prefetch) m_prefetch->Update();
    CollectFeedback();
    StartPageLoads();
    for (auto& provider : m_providers) {
        if (provider && provider->GetLoader()) provider->GetLoader()->Update();
    }
}

void CVtManager::CollectFeedback() {
    if (!m_histogram) return;
    m_histogram->Reset();
    m_taken.clear();
    {
        qvLockGuard guard(m_analysisLock);
        if (m_analysis) m_analysis->TakeCaptures(&m_taken);
    }
    const std::uint32_t texels = m_analysis ? m_analysis->GetWidth() * m_analysis->GetHeight() : 0;
    for (const VtTakenCapture& capture : m_taken) {
        // A readback without texel data adds nothing.
        if (!capture.readback || !capture.readback->HasCopy()) continue;
        const std::uint32_t count = std::min<std::uint32_t>(texels, capture.readback->GetCopySize() / 4);
        m_histogram->AddReadback(capture.readback->GetTexels(), count, m_levelCount, capture.levelFloor);
    }
    m_taken.clear();
    m_histogram->Finish();
}

void CVtManager::ClassifyRequests() {
    m_selected.clear();
    if (!m_requests || !m_histogram) return;
    const std::vector<std::uint32_t>& wanted = m_requests->Select(*m_histogram, m_requestBudget);
    const std::uint32_t inFlight = static_cast<std::uint32_t>(m_pendingPages.size());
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
    for (const std::uint32_t page : m_selected) {
        if (started >= kMaxNewPerPass) break;
        if (m_pendingPages.size() >= kMaxPending) continue;
        auto place = std::lower_bound(m_pendingIds.begin(), m_pendingIds.end(), page);
        if (place != m_pendingIds.end() && *place == page) continue;
        if (std::binary_search(m_failedIds.begin(), m_failedIds.end(), page)) continue;
        m_pendingIds.insert(place, page);
        auto pending = std::make_unique<VtPendingPage>();
        pending->page = page;
        for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
            CVtPageProvider* provider = m_providers[layer].get();
            if (provider && provider->GetLoader()) pending->handlers[layer] = provider->GetLoader()->GetHandler(page, batch);
        }
        if (pending->AllValid()) {
            m_pendingPages.push_back(std::move(pending));
            ++started;
        } else {
            // The page leaves the pending ids again, so that a later pass asks for it anew.
            EraseSorted(&m_pendingIds, page);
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
    qv_Graphics_SetMaterialRenderHooks(hooks);
}

void qv_Vt_DestroyManager() {
    QV::CVtManager* manager = qv_GraphicsRender_State().vtManager.exchange(nullptr, std::memory_order_acq_rel);
    if (!manager) return;
    qvMaterialRenderHooks hooks = qv_Graphics_GetMaterialRenderHooks();
    hooks.virtualTexturing = nullptr;
    hooks.pageTable = nullptr;
    qv_Graphics_SetMaterialRenderHooks(hooks);
    delete manager;
}
