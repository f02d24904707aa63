// A clock source for the tests that run the game's main loop in a child: every read of the millisecond
// clock moves it on by one millisecond and every sleep by its length, so the main loop's paced frames come
// after a fixed number of passes, whatever the machine's load. The counter follows it. Any thread may read
// it (the loader lane and the engine's workers do). Each child starts from the parent's 1000 ms.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

#include "engine/system/time/qv_Timer.h"

namespace qv_app_test {

struct SteppingClock {
    static inline std::atomic<std::uint32_t> ms{1000};
    static std::uint32_t Milliseconds() { return ms.fetch_add(1, std::memory_order_relaxed) + 1; }
    static bool Counter(std::int64_t* value) {
        *value = static_cast<std::int64_t>(ms.load(std::memory_order_relaxed)) * 1000000;
        return true;
    }
    static bool Frequency(std::int64_t* value) {
        *value = 1000000000;
        return true;
    }
    static void Sleep(std::uint32_t n) {
        ms.fetch_add(n, std::memory_order_relaxed);
        sched_yield();
    }
    static const qvClockSource& Source() {
        static const qvClockSource source = {Milliseconds, Counter, Frequency, Sleep};
        return source;
    }
};

}  // namespace qv_app_test
