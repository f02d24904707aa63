// The occlusion capture filter: its worker pool, the per-view queries, static and dynamic capture, light
// and shadow-caster culling, and the matching of the level's lumps to the tome's objects.
#include "engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "platform/occlusion/qvOcc_Tome.h"

namespace QV {

namespace {

// Query stamps are the frame count reduced to 0 .. 4095, so frame 4097 is stamped 1. Both query
// paths use the same modulo.
constexpr std::uint32_t kUmbraStampModulo = 4096;
constexpr std::size_t kUmbraListRoom = 1024;
constexpr float kUmbraSmallestDistance = 1.1920929e-7f;
// Floor of the override scale once the override is on; a scale of 0 switches the override off and
// never reaches this floor.
constexpr float kUmbraSmallestOverride = 0.05f;
// Sizes the array of cascade views in FilterCasterLumps. The count passed in is clamped to it, so
// a list past the tenth is neither emptied nor filled.
constexpr int kUmbraMaxCasterViews = 10;
// Drawn itself: enabled and not "self hidden".
constexpr std::uint32_t kUmbraDrawnMask = kQvWorldLumpSelfHidden | Lump::ACTIVE;
// Lumps carry no size class of their own: every lump is in the first class.
constexpr int kUmbraLumpSizeClass = 0;
// The group size of the query jobs (16 parts and the combine, with room).
constexpr std::uint32_t kUmbraTaskSlots = 32;

// Only the first count entries of corners mean anything; the rest are padding. The area sum joins
// the corners in table order and closes the loop from the last to the first, so reordering an
// entry changes the area it yields.
struct Silhouette {
    int count;
    int corners[6];
};
// The box corners whose outline is the box's silhouette seen from each region (the six-bit code of the
// viewing direction's signs: bit 0 x > 0, 1 x < 0, 2 y > 0, 3 y < 0, 4 z < 0, 5 z > 0). Corners: 0 (min x,
// min y, max z), 1 (max x, min y, max z), 2 (max x, max y, max z), 3 (min x, max y, max z), 4 .. 7 the same
// with min z. Codes with opposite bits together have no silhouette.
constexpr Silhouette kSilhouettes[43] = {
    {0, {0, 0, 0, 0, 0, 0}},  // 0
    {4, {1, 2, 6, 5, 0, 0}},  // 1
    {4, {0, 3, 7, 4, 0, 0}},  // 2
    {0, {0, 0, 0, 0, 0, 0}},  // 3
    {4, {2, 3, 7, 6, 0, 0}},  // 4
    {6, {1, 2, 3, 7, 6, 5}},  // 5
    {6, {0, 3, 2, 6, 7, 4}},  // 6
    {0, {0, 0, 0, 0, 0, 0}},  // 7
    {4, {0, 1, 5, 4, 0, 0}},  // 8
    {6, {0, 1, 2, 6, 5, 4}},  // 9
    {6, {0, 1, 5, 4, 7, 3}},  // 10
    {0, {0, 0, 0, 0, 0, 0}},  // 11
    {0, {0, 0, 0, 0, 0, 0}},  // 12
    {0, {0, 0, 0, 0, 0, 0}},  // 13
    {0, {0, 0, 0, 0, 0, 0}},  // 14
    {0, {0, 0, 0, 0, 0, 0}},  // 15
    {4, {4, 5, 6, 7, 0, 0}},  // 16
    {6, {1, 2, 6, 7, 4, 5}},  // 17
    {6, {0, 3, 7, 6, 5, 4}},  // 18
    {0, {0, 0, 0, 0, 0, 0}},  // 19
    {6, {2, 3, 7, 4, 5, 6}},  // 20
    {6, {2, 1, 5, 4, 7, 3}},  // 21
    {6, {0, 3, 2, 6, 5, 4}},  // 22
    {0, {0, 0, 0, 0, 0, 0}},  // 23
    {6, {0, 1, 5, 6, 7, 4}},  // 24
    {6, {0, 1, 2, 6, 7, 4}},  // 25
    {6, {0, 1, 5, 6, 7, 3}},  // 26
    {0, {0, 0, 0, 0, 0, 0}},  // 27
    {0, {0, 0, 0, 0, 0, 0}},  // 28
    {0, {0, 0, 0, 0, 0, 0}},  // 29
    {0, {0, 0, 0, 0, 0, 0}},  // 30
    {0, {0, 0, 0, 0, 0, 0}},  // 31
    {4, {0, 1, 2, 3, 0, 0}},  // 32
    {6, {0, 1, 5, 6, 2, 3}},  // 33
    {6, {0, 1, 2, 3, 7, 4}},  // 34
    {0, {0, 0, 0, 0, 0, 0}},  // 35
    {6, {0, 1, 2, 6, 7, 3}},  // 36
    {6, {0, 1, 5, 6, 7, 3}},  // 37
    {6, {0, 1, 2, 6, 7, 4}},  // 38
    {0, {0, 0, 0, 0, 0, 0}},  // 39
    {6, {0, 3, 2, 1, 5, 4}},  // 40
    {6, {0, 3, 2, 6, 5, 4}},  // 41
    {6, {1, 2, 3, 7, 4, 5}},  // 42
};

// The flags word is also changed atomically here, when the tome-object bit is set or cleared, so
// it is read through an atomic_ref. That needs a non-const object, hence the cast; nothing is
// written. Relaxed order is enough for testing bits, but it orders no other data of the lump.
std::uint32_t UmbraFlags(const Lump* lump) {
    return std::atomic_ref<std::uint32_t>(const_cast<Lump*>(lump)->flags).load(std::memory_order_relaxed);
}

// Clearing keeps the capacity, so a list reused from frame to frame allocates once and then pushes
// into the room it already has.
void PrepareCasterList(std::vector<Lump*>& list) {
    list.clear();
    if (list.capacity() < kUmbraListRoom) list.reserve(kUmbraListRoom);
}

// The lump and every ancestor enabled, none "self hidden".
bool UmbraChainEnabled(const Lump* lump) {
    // Walks to the top of the tree, so one disabled or self-hidden ancestor hides the lump. Lumps
    // with a null parent end the walk; a null lump passes as enabled, so callers check for null
    // first.
    for (const Lump* at = lump; at; at = at->parent) {
        const std::uint32_t flags = UmbraFlags(at);
        if (!(flags & Lump::ACTIVE) || (flags & kQvWorldLumpSelfHidden)) return false;
    }
    return true;
}

// False when a coordinate is infinite or NaN. Callers drop such boxes before the visibility test,
// since comparisons against NaN would give a meaningless answer.
bool UmbraFinite(const qvBox& box) {
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) && std::isfinite(box.max.x) &&
           std::isfinite(box.max.y) && std::isfinite(box.max.z);
}

qvOccCamera UmbraCameraOf(const qvM44& viewProjection, const qvV3& position) {
    const float p[3] = {position.x, position.y, position.z};
    return qvOcc_MakeCamera(viewProjection.m, p);
}

// A view keeps its view-projection for row vectors (clip = p · M); the kit takes column vectors.
qvOccCamera UmbraCameraOfView(const Graphics::View& view) {
    // The fourth row of the camera matrix is the camera's world position; the query camera needs
    // it besides the view-projection.
    const qvM34& camera = view.GetCameraMatrix();
    qvM44 columns{};
    // Transposes the matrix: the element at row 3, column 0, a translation for row vectors, lands
    // at row 0, column 3, where column vectors expect it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) columns.m[r][c] = view.GetViewProjection().m[c][r];
    return UmbraCameraOf(columns, qvV3{camera.m[3][0], camera.m[3][1], camera.m[3][2]});
}

// The pixels the view's picture stands for: a copy of a player's view drawn smaller than the screen counts
// the screen's, else a car the screen shows would fall under the size threshold in the copy.
float UmbraPixelCount(const Graphics::View* view) { return view ? view->GetCullingPixelCount() : 0.0f; }

// The lump's threshold as a share of the view's screen; a view without a size culls nothing by size.
float UmbraScreenThreshold(const Graphics::View* view) {
    // The setting is in pixels while the query reports shares of the screen, so it is divided by
    // the pixel count: a threshold of 100 on a view of 1,000,000 pixels becomes 0.0001. A null
    // view or one with no pixels gives 0 rather than a division by zero.
    const float pixels = UmbraPixelCount(view);
    return pixels > 0.0f ? qv_OcclusionSettings_GetThreshold(kUmbraLumpSizeClass) / pixels : 0.0f;
}

// Adds one part's result to the combined one. Several parts may report the same object; the first
// one merged supplies its distance and size and later ones are skipped. The three arrays are
// pushed together, so index i means the same object in each of them.
void UmbraMerge(const qvOccQueryResult& part, qvOccQueryResult& into, std::vector<char>& listed) {
    for (std::size_t i = 0; i < part.objects.size(); ++i) {
        const std::uint32_t object = part.objects[i];
        // The caller sizes the marks to the tome's object count; growing here keeps an index
        // beyond that from writing past the end.
        if (object >= listed.size()) listed.resize(object + 1, 0);
        if (listed[object]) continue;
        listed[object] = 1;
        into.objects.push_back(object);
        into.distances.push_back(part.distances[i]);
        into.sizes.push_back(part.sizes[i]);
    }
    if (into.clusters.capacity() < into.clusters.size() + part.clusters.size() + 1)
        into.clusters.reserve(into.clusters.size() + part.clusters.size() + 1);
    // Clusters are appended as they come, without the duplicate check the objects get.
    into.clusters.insert(into.clusters.end(), part.clusters.begin(), part.clusters.end());
}

}  // namespace

