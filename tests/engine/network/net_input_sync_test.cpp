// The input synchroniser's rollback bookkeeping: the rollback driver over a table of scenarios worked out
// by hand, rollback requests and their scheduling, listeners, the step history and the event regions.
#include "engine/network/qv_NetInputSync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_input_sync_test {

// Everything the driver told anyone, in order.
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

class Listener : public QV::INetRollbackListener {
public:
    explicit Listener(Journal* journal) : m_journal(journal) {}
    void OnRollbackStart(std::int32_t time, std::int32_t target) override {
        m_journal->Add("start " + std::to_string(time) + " " + std::to_string(target));
    }
    void OnRollbackRewound(std::int32_t time, std::int32_t target) override {
        m_journal->Add("rewound " + std::to_string(time) + " " + std::to_string(target));
    }
    void OnRollbackDone(std::int32_t time, std::int32_t final, std::int32_t current) override {
        m_journal->Add("done " + std::to_string(time) + " " + std::to_string(final) + " " + std::to_string(current));
    }

private:
    Journal* m_journal;
};

class World : public QV::INetRollbackWorld {
public:
    explicit World(Journal* journal) : m_journal(journal) {}
    void PreRollback() override { m_journal->Add("pre"); }
    std::int32_t RewindAndResimulate(std::int32_t time, std::int32_t steps) override {
        m_journal->Add("rewind " + std::to_string(time) + " by " + std::to_string(steps));
        return 0;
    }
    void PostRollback() override { m_journal->Add("post"); }

private:
    Journal* m_journal;
};

class Sync : public ::testing::Test {
protected:
    Sync() {
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
        sync.world = &world;
    }
    // Steps recorded every tick from the first to the last start time.
    void RecordSteps(std::int32_t first, std::int32_t last) {
        for (std::int32_t start = first; start <= last; start += clock.tickMs) {
            clock.nowMs = start + clock.tickMs;
            qv_NetInputSync_MarkStep(&sync);
        }
    }

    Journal journal;
    World world{&journal};
    qvNetRollbackClock clock;
    qvNetInputSync sync;
};

TEST_F(Sync, TheRollbackDriverFollowsItsScenarios) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> listeners;
        std::int32_t firstStep, lastStep;
        std::int32_t pending, floor, resync;
        std::vector<std::string> expected;
        std::int32_t current;  // after the rollback
    };
    const std::int32_t none = kQvNoRollback;
    const Case cases[] = {
        {"back to the earliest listener's step",
         {1000, 1080}, 40, 1200, none, 0, 0,
         {"pre", "start 1000 1200", "start 1080 1200", "rewind 1200 by 5", "post"}, 1000},
        {"a pending rollback after the listener goes back to its step",
         {1000}, 40, 1200, 1100, 0, 0,
         {"pre", "start 1000 1100", "rewind 1200 by 5", "post"}, 1000},
        {"a pending rollback before every listener stands",
         {1000}, 40, 1200, 900, 0, 0,
         {"pre", "rewind 1200 by 7", "post"}, 900},
        {"a listener older than the history hears the rewind and the end",
         {1000}, 1100, 1200, none, 0, 0,
         {"pre", "start 1000 1200", "rewind 1200 by 2", "rewound 1000 1100", "done 1000 1100 1100", "post"}, 1100},
        {"never back past the resynchronisation",
         {1150}, 40, 1200, 1000, 0, 1100,
         {"pre", "rewind 1200 by 2", "post"}, 1100},
        {"no listeners: nothing happens",
         {}, 40, 1200, 1000, 0, 0, {}, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_NetInputSync_Construct(&sync);
        clock = qvNetRollbackClock{};
        sync.clock = &clock;
        sync.world = &world;
        journal.lines.clear();
        RecordSteps(c.firstStep, c.lastStep);
        clock.floorMs = c.floor;
        clock.resyncMs = c.resync;
        std::vector<Listener> listeners(c.listeners.size(), Listener(&journal));
        for (std::size_t i = 0; i < c.listeners.size(); ++i) qv_NetInputSync_AddListener(&sync, &listeners[i], c.listeners[i]);
        clock.rollbackToMs = c.pending;
        std::int32_t current = 1200;
        qv_NetInputSync_Rollback(&sync, &current);
        EXPECT_EQ(journal.lines, c.expected);
        EXPECT_EQ(current, c.current);
        if (!c.listeners.empty()) {
            EXPECT_TRUE(sync.listeners.empty()) << "listeners are forgotten";
            EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "none pending afterwards";
        } else {
            EXPECT_EQ(clock.rollbackToMs, c.pending) << "without listeners the request stays";
        }
    }
}

