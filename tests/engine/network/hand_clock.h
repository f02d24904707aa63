// A clock source the network tests move by hand: the millisecond clock and the counter (nanoseconds,
// frequency 1e9) stand still until a test advances them or the code under test sleeps; an advance also
// updates the engine's real clock.
#pragma once

#include <cstdint>

#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

namespace qv_net_test {

struct HandClock {
    static inline std::uint32_t ms = 500000;
    static std::uint32_t Milliseconds() { return ms; }
    static bool Counter(std::int64_t* value) {
        *value = static_cast<std::int64_t>(ms) * 1000000;
        return true;
    }
    static bool Frequency(std::int64_t* value) {
        *value = 1000000000;
        return true;
    }
    static void Sleep(std::uint32_t n) { ms += n; }
    static const qvClockSource& Source() {
        static const qvClockSource source = {Milliseconds, Counter, Frequency, Sleep};
        return source;
    }
    static void Advance(std::int32_t n) {
        ms += static_cast<std::uint32_t>(n);
        qv_Time_UpdateRealClock();
    }
};

}  // namespace qv_net_test
