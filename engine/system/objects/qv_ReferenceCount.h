#pragma once
// Intrusive reference-count bases shared by most engine objects.
//
// QV::ReferenceCount: for objects used by one thread at a time (shapes, accessory types, sound
// definitions, breakables). The count holds the references beyond the first: a fresh object has one
// owner and a count of 0. Release at 0 deletes the object; otherwise it only lowers the count.
//
// QV::ThreadedReferenceCount: for objects shared with worker threads (GPU resources, lump objects,
// images). The count is atomic and starts at 1, the creator's reference; the Release that brings it to 0
// answers true and the object is deleted. The hooks run on the thread that changed the count.
//
// Every Release calls OnRelease with the new count after lowering it, so a release that leaves the count
// above 0 still runs a hook on the object while another thread may be dropping the last reference. The
// count therefore shares one atomic word with the number of releases still inside their hook:
//     bits 0-31: references        bits 32-63: releases running OnRelease
// The object is deleted by whichever release leaves both at 0 - normally the one that dropped the last
// reference, otherwise the last concurrent release to leave its hook. Nothing touches a deleted object.
// A hook must not release its own object's last reference.
//
// Both delete through the virtual destructor and the normal delete operator, which returns the block to
// the engine's memory manager (its pool when the block came from one).

#include <atomic>
#include <cstdint>

namespace QV {
class ReferenceCount {
public:
    ReferenceCount() = default;
    virtual ~ReferenceCount() = default;
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    // Adds one reference.
    void AddRef() { ++m_refCount; }
    // Drops one reference; the object is deleted when none was held beyond its owner's.
    void Release() {
        if (m_refCount != 0) --m_refCount;
        else delete this;
    }

private:
    int32_t m_refCount = 0;
};

class ThreadedReferenceCount {
public:
    ThreadedReferenceCount() = default;
    virtual ~ThreadedReferenceCount() = default;
    ThreadedReferenceCount(const ThreadedReferenceCount&) = delete;
    ThreadedReferenceCount& operator=(const ThreadedReferenceCount&) = delete;

    // Adds one reference from any thread; calls OnAddRef with the new count when it is above 1.
    void AddRef();
    // Drops one reference from any thread and calls OnRelease with the new count; at 0 the answer is
    // true and the object is deleted (see above: once no other release is still inside its hook).
    bool Release();
    // Adds one reference unless none is held any more (the object is on its way to deletion, and a
    // registry that can still find it must not bring it back): the new count, or 0 when nothing was
    // added. Calls OnAddRef like AddRef.
    int32_t TryAddRef();
    // The references held now (a snapshot: other threads may change it at once).
    int32_t GetRefCount() const { return static_cast<int32_t>(static_cast<uint32_t>(m_counts.load(std::memory_order_relaxed))); }

protected:
    virtual void OnAddRef(int32_t /*newCount*/) {}
    virtual void OnRelease(int32_t /*newCount*/) {}

private:
    static constexpr uint64_t kReleaseInHook = uint64_t{1} << 32;
    std::atomic<uint64_t> m_counts{1};  // references (low half) and releases in their hook (high half)
};
}  // namespace QV
