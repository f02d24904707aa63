// The occlusion capture filter (capture set-up type 3): culls a world's lumps, lights and shadow casters
// through the occlusion kit's queries over the level's tome.
//
// Once per view and frame, Preprocess runs the view's visibility query (16 "VisibilityQuery" jobs merged
// by one "CombineVisibility" job, or one query on this thread in mode 7 or without job workers) into the
// view's record; the capture jobs of that view read the record afterwards. Static level objects are
// matched to the tome's objects once per level (SetRoot: their object keys, and the lump flag 0x2000000);
// dynamic objects are tested box by box against the view's query. Both are culled by their projected
// size against the size-class thresholds of the occlusion settings.
//
// Query workers: 64, each with the kit's query object built in its own 100 KiB buffer; a query takes a
// free one (waiting while all 64 are taken). Each of a view's 16 partial results has its own record, so a
// worker released after its part can serve another part before the combine has read the first.
//
// Threads: Preprocess and ReloadTome on the main thread, SetRoot on it or on a set-up job; CaptureScene, FilterLights and
// FilterCasterLumps on job workers, several views at once. The per-view map has its own lock (records
// never move once made); the object table is read under a shared lock and rebuilt under an exclusive one.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "engine/graphics/render/occlusion/qv_UmbraTome.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "platform/occlusion/qvOcc_Query.h"

namespace QV {

// The lump flag of a lump matched to a tome object.
inline constexpr std::uint32_t kQvLumpTomeObject = 0x2000000;

inline constexpr int kQvUmbraWorkers = 64;
inline constexpr int kQvUmbraQueryParts = 16;
inline constexpr std::size_t kQvUmbraQueryBuffer = 100 * 1024;

struct UmbraQueryWorker {
    std::atomic<int> free{1};
    alignas(16) std::array<unsigned char, kQvUmbraQueryBuffer> buffer{};
    qvOccQuery* query = nullptr;
    std::vector<qvOccSphere> spheres;
    std::vector<std::uint32_t> indices;
};

// Counters of the last view processed: group 0 the scene, group 1 the shadow casters.
struct UmbraStatistics {
    enum : int { kVisible, kCaptured, kFarAway, kTooSmall, kTested, kNotFinite, kCulled, kCount };
    std::atomic<std::uint32_t> values[2][kCount] = {};
    void Clear();
    std::uint32_t Get(int group, int counter) const { return values[group][counter].load(std::memory_order_relaxed); }
    void Add(int group, int counter, std::uint32_t n = 1) { values[group][counter].fetch_add(n, std::memory_order_relaxed); }
};

class CaptureFilter_Umbra final : public ICaptureFilter {
public:
    CaptureFilter_Umbra();
    ~CaptureFilter_Umbra() override;

    // Loads "[UMBRA_TOME]\$TOME_SET$" (0, 20, 60; see UmbraTome::Load) and, on success, makes the result
    // records and the query workers.
    int LoadTome();
    // Loads the tome again; on success the old table's lumps lose 0x2000000, the records and workers move
    // to the new tome and the remembered root is matched again. Whether it succeeded.
    bool ReloadTome();
    bool HasTome() const { return m_tome.handle != nullptr; }
    const UmbraTome& GetTome() const { return m_tome; }

    void FilterCasterLumps(const CaptureRequest& request, const std::vector<Lump*>& lumps, std::vector<Lump*>* lists,
                           int count) override;
    void FilterLights(const CaptureRequest& request, std::vector<Lump*>& lights, std::uint32_t* visible) override;
    void CaptureScene(const CaptureRequest& request, const std::vector<Lump*>& lumps, CaptureTarget& target) override;
    void SetRoot(Lump* root) override;
    void Preprocess(const CaptureRequest& request) override;
    std::uint32_t Classify(Lump* lump, const CaptureRequest& request, std::uint32_t* result) override;
    int TestBox(const qvBox& box, const CaptureRequest& request, float* weight) override;

    // The lumps matched to tome object i (null where a key found none).
    std::vector<Lump*> GetObjectLumps(std::uint32_t object) const;
    const UmbraStatistics& GetStatistics() const { return m_statistics; }
    // The jobs of the last Preprocess that ran a query: partial queries and combines (0 and 0 for a
    // single-threaded query, which counts one in GetLastSingleQueries).
    std::uint32_t GetLastQueryJobs() const { return m_lastQueryJobs.load(std::memory_order_relaxed); }
    std::uint32_t GetLastCombineJobs() const { return m_lastCombineJobs.load(std::memory_order_relaxed); }
    std::uint32_t GetLastSingleQueries() const { return m_lastSingleQueries.load(std::memory_order_relaxed); }
    // The visible tome objects of a view's record (empty without one).
    std::vector<std::uint32_t> GetVisibleObjects(const Graphics::View* view) const;

    // The worker pool (public for the pool's tests): a free worker, waiting while all are taken; null
    // when none was found after the wait.
    UmbraQueryWorker* AcquireWorker();
    void ReleaseWorker(UmbraQueryWorker* worker);
    std::uint32_t GetWorkersInUse() const { return m_inUse.load(std::memory_order_relaxed); }

private:
    struct ViewRecord {
        qvOccQueryResult result;
    };
    struct ObjectTable {
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> count;
        std::vector<Lump*> lumps;
    };

    void CreateRecords();
    void RebuildObjectTable();
    ViewRecord* FindRecord(const Graphics::View* view) const;
    qvOccQueryParams QueryParams(const Graphics::View* view) const;
    void RunSingleQuery(const qvOccCamera& camera, ViewRecord& record, const qvOccQueryParams& params);
    void RunPartialQueries(const qvOccCamera& camera, ViewRecord& record, const qvOccQueryParams& params);
    void CaptureStatic(const CaptureRequest& request, const ViewRecord& record, CaptureTarget& target);
    void CaptureDynamic(const CaptureRequest& request, const ViewRecord& record, const std::vector<Lump*>& lumps,
                        CaptureTarget& target);

    UmbraTome m_tome;
    mutable std::shared_mutex m_tableLock;
    ObjectTable m_table;  // m_tableLock
    UmbraStatistics m_statistics;
    std::array<std::unique_ptr<UmbraQueryWorker>, kQvUmbraWorkers> m_workers;
    std::atomic<std::uint32_t> m_inUse{0};
    std::mutex m_poolLock;
    std::condition_variable m_poolFree;
    TaskGroup m_tasks;
    std::array<std::unique_ptr<qvOccQueryResult>, kQvUmbraWorkers> m_results;
    std::atomic<Lump*> m_root{nullptr};  // set by the main thread or a race set-up job
    mutable std::mutex m_viewsLock;
    std::map<const Graphics::View*, std::unique_ptr<ViewRecord>> m_views;  // m_viewsLock
    std::atomic<std::uint32_t> m_lastQueryJobs{0};
    std::atomic<std::uint32_t> m_lastCombineJobs{0};
    std::atomic<std::uint32_t> m_lastSingleQueries{0};
};

// The projected area (in clip-space units, 4 for the whole screen) of a box seen by a cascade, from its
// view matrix's third column (the region code) and its view-projection (for row vectors, as views keep it).
float qv_Occlusion_ProjectedBoxArea(const qvBox& box, const qvM34& view, const qvM44& viewProjection);
// The silhouette corners of a region code (0 for a code without one or above 42).
int qv_Occlusion_SilhouetteOf(int code, int corners[6]);

}  // namespace QV
