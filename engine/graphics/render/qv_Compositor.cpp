// The compositor: the render-target request queue and its run, the target pools, viewports, views and
// the releases that wait for the GPU.
#include "engine/graphics/render/qv_Compositor.h"

#include <algorithm>
#include <new>
#include <thread>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_PresentDestination.h"
#include "engine/graphics/render/qv_RenderTargetBestFit.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_FixedBlockPool.h"

namespace QV {

namespace {

constexpr std::uint32_t kExclusiveBit = 0x80000000u;

struct RequestNode {
    RenderTargetRequest request;
    std::atomic<RequestNode*> next{nullptr};
};

// The process's request queue. The access word: bit 31 the run's exclusive hold, the low bits the
// requesters inside an append or a look-up.
struct RequestQueue {
    // Requests never served (the process ends first) give their nodes back.
    ~RequestQueue() {
        for (RequestNode* node = head.next.load(std::memory_order_acquire); node;) {
            RequestNode* next = node->next.load(std::memory_order_acquire);
            node->~RequestNode();
            nodes.Free(node);
            node = next;
        }
    }
    RequestNode head;
    std::atomic<RequestNode*> tail{&head};
    std::atomic<std::uint32_t> access{0};
    std::atomic<std::int32_t> pending{0};
    std::atomic<std::uint32_t> scheduled{0};
    FixedBlockPool nodes{static_cast<std::uint32_t>(sizeof(RequestNode)), Compositor::kRequestNodes};
    std::atomic<std::uint32_t> freeNodes{Compositor::kRequestNodes};
};

RequestQueue& Queue() {
    static RequestQueue queue;
    return queue;
}

// The pools of every compositor, and the taking of targets from them.
qvMutex& PoolLock() {
    static qvMutex lock;
    return lock;
}
// The compositors alive, guarded by the pool lock: a run whose requester has gone since it asked lets
// the target go instead of handing it to a compositor that no longer exists.
std::vector<Compositor*>& LiveCompositors() {
    static std::vector<Compositor*> live;
    return live;
}
qvMutex& ViewPoolLock() {
    static qvMutex lock;
    return lock;
}
qvMutex& TargetLock() {
    static qvMutex lock;
    return lock;
}

std::atomic<std::int32_t> g_basePriority{0};

void EnterShared(RequestQueue& queue) {
    for (;;) {
        const std::uint32_t word = queue.access.fetch_add(1, std::memory_order_acq_rel) + 1;
        if ((word & kExclusiveBit) == 0) return;
        // Step back out while the run holds the queue, so that its wait for 0 is not held up by us.
        queue.access.fetch_sub(1, std::memory_order_acq_rel);
        while (queue.access.load(std::memory_order_acquire) & kExclusiveBit) std::this_thread::yield();
    }
}

void LeaveShared(RequestQueue& queue) { queue.access.fetch_sub(1, std::memory_order_acq_rel); }

RequestNode* TakeNode(RequestQueue& queue) {
    void* block = queue.nodes.Alloc();
    if (queue.nodes.Owns(block)) queue.freeNodes.fetch_sub(1, std::memory_order_relaxed);
    return new (block) RequestNode();
}

void GiveNode(RequestQueue& queue, RequestNode* node) {
    const bool pooled = queue.nodes.Owns(node);
    node->~RequestNode();
    queue.nodes.Free(node);  // a heap node goes back to the heap
    if (pooled) queue.freeNodes.fetch_add(1, std::memory_order_relaxed);
}

// One size to make, for one owner.
struct BatchEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Compositor* owner = nullptr;
};

// Adds a request to the run's list: an equal size is made once, a request covered by an entry of the
// same owner adds nothing, and a request that covers one replaces it. Each entry keeps its own owner: one
// owner per run (the last request's) would put the targets other pools asked for into that one pool.
void AddToBatch(std::vector<BatchEntry>& batch, const RenderTargetRequest& request) {
    const std::uint32_t w = request.width;
    const std::uint32_t h = request.height;
    for (const BatchEntry& entry : batch)
        if (entry.owner == request.owner && entry.width == w && entry.height == h) return;
    for (BatchEntry& entry : batch) {
        if (entry.owner != request.owner) continue;
        if (entry.width < w && h >= entry.height) {
            entry.width = w;
            entry.height = h;
            return;
        }
        if (entry.width >= w && entry.height >= h) return;
        if (entry.width == w && h >= entry.height) {
            entry.height = h;
            return;
        }
    }
    batch.push_back({w, h, request.owner});
}

}  // namespace