void UmbraStatistics::Clear() {
    // Each counter is zeroed on its own, not as one step: a thread adding meanwhile may have its
    // count kept or lost.
    for (auto& group : values)
        for (auto& value : group) value.store(0, std::memory_order_relaxed);
}

int qv_Occlusion_SilhouetteOf(int code, int corners[6]) {
    // An unknown code answers 0 corners, the same as the table's empty entries, so callers have
    // one case to handle. Entries of corners past the returned count stay unwritten.
    if (code < 0 || code >= static_cast<int>(std::size(kSilhouettes))) return 0;
    const Silhouette& s = kSilhouettes[code];
    for (int i = 0; i < s.count; ++i) corners[i] = s.corners[i];
    return s.count;
}

// Area of the box's outline on the view's projection plane, where the full screen spans -1 .. 1
// both ways and so has an area of 4. Callers that want a share of the screen multiply by 0.25.
// Parts of the outline outside the screen are counted too.
float qv_Occlusion_ProjectedBoxArea(const qvBox& box, const qvM34& view, const qvM44& viewProjection) {
    // With row vectors the third column of the view matrix is the view's depth axis in world
    // space, whose signs choose the silhouette.
    const float dx = view.m[0][2], dy = view.m[1][2], dz = view.m[2][2];
    // A component that is exactly 0 sets neither of its bits, so a view straight along +x gives
    // code 1 and the four corners 1, 2, 6, 5 of the max-x face. Opposite bits cannot meet, and the
    // largest code is 2 + 8 + 32 = 42, the table's last entry.
    const int code = (dx > 0 ? 1 : 0) | (dx < 0 ? 2 : 0) | (dy > 0 ? 4 : 0) | (dy < 0 ? 8 : 0) | (dz < 0 ? 16 : 0) |
                     (dz > 0 ? 32 : 0);
    int corners[6];
    const int count = qv_Occlusion_SilhouetteOf(code, corners);
    if (count == 0) return 0.0f;
    float x[6], y[6];
    for (int i = 0; i < count; ++i) {
        const int c = corners[i];
        // Decodes the corner number into a position: corner 6 is in the max-x set, in the max-y
        // set and not below 4, so it is (max x, max y, min z).
        const float p[3] = {(c == 1 || c == 2 || c == 5 || c == 6) ? box.max.x : box.min.x,
                            (c == 2 || c == 3 || c == 6 || c == 7) ? box.max.y : box.min.y, c < 4 ? box.max.z : box.min.z};
        const auto& m = viewProjection.m;
        float clip[4];
        for (int c2 = 0; c2 < 4; ++c2) clip[c2] = p[0] * m[0][c2] + p[1] * m[1][c2] + p[2] * m[2][c2] + m[3][c2];
        // A w close to zero is replaced by a small positive value so the divisions below never
        // divide by zero. A clearly negative w, a corner behind the camera, is kept as it is.
        const float w = std::fabs(clip[3]) > kUmbraSmallestDistance ? clip[3] : kUmbraSmallestDistance;
        x[i] = clip[0] / w;
        y[i] = clip[1] / w;
    }
    // The shoelace sum over the outline. For corners (-1,-1), (1,-1), (1,1), (-1,1) each step adds
    // 2, the sum is 8 and the area 4. The absolute value makes the winding direction irrelevant.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        sum += x[i] * y[j] - x[j] * y[i];
    }
    return 0.5f * std::fabs(sum);
}

