// QV::CountedService<T>: a process-wide object that exists while somebody uses it. The first Acquire
// makes it, the last Release deletes and forgets it (a later Acquire makes a fresh one), and Get answers
// null while nobody holds a use. The menu system's shared records are kept this way: each menu system
// object takes one use of each when it is made and gives it back when it goes.
//
// Threads: Acquire, Release, Get and UseCount take one lock per service type; the object itself guards
// its own fields as its header says.
#pragma once

#include <memory>
#include <mutex>

namespace QV {

template <class T>
class CountedService {
public:
    // Takes a use, making the object on the first; the object.
    static T* Acquire() {
        State& state = Shared();
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.uses++ == 0) state.object = std::make_unique<T>();
        return state.object.get();
    }
    // Gives a use back, deleting the object at zero; nothing when nobody holds one.
    static void Release() {
        std::unique_ptr<T> gone;
        {
            State& state = Shared();
            std::lock_guard<std::mutex> hold(state.lock);
            if (state.uses == 0) return;
            if (--state.uses == 0) gone = std::move(state.object);
        }
    }
    // The object, or null while nobody holds a use.
    static T* Get() {
        State& state = Shared();
        std::lock_guard<std::mutex> hold(state.lock);
        return state.object.get();
    }
    static int UseCount() {
        State& state = Shared();
        std::lock_guard<std::mutex> hold(state.lock);
        return state.uses;
    }

private:
    struct State {
        std::mutex lock;
        std::unique_ptr<T> object;  // guarded by lock
        int uses = 0;               // guarded by lock
    };
    static State& Shared() {
        static State state;
        return state;
    }
};

}  // namespace QV