// ---- Requests ----------------------------------------------------------------------------------------

void Compositor::QueueRenderTargetRequest(const RenderTargetRequest& request) {
    RequestQueue& queue = Queue();
    EnterShared(queue);
    RequestNode* node = TakeNode(queue);
    node->request = request;
    RequestNode* tail = queue.tail.load(std::memory_order_acquire);
    for (;;) {
        RequestNode* expected = nullptr;
        if (tail->next.compare_exchange_weak(expected, node, std::memory_order_acq_rel)) break;
        if (expected) tail = expected;
    }
    queue.tail.exchange(node, std::memory_order_acq_rel);
    LeaveShared(queue);
    queue.pending.fetch_add(1, std::memory_order_acq_rel);
    if ((queue.scheduled.fetch_or(1, std::memory_order_acq_rel) & 1) == 0)
        qv_Jobs_SubmitShared([] { ProcessRenderTargetRequests(); }, kQvCompositorRequestTask, 0);
}

bool Compositor::IsRenderTargetRequested(const RenderTargetRequest& request) {
    RequestQueue& queue = Queue();
    EnterShared(queue);
    bool found = false;
    for (RequestNode* node = queue.head.next.load(std::memory_order_acquire); node && !found;
         node = node->next.load(std::memory_order_acquire))
        found = node->request.width == request.width && node->request.height == request.height;
    LeaveShared(queue);
    return found;
}

bool Compositor::ProcessRenderTargetRequests() {
    RequestQueue& queue = Queue();
    std::vector<BatchEntry> batch;
    std::uint32_t expected = 0;
    while (!queue.access.compare_exchange_weak(expected, kExclusiveBit, std::memory_order_acq_rel)) {
        expected = 0;
        std::this_thread::yield();
    }
    std::int32_t seen = 0;
    RequestNode* first = queue.head.next.load(std::memory_order_acquire);
    for (RequestNode* node = first; node; node = node->next.load(std::memory_order_acquire)) {
        AddToBatch(batch, node->request);
        ++seen;
    }
    // Detached while the run still holds the queue: no requester can be walking these nodes.
    queue.head.next.store(nullptr, std::memory_order_release);
    queue.tail.store(&queue.head, std::memory_order_release);
    queue.scheduled.store(0, std::memory_order_release);
    queue.pending.fetch_sub(seen, std::memory_order_acq_rel);
    queue.access.fetch_and(~kExclusiveBit, std::memory_order_acq_rel);
    while (first) {
        RequestNode* next = first->next.load(std::memory_order_acquire);
        GiveNode(queue, first);
        first = next;
    }
    for (const BatchEntry& entry : batch) {
        qvImage* target = qv_Image_Create(static_cast<int>(entry.width), static_cast<int>(entry.height), QV_IMAGE_8888,
                                          kQvDynamicRenderTargetFlags, kQvDynamicRenderTargetName, nullptr);
        if (!target) continue;  // dropped: the requester finds nothing in its pool and may ask again
        if (!target->texture) {
            qv_Image_Release(target);
            continue;
        }
        if (!entry.owner || !entry.owner->AddPooledTarget(target)) qv_Image_Release(target);
    }
    return true;
}

std::int32_t Compositor::GetPendingRequestCount() { return Queue().pending.load(std::memory_order_acquire); }
bool Compositor::IsProcessingScheduled() { return (Queue().scheduled.load(std::memory_order_acquire) & 1) != 0; }
std::uint32_t Compositor::GetFreeRequestNodeCount() { return Queue().freeNodes.load(std::memory_order_acquire); }

bool Compositor::AddPooledTarget(qvImage* target) {
    qvLockGuard hold(PoolLock());
    const std::vector<Compositor*>& live = LiveCompositors();
    if (std::find(live.begin(), live.end(), this) == live.end()) return false;
    m_targets.push_back(target);
    return true;
}

