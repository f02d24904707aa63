// Shared by the action-replay tests: a recorder set up on the fake clock, and session types whose
// callbacks log what they are asked to do.
#pragma once

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_Mechanics.h"
#include "engine/system/time/time_FakeClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_replay_test {

// One call of an apply or blend callback.
struct Applied {
    int id;
    float direction;
    const void* object;
    bool blended;
};

inline std::vector<Applied>& AppliedLog() {
    static std::vector<Applied> log;
    return log;
}

// A recorded object: apply callbacks add the direction to `count` and set `value` to the item's id.
struct Counter {
    int count = 0;
    int value = 0;
};

inline int PayloadId(const void* payload) {
    int id;
    std::memcpy(&id, payload, sizeof id);
    return id;
}

inline void ApplyCounter(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                         float direction) {
    const int id = PayloadId(payload);
    if (auto* counter = static_cast<Counter*>(object)) {
        counter->count += static_cast<int>(direction);
        counter->value = id;
    }
    AppliedLog().push_back({id, direction, object, false});
}

inline void BlendCounter(qvARSessionType*, const void* payload, const qvARBlendContext* blend, void* object,
                         float direction) {
    AppliedLog().push_back({PayloadId(payload), direction, object, true});
    if (blend && blend->previous && object) static_cast<Counter*>(object)->value = PayloadId(blend->previous);
}

// The recorder set up with a ring of `RingBytes`, recording, on the fake clock.
class ReplayTest : public qv_clocks_test::ClockTest {
protected:
    static constexpr int kRingBytes = 100000;
    static constexpr std::uint32_t kStagingBytes = 0x4000;

    void SetUp() override {
        ClockTest::SetUp();
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);
        qv_AR_RecordSwitchOn();
        AppliedLog().clear();
    }
    void TearDown() override {
        qv_AR_SetSpeedChangeCallback(nullptr);
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_RecordSwitchOff();
        ClockTest::TearDown();
    }

    // A counter type: 4-byte items with an object pointer.
    static qvARSessionType* CounterType(int reverse_mode, std::uint32_t flags = 0, const char* name = "Counter") {
        return qv_AR_RegisterSessionType(4, nullptr, nullptr, ApplyCounter, flags, reverse_mode, BlendCounter, name,
                                         500000);
    }

    // One live frame of ms milliseconds: the clock moves on and the tick records its boundary.
    static void LiveFrame(std::int32_t ms = 20) {
        qv_clocks_test::FakeClock::Advance(ms);
        qv_Mechanics_Tick();
    }

    static int Record(qvARSessionType* type, Counter* object, int id) { return qv_AR_RecordEvent(type, object, &id); }
};

}  // namespace qv_replay_test
