// The input synchroniser's rollback bookkeeping: the rollback driver over a table of scenarios worked out
// by hand, rollback requests and their scheduling, listeners, the step history and the event regions; the
// inputs' partial rewind (its filing and the order of checks, the world's rewind and the ranges).
#include "engine/network/qv_NetInputSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/network/qv_NetworkHumanInput.h"

namespace net_input_sync_test {

// Everything the driver told anyone, in order.
struct Journal {
    // One list is shared by the listeners and the world double, so comparing it with an expected
    // list checks the order of calls between them as well as their arguments.
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

// Writes each callback as a word and its times. The lines carry no listener name, so a scenario
// tells its listeners apart by their times. The journal is borrowed and must outlive the listener.
class Listener : public QV::INetRollbackListener {
public:
    explicit Listener(Journal* journal) : m_journal(journal) {}
    void OnRollbackStart(std::int32_t time, std::int32_t target) override {
        m_journal->Add("start " + std::to_string(time) + " " + std::to_string(target));
    }
    void OnRollbackRewound(std::int32_t time, std::int32_t target) override {
        m_journal->Add("rewound " + std::to_string(time) + " " + std::to_string(target));
    }
    // The word final is special only in certain places of a declaration, so it is a legal
    // parameter name here.
    void OnRollbackDone(std::int32_t time, std::int32_t final, std::int32_t current) override {
        m_journal->Add("done " + std::to_string(time) + " " + std::to_string(final) + " " + std::to_string(current));
    }

private:
    Journal* m_journal;
};

// Stands in for the simulation: it journals the rewind request and moves nothing, so the tests see
// how many steps the driver asks for without running a game.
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

// Gives each test an input synchroniser wired to a clock the test sets by hand and to the
// journalling world.
class Sync : public ::testing::Test {
protected:
    // The pointers are set after Construct, as the driver scenarios do again whenever they
    // construct the record anew.
    Sync() {
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
        sync.world = &world;
    }
    // Steps recorded every tick from the first to the last start time.
    void RecordSteps(std::int32_t first, std::int32_t last) {
        // MarkStep files a step under its start time, one tick before the clock. The clock is
        // therefore put at the step's end: for start 1000 and a 40 ms tick it reads 1040, and 1000
        // is recorded.
        for (std::int32_t start = first; start <= last; start += clock.tickMs) {
            clock.nowMs = start + clock.tickMs;
            qv_NetInputSync_MarkStep(&sync);
        }
    }

