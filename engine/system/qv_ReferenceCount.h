#pragma once
// Intrusive reference-count bases shared by most engine objects.
//
// QV::ReferenceCount: for objects used by one thread at a time (shapes, accessory types, sound
// definitions, breakables). The count holds the references beyond the first: a fresh object has one
// owner and a count of 0. Release at 0 deletes the object; otherwise it only lowers the count.
//
// QV::ThreadedReferenceCount: for objects shared with worker threads (GPU resources, lump objects,
// images). The count is atomic and starts at 1, the creator's reference; the Release that brings it to 0
// deletes the object. The hooks run on the thread that changed the count.
//
// Both delete through the virtual destructor and the normal delete operator, which returns the block to
// the engine's memory manager (its pool when the block came from one).

#include <atomic>
#include <cstdint>

namespace QV
{
class ReferenceCount
{
public:
    ReferenceCount() = default;
    virtual ~ReferenceCount() = default;
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    // Adds one reference.
    void AddRef() { ++m_refCount; }
    // Drops one reference; the object is deleted when none was held beyond its owner's.
    void Release()
    {
        if (m_refCount != 0)
            --m_refCount;
        else
            delete this;
    }

private:
    int32_t m_refCount = 0;
};

class ThreadedReferenceCount
{
public:
    ThreadedReferenceCount() = default;
    virtual ~ThreadedReferenceCount() = default;
    ThreadedReferenceCount(const ThreadedReferenceCount&) = delete;
    ThreadedReferenceCount& operator=(const ThreadedReferenceCount&) = delete;

    // Adds one reference from any thread; calls OnAddRef with the new count when it is above 1.
    void AddRef();
    // Drops one reference from any thread and calls OnRelease with the new count; at 0 the object is
    // deleted and the answer is true.
    bool Release();

protected:
    virtual void OnAddRef(int32_t /*newCount*/) {}
    virtual void OnRelease(int32_t /*newCount*/) {}

private:
    std::atomic<int32_t> m_refCount{1};
};
} // namespace QV