// ---- Life ------------------------------------------------------------------------------------------------

CaptureFilter_Umbra::CaptureFilter_Umbra() : m_tasks(kUmbraTaskSlots, 1) {}

CaptureFilter_Umbra::~CaptureFilter_Umbra() {
    // Jobs use the queries, the results and the tome, so they must have ended before any of these
    // goes. The queries are destroyed next, while their buffers and the tome they were made from
    // still exist; the tome is released last.
    m_tasks.Wait(TaskGroup::kWaitRunQueued);
    for (auto& worker : m_workers)
        if (worker) qvOcc_DestroyQuery(worker->query);
    {
        std::lock_guard<std::mutex> hold(m_viewsLock);
        m_views.clear();
    }
    UmbraTome::Release(&m_tome);
}

int CaptureFilter_Umbra::LoadTome() {
    // A non-zero status goes back to the caller before the table or the records are touched. The
    // table is built even with no root set yet; its lumps are then null until SetRoot rebuilds it.
    const int status = UmbraTome::Load(kQvTomePath, &m_tome);
    if (status != 0) return status;
    RebuildObjectTable();
    CreateRecords();
    return 0;
}

// Fits the part results, the workers and the known views to the current tome. Runs after a load
// and after a reload, and expects a tome handle to be present.
void CaptureFilter_Umbra::CreateRecords() {
    const std::uint32_t objects = qvOcc_GetObjectCount(m_tome.handle);
    const std::uint32_t clusters = qvOcc_GetClusterCount(m_tome.handle);
    for (auto& result : m_results) {
        if (!result) result = std::make_unique<qvOccQueryResult>();
        result->Clear();
        result->Reserve(objects, clusters);
    }
    for (auto& worker : m_workers) {
        if (!worker) {
            worker = std::make_unique<UmbraQueryWorker>();
            worker->query = qvOcc_CreateQuery(worker->buffer.data(), worker->buffer.size(), m_tome.handle);
        } else {
            // A worker that already exists keeps its query and buffer and is only pointed at the
            // new tome, so a reload makes no second query in the same buffer.
            qvOcc_SetQueryTome(worker->query, m_tome.handle);
        }
    }
    std::lock_guard<std::mutex> hold(m_viewsLock);
    // Old results hold object indices of the previous tome, which would name different objects in
    // the new one. They are emptied, so a view reports no visible objects until its next query.
    for (auto& [view, record] : m_views) {
        record->result.Clear();
        record->result.Reserve(objects, clusters);
    }
}

bool CaptureFilter_Umbra::ReloadTome() {
    // Loaded into a local first: when the load fails, the current tome, its table and its results
    // stay in use untouched.
    UmbraTome loaded;
    if (UmbraTome::Load(kQvTomePath, &loaded) != 0) return false;
    m_tasks.Wait(TaskGroup::kWaitRunQueued);
    {
        // The tome-object bit is taken off the old table's lumps before that table is dropped,
        // since the table is the list of who carries it. A lump unknown to the new tome would
        // otherwise keep the bit and be skipped by CaptureDynamic while no static object names it.
        std::unique_lock<std::shared_mutex> hold(m_tableLock);
        for (Lump* lump : m_table.lumps)
            if (lump) std::atomic_ref<std::uint32_t>(lump->flags).fetch_and(~kQvLumpTomeObject, std::memory_order_relaxed);
        m_table = ObjectTable{};
    }
    UmbraTome::Release(&m_tome);
    m_tome = loaded;
    CreateRecords();
    // Setting the same root again rebuilds the table against the new tome and flags its lumps. It
    // comes after the handle is replaced, because the rebuild reads the keys from m_tome.
    SetRoot(m_root.load(std::memory_order_acquire));
    return true;
}

