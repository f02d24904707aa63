// QV::RenderContext: one submission's command records, gathered in ten command lists, with the counters
// and the two guarded flags the renderer keeps per submission. The graphics system keeps a pool of 64;
// a context taken from the pool is filled by one thread, then handed to the thread that submits it.
//
// Command records are render items (QV::Graphics::RenderItem): objects with a 32-bit sort key that the
// lists are sorted by (qv_RenderItem_LessByKey). A list owns its records: Reset destroys them.
//
// Threads: Reset runs under the graphics-device lock; flags A and B each have a lock of their own, since
// the submitting thread and the frame's owner both touch them. Everything else belongs to the thread that
// holds the context.
#pragma once

#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_ThreadSafety.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::Graphics {

class CommandProcessor;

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
    // Room kept in every list across resets, so that the next submission does not grow it again.
    static constexpr std::size_t kReservedRecords = 128;

    RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Destroys every record (keeping room for 128 per list), zeroes the counters, saves the value word
    // and clears both flags; under the graphics-device lock.
    void Reset();
    // True when all ten lists are empty.
    bool IsEmpty() const;
    void SetCommandProcessor(const Graphics::ViewContext& view) { m_commandProcessor = view.commandProcessor; }
    void SetCommandProcessor(Graphics::CommandProcessor* processor) { m_commandProcessor = processor; }
    Graphics::CommandProcessor* GetCommandProcessor() const { return m_commandProcessor; }

    // Appends a record to a list (0..9), which takes it over, and counts it.
    void Add(int list, std::unique_ptr<Graphics::RenderItem> item);
    const std::vector<std::unique_ptr<Graphics::RenderItem>>& GetList(int list) const { return m_lists[static_cast<std::size_t>(list)]; }
    std::vector<std::unique_ptr<Graphics::RenderItem>>& GetList(int list) { return m_lists[static_cast<std::size_t>(list)]; }
    std::uint32_t GetCount(int list) const { return m_counts[static_cast<std::size_t>(list)]; }

    void SetFlagA(bool on);
    bool GetFlagA() const;
    void SetFlagB(bool on);
    bool GetFlagB() const;
    // The value word and the copy each reset saves of it.
    void SetValue(std::uint32_t value) { m_value = value; }
    std::uint32_t GetValue() const { return m_value; }
    std::uint32_t GetSavedValue() const { return m_savedValue; }

private:
    std::array<std::vector<std::unique_ptr<Graphics::RenderItem>>, kListCount> m_lists;
    std::array<std::uint32_t, kListCount> m_counts{};
    Graphics::CommandProcessor* m_commandProcessor = nullptr;
    mutable qvMutex m_flagALock;
    bool m_flagA QV_GUARDED_BY(m_flagALock) = false;
    mutable qvMutex m_flagBLock;
    bool m_flagB QV_GUARDED_BY(m_flagBLock) = false;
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
