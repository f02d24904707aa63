// The manual clock and the barriers the audio tests step the audio thread with. The clock moves only when
// a test moves it, or when the thread marked as the stepping thread sleeps (the product's own waits then
// pass time); the audio thread's idle sleeps give the processor up and are counted.
#pragma once

#include "tests/support/child_process.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/deferred/qv_AudioProxyLock.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/fmod/qvFmod.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace qv_audio_test {

inline std::atomic<std::uint32_t> g_now{0};
inline std::atomic<int> g_sleeps{0};
inline std::atomic<std::thread::id> g_steppingThread{};

inline std::uint32_t NowMs() { return g_now.load(); }
inline bool NoCounter(std::int64_t*) { return false; }
inline void CountSleep(std::uint32_t ms) {
    g_sleeps.fetch_add(1);
    if (std::this_thread::get_id() == g_steppingThread.load()) g_now.fetch_add(ms);
    std::this_thread::yield();
}
inline const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, CountSleep};

// Also starts the engine's file layer, through which the sound layer reads every file.
inline void StartManualClock(std::uint32_t at) {
    qv_File_Init();
    g_now.store(0);
    qv_Timer_SetClockSource(&kManualClock);
    qv_Timer_Init();
    qv_Time_SetClocksRunning(true);
    g_now.store(at);
    qvFMOD_SetClock(NowMs);
}
// Sleeps on this thread pass time on the manual clock.
inline void SleepsPassTimeOnThisThread() { g_steppingThread.store(std::this_thread::get_id()); }

// Bounded by the wall clock rather than a count of yields: on a loaded machine a yield under
// ThreadSanitizer takes tens of microseconds, so a count large enough for a slow run outlasts the child's
// two minutes, and a stall was killed without saying where it waited. A minute, half the child's limit,
// is still far more than any one step needs on a starved machine.
inline constexpr std::chrono::seconds kWaitLimit{60};

template <class F>
void WaitUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        QV_CHILD_CHECK(std::chrono::steady_clock::now() < deadline)
            << "the audio thread never got there (" << kWaitLimit.count() << " s; clock at " << g_now.load() << " ms, "
            << qv_AudioThread_GetUpdateCount() << " audio updates"
            << (qv_AudioThread_HasExited() ? ", the audio thread has ended" : "") << ")";
        std::this_thread::yield();
    }
}

// Runs the queue up to here: a signal queued behind everything and waited for.
inline void Barrier() {
    qvConditionVariableOneWaiter waiter;
    waiter.QueueSignalAndWait();
}
// Steps the clock by 20 ms periods and waits for an update after each.
inline void StepClock(int ms) {
    for (int done = 0; done < ms; done += 20) {
        const std::uint32_t updates = qv_AudioThread_GetUpdateCount();
        g_now.fetch_add(20);
        // Only the audio thread counts updates: once it has ended (or never started) none will come.
        WaitUntil([&] { return qv_AudioThread_GetUpdateCount() > updates || qv_AudioThread_HasExited(); });
        QV_CHILD_CHECK(qv_AudioThread_GetUpdateCount() > updates)
            << "the audio thread ended before its update at " << g_now.load() << " ms";
    }
    Barrier();
}

inline void Put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}
// A silent 16-bit mono wave of `frames` frames at `rate`.
inline std::string SilentWav(std::uint32_t rate, std::uint32_t frames) {
    std::string b = "RIFF";
    Put32(b, 36 + frames * 2);
    b += "WAVEfmt ";
    Put32(b, 16);
    b += std::string("\x01\x00\x01\x00", 4);
    Put32(b, rate);
    Put32(b, rate * 2);
    b += std::string("\x02\x00\x10\x00", 4);
    b += "data";
    Put32(b, frames * 2);
    b += std::string(frames * 2, '\0');
    return b;
}

}  // namespace qv_audio_test