// ---- Worker pool -----------------------------------------------------------------------------------------

UmbraQueryWorker* CaptureFilter_Umbra::AcquireWorker() {
    {
        // The count admits at most kQvUmbraWorkers threads; further ones sleep here until
        // ReleaseWorker signals. The lock is dropped before the records are searched, so the
        // compare-exchange on each record's free mark, not the mutex, decides who gets it.
        std::unique_lock<std::mutex> hold(m_poolLock);
        m_poolFree.wait(hold, [this] { return m_inUse.load(std::memory_order_relaxed) < kQvUmbraWorkers; });
        m_inUse.fetch_add(1, std::memory_order_relaxed);
    }
    for (auto& worker : m_workers) {
        int expected = 1;
        if (worker && worker->free.compare_exchange_strong(expected, 0, std::memory_order_acquire)) return worker.get();
    }
    // No worker record (no tome): the count goes back.
    std::lock_guard<std::mutex> hold(m_poolLock);
    // The place taken above has to be returned on this path too, or each failed call would use one
    // up for good and later callers would wait forever.
    m_inUse.fetch_sub(1, std::memory_order_relaxed);
    m_poolFree.notify_one();
    return nullptr;
}

void CaptureFilter_Umbra::ReleaseWorker(UmbraQueryWorker* worker) {
    if (!worker) return;
    int expected = 0;
    // The record is marked free before the count goes down, so a thread let in by the new count
    // finds it available. The release order pairs with the acquire in AcquireWorker and hands the
    // query's state to its next user.
    worker->free.compare_exchange_strong(expected, 1, std::memory_order_release);
    std::lock_guard<std::mutex> hold(m_poolLock);
    m_inUse.fetch_sub(1, std::memory_order_relaxed);
    m_poolFree.notify_one();
}

// ---- Queries ---------------------------------------------------------------------------------------------

CaptureFilter_Umbra::ViewRecord* CaptureFilter_Umbra::FindRecord(const Graphics::View* view) const {
    // The lock covers the lookup alone. The returned pointer outlives it because the map holds
    // records by unique_ptr, so adding other views does not move them. Null means the view has not
    // been through Preprocess.
    std::lock_guard<std::mutex> hold(m_viewsLock);
    const auto found = m_views.find(view);
    return found == m_views.end() ? nullptr : found->second.get();
}

qvOccQueryParams CaptureFilter_Umbra::QueryParams(const Graphics::View* view) const {
    qvOccQueryParams params;
    params.accurateOcclusionThreshold = qv_OcclusionSettings_GetAccurateOcclusionThreshold();
    params.cameraTranslationUncertainty = qv_OcclusionSettings_GetCameraTranslationUncertainty();
    params.minimumContribution = qv_OcclusionSettings_GetSmallestContribution();
    // The smallest contribution is in pixels and the query wants a share of the screen: 50 pixels
    // on a view of 1,000,000 give 0.00005. Without a pixel count the size limit is 0.
    const float pixels = UmbraPixelCount(view);
    params.minimumScreenSize = pixels > 0.0f ? params.minimumContribution / pixels : 0.0f;
    return params;
}

void CaptureFilter_Umbra::Preprocess(const CaptureRequest& request) {
    // Must run for a view before its captures and light filtering, which read the record filled
    // here. Without a tome or a view nothing is made or cleared.
    if (!m_tome.handle || !request.view) return;
    // 1. Statistics afresh; the view's record, made on first sight.
    m_statistics.Clear();
    ViewRecord* record = FindRecord(request.view);
    if (!record) {
        auto made = std::make_unique<ViewRecord>();
        // Room for the tome's full object and cluster counts is reserved up front, so filling the
        // result need not grow it each frame.
        made->result.Reserve(qvOcc_GetObjectCount(m_tome.handle), qvOcc_GetClusterCount(m_tome.handle));
        record = made.get();
        std::lock_guard<std::mutex> hold(m_viewsLock);
        m_views.emplace(request.view, std::move(made));
    }
    // 2. Paused: the last query stands.
    if (!qv_Occlusion_IsLiveUpdate()) return;
    // 3. The query camera, moved by the settings' override.
    qvOccCamera camera = UmbraCameraOfView(*request.view);
    // Puts the query at the settings' position times the scale, keeping the view's rotation and
    // projection. With scale 0.01 the floor applies: position (100, 0, 20) times 0.05 gives (5, 0,
    // 1). The view-projection is rebuilt from the moved matrix, because the view's own still
    // belongs to the old position.
    if (const float scale = qv_OcclusionSettings_GetOverrideScale(); scale != 0.0f) {
        float position[3];
        qv_OcclusionSettings_GetOverridePosition(position);
        const float s = std::max(scale, kUmbraSmallestOverride);
        qvM34 moved = request.view->GetCameraMatrix();
        moved.m[3][0] = position[0] * s;
        moved.m[3][1] = position[1] * s;
        moved.m[3][2] = position[2] * s;
        qvM44 viewProjection{};
        Graphics::qv_Graphics_ViewProjection(moved, request.view->GetProjection(), &viewProjection);
        camera = UmbraCameraOf(viewProjection, qvV3{moved.m[3][0], moved.m[3][1], moved.m[3][2]});
    }
    const qvOccQueryParams params = QueryParams(request.view);
    // 4 and 5. One query here, or 16 parts and their combine on the job workers.
    const bool single = qv_Occlusion_GetMode() == kQvOcclusionAllSingleThreaded || !qv_Jobs_IsRunning() || qv_Jobs_GetWorkerCount() < 1;
    if (single) RunSingleQuery(camera, *record, params);
    else RunPartialQueries(camera, *record, params);
}

