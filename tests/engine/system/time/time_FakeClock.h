// A clock source the tests drive by hand, and a fixture that starts the clocks on it.
//
// The millisecond clock and the counter (nanoseconds, frequency 1e9) move only when a test advances
// them, or when the code under test sleeps (a sleep advances both by its length, and is recorded).
// Each counter read can also advance the counter by a fixed amount, so a spinning wait ends. Only the
// thread that installed the source passes time by sleeping: an engine thread's idle sleep (the audio
// thread's, started with the engine) gives the processor up and is neither recorded nor counted as time.
#pragma once

#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace qv_clocks_test {

struct FakeClock {
    static inline std::atomic<std::uint32_t> ms{1000000};  // any base: the clocks count from qv_Timer_Init
    static inline std::atomic<std::int64_t> counter_ns{5000000000};
    static inline std::atomic<std::thread::id> owner{};
    static inline bool has_counter = true;
    static inline std::int64_t ns_per_read = 0;
    static inline std::vector<std::uint32_t> sleeps;

    static std::uint32_t Milliseconds() { return ms; }
    static bool Counter(std::int64_t* value) {
        if (!has_counter) return false;
        counter_ns += ns_per_read;
        *value = counter_ns;
        return true;
    }
    static bool Frequency(std::int64_t* value) {
        if (!has_counter) return false;
        *value = 1000000000;
        return true;
    }
    static void Sleep(std::uint32_t n) {
        if (std::this_thread::get_id() != owner.load()) {
            std::this_thread::yield();
            return;
        }
        sleeps.push_back(n);
        Advance(static_cast<std::int32_t>(n));
    }
    // Moves both clocks on by n milliseconds.
    static void Advance(std::int32_t n) {
        ms += static_cast<std::uint32_t>(n);
        counter_ns += static_cast<std::int64_t>(n) * 1000000;
    }
    static void AdvanceUs(std::int64_t us) { counter_ns += us * 1000; }

    // Called by the thread that installs the source, which then owns the sleeps.
    static const qvClockSource& Source() {
        owner.store(std::this_thread::get_id());
        static const qvClockSource source = {Milliseconds, Counter, Frequency, Sleep};
        return source;
    }
};

// Starts the timer system and the clocks on the fake clock, as engine start-up does, and returns the
// time system to its state before start-up afterwards.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::ms = 1000000;
        FakeClock::counter_ns = 5000000000;
        FakeClock::has_counter = true;
        FakeClock::ns_per_read = 0;
        FakeClock::sleeps.clear();
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        qv_Time_SetFrameSync(kQvFrameSyncNone, 0);
        qv_FrameStats_Reset();
        qv_FrameStats_ResetFPS();
    }
    void TearDown() override { qv_Time_ResetState(); }

    // One frame of n milliseconds: the clocks move on, then the frame clock updates.
    static void Frame(std::int32_t n) {
        FakeClock::Advance(n);
        qv_Time_UpdateFrameClock();
    }
};

// A replay that plays a fixed frame record back.
class FakeReplay : public QV::IReplayClock {
public:
    bool playing = true;
    bool paused = false;
    float speed = 1.0f;
    std::int32_t playback_clock = 0;
    float values[kRecordedValues] = {12.5f, 12.48f, 12.47f, 0.016f, 0.017f, 0.015f};

    bool IsPlayingBack() const override { return playing; }
    bool IsPaused() const override { return paused; }
    float GetPlaybackSpeed() const override { return playing && !paused ? speed : 0.0f; }
    void AdvancePlaybackClock(std::int32_t ms) override { playback_clock += ms; }
    float GetRecordedValue(RecordedValue which) const override { return values[which]; }
};

}  // namespace qv_clocks_test