qvImage* Compositor::RequestRenderTarget(std::uint32_t width, std::uint32_t height) {
    if (qvImage* target = qv_RenderTargets_TakeBestFit(PoolLock(), m_targets, static_cast<int>(width),
                                                       static_cast<int>(height)))
        return target;
    QueueRenderTarget(width, height);
    return nullptr;
}

void Compositor::QueueRenderTarget(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return;
    const RenderTargetRequest request{this, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    if (!IsRenderTargetRequested(request)) QueueRenderTargetRequest(request);
}

void Compositor::ReturnRenderTarget(qvImage* target) {
    if (target && !AddPooledTarget(target)) qv_Image_Release(target);
}

void Compositor::ReturnRenderTargetAfterFrame(qvImage* target) {
    if (!target) return;
    qvLockGuard hold(PoolLock());
    m_returningAfterFrame.push_back(target);
}

std::size_t Compositor::GetTargetsReturningAfterFrame() const {
    qvLockGuard hold(PoolLock());
    return m_returningAfterFrame.size();
}

std::size_t Compositor::GetPooledTargetCount() const {
    qvLockGuard hold(PoolLock());
    return m_targets.size();
}

std::vector<std::pair<int, int>> Compositor::GetPooledTargetSizes() const {
    qvLockGuard hold(PoolLock());
    std::vector<std::pair<int, int>> sizes;
    for (const qvImage* target : m_targets) sizes.emplace_back(target->width.load(), target->height.load());
    return sizes;
}

// ---- Viewports and views -----------------------------------------------------------------------------

Compositor::Compositor() {
    qvLockGuard hold(PoolLock());
    LiveCompositors().push_back(this);
}

Compositor::~Compositor() {
    {
        qvLockGuard hold(PoolLock());
        std::erase(LiveCompositors(), this);
    }
    Maintain();
    ReleaseDeviceObjects();
    m_pairs.clear();
    m_owned.clear();
}

void Compositor::SetBasePriority(std::int32_t priority) { g_basePriority.store(priority, std::memory_order_relaxed); }

Viewport* Compositor::CreateViewport(std::int32_t priority, std::int32_t value, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height == 0) return nullptr;
    auto viewport = std::make_unique<Viewport>();
    Viewport::Description description;
    description.x = x;
    description.y = y;
    description.width = width;
    description.height = height;
    viewport->Setup(description);
    viewport->SetPriority(priority + g_basePriority.load(std::memory_order_relaxed));
    viewport->SetEnabled(true);
    // The second value is the viewport's classification (its owner's kind of view).
    viewport->SetClassification(value);
    Viewport* made = viewport.get();
    m_owned.push_back(std::move(viewport));
    Attach(made, GetView(qv_Image_GetDefaultRenderTarget()));
    return made;
}

Viewport* Compositor::TakeTemporaryViewport(std::unique_ptr<Graphics::View> view) {
    if (!view) return nullptr;
    Viewport* viewport = nullptr;
    if (!m_free.empty()) {
        viewport = m_free.back().viewport;
        m_free.pop_back();
    } else {
        std::int32_t rect[4] = {};
        view->GetViewport(rect);
        auto made = std::make_unique<Viewport>();
        Viewport::Description description;
        description.x = static_cast<std::uint32_t>(std::max(rect[0], 0));
        description.y = static_cast<std::uint32_t>(std::max(rect[1], 0));
        description.width = static_cast<std::uint32_t>(std::max(rect[2], 0));
        description.height = static_cast<std::uint32_t>(std::max(rect[3], 0));
        made->Setup(description);
        made->SetPriority(kQvTemporaryViewportPriority);
        made->SetColour(kQvViewportColourWord);
        viewport = made.get();
        m_owned.push_back(std::move(made));
    }
    m_removals.push_back(viewport);
    Attach(viewport, std::move(view));
    return viewport;
}