void CaptureFilter_Umbra::RunSingleQuery(const qvOccCamera& camera, ViewRecord& record, const qvOccQueryParams& params) {
    m_lastQueryJobs.store(0, std::memory_order_relaxed);
    m_lastCombineJobs.store(0, std::memory_order_relaxed);
    m_lastSingleQueries.store(1, std::memory_order_relaxed);
    // Emptied before a worker is asked for, so that without one the view ends up with nothing
    // visible instead of the previous query's objects.
    record.result.Clear();
    UmbraQueryWorker* worker = AcquireWorker();
    if (!worker) return;
    // Part 0 of 1: the whole query in one call, on the calling thread.
    qvOcc_QueryVisibility(worker->query, qv_System_GetFrameCount() % kUmbraStampModulo, camera, &record.result, 0, 1, params);
    ReleaseWorker(worker);
}

// Splits the query into parts that write to m_results and one job that merges them into the view's
// record. The part results belong to the filter and not to the view, so two of these runs must not
// overlap.
void CaptureFilter_Umbra::RunPartialQueries(const qvOccCamera& camera, ViewRecord& record, const qvOccQueryParams& params) {
    m_lastQueryJobs.store(0, std::memory_order_relaxed);
    m_lastCombineJobs.store(0, std::memory_order_relaxed);
    m_lastSingleQueries.store(0, std::memory_order_relaxed);
    // State of each part: 0 still running, 1 result ready, 2 merged.
    std::array<std::atomic<int>, kQvUmbraQueryParts> done;
    for (auto& flag : done) flag.store(0, std::memory_order_relaxed);
    const std::uint32_t stamp = qv_System_GetFrameCount() % kUmbraStampModulo;
    for (int part = 0; part < kQvUmbraQueryParts; ++part) {
        m_tasks.Submit(
            [this, part, stamp, &camera, &params, &done] {
                m_lastQueryJobs.fetch_add(1, std::memory_order_relaxed);
                qvOccQueryResult* result = m_results[static_cast<std::size_t>(part)].get();
                if (UmbraQueryWorker* worker = AcquireWorker()) {
                    qvOcc_QueryVisibility(worker->query, stamp, camera, result, part, kQvUmbraQueryParts, params);
                    ReleaseWorker(worker);
                } else {
                    // With no worker the part still has to leave an empty result and report itself
                    // done: the combine job would otherwise merge an old result, or wait for this
                    // part without end.
                    result->Clear();
                }
                // Release order publishes the part's result together with the mark; the combine
                // job's acquire on the same mark makes the result readable there.
                done[static_cast<std::size_t>(part)].store(1, std::memory_order_release);
            },
            "VisibilityQuery");
    }
    m_tasks.Submit(
        [this, &record, &done, &camera] {
            m_lastCombineJobs.fetch_add(1, std::memory_order_relaxed);
            record.result.Clear();
            // Every part queries the same camera; a part's own result is only read once it is done.
            record.result.camera = camera;
            std::vector<char> listed(qvOcc_GetObjectCount(m_tome.handle), 0);
            // Merges the parts in the order they finish, going round until each has been taken
            // once. The change from 1 to 2 claims a part, so a later round does not merge it
            // again.
            for (int merged = 0; merged < kQvUmbraQueryParts;) {
                for (std::size_t part = 0; part < done.size(); ++part) {
                    int expected = 1;
                    if (!done[part].compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) continue;
                    UmbraMerge(*m_results[part], record.result, listed);
                    record.result.camera = m_results[part]->camera;
                    record.result.hasCamera = true;
                    ++merged;
                }
                // Lets other threads run between rounds, as the remaining parts may need this core
                // to finish.
                if (merged < kQvUmbraQueryParts) std::this_thread::yield();
            }
        },
        "CombineVisibility");
    // The jobs hold references to this function's locals (done, and the caller's camera, record
    // and params), so it must not return before they have ended. It also means the record is
    // complete when Preprocess returns.
    m_tasks.Wait(TaskGroup::kWaitRunQueued);
}

std::vector<std::uint32_t> CaptureFilter_Umbra::GetVisibleObjects(const Graphics::View* view) const {
    const ViewRecord* record = FindRecord(view);
    // Hands out a copy, which a later query does not change. A view without a record gives an
    // empty list.
    return record ? record->result.objects : std::vector<std::uint32_t>{};
}

// ---- Capture ---------------------------------------------------------------------------------------------

void CaptureFilter_Umbra::CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) {
    if (!m_tome.handle) return;
    const ViewRecord* record = FindRecord(request.view);
    if (!record) return;
    const std::uint32_t mode = qv_Occlusion_GetMode();
    // The two mode bits are independent, so one, both or neither pass may run. The tome-object
    // flag divides the lumps between them: CaptureStatic takes its lumps from the table,
    // CaptureDynamic skips the flagged ones.
    if (mode & kQvOcclusionStatic) CaptureStatic(request, *record, target);
    if (mode & kQvOcclusionDynamic) CaptureDynamic(request, *record, lumps, target);
}