    Journal journal;
    World world{&journal};
    qvNetRollbackClock clock;
    // Declared after the clock and the world whose addresses it holds, so it is destroyed before
    // them.
    qvNetInputSync sync;
};

TEST_F(Sync, TheRollbackDriverFollowsItsScenarios) {
    struct Case {
        const char* name;
        // Times at which the listeners are registered, one listener for each entry.
        std::vector<std::int32_t> listeners;
        std::int32_t firstStep, lastStep;
        // The requested rollback time, or kQvNoRollback for none, then the two limits put on the
        // clock. A limit of 0 lies before every time used in the table.
        std::int32_t pending, floor, resync;
        std::vector<std::string> expected;
        std::int32_t current;  // after the rollback
    };
    const std::int32_t none = kQvNoRollback;
    // The step counts are whole 40 ms ticks back from 1200. Going to 1000 is 200 / 40 = 5. Going
    // to 900 is 300 / 40 = 7.5, expected as 7, while the current time still becomes 900. In the
    // second row the pending 1100 is what the listener is told as its target, yet the rewind goes
    // on to the listener's own step at 1000. In the fourth row the history begins at 1100, so the
    // listener at 1000 cannot be reached and gets the rewound and done calls instead of start.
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
        // The scenarios share one fixture, so the record, the clock and the journal are all
        // renewed here. Otherwise steps, limits or lines of the previous row would leak into the
        // next.
        qv_NetInputSync_Construct(&sync);
        clock = qvNetRollbackClock{};
        sync.clock = &clock;
        sync.world = &world;
        journal.lines.clear();
        RecordSteps(c.firstStep, c.lastStep);
        // The limits go on the clock before the listeners are added, because AddListener turns
        // away times that lie before them.
        clock.floorMs = c.floor;
        clock.resyncMs = c.resync;
        // The vector gets its full size at once, since the synchroniser stores the elements'
        // addresses and a later growth would move them. Separate objects are needed because one
        // listener holds a single time.
        std::vector<Listener> listeners(c.listeners.size(), Listener(&journal));
        for (std::size_t i = 0; i < c.listeners.size(); ++i) qv_NetInputSync_AddListener(&sync, &listeners[i], c.listeners[i]);
        clock.rollbackToMs = c.pending;
        // Passed by address: the driver reads where the simulation stands and writes back where it
        // stands after the rollback.
        std::int32_t current = 1200;
        qv_NetInputSync_Rollback(&sync, &current);
        EXPECT_EQ(journal.lines, c.expected);
        EXPECT_EQ(current, c.current);
        // The driver leaves early when nobody listens, so the last row keeps its pending 1000 and
        // its current time of 1200.
        if (!c.listeners.empty()) {
            EXPECT_TRUE(sync.listeners.empty()) << "listeners are forgotten";
            EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "none pending afterwards";
        } else {
            EXPECT_EQ(clock.rollbackToMs, c.pending) << "without listeners the request stays";
        }
    }
}

// Follows one request from being scheduled to being applied, then checks how requests are clamped
// and merged.
TEST_F(Sync, RollbackRequestsAreScheduledUntilTheirTimeHasPassed) {
    clock.nowMs = 1200;
    Listener early(&journal);
    qv_NetInputSync_AddListener(&sync, &early, 1000);
    EXPECT_EQ(qv_NetInputSync_GetEarliestTime(&sync), 1000);
    // The listener at 1000 is earlier than the requested 1100, so the request waits in the
    // scheduled set and the clock's rollback time is untouched.
    qv_NetInputSync_RequestRollback(&sync, 1100);
    EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "still needed: scheduled";
    EXPECT_EQ(sync.scheduled.size(), 1u);
    qv_NetInputSync_ApplyScheduled(&sync);
    EXPECT_EQ(clock.rollbackToMs, kQvNoRollback) << "not past yet";
    // Later the time has passed: the next bundle read applies it.
    sync.listeners.clear();
    // With the listener gone and the clock 200 ms past the scheduled 1100, applying moves that
    // time to the clock and takes it out of the set.
    clock.nowMs = 1300;
    qv_NetInputSync_ApplyScheduled(&sync);
    EXPECT_EQ(clock.rollbackToMs, 1100);
    EXPECT_TRUE(sync.scheduled.empty());
    // A request before the rollback floor lands one tick after it.
    clock.floorMs = 1000;
    // Cleared so that the next value comes from the new request and not from the 1100 applied
    // above.
    clock.rollbackToMs = kQvNoRollback;
    // With no listener left the request acts at once: 900 is before the floor of 1000, so it
    // becomes 1000 + 40 = 1040.
    qv_NetInputSync_RequestRollback(&sync, 900);
    EXPECT_EQ(clock.rollbackToMs, 1040);
    // 1020 is past the floor and is taken as it is, although it is less than the 1040 a clamped
    // request gets. The clamp is applied to requests before the floor, not to those within a tick
    // after it.
    qv_NetInputSync_RequestRollback(&sync, 1020);
    EXPECT_EQ(clock.rollbackToMs, 1020) << "lowered, never raised";
    qv_NetInputSync_RequestRollback(&sync, 1030);
    EXPECT_EQ(clock.rollbackToMs, 1020);
    // Scheduled times up to a time are dropped.
    sync.scheduled = {1400, 1500, 1600};
    // The bound is inclusive: 1500 itself goes along with 1400.
    qv_NetInputSync_DropScheduled(&sync, 1500);
    EXPECT_EQ(sync.scheduled, (std::set<std::int32_t>{1600}));
}

TEST_F(Sync, ListenersBeforeTheFloorOrTheResynchronisationAreIgnored) {
    Listener a(&journal), b(&journal);
    clock.floorMs = 1000;
    clock.resyncMs = 1100;
    // 990 is before both limits. 1050 is past the floor of 1000 but before the resynchronisation
    // at 1100, so passing one limit is not enough.
    qv_NetInputSync_AddListener(&sync, &a, 990);
    qv_NetInputSync_AddListener(&sync, &a, 1050);
    EXPECT_TRUE(sync.listeners.empty());
    // The same listener is offered three times: 1150 replaces 1200, and the later 1300 changes
    // nothing. The null listener is turned away, which leaves two entries, ordered by time.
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
    // The last mark happens with the clock at 4040, and the age is measured from there and not
    // from the recorded 4000. Step 1000 is 3040 ms old and goes; step 1040 is exactly 3000 ms old
    // and stays.
    RecordSteps(1000, 4000);
    EXPECT_EQ(*sync.steps.begin(), 1040) << "1000 lay more than 3000 ms before the last step's time";
    EXPECT_EQ(*sync.steps.rbegin(), 4000);
    clock.resimulating = true;
    // Without the flag this mark would record 5000 - 40 = 4960 as the newest step.
    clock.nowMs = 5000;
    qv_NetInputSync_MarkStep(&sync);
    EXPECT_EQ(*sync.steps.rbegin(), 4000) << "nothing is recorded while re-simulating";
    clock.resimulating = false;
    clock.timingMode = 2;
    // In this mode the mark records no step and asks for a rollback to 4960 instead. That lies
    // before the floor of 4990, so the clock gets 4990 + 40 = 5030.
    clock.floorMs = 4990;
    qv_NetInputSync_MarkStep(&sync);
    EXPECT_EQ(*sync.steps.rbegin(), 4000);
    EXPECT_EQ(clock.rollbackToMs, 5030) << "timing mode 2 lowers the rollback-to time (clamped to the floor)";
}

TEST_F(Sync, EventRegionsAreStrictAndDropByTime) {
    clock.tickMs = 40;
    qv_NetInputSync_AddEvent(&sync, 1000, {{0.0f, 0.0f, 0.0f}, 2.0f});
    qv_NetInputSync_AddEvent(&sync, 2000, {{10.0f, 0.0f, 0.0f}, 1.0f});
    // The second argument is the radius of the asker, added to the region's own. Here 0 + 2 equals
    // the distance of 2, which does not count; two lines below, 0.5 + 2 = 2.5 exceeds 2.4, which
    // does.
    EXPECT_FALSE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 900, {2.0f, 0.0f, 0.0f})) << "the border is not near";
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 900, {1.9f, 0.0f, 0.0f}));
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.5f, 900, {0.0f, 2.4f, 0.0f}));
    // The tick is added to the time asked about: 960 + 40 = 1000 still reaches the event at 1000,
    // while 961 gives 1001 and is past it.
    EXPECT_TRUE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 960, {1.0f, 0.0f, 0.0f})) << "recorded at the time plus a tick";
    EXPECT_FALSE(qv_NetInputSync_IsNearEvent(&sync, 0.0f, 961, {1.0f, 0.0f, 0.0f}));
    qv_NetInputSync_DropEventsFrom(&sync, 2000);
    // The point is the centre of the second region and 10 away from the first, whose radius is 2,
    // so a near answer could come from the dropped region alone.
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