TEST_F(Sync, RollbackRequestsAreScheduledUntilTheirTimeHasPassed) {
    clock.nowMs = 1200;
    Listener early(&journal);
    qv_NetInputSync_AddListener(&sync, &early, 1000);
    EXPECT_EQ(qv_NetInputSync_GetEarliestTime(&sync), 1000);
    qv_NetInputSync_RequestRollback(&sync, 1100);
    EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "still needed: scheduled";
    EXPECT_EQ(sync.scheduled.size(), 1u);
    qv_NetInputSync_ApplyScheduled(&sync);
    EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "not past yet";
    // Later the time has passed: the next bundle read applies it.
    sync.listeners.clear();
    clock.nowMs = 1300;
    qv_NetInputSync_ApplyScheduled(&sync);
    EXPECT_EQ(clock.rollbackToMs, 1100);
    EXPECT_TRUE(sync.scheduled.empty());
    // A request before the rollback floor lands one tick after it.
    clock.floorMs = 1000;
    clock.rollbackToMs = kQvNoRollback;
    qv_NetInputSync_RequestRollback(&sync, 900);
    EXPECT_EQ(clock.rollbackToMs, 1040);
    qv_NetInputSync_RequestRollback(&sync, 1020);
    EXPECT_EQ(clock.rollbackToMs, 1020) << "lowered, never raised";
    qv_NetInputSync_RequestRollback(&sync, 1030);
    EXPECT_EQ(clock.rollbackToMs, 1020);
    // Scheduled times up to a time are dropped.
    sync.scheduled = {1400, 1500, 1600};
    qv_NetInputSync_DropScheduled(&sync, 1500);
    EXPECT_EQ(sync.scheduled, (std::set<std::int32_t>{1600}));
}

TEST_F(Sync, ListenersBeforeTheFloorOrTheResynchronisationAreIgnored) {
    Listener a(&journal), b(&journal);
    clock.floorMs = 1000;
    clock.resyncMs = 1100;
    qv_NetInputSync_AddListener(&sync, &a, 990);
    qv_NetInputSync_AddListener(&sync, &a, 1050);
    EXPECT_TRUE(sync.listeners.empty());
    qv_NetInputSync_AddListener(&sync, &a, 1200);
    qv_NetInputSync_AddListener(&sync, &a, 1150);
    qv_NetInputSync_AddListener(&sync, &a, 1300);
    qv_NetInputSync_AddListener(&sync, &b, 1250);
    qv_NetInputSync_AddListener(&sync, nullptr, 1250);
    ASSERT_EQ(sync.listeners.size(), 2u);
    EXPECT_EQ(sync.listeners.begin()->first, 1150) << "a listener keeps its earlier time";
    EXPECT_EQ(sync.listeners.begin()->second, &a);
}

TEST_F(Sync, TheStepHistoryKeepsThreeSeconds) {
    RecordSteps(1000, 4000);
    EXPECT_EQ(*sync.steps.begin(), 1040) << "1000 lay more than 3000 ms before the last step's time";
    EXPECT_EQ(*sync.steps.rbegin(), 4000);
    clock.resimulating = true;
    clock.nowMs = 5000;
    qv_NetInputSync_MarkStep(&sync);
    EXPECT_EQ(*sync.steps.rbegin(), 4000) << "nothing is recorded while re-simulating";
    clock.resimulating = false;
    clock.timingMode = 2;
    clock.floorMs = 4990;
    qv_NetInputSync_MarkStep(&sync);
    EXPECT_EQ(*sync.steps.rbegin(), 4000);
    EXPECT_EQ(clock.rollbackToMs, 5030) << "timing mode 2 lowers the rollback-to time (clamped to the floor)";
}

TEST_F(Sync, EventRegionsAreStrictAndDropByTime) {
    clock.tickMs = 40;
    qv_NetInputSync_AddEvent(&sync, 1000, {{0.0f, 0.0f, 0.0f}, 2.0f});
    qv_NetInputSync_AddEvent(&sync, 2000, {{10.0f, 0.0f, 0.0f}, 1.0f});
    EXPECT_FALSE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 900, {2.0f, 0.0f, 0.0f})) << "the border is not near";
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 900, {1.9f, 0.0f, 0.0f}));
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.5f, 900, {0.0f, 2.4f, 0.0f}));
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 960, {1.0f, 0.0f, 0.0f})) << "recorded at the time plus a tick";
    EXPECT_FALSE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 961, {1.0f, 0.0f, 0.0f}));
    qv_NetInputSync_DropEventsFrom(&sync, 2000);
    EXPECT_FALSE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 0, {10.0f, 0.0f, 0.0f})) << "regions from a rewound time go";
    EXPECT_EQ(sync.events.size(), 1u);
    qv_NetInputSync_DropOldEvents(&sync, 4000);
    EXPECT_EQ(sync.events.size(), 1u) << "exactly 3000 ms old stays";
    qv_NetInputSync_DropOldEvents(&sync, 4001);
    EXPECT_TRUE(sync.events.empty());
    RecordSteps(40, 200);
    qv_NetInputSync_ClearHistory(&sync);
    EXPECT_TRUE(sync.steps.empty());
}

}  // namespace net_input_sync_test
