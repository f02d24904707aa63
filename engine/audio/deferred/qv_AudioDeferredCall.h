// Deferred sound-layer calls: every call into the sound layer is packed into a call object and queued for
// the one audio thread, which executes them in the order they were queued (qv_AudioThread.h).
//
// Call objects of up to kQvAudioCallSlotSize bytes live in a pool of fixed slots (qv_AudioCallPool.h), so
// queuing costs no heap allocation; larger ones (the sound creation, the calls carrying a whole reverb
// record) come from the engine heap. The class-level new and delete of IFMODDeferredCall route both ways,
// under the audio queue lock.
//
// The family:
//   CFMODDeferredCall     a member call on a target that exists when the call is queued;
//   CFMODDeferredCallPtr  a member call on the object found in a pointer slot when the call runs, so a
//                         call can be queued behind the creation that fills the slot (a null slot skips it);
//   AlterValueDeferredCall a write of a proxy's cached value under the audio proxy lock, queued right
//                         behind the layer call that changes the same property.
//
// Lock order: the audio proxy lock may be held while these are queued; the queue lock is never held while
// a call executes or while the proxy lock is taken.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

namespace QV {
namespace SOUNDSYSTEM_DEFERRED {

// A pooled slot: every pooled call object must fit.
inline constexpr std::size_t kQvAudioCallSlotSize = 128;

class IFMODDeferredCall {
public:
    virtual void Execute() = 0;
    virtual ~IFMODDeferredCall() = default;

    // Pooled when it fits a slot, else the engine heap.
    static void* operator new(std::size_t size);
    // Back to the block that holds it, or to the heap.
    static void operator delete(void* block);
};

// A member call on a target.
template <class T, class M, class... A>
class CFMODDeferredCall final : public IFMODDeferredCall {
public:
    CFMODDeferredCall(T* target, M member, A... args) : m_target(target), m_member(member), m_args(args...) {}
    void Execute() override {
        if (m_target) Invoke(m_target, std::index_sequence_for<A...>{});
    }

private:
    // The arguments are expanded by index rather than through a lambda over std::apply: g++ 12's vptr
    // check miscompiles a closure that captures `this` inside this template, and the call then reads
    // a stray `this` (a stack address, or a block that holds no call).
    template <std::size_t... I>
    void Invoke(T* target, std::index_sequence<I...>) {
        (void)(target->*m_member)(std::get<I>(m_args)...);
    }

    T* m_target;
    M m_member;
    std::tuple<A...> m_args;
};

// A member call on the object in a slot, read when the call runs (on the audio thread, which alone
// writes the slot once the proxy exists).
template <class T, class M, class... A>
class CFMODDeferredCallPtr final : public IFMODDeferredCall {
public:
    CFMODDeferredCallPtr(T** slot, M member, A... args) : m_slot(slot), m_member(member), m_args(args...) {}
    void Execute() override {
        T* target = *m_slot;
        if (target) Invoke(target, std::index_sequence_for<A...>{});
    }

private:
    // Expanded by index for the reason CFMODDeferredCall gives.
    template <std::size_t... I>
    void Invoke(T* target, std::index_sequence<I...>) {
        (void)(target->*m_member)(std::get<I>(m_args)...);
    }

    T** m_slot;
    M m_member;
    std::tuple<A...> m_args;
};

// Writes a cached proxy value under the audio proxy lock.
template <class V>
class AlterValueDeferredCall final : public IFMODDeferredCall {
public:
    AlterValueDeferredCall(V* destination, V value) : m_destination(destination), m_value(value) {}
    void Execute() override;

private:
    V* m_destination;
    V m_value;
};

}  // namespace SOUNDSYSTEM_DEFERRED
}  // namespace QV

// ---- The queue -------------------------------------------------------------------------------------------

// Appends under the queue lock. After the audio thread has drained its queue for good, the call is freed
// without running, and the first such call is logged.
void qv_AudioQueue_Push(QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* call);
// The front call, removed, or null when the queue is empty.
QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* qv_AudioQueue_PopFront();
int qv_AudioQueue_Count();
// The audio queue lock (re-entrant), for the pool and for callers that must queue several calls together.
void qv_AudioQueueLock_Enter();
void qv_AudioQueueLock_Leave();

// Under the queue lock: operator new for more than a slot, else a pool slot.
void* qv_AudioCall_Allocate(std::size_t size);
// Under the queue lock: back to its block, or deleted on the heap when no block holds it. (The object is
// destroyed first by the caller; this frees its memory.)
void qv_AudioCall_Free(void* block);
// Destroys and frees a call.
void qv_AudioCall_Delete(QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall* call);

// ---- Queue makers ----------------------------------------------------------------------------------------

// Every pooled call class must fit a slot (the large hand-written calls are built with plain new).
template <class Call, class... Args>
void qv_AudioQueue_Make(Args&&... args) {
    static_assert(sizeof(Call) <= QV::SOUNDSYSTEM_DEFERRED::kQvAudioCallSlotSize, "a pooled call outgrew its slot");
    qv_AudioQueue_Push(new Call(std::forward<Args>(args)...));
}

// A member call on a target.
template <class T, class R, class... P, class... A>
void qv_QueueDeferredCall(T* target, R (T::*member)(P...), A... args) {
    qv_AudioQueue_Make<QV::SOUNDSYSTEM_DEFERRED::CFMODDeferredCall<T, R (T::*)(P...), A...>>(target, member, args...);
}
// A member call on the object in a slot.
template <class T, class R, class... P, class... A>
void qv_QueueDeferredSlotCall(T** slot, R (T::*member)(P...), A... args) {
    qv_AudioQueue_Make<QV::SOUNDSYSTEM_DEFERRED::CFMODDeferredCallPtr<T, R (T::*)(P...), A...>>(slot, member, args...);
}
// The channel-slot forms the channel proxy uses.
template <class T, class R>
void qv_QueueDeferredChannelCallBool(T** slot, R (T::*member)(bool), bool value) {
    qv_QueueDeferredSlotCall(slot, member, value);
}
template <class T, class R>
void qv_QueueDeferredChannelCallFloat(T** slot, R (T::*member)(float), float value) {
    qv_QueueDeferredSlotCall(slot, member, value);
}
template <class T, class R, class... P, class... A>
void qv_QueueDeferredChannelCall(T** slot, R (T::*member)(P...), A... args) {
    qv_QueueDeferredSlotCall(slot, member, args...);
}
void qv_QueueDeferredAlterBool(bool* destination, bool value);
void qv_QueueDeferredAlterFloat(float* destination, float value);