// ---- the partial rewind -----------------------------------------------------------------------------------

namespace net_input_sync_test {

// An input that journals the partial rewind's calls; its checks lower the world's re-simulation time as
// a test case sets.
class PartialInput : public QV::IDynNetworkHumanInput {
public:
    // The name starts each journal line, so calls on two inputs can be told apart. The overrides
    // that do not journal are there because the interface demands them, and they answer false, 0
    // or nothing.
    PartialInput(Journal* journal, const char* name) : m_journal(journal), m_name(name) {}
    bool CaptureControls(std::int32_t) override { return false; }
    void ApplyControls(std::int32_t) override {}
    void PlayEvents(std::int32_t) override {}
    bool HasHistory() const override { return false; }
    bool CapturePredictedControls(std::int32_t) override { return false; }
    bool ReadControlsUpdate(qvBitStream*, std::int32_t) override { return false; }
    bool WriteControlsUpdate(qvBitStream*, std::int32_t, int) override { return false; }
    bool ReadControlsBlock(qvBitStream*, bool, bool) override { return false; }
    bool WriteControlsBlock(qvBitStream*, std::int32_t, int) override { return false; }
    std::int32_t GetLatestTime() const override { return 0; }
    void StartHistory(std::int32_t) override {}
    void OverrideControlRange(std::int32_t, std::int32_t, std::uint32_t) override {}
    std::int32_t GetConfirmedTime() const override { return 0; }
    void ClearConfirmedTime() override {}
    void FillToPredicted(std::int32_t) override {}
    void ExtendTo(std::int32_t) override {}
    bool QueueEvent(std::int32_t, int, const std::uint8_t*, int) override { return false; }
    void ResimulateRange(std::int32_t from, std::int32_t to, std::int32_t now) override {
        m_journal->Add(m_name + " range " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(now));
    }
    void CheckPartialRewindInteractions(std::int32_t from, std::int32_t to) override {
        m_journal->Add(m_name + " interactions " + std::to_string(from) + " " + std::to_string(to));
        // The mark comes after the check's own line, so the journal shows it as a consequence of
        // that check. The nearby check never marks.
        if (lowerTo && m_world) m_world->MarkChangedFrame(lowerTo);
    }
    void CheckPartialRewindNearby(std::int32_t from, std::int32_t to) override {
        m_journal->Add(m_name + " nearby " + std::to_string(from) + " " + std::to_string(to));
    }

