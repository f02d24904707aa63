// QV::Singleton<T>: the one global instance pointer of a class that exists once per process.
//
// T derives from Singleton<T>. The base publishes the object when its own construction starts and
// withdraws it when its own destruction ends, so the pointer is valid from the start of T's member
// initialisation to the end of T's destruction. Making a second one while the first lives is a fault
// (asserted). GetInstance() is meant for use once T's construction has begun its body.
//
// Threads: the pointer is an atomic; any thread may read it. Construction and destruction run on one
// thread.
#pragma once

#include <atomic>

#include "engine/system/diag/qv_Assert.h"

namespace QV {

template <class T>
class Singleton {
public:
    // The living instance, or null before construction and after destruction.
    static T* GetInstance() { return static_cast<T*>(s_instance.load(std::memory_order_acquire)); }

protected:
    Singleton() {
        QV_ASSERT(s_instance.load(std::memory_order_relaxed) == nullptr);
        s_instance.store(this, std::memory_order_release);
    }
    ~Singleton() {
        QV_ASSERT_MSG(s_instance.load(std::memory_order_relaxed) == this, "the instance that goes is the one published");
        s_instance.store(nullptr, std::memory_order_release);
    }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    // Held as the base: converting to T only when read keeps the conversion away from the time the
    // object is still being constructed. One per class T, so it stays here rather than in a library's
    // record.
    static inline std::atomic<Singleton*> s_instance{nullptr};
};

}  // namespace QV
