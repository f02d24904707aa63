// QV::Compositor: the live viewports in drawing order, each paired with the view that renders it; per
// owner, a pool of off-screen render targets that views borrow; a pool of spare views per target; and the
// viewports and targets waiting to be let go once the GPU is done with them.
//
// Render-target requests. A view that finds no pooled target of its size posts a request (owner, width,
// height) on the process's request queue, from any thread; one job, "Compositor::CreateRenderTarget",
// later makes every target a run has collected, so that render threads never create GPU resources.
//   - The queue is a singly linked list behind a sentinel. Requesters enter it shared (the low bits of the
//     access word count them) and only append at the tail; the run takes it exclusively (bit 31), which
//     holds new requesters at the door (they yield) until the run has detached the whole list. Nodes are
//     only given back after the detach, so a node is never handed out while a run walks it.
//   - Nodes come from a fixed block of kRequestNodes; beyond it from the heap, freed after their run.
//   - The scheduled bit: the first request after a run submits the job; the run clears the bit, so a
//     request made while a run is going schedules the next one.
//   - A run merges its requests per owner: an equal size is made once, and a request covered by a
//     larger one of the same owner makes nothing more. Each target goes to its own requester's pool
//     (one owner per batch would put every target of the run into the last requester's pool). A requester
//     destroyed before its run is served no target: the run lets it go.
//
// Viewports are made and retired on the main thread; a retired viewport waits five maintenance passes on
// the free list before it is deleted, so that tasks still holding it finish first.
//
// Threads: requests from any thread; the pools under the process-wide pool lock, the view pool and the
// deferred target list under their own locks; everything else on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

class qvImage;
struct qvPresentRect;

namespace QV {

class PresentDestination;
class Viewport;

namespace Graphics {
class View;
class ViewRecord;
}

class Compositor;

// A request for an off-screen target of a size, for the pool of its owner.
struct RenderTargetRequest {
    Compositor* owner = nullptr;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The job that serves the requests.
inline constexpr const char* kQvCompositorRequestTask = "Compositor::CreateRenderTarget";
inline constexpr const char* kQvDynamicRenderTargetName = "DynamicRenderTarget";
// Creation flags of a requested target: render target, no mips, GPU only.
inline constexpr std::uint32_t kQvDynamicRenderTargetFlags = 0x83;
// Maintenance passes a retired viewport waits before it is deleted.
inline constexpr std::uint32_t kQvViewportRetireFrames = 5;
// The priority and value of a temporary viewport, and its colour word.
inline constexpr std::int32_t kQvTemporaryViewportPriority = 200;
inline constexpr std::uint32_t kQvViewportColourWord = 0xff000;
// Lump entries a pooled view reserves when it is handed out.
inline constexpr std::size_t kQvViewLumpReserve = 1024;

class Compositor {
public:
    static constexpr std::uint32_t kRequestNodes = 64;

    Compositor();
    // Maintenance, then everything released; the pool's targets too.
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // ---- Render-target requests (process-wide) ----
    // Queues the request and schedules the run when none is scheduled (any thread).
    static void QueueRenderTargetRequest(const RenderTargetRequest& request);
    // True when a queued request has the same size (the owner is not compared).
    static bool IsRenderTargetRequested(const RenderTargetRequest& request);
    // The run: takes every queued request, then makes the targets. Returns true.
    static bool ProcessRenderTargetRequests();
    // Requests queued and not yet taken by a run.
    static std::int32_t GetPendingRequestCount();
    static bool IsProcessingScheduled();
    // Nodes of the fixed block not handed out (tests: the heap nodes never join it).
    static std::uint32_t GetFreeRequestNodeCount();

    // A pooled target that fits (the best fit leaves the pool); otherwise, for a size with both sides
    // non-zero and no equal request queued, a request is queued, and null is returned.
    qvImage* RequestRenderTarget(std::uint32_t width, std::uint32_t height);
    // Only queues the request (same conditions).
    void QueueRenderTarget(std::uint32_t width, std::uint32_t height);
    // Gives a borrowed target back to this compositor's pool (one reference moves with it).
    void ReturnRenderTarget(qvImage* target);
    // The same once this frame's drawing is queued: the target joins the pool at the next maintenance, so
    // nothing else drawn in this frame can take it while the commands queued into it wait to be drawn
    // (any thread).
    void ReturnRenderTargetAfterFrame(qvImage* target);
    // Targets waiting for the next maintenance to join the pool.
    std::size_t GetTargetsReturningAfterFrame() const;
    std::size_t GetPooledTargetCount() const;
    // The widths and heights of the pooled targets, in pool order.
    std::vector<std::pair<int, int>> GetPooledTargetSizes() const;