    // Left null for an input outside the fixture, which then marks nothing even if lowerTo is set.
    QV::INetPartialRewindWorld* m_world = nullptr;
    std::int32_t lowerTo = 0;  // the frame the first check marks (0: none)

private:
    Journal* m_journal;
    std::string m_name;
};

// Keeps a single pending re-simulation time that marks can move earlier but not later, and
// journals what is done to it.
class PartialWorld : public QV::INetPartialRewindWorld {
public:
    explicit PartialWorld(Journal* journal) : m_journal(journal) {}
    std::int32_t GetResimulationTime() override { return resim; }
    void MarkChangedFrame(std::int32_t frame) override {
        m_journal->Add("mark " + std::to_string(frame));
        // This works with nothing pending because kQvNoRollback compares greater than the frames
        // used here, so the first mark wins.
        resim = std::min(resim, frame);
    }
    // Uses up the pending time and returns the frame the rewind began at. With nothing pending it
    // returns now, meaning that no frame was re-simulated.
    std::int32_t RunFullRewind(std::int32_t now) override {
        m_journal->Add("rewind from " + (resim == kQvNoRollback ? std::string("none") : std::to_string(resim)));
        const std::int32_t start = resim == kQvNoRollback ? now : resim;
        resim = kQvNoRollback;
        return start;
    }
    void ClearResimulationTime() override {
        m_journal->Add("clear");
        resim = kQvNoRollback;
    }