void CaptureFilter_Umbra::CaptureStatic(const CaptureRequest& request, const ViewRecord& record, CaptureTarget& target) {
    // Request mode 2 takes the cube maps' own culling distance. The query's distances are squared,
    // so the limit is squared as well, in double: a limit of 300 is compared as 90000.
    const float limit = request.mode == 2 ? qv_OcclusionSettings_GetCubeMapCullingDistance() : qv_OcclusionSettings_GetStaticCullingDistance();
    const double limitSquared = static_cast<double>(limit) * limit;
    const float threshold = UmbraScreenThreshold(request.view);
    // Held shared over the whole walk, so RebuildObjectTable cannot exchange the table between
    // reading an object's range and its lumps.
    std::shared_lock<std::shared_mutex> hold(m_tableLock);
    const qvOccQueryResult& result = record.result;
    for (std::size_t i = 0; i < result.objects.size(); ++i) {
        const std::uint32_t object = result.objects[i];
        // Objects the current table does not cover are passed over, for instance when the table is
        // still empty during a reload.
        if (object >= m_table.first.size()) continue;
        m_statistics.Add(0, UmbraStatistics::kVisible);
        if (static_cast<double>(result.distances[i]) > limitSquared) {
            m_statistics.Add(0, UmbraStatistics::kFarAway);
            continue;
        }
        // One tome object may stand for several lumps; distance and size are the object's, while
        // exclusion and flags are checked per lump. A null entry is a tome key no lump of the
        // level has.
        for (std::uint32_t k = 0; k < m_table.count[object]; ++k) {
            Lump* lump = m_table.lumps[m_table.first[object] + k];
            if (!lump || qv_CaptureRequest_Excludes(request, lump)) continue;
            if (threshold > result.sizes[i]) {
                m_statistics.Add(0, UmbraStatistics::kTooSmall);
                continue;
            }
            // Tests both bits at once: the lump passes when ACTIVE is set and the self-hidden bit
            // is clear. Its ancestors are not looked at here.
            if ((UmbraFlags(lump) & (kQvWorldLumpSelfHidden | Lump::ACTIVE)) != Lump::ACTIVE) continue;
            if (!lump->GetObject()) continue;
            qv_CaptureTarget_Take(target, lump, 1);
            m_statistics.Add(0, UmbraStatistics::kCaptured);
        }
    }
}

void CaptureFilter_Umbra::CaptureDynamic(const CaptureRequest& request, const ViewRecord& record, const std::vector<Lump*>& lumps,
                                         CaptureTarget& target) {
    const float threshold = UmbraScreenThreshold(request.view);
    for (Lump* lump : lumps) {
        LumpObject* object = lump ? lump->GetObject() : nullptr;
        if (!object) continue;
        const std::uint32_t flags = UmbraFlags(lump);
        // Flagged lumps belong to the tome and come through CaptureStatic; taking them here too
        // would capture them twice.
        if ((flags & kQvLumpTomeObject) || qv_CaptureRequest_Excludes(request, lump)) continue;
        const int renderClass = object->GetObjectClass();
        if (renderClass == 0) continue;
        // This class skips the box, visibility and size tests, so nothing but the enabled chain
        // can keep it out. The chain is checked up to the root here, unlike the lump's own flags
        // below.
        if (renderClass == kQvWorldAlwaysDrawnClass) {
            if (UmbraChainEnabled(lump)) qv_CaptureTarget_Take(target, lump, 1);
            continue;
        }
        if ((flags & kUmbraDrawnMask) != Lump::ACTIVE) continue;
        m_statistics.Add(0, UmbraStatistics::kTested);
        const qvBox& box = lump->worldBounds;
        if (!UmbraFinite(box)) {
            m_statistics.Add(0, UmbraStatistics::kNotFinite);
            continue;
        }
        const float min[3] = {box.min.x, box.min.y, box.min.z}, max[3] = {box.max.x, box.max.y, box.max.z};
        float size = 0.0f;
        // Besides the verdict the test returns the box's size as a share of the screen, compared
        // with the threshold below; 0 means the box is not visible.
        if (qvOcc_TestBox(record.result, min, max, &size) == 0) {
            m_statistics.Add(0, UmbraStatistics::kCulled);
            continue;
        }
        if (size <= threshold) {
            m_statistics.Add(0, UmbraStatistics::kTooSmall);
            continue;
        }
        qv_CaptureTarget_Take(target, lump, 1);
        m_statistics.Add(0, UmbraStatistics::kCaptured);
    }
}

// ---- Lights ----------------------------------------------------------------------------------------------