namespace {

// The viewport's rectangle copied into the view (which then counts as changed) when they differ.
void CopyRectangle(const Viewport& viewport, Graphics::View& view) {
    std::int32_t current[4] = {};
    view.GetViewport(current);
    const std::int32_t wanted[4] = {static_cast<std::int32_t>(viewport.GetX()), static_cast<std::int32_t>(viewport.GetY()),
                                    static_cast<std::int32_t>(viewport.GetWidth()),
                                    static_cast<std::int32_t>(viewport.GetHeight())};
    if (!std::equal(current, current + 4, wanted)) view.SetViewport(wanted[0], wanted[1], wanted[2], wanted[3]);
}

// The view looks through the viewport's camera: the viewport's projection (rows X, Y, Z, T) widened to
// 4 x 4 with the last column (0, 0, 1, 0) for a perspective camera (w is the view-space depth) and
// (0, 0, 0, 1) for an orthographic one, the camera lump's world matrix from its local matrices (the
// frame's walk has not run yet), and the camera's near and far. A viewport without a camera object leaves
// the view as it is.
void CopyCamera(const Viewport& viewport, Graphics::View& view) {
    const Camera* camera = viewport.GetCamera();
    Lump* lump = viewport.GetCameraLump();
    if (!camera || !lump) return;
    qvM34 rows{};
    viewport.GetProjection(&rows);
    qvM44 projection{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) projection.m[r][c] = rows.m[r][c];
    if (camera->IsPerspective()) projection.m[2][3] = 1.0f;
    else projection.m[3][3] = 1.0f;
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    view.SetCamera(projection, world);
    float nearDistance = 0.0f, farDistance = 0.0f;
    viewport.GetNearFar(&nearDistance, &farDistance);
    view.SetNearFar(nearDistance, farDistance);
}

}  // namespace

void Compositor::Attach(Viewport* viewport, std::unique_ptr<Graphics::View> view) {
    if (!viewport) return;
    if (view) CopyRectangle(*viewport, *view);
    const auto at = std::find_if(m_pairs.begin(), m_pairs.end(), [&](const auto& pair) {
        return pair.first->GetPriority() > viewport->GetPriority();
    });
    m_pairs.emplace(at, viewport, std::move(view));
}

std::unique_ptr<Graphics::View> Compositor::GetView(qvImage* target) {
    std::unique_ptr<Graphics::View> view;
    {
        qvLockGuard hold(ViewPoolLock());
        const auto found = std::find_if(m_viewPool.begin(), m_viewPool.end(),
                                        [&](const auto& pooled) { return pooled->GetTarget(0) == target; });
        if (found != m_viewPool.end()) {
            view = std::move(*found);
            *found = std::move(m_viewPool.back());
            m_viewPool.pop_back();
        }
    }
    if (!view) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        view = std::make_unique<Graphics::View>(use ? use->GetRenderDevice() : nullptr, target, nullptr);
    }
    std::vector<Lump*>& lumps = view->GetCapturedLumps();
    lumps.clear();
    lumps.reserve(kQvViewLumpReserve);
    return view;
}

void Compositor::ReturnView(std::unique_ptr<Graphics::View> view) {
    if (!view) return;
    qvLockGuard hold(ViewPoolLock());
    m_viewPool.push_back(std::move(view));
}

std::size_t Compositor::GetPooledViewCount() const {
    qvLockGuard hold(ViewPoolLock());
    return m_viewPool.size();
}

void Compositor::RemoveViewport(Viewport* viewport) {
    const auto found =
        std::find_if(m_pairs.begin(), m_pairs.end(), [&](const auto& pair) { return pair.first == viewport; });
    if (found != m_pairs.end()) m_pairs.erase(found);
}

void Compositor::RetireViewport(Viewport* viewport) {
    if (viewport) m_removals.push_back(viewport);
}

void Compositor::Rebind(qvImage* target) {
    Maintain();
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    for (auto& pair : m_pairs) {
        if (!pair.second || pair.second->GetTarget(0) != target) continue;
        auto fresh = std::make_unique<Graphics::View>(use ? use->GetRenderDevice() : nullptr, target, nullptr);
        std::int32_t rect[4] = {};
        pair.second->GetViewport(rect);
        fresh->SetViewport(rect[0], rect[1], rect[2], rect[3]);
        pair.second = std::move(fresh);
    }
}

void Compositor::DeferTargetRelease(qvImage* target) {
    if (!target) return;
    qvLockGuard hold(TargetLock());
    m_deferredReleases.push_back(target);
}