    std::int32_t resim = kQvNoRollback;

private:
    Journal* m_journal;
};

class PartialRewind : public ::testing::Test {
protected:
    PartialRewind() {
        qv_NetInputSync_Construct(&sync);
        // The numbers 1 and 2 are the keys under which the inputs' filings appear in the
        // partialRewind map.
        qv_NetInputSync_SetEntry(&sync, &a, 1, nullptr);
        qv_NetInputSync_SetEntry(&sync, &b, 2, nullptr);
        a.m_world = &world;
        b.m_world = &world;
    }
    Journal journal;
    PartialWorld world{&journal};
    PartialInput a{&journal, "a"};
    PartialInput b{&journal, "b"};
    qvNetInputSync sync;
};

TEST_F(PartialRewind, EachInputKeepsItsEarliestFrameWithinTheLimits) {
    qvNetRollbackClock clock;
    sync.clock = &clock;
    clock.floorMs = 900;
    clock.resyncMs = 960;
    // The rows run in order on one filing that starts at 1120. The result says whether the frame
    // was acceptable, not whether the map changed: 1200 is accepted and the earlier frame kept,
    // then 1080 replaces it. The row with 920 passes the floor of 900 and fails on the
    // resynchronisation at 960.
    const struct {
        const char* name;
        std::int32_t t, limit;
        bool filed;
    } cases[] = {
        {"a later frame keeps the earlier one", 1200, 1000, true},
        {"an earlier frame replaces it", 1080, 1000, true},
        {"before the rewind limit", 980, 1000, false},
        {"before the figures' floor", 880, 0, false},
        {"before the resynchronisation time", 920, 0, false},
    };
    ASSERT_TRUE(qv_Timers_FilePartialRewind(&sync, &a, 1120, 1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_Timers_FilePartialRewind(&sync, &a, c.t, c.limit), c.filed);
    }
    EXPECT_EQ(sync.partialRewind, (std::map<std::int32_t, std::int32_t>{{1, 1080}}));
    PartialInput stranger(&journal, "x");
    EXPECT_FALSE(qv_Timers_FilePartialRewind(&sync, &stranger, 1200, 0)) << "an unregistered input";
    // An input that leaves takes its filing with it; a recovery drops them all.
    ASSERT_TRUE(qv_Timers_FilePartialRewind(&sync, &b, 1200, 0));
    // Removing the first input leaves the second one's filing under key 2 untouched.
    qv_NetInputSync_Remove(&sync, &a);
    EXPECT_EQ(sync.partialRewind, (std::map<std::int32_t, std::int32_t>{{2, 1200}}));
    qv_NetInputSync_ResetAll(&sync, 2000);
    EXPECT_TRUE(sync.partialRewind.empty());
    // The resume time is inclusive: 2000 is accepted below, one tick earlier is refused.
    EXPECT_FALSE(qv_Timers_FilePartialRewind(&sync, &b, 1960, 0)) << "before the recovery's resume time";
    EXPECT_TRUE(qv_Timers_FilePartialRewind(&sync, &b, 2000, 0));
}

// Traces the order of a whole partial rewind: the inputs' checks, the world's rewind, then each
// input's own range if no world rewind was needed.
TEST_F(PartialRewind, ChecksThenTheWorldsRewindThenTheRangesAlone) {
    struct Case {
        const char* name;
        std::int32_t resim;   // pending before the run
        std::int32_t lowerA;  // the frame a's check marks
        std::vector<std::string> expected;
    };
    const std::int32_t none = kQvNoRollback;
    // An input is checked if its frame is before the time pending at the start: with 1200 pending,
    // a at 1080 is checked and b at 1240 is not. That choice is made before the checks run, so in
    // the second row b is still checked after a has lowered the time to 1160. If a time is pending
    // after the checks, the checked inputs' frames are marked, which pulls 1160 down to 1080, and
    // the world's rewind replaces the separate ranges.
    const Case cases[] = {
        {"nothing pending: each input runs alone up to now",
         none, 0,
         {"a interactions 1080 1400", "a nearby 1080 1400", "b interactions 1240 1400", "b nearby 1240 1400",
          "rewind from none", "a range 1080 1400 1400", "b range 1240 1400 1400", "clear"}},
        {"a check lowers the time: the world's rewind takes both inputs' frames",
         none, 1160,
         {"a interactions 1080 1400", "mark 1160", "a nearby 1080 1400", "b interactions 1240 1400",
          "b nearby 1240 1400", "mark 1080", "mark 1240", "rewind from 1080", "clear"}},
        {"a pending rewind after one input's frame takes that one; the other is already in it",
         1200, 0,
         {"a interactions 1080 1400", "a nearby 1080 1400", "mark 1080", "rewind from 1080", "clear"}},
        {"a pending rewind before both frames: only the world's rewind",
         1000, 0,
         {"rewind from 1000", "clear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.lines.clear();
        world.resim = c.resim;
        a.lowerTo = c.lowerA;
        // b is filed first on purpose of order: the expected lines still begin with a, so the run
        // does not follow the order of filing.
        ASSERT_TRUE(qv_Timers_FilePartialRewind(&sync, &b, 1240, 0));
        ASSERT_TRUE(qv_Timers_FilePartialRewind(&sync, &a, 1080, 0));
        qv_Timers_PartialRewind(&sync, 1400, world);
        EXPECT_EQ(journal.lines, c.expected);
        EXPECT_TRUE(sync.partialRewind.empty()) << "the map is emptied";
        EXPECT_EQ(world.resim, kQvNoRollback) << "the re-simulation time is cleared";
    }
    // Nothing filed: the world's rewind alone.
    journal.lines.clear();
    // With an empty map the pending time is still handed to the world, and the journal shows no
    // checks, marks or separate clear call.
    world.resim = 1100;
    qv_Timers_PartialRewind(&sync, 1400, world);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"rewind from 1100"}));
}

}  // namespace net_input_sync_test
