// QV::RenderContext: the task context of one view being rendered. It carries the view and its render
// record, the rasterizer set the view's draws use, the ten draw buckets that the view's capture fills and
// the renderer's passes draw, the ten split counts, the command processor that records the draws, and
// two graphics fences (the first is the capture fence: unsignalled from the queueing of the view's
// capture until that capture completes). The graphics system keeps a pool of 64; a context taken from
// the pool belongs to one view's task chain until the chain's release task gives it back.
//
// Buckets (QV::Graphics::BucketItem by value, each list keeping room for 128 across resets):
//   0 opaques, 1 projected decals, 2 unlit opaques, 3 unsorted alpha, 4/6/7 the three translucent lists,
//   5 the half-resolution translucent list, 8 poly-lines, 9 refractive.
// The split count of buckets 4, 6 and 7 is how many of their sorted items draw before the refractive pass.
//
// Threads: Reset runs under the graphics-device lock; the fences may be signalled and waited on from any
// thread. Everything else belongs to the thread that runs the context's current task.
#pragma once

#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/system/jobs/qv_JobsGraphicsFence.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::Graphics {

class CommandProcessor;
class RasterizerSet;
class ViewRecord;
class View;

// A command record: anything the renderer queues, sorted by its key.
class RenderItem {
public:
    virtual ~RenderItem() = default;
    virtual std::uint32_t GetSortKey() const = 0;
};

}  // namespace QV::Graphics

namespace QV {

class RenderContext {
public:
    static constexpr int kListCount = 10;
    // Room kept in every bucket across resets, so that the next view does not grow it again.
    static constexpr std::size_t kReservedRecords = 128;
    using Bucket = std::vector<Graphics::BucketItem>;

    RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Empties every bucket (keeping room for 128 each), zeroes the split counts, saves the value word,
    // resets the second fence and then the capture fence, and forgets the view, its record and the
    // rasterizer set; under the graphics-device lock.
    void Reset();
    // True when all ten buckets are empty.
    bool IsEmpty() const;
    void SetCommandProcessor(const Graphics::ViewContext& view) { m_commandProcessor = view.commandProcessor; }
    void SetCommandProcessor(Graphics::CommandProcessor* processor) { m_commandProcessor = processor; }
    Graphics::CommandProcessor* GetCommandProcessor() const { return m_commandProcessor; }

    // Appends an item to a bucket (0..9); an index outside them drops it.
    void Add(int bucket, const Graphics::BucketItem& item);
    const Bucket& GetList(int bucket) const { return m_buckets[static_cast<std::size_t>(bucket)]; }
    Bucket& GetList(int bucket) { return m_buckets[static_cast<std::size_t>(bucket)]; }
    // How many sorted items of a translucent bucket draw before the refractive pass.
    std::uint32_t GetSplitCount(int bucket) const { return m_splitCounts[static_cast<std::size_t>(bucket)]; }
    void SetSplitCount(int bucket, std::uint32_t count) { m_splitCounts[static_cast<std::size_t>(bucket)] = count; }

    // The capture fence (signalled when the view's capture is complete) and the second fence.
    GraphicsFence& GetCaptureFence() { return m_captureFence; }
    GraphicsFence& GetSecondFence() { return m_secondFence; }

    // The view whose constants the draws read, the record of the view being rendered, and the
    // rasterizer set its draws take their states from.
    void SetView(Graphics::View* view) { m_view = view; }
    Graphics::View* GetView() const { return m_view; }
    void SetViewRecord(Graphics::ViewRecord* record) { m_viewRecord = record; }
    Graphics::ViewRecord* GetViewRecord() const { return m_viewRecord; }
    void SetRasterizerSet(Graphics::RasterizerSet* set) { m_rasterizerSet = set; }
    Graphics::RasterizerSet* GetRasterizerSet() const { return m_rasterizerSet; }

    // The value word and the copy each reset saves of it.
    void SetValue(std::uint32_t value) { m_value = value; }
    std::uint32_t GetValue() const { return m_value; }
    std::uint32_t GetSavedValue() const { return m_savedValue; }

private:
    std::array<Bucket, kListCount> m_buckets;
    std::array<std::uint32_t, kListCount> m_splitCounts{};
    Graphics::CommandProcessor* m_commandProcessor = nullptr;
    Graphics::View* m_view = nullptr;
    Graphics::ViewRecord* m_viewRecord = nullptr;
    Graphics::RasterizerSet* m_rasterizerSet = nullptr;
    GraphicsFence m_captureFence;
    GraphicsFence m_secondFence;
    std::uint32_t m_value = 0;
    std::uint32_t m_savedValue = 0;
};

// The pool of contexts the graphics system keeps: 64 slots, each with an in-use flag.
class RenderContextPool {
public:
    static constexpr int kSize = 64;

    // A free context, marked in use, or null when all are taken.
    RenderContext* Acquire();
    // The slot's flag of a context of this pool, or null.
    std::atomic<bool>* FlagOf(const RenderContext* context);
    // Reset of every context (the graphics system's destruction).
    void ResetAll();
    RenderContext& At(int slot) { return m_contexts[static_cast<std::size_t>(slot)]; }

private:
    std::array<RenderContext, kSize> m_contexts;
    std::array<std::atomic<bool>, kSize> m_inUse{};
};

}  // namespace QV

// Resets a context of the pool and marks its slot free; the slot's flag, or null for a context that is
// not the pool's (nothing is done then).
std::atomic<bool>* qv_RenderContext_Reset(QV::RenderContextPool* pool, QV::RenderContext* context);

// The sort comparison of render items: a's key below b's. The other forms are the same comparison for
// callers that sort by reference or through a function pointer.
bool qv_RenderItem_LessByKey(const QV::Graphics::RenderItem* a, const QV::Graphics::RenderItem* b);
bool qv_RenderItem_LessByKeyRef(const QV::Graphics::RenderItem& a, const QV::Graphics::RenderItem& b);
bool qv_RenderItem_LessByKeyOwned(const std::unique_ptr<QV::Graphics::RenderItem>& a, const std::unique_ptr<QV::Graphics::RenderItem>& b);
using qvRenderItemLess = bool (*)(const QV::Graphics::RenderItem*, const QV::Graphics::RenderItem*);
qvRenderItemLess qv_RenderItem_GetLessByKey();