void CaptureFilter_Umbra::FilterLights(const CaptureRequest& request, std::vector<Lump*>& lights, std::uint32_t* visible) {
    // On return the first *visible entries of lights are the ones to use and the others follow in
    // changed order; no entry is removed. Without a tome neither the list nor *visible is written.
    QV_ASSERT_MSG(visible, "FilterLights needs its visible");
    if (!m_tome.handle) return;
    std::uint32_t kept = 0;
    // Swaps the light to the end of the kept ones. As kept never passes i, the entry moved back to
    // i has already been looked at. With A, B, C and B and C kept, the list goes B, A, C and then
    // B, C, A, with kept at 2.
    const auto keep = [&lights, &kept](std::size_t i) { std::swap(lights[i], lights[kept++]); };
    // 1. Directional lights, and lights of always-drawn objects under an enabled chain.
    std::vector<Lump*> rest;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        Lump* lump = lights[i];
        if (!lump || !(UmbraFlags(lump) & Lump::ACTIVE)) continue;
        LumpObject* object = lump->GetObject();
        Light* light = object ? object->AsLight() : nullptr;
        if (!light) continue;
        if (light->GetKind() == kLightDirectional) keep(i);
        else if (object->GetObjectClass() == kQvWorldAlwaysDrawnClass) {
            if (UmbraChainEnabled(lump)) keep(i);
        } else {
            rest.push_back(lump);
        }
    }
    const ViewRecord* record = FindRecord(request.view);
    // A view that was never preprocessed has no query to test against, so just the lights kept in
    // the first step remain.
    if (record && !rest.empty()) {
        // 2. The rest within the light culling distance, their boxes against the query, as spheres.
        const float limit = qv_OcclusionSettings_GetLightCullingDistance();
        std::vector<qvOccSphere> spheres;
        std::vector<Lump*> candidates;
        for (Lump* lump : rest) {
            // The light's position is the translation row of its world matrix. The distance is
            // measured to that centre, with the light's range not counted in.
            const float* p = lump->worldMatrix.m[3];
            const float dx = p[0] - request.positions[0].x, dy = p[1] - request.positions[0].y, dz = p[2] - request.positions[0].z;
            if (dx * dx + dy * dy + dz * dz > limit * limit) continue;
            const float r = lump->GetObject()->AsLight()->GetRange();
            const float min[3] = {p[0] - r, p[1] - r, p[2] - r}, max[3] = {p[0] + r, p[1] + r, p[2] + r};
            // The cube around the light's sphere is a cheap first test; the spheres left go to the
            // batch test. Spheres and candidates grow together, so an index the batch reports also
            // names the lump.
            if (qvOcc_TestBox(record->result, min, max, nullptr) == 0) continue;
            spheres.push_back(qvOccSphere{{p[0], p[1], p[2]}, r});
            candidates.push_back(lump);
        }
        // 3. The kit's batch test; the lumps it reports are kept under an enabled chain.
        std::vector<std::uint32_t> seen(spheres.size());
        const std::uint32_t count = qvOcc_TestSpheres(record->result, spheres.data(), static_cast<std::uint32_t>(spheres.size()), seen.data());
        std::unordered_set<Lump*> pass;
        for (std::uint32_t k = 0; k < count; ++k)
            if (UmbraChainEnabled(candidates[seen[k]])) pass.insert(candidates[seen[k]]);
        // Starts after the lights already kept, so the first step's choices are not moved or
        // counted again.
        for (std::size_t i = kept; i < lights.size(); ++i)
            if (pass.count(lights[i])) keep(i);
    }
    *visible = kept;
}

// ---- Shadow casters --------------------------------------------------------------------------------------

void CaptureFilter_Umbra::FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps,
                                            std::vector<Lump*>* lists, int count) {
    // Returning here leaves the lists as the caller passed them, not emptied.
    if (!m_tome.handle || request.distance < kUmbraSmallestDistance) return;
    // 1 and 2. At most ten views, their lists emptied, their cameras made.
    count = std::clamp(count, 0, kUmbraMaxCasterViews);
    qvOccShadowQuery query;
    query.cascadeCount = count;
    const Graphics::View* cascadeViews[kUmbraMaxCasterViews] = {};
    for (int j = 0; j < count; ++j) {
        PrepareCasterList(lists[j]);
        // Without separate shadow views each list is tested with the request's own view. A null
        // cascade view keeps its list empty, since place skips it.
        cascadeViews[j] = request.shadowViews ? request.shadowViews[j] : request.view;
        if (cascadeViews[j]) query.cascades[j] = UmbraCameraOfView(*cascadeViews[j]);
    }
    // 3. The shadow-caster query by the settings' method.
    query.method = qv_OcclusionSettings_GetShadowCullingMethod() == kQvShadowCullingPlane ? 1 : 0;
    query.distance = request.distance;
    // For this query positions[1] holds the light's direction; positions[0] is the point
    // FilterLights measures from.
    for (int i = 0; i < 3; ++i) query.lightDirection[i] = (&request.positions[1].x)[i];
    if (request.view) query.mainCamera = UmbraCameraOfView(*request.view);
    // Bit j of the mask stands for list j: mask 5 offers the lump to lists 0 and 2. Each list then
    // applies its own view's size threshold, so a lump may enter one and be too small for the
    // other.
    const auto place = [&](Lump* lump, std::uint32_t mask) {
        for (int j = 0; j < count; ++j) {
            if (!(mask & (1u << j)) || !cascadeViews[j]) continue;
            const float area = qv_Occlusion_ProjectedBoxArea(lump->worldBounds, cascadeViews[j]->GetViewMatrix(),
                                                             cascadeViews[j]->GetViewProjection());
            // The screen's area is 4 in projected units, so a quarter of the box's area is its
            // share of the screen, the unit of the threshold: a box of area 0.04 covers 0.01.
            if (area * 0.25f > UmbraScreenThreshold(cascadeViews[j])) {
                lists[j].push_back(lump);
                m_statistics.Add(1, UmbraStatistics::kCaptured);
            } else {
                m_statistics.Add(1, UmbraStatistics::kTooSmall);
            }
        }
    };
    // 4. Static casters the kit reports, then each dynamic caster.
    std::vector<qvOccCaster> casters;
    qvOcc_QueryShadowCasters(m_tome.handle, query, &casters);
    {
        std::shared_lock<std::shared_mutex> hold(m_tableLock);
        for (const qvOccCaster& caster : casters) {
            // The query's object numbers index the table directly, under the shared lock, so that
            // a rebuild cannot replace it halfway.
            if (caster.object >= m_table.first.size()) continue;
            for (std::uint32_t k = 0; k < m_table.count[caster.object]; ++k) {
                Lump* lump = m_table.lumps[m_table.first[caster.object] + k];
                if (lump && (UmbraFlags(lump) & Lump::ACTIVE)) place(lump, caster.cascadeMask);
            }
        }
    }
    for (Lump* lump : lumps) {
        // Tome objects were placed by the loop above; skipping them keeps a caster from entering
        // the same list twice.
        if (!lump || (UmbraFlags(lump) & kQvLumpTomeObject) || !(UmbraFlags(lump) & Lump::ACTIVE)) continue;
        const qvBox& box = lump->worldBounds;
        if (!UmbraFinite(box)) continue;
        const float min[3] = {box.min.x, box.min.y, box.min.z}, max[3] = {box.max.x, box.max.y, box.max.z};
        if (const std::uint32_t mask = qvOcc_TestCasterBox(query, min, max)) place(lump, mask);
    }
}

