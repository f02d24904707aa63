// The effects' profiling counters: vertices per particle, the per-thread timing and the maxima kept by
// several workers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXStats.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

namespace {

// A counter the test moves by hand: one count per microsecond.
std::atomic<std::int64_t> g_counter{0};
// Milliseconds are the counter divided by 1000 and the frequency is reported as 1,000,000 per
// second, so one count is one microsecond. The last entry returns at once, so time moves only when
// a test changes the counter.
const qvClockSource kTestClock = {
    [] { return static_cast<std::uint32_t>(g_counter.load() / 1000); },
    [](std::int64_t* value) {
        *value = g_counter.load();
        return true;
    },
    [](std::int64_t* value) {
        *value = 1000000;
        return true;
    },
    [](std::uint32_t) {},
};

// Each test starts from reset globals and a counter at 1000. The exact totals below depend on
// that, since the statistics are shared by the whole process.
class VfxStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_VFX_ResetGlobals();
        g_counter = 1000;
        qv_Timer_SetClockSource(&kTestClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
    }
    void TearDown() override {
        qv_Time_ResetState();
        qv_Timer_ResetState();
        qv_VFX_ResetGlobals();
    }
};

TEST_F(VfxStatsTest, VerticesPerParticleFollowTheFlagWords) {
    struct Case {
        std::uint32_t flags, flags2, extra, expected;
    };
    // A particle starts at 1 vertex; flag bits add to it, and 0x800 adds the third number. For
    // {0x9E0, 1, 3} that is 1 + 3 + 1 for each of 0x20, 0x40, 0x80, 0x100 and the second word's
    // bit 1, giving 9.
    const Case cases[] = {
        {0, 0, 7, 1},          {0x20, 0, 7, 2},       {0x800, 0, 7, 8},        {0x820, 0, 7, 9},
        {0x100, 0, 0, 2},      {0x80, 0, 0, 2},       {0x40, 0, 0, 2},         {0, 1, 0, 2},
        {0x1C0, 1, 0, 5},      {0x9E0, 1, 3, 9},      {0x400, 2, 5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_VfxStats_EmitterVertices(c.flags, c.flags2, c.extra), c.expected) << std::hex << c.flags;
    }
    const qvVfxDrawElement elements[2] = {{0x820, 1, 4, 2}, {0, 0, 9, 0}};
    // Two elements: 2, then (4 + 1 + 1 + 2 + 1) and (0 + 1).
    EXPECT_EQ(qv_VfxStats_DrawVertices({0, elements, 2}), 2u + 9u + 1u);
    // With a first field of 1 the part outside the elements is 4 instead of 2, so the sum is 14,
    // not 12.
    EXPECT_EQ(qv_VfxStats_DrawVertices({1, elements, 2}), 4u + 9u + 1u);
    qv_VfxStats_AddDraw({0, elements, 2}, 10);
    EXPECT_EQ(qv_VfxStats_Get().drawn.load(), 10u);
    // 10 drawn times the 12 vertices worked out above.
    EXPECT_EQ(qv_VfxStats_Get().vertices.load(), 120u);
}

TEST_F(VfxStatsTest, EndingAThreadsTimingAddsItsTimeOnce) {
    qv_VfxStats_BeginThreadTiming();
    EXPECT_EQ(qv_VfxStats_ThreadElapsed(), 0u);
    g_counter += 250;
    qv_VfxStats_EndThreadTiming();
    EXPECT_EQ(qv_VfxStats_ThreadElapsed(), 250u);
    EXPECT_EQ(qv_VfxStats_Get().totalTime.load(), 250u);
    // This time passes after the measurement was closed, so the total must stay at 250 and not
    // become 350.
    g_counter += 100;
    qv_VfxStats_EndThreadTiming();  // measured already: nothing more
    EXPECT_EQ(qv_VfxStats_Get().totalTime.load(), 250u);

    qvVfxStopwatch watch;
    watch.Start();
    g_counter += 40;
    EXPECT_EQ(watch.Lap(), 40u);
    EXPECT_EQ(watch.stamp, 40u);
    qv_VfxStats_Bind();
    EXPECT_FLOAT_EQ(qv_VfxStats_Get().scale.load(), 1.2f);
}

TEST_F(VfxStatsTest, MaximaAndSumsHoldUnderEightWorkers) {
    constexpr int kWorkers = 8;
    constexpr std::uint32_t kPerWorker = 1000;
    const qvVfxParticleGroup groups[2] = {{3}, {4}};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w, &groups] {
            for (std::uint32_t i = 1; i <= kPerWorker; ++i) {
                // The workers' ranges do not overlap: together they pass each value from 1 to 8000
                // once, which fixes both the maximum and the sum.
                qv_VfxStats_AddTime(static_cast<std::uint32_t>(w) * kPerWorker + i);
                qv_VfxStats_AddEmitterUpdate({1, 7, groups, 2, 2});
            }
        });
    }
    // The totals are complete only once all workers have ended.
    for (std::thread& t : workers) t.join();
    const qvVfxStats& s = qv_VfxStats_Get();
    // A maximum updated by a separate compare and store could let a smaller value overwrite 8000.
    EXPECT_EQ(s.largestUpdate.load(), kWorkers * kPerWorker);
    const std::uint32_t n = kWorkers * kPerWorker;
    EXPECT_EQ(s.totalTime.load(), n * (n + 1) / 2);
    EXPECT_EQ(s.emitters.load(), n);
    EXPECT_EQ(s.frameParticles.load(), 7 * n);
    EXPECT_EQ(s.processed.load(), 7 * n);
    // Each update counts (3 + 4) particles at 2 vertices, so 14.
    EXPECT_EQ(s.vertices.load(), 14 * n);
}

}  // namespace