void Compositor::Maintain() {
    std::vector<qvImage*> returning;
    {
        qvLockGuard hold(PoolLock());
        returning.swap(m_returningAfterFrame);
    }
    for (qvImage* target : returning) ReturnRenderTarget(target);
    for (auto it = m_free.begin(); it != m_free.end();) {
        if (++it->age < kQvViewportRetireFrames) {
            ++it;
            continue;
        }
        Viewport* gone = it->viewport;
        it = m_free.erase(it);
        std::erase_if(m_owned, [&](const std::unique_ptr<Viewport>& owned) { return owned.get() == gone; });
    }
    for (Viewport* viewport : m_removals) {
        const auto found =
            std::find_if(m_pairs.begin(), m_pairs.end(), [&](const auto& pair) { return pair.first == viewport; });
        if (found == m_pairs.end()) continue;
        // The view is not deleted with the pair: it goes back to the pool for the next temporary use.
        ReturnView(std::move(found->second));
        m_pairs.erase(found);
        m_free.push_back({viewport, 0});
    }
    m_removals.clear();
}

void Compositor::ReleaseAll() {
    // Taken out under the locks, let go outside them: releasing an image or a view takes the
    // graphics-device lock, which callers may already hold while they take these.
    std::vector<qvImage*> deferred;
    {
        qvLockGuard hold(TargetLock());
        deferred.swap(m_deferredReleases);
    }
    for (qvImage* target : deferred) qv_Image_Release(target);
    std::vector<std::unique_ptr<Graphics::View>> views;
    {
        qvLockGuard hold(ViewPoolLock());
        views.swap(m_viewPool);
    }
    views.clear();
    for (const FreeViewport& free : m_free)
        std::erase_if(m_owned, [&](const std::unique_ptr<Viewport>& owned) { return owned.get() == free.viewport; });
    m_free.clear();
}

const std::vector<Graphics::ViewRecord*>& Compositor::CollectViewRecords() {
    m_recordList.clear();
    std::size_t used = 0;
    for (const auto& [viewport, view] : m_pairs) {
        if (!viewport->IsEnabled() || !viewport->IsRenderedEachFrame() || !view) continue;
        if (used == m_records.size()) m_records.push_back(std::make_unique<Graphics::ViewRecord>());
        Graphics::ViewRecord& record = *m_records[used++];
        FillViewRecord(*viewport, *view, record);
        m_recordList.push_back(&record);
    }
    return m_recordList;
}

void Compositor::FillViewRecord(Viewport& viewport, Graphics::View& view, Graphics::ViewRecord& record) {
    // Its owner may have moved the viewport since it was attached.
    CopyRectangle(viewport, view);
    CopyCamera(viewport, view);
    view.SetCullingSize(viewport.GetCullingWidth(), viewport.GetCullingHeight());
    record = Graphics::ViewRecord();
    record.camera = viewport.GetCameraLump();
    record.viewport = &viewport;
    record.view = &view;
    record.postProcess = viewport.GetPostProcessContext();
    record.flags = viewport.GetFlags();
    record.clearColour = viewport.GetColour();
    record.classification = viewport.GetClassification();
    record.world = viewport.GetWorld() ? viewport.GetWorld() : qv_World_GetDefault();
    // The viewport's owner may light its world with an ambient of its own; else the world's colour word
    // is the view's ambient term.
    record.lighting.ambient = viewport.GetAmbient(record.world ? record.world->GetColour() : 0);
    record.lighting.fogColour = viewport.GetFogColour();
    record.lighting.fogStart = viewport.GetFogStart();
    record.lighting.fogEnd = viewport.GetFogEnd();
}

void Compositor::ReleaseDeviceObjects() {
    ReleaseAll();
    std::vector<qvImage*> targets;
    {
        qvLockGuard hold(PoolLock());
        targets.swap(m_targets);
        targets.insert(targets.end(), m_returningAfterFrame.begin(), m_returningAfterFrame.end());
        m_returningAfterFrame.clear();
    }
    for (qvImage* target : targets) qv_Image_Release(target);
}

int Compositor::PresentRegion(const qvPresentRect* source, const qvPresentRect* destination,
                              PresentDestination* target) {
    return qv_Graphics_Present(source, destination, target);
}

}  // namespace QV