// ---- Single lumps and boxes ------------------------------------------------------------------------------

std::uint32_t CaptureFilter_Umbra::Classify(Lump*, const CaptureRequest&, std::uint32_t*) { return 2; }

int CaptureFilter_Umbra::TestBox(const qvBox& box, const CaptureRequest& request, float* weight) {
    if (!m_tome.handle) return 0;
    const ViewRecord* record = FindRecord(request.view);
    if (!record) return 0;
    const float min[3] = {box.min.x, box.min.y, box.min.z}, max[3] = {box.max.x, box.max.y, box.max.z};
    // The weight is the box's share of the screen and is written only when the query was really
    // asked. Without a tome or a record the answer is 0 and *weight keeps its old value.
    float size = 0.0f;
    const int answer = qvOcc_TestBox(record->result, min, max, &size);
    if (weight) *weight = size;
    // Translates the kit's answers: 1 stays 1, 3 becomes 2, anything else counts as not visible.
    return answer == 1 ? 1 : (answer == 3 ? 2 : 0);
}

// ---- The object table ------------------------------------------------------------------------------------

void CaptureFilter_Umbra::SetRoot(Lump* root) {
    // The root is kept even without a tome; LoadTome then builds the table from it. With a tome
    // the table is rebuilt at once, so lumps added under the same root later need another call to
    // be matched.
    m_root.store(root, std::memory_order_release);
    if (m_tome.handle) RebuildObjectTable();
}

std::vector<Lump*> CaptureFilter_Umbra::GetObjectLumps(std::uint32_t object) const {
    std::shared_lock<std::shared_mutex> hold(m_tableLock);
    if (object >= m_table.first.size()) return {};
    const auto begin = m_table.lumps.begin() + m_table.first[object];
    // A copy of the object's range, taken under the lock. It may hold null entries for keys
    // without a lump.
    return std::vector<Lump*>(begin, begin + m_table.count[object]);
}

void CaptureFilter_Umbra::RebuildObjectTable() {
    // Built in a local table and moved in at the end, so readers are held up for the move alone
    // and never see a half-filled table.
    ObjectTable table;
    // 1. The tome's keys, object after object.
    std::vector<std::uint32_t> keys;
    const std::uint32_t objects = qvOcc_GetObjectCount(m_tome.handle);
    table.first.resize(objects);
    table.count.resize(objects);
    for (std::uint32_t i = 0; i < objects; ++i) {
        const std::uint32_t n = qvOcc_GetObjectUserKeys(m_tome.handle, i, nullptr, 0);
        // first and count cut one flat array into a range per object: with 2, 0 and 3 keys, first
        // is 0, 2, 2 and count 2, 0, 3. The lumps array below uses the same positions.
        table.first[i] = static_cast<std::uint32_t>(keys.size());
        table.count[i] = n;
        // The array is grown before its data pointer is taken, as growing may move it.
        keys.resize(keys.size() + n);
        qvOcc_GetObjectUserKeys(m_tome.handle, i, keys.data() + table.first[i], n);
    }
    const std::unordered_set<std::uint32_t> wanted(keys.begin(), keys.end());
    // 2. The level's model lumps by key, duplicates counted up from 42 in tree order.
    std::unordered_set<std::uint32_t> seen;
    std::unordered_map<std::uint32_t, Lump*> found;
    Lump* const root = m_root.load(std::memory_order_acquire);
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (!lump->GetObject() || !lump->GetObject()->GetModel()) continue;
        std::uint32_t key = 0;
        // Tries instance numbers until the key is unused, so a second lump that would share the
        // key at 42 gets the one for 43. Lumps whose keys the tome does not want take part as
        // well; leaving them out, or walking in another order, would shift the numbers and match
        // the wrong lumps.
        for (int instance = kQvObjectKeyFirstInstance;; ++instance) {
            key = qv_Occlusion_ObjectKey(lump, instance);
            if (seen.insert(key).second) break;
        }
        if (wanted.count(key)) found.emplace(key, lump);
    }
    // 3. Each tome key's lump, flagged as a tome object; a key nobody has stays null.
    table.lumps.resize(keys.size(), nullptr);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto at = found.find(keys[k]);
        if (at == found.end()) continue;
        // Two tome entries with the same key get the same lump. The flag set here is what makes
        // CaptureDynamic and the dynamic caster loop leave the lump to the tome.
        table.lumps[k] = at->second;
        std::atomic_ref<std::uint32_t>(at->second->flags).fetch_or(kQvLumpTomeObject, std::memory_order_relaxed);
    }
    std::unique_lock<std::shared_mutex> hold(m_tableLock);
    m_table = std::move(table);
}

}  // namespace QV