    // ---- Viewports and views (main thread) ----
    // A viewport of the rectangle at priority + the base priority, with a view for the graphics system's
    // current render target attached; null for a zero area.
    Viewport* CreateViewport(std::int32_t priority, std::int32_t value, std::uint32_t x, std::uint32_t y,
                             std::uint32_t width, std::uint32_t height);
    // The newest free viewport, or a new one with the view's rectangle, attached to the view and put on
    // the removals list (retired at the next maintenance).
    Viewport* TakeTemporaryViewport(std::unique_ptr<Graphics::View> view);
    // The viewport's rectangle copied into the view, and the pair inserted before the first pair of a
    // higher priority (equal priorities draw in their attach order).
    void Attach(Viewport* viewport, std::unique_ptr<Graphics::View> view);
    // A pooled view bound to the target, or a new one; its lump list emptied with room for 1024.
    std::unique_ptr<Graphics::View> GetView(qvImage* target);
    void ReturnView(std::unique_ptr<Graphics::View> view);
    // The pair's view deleted and the pair removed (the viewport stays the caller's).
    void RemoveViewport(Viewport* viewport);
    // Put on the removals list.
    void RetireViewport(Viewport* viewport);
    // Every pair whose view draws into the target gets a new view of it.
    void Rebind(qvImage* target);
    // The target is released when the pool is (under the target lock).
    void DeferTargetRelease(qvImage* target);
    // Free viewports age (deleted at kQvViewportRetireFrames); retired viewports leave their pairs for the
    // free list, and their views go back to the view pool.
    void Maintain();
    // Deferred targets released, pooled views and free viewports deleted.
    void ReleaseAll();

    // The records of the enabled viewports' views, in drawing order, for the frame's render (valid until
    // the next call: the frame's tasks read them until the next frame starts).
    const std::vector<Graphics::ViewRecord*>& CollectViewRecords();
    // The record of one viewport drawn through the view: the view takes the viewport's rectangle and
    // camera, the record its camera lump, world ("DefaultWorld" without one), flags, clear colour,
    // classification, post-process context and the world's ambient.
    static void FillViewRecord(Viewport& viewport, Graphics::View& view, Graphics::ViewRecord& record);
    // The device objects the compositor holds for itself: pooled targets, pooled views and deferred
    // releases (the display goes away).
    void ReleaseDeviceObjects();

    // The pairs in drawing order.
    const std::vector<std::pair<Viewport*, std::unique_ptr<Graphics::View>>>& GetPairs() const { return m_pairs; }
    std::size_t GetFreeViewportCount() const { return m_free.size(); }
    std::size_t GetPooledViewCount() const;

    // Presents a region of a target, or the main display: the engine's one present routine.
    static int PresentRegion(const qvPresentRect* source, const qvPresentRect* destination, PresentDestination* target);

    // Added to every new viewport's priority.
    static void SetBasePriority(std::int32_t priority);

private:
    // False (nothing kept) when this compositor is being destroyed.
    bool AddPooledTarget(qvImage* target);

    struct FreeViewport {
        Viewport* viewport = nullptr;
        std::uint32_t age = 0;
    };

    std::vector<std::pair<Viewport*, std::unique_ptr<Graphics::View>>> m_pairs;
    std::vector<Viewport*> m_removals;
    std::vector<FreeViewport> m_free;
    std::vector<qvImage*> m_targets;  // guarded by the process-wide pool lock
    std::vector<qvImage*> m_returningAfterFrame;  // guarded by the process-wide pool lock
    std::vector<std::unique_ptr<Graphics::View>> m_viewPool;  // guarded by the view-pool lock
    std::vector<qvImage*> m_deferredReleases;                 // guarded by the target lock
    std::vector<std::unique_ptr<Graphics::ViewRecord>> m_records;
    std::vector<Graphics::ViewRecord*> m_recordList;
    std::vector<std::unique_ptr<Viewport>> m_owned;  // the viewports this compositor made, until deleted
};

}  // namespace QV
