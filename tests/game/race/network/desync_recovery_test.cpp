// The desynchronisation recovery's steps on the host and on a client, driven against a recording race
// face and a network game double: the step order, the waits (messages in flight, the resume message,
// players still resyncing), a client that becomes host, the clocks, and the process-wide count and flag.
#include "game/race/network/CNetworkDesyncRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/core/network_link_double.h"

namespace {

using race_test_support::FakeNetwork;

// The double installed as the network game for a scope.
struct InstalledLink {
    // The link is registered for this object's lifetime and removed by the same pointer, so
    // declare it after the double it points to and before the recovery. Reverse destruction then
    // ends the recovery first, removes the link next and destroys the double last.
    explicit InstalledLink(INetworkGameLink* l) : link(l) { NetworkGameLink_Install(link); }
    ~InstalledLink() { NetworkGameLink_Remove(link); }
    INetworkGameLink* link;
};

// Calls whose relative order matters share one log, while times, menus and updates have their own
// fields so a test can compare them exactly. The clock is live state: the recovery reads it
// through GetGameTime and overwrites it through SetGameClock.
class RecordingRace : public IDesyncRecoveryRace {
public:
    void EnterRecoveryState() override { log.push_back("enter"); }
    void RunCleanupEverytime() override { log.push_back("cleanup"); }
    void StartEveryTimeSetup() override { log.push_back("setup"); }
    // With the default of 3 the first two calls return false and the third returns true, so the
    // recovery has to cope with a setup that spans several turns. Later calls stay true because
    // the counter keeps falling.
    bool AdvanceSetup() override { return --setupTurns <= 0; }
    void LeaveLoading() override { log.push_back("loaded"); }
    void RenewDamageTrackers() override {
        log.push_back("renew");
        // Takes a snapshot of the applied count at the moment of renewal: 0 means no host states
        // had been applied yet, and -1 means no double was attached or the renewal never ran.
        appliedAtRenewal = network ? network->applied : -1;
    }
    void ClearResetFlag() override {}
    void CallDesyncReset(std::int32_t time) override { resetTimes.push_back(time); }
    void SendGlobalObjects() override { log.push_back("global"); }
    void RunRaceUpdate() override { ++updates; }
    void RestartWorld() override { log.push_back("restart"); }
    void SetGameClock(std::int32_t ms) override { clock = ms; }
    std::int32_t GetGameTime() const override { return clock; }
    std::int32_t GetStepMs() const override { return 40; }
    std::uint16_t GetRaceState() const override { return state; }
    void PushMenu(const char* name) override { menus.push_back(name); }
    void PopMenu() override {
        // Calling pop_back on an empty vector is undefined, so a pop without a matching push
        // leaves the list empty.
        if (!menus.empty()) menus.pop_back();
    }
    void ResetStateHistory(std::int32_t time) override { historyReset = time; }
    void ClearRewindLimit() override { log.push_back("rewind"); }

    std::vector<std::string> log;
    std::vector<std::string> menus;
    std::vector<std::int32_t> resetTimes;
    int setupTurns = 3;
    int updates = 0;
    // 10010 is not a multiple of the 40 ms step (250 * 40 = 10000), so rounding up to 10040 is
    // visible in the results.
    std::int32_t clock = 10010;
    // -1 stands for a history that was never reset, which no clock value used here can be mistaken
    // for.
    std::int32_t historyReset = -1;
    std::uint16_t state = 4;
    // The double whose applied states the renewal must come before.
    const FakeNetwork* network = nullptr;
    int appliedAtRenewal = -1;
};

// Updates until done (or the bound), noting each step entered once.
std::vector<int> Walk(CNetworkDesyncRecovery& recovery, int bound = 50) {
    // The step is noted before the first update, otherwise step 0 could be left behind unseen.
    std::vector<int> steps{recovery.GetStep()};
    for (int i = 0; i < bound; ++i) {
        if (recovery.Update()) return steps;
        // Only a change from the last noted step is added, so 4, 4, 5 is listed as 4, 5, and a
        // step entered again later would appear a second time.
        if (recovery.GetStep() != steps.back()) steps.push_back(recovery.GetStep());
    }
    // The extra -1 makes a walk that hits the bound differ from every expected list, even if it
    // visited the right steps.
    steps.push_back(-1);  // never finished
    return steps;
}

TEST(DesyncRecovery, HostAndClientWalkTheirSteps) {
    struct Case {
        bool host;
        std::vector<int> steps;
    };
    // The paths differ in one place: the host passes through step 5, where it sends the resume,
    // and the client through step 6, where it waits for it.
    for (const Case& c : {Case{true, {0, 1, 2, 3, 4, 5, 7}}, Case{false, {0, 1, 2, 3, 4, 6, 7}}}) {
        RecordingRace race;
        FakeNetwork network;
        network.host = c.host;
        InstalledLink link(&network);
        race.network = &network;
    CNetworkDesyncRecovery recovery(race);
        // A client's resume arrives while it waits in step 6.
        if (!c.host) network.resume = 14000;
        EXPECT_EQ(Walk(recovery), c.steps) << (c.host ? "host" : "client");
        EXPECT_EQ(race.log.front(), "enter");
        EXPECT_EQ(network.applied, 1) << "the host's vehicle states, applied on every machine";
        // The cars' damage logs start again before the host's states are applied: a rewind after the
        // recovery must find none of the drifted world's changes to undo into them.
        EXPECT_EQ(std::count(race.log.begin(), race.log.end(), "renew"), 1);
        EXPECT_EQ(race.appliedAtRenewal, 0) << "renewed before the host's states are applied";
        EXPECT_TRUE(race.menus.empty()) << "the loading and waiting menus are gone at the end";
        if (c.host) {
            ASSERT_EQ(network.resumeSent.size(), 1u);
            EXPECT_TRUE(network.fixCleared);
        } else {
            EXPECT_TRUE(network.resumeSent.empty());
            EXPECT_EQ(race.clock, 14000) << "a client resumes at the host's time";
            EXPECT_EQ(network.begin, 0) << "the recovery times are cleared";
            // The single entry shows the reset ran once, and with the host's resume time instead
            // of the client's own clock.
            EXPECT_EQ(race.resetTimes, std::vector<std::int32_t>{14000});
        }
    }
}

TEST(DesyncRecovery, TheHostAnnouncesLostTimeAndJumpsItsClock) {
    RecordingRace race;
    race.clock = 10010;  // off the 40 ms grid: the restart rounds it up
    FakeNetwork network;
    network.networkTime = 12000;
    InstalledLink link(&network);
    CNetworkDesyncRecovery recovery(race);
    while (recovery.GetStep() < 5) recovery.Update();
    EXPECT_EQ(recovery.GetStartTime(), 10010);
    // 10010 rounds up to 10040, so the announced loss is 12000 - 10040 = 1960 ms. The jump added
    // to the clock afterwards is not part of it.
    EXPECT_EQ(network.lost, 12000 - 10040) << "the network time less the rounded restart time";
    EXPECT_EQ(race.clock, 10040 + CNetworkDesyncRecovery::kHostClockJumpMs);
    // The history and the reset callback must both get the time after the jump; with 10040 they
    // would disagree with the clock the race continues from.
    EXPECT_EQ(race.historyReset, race.clock);
    EXPECT_EQ(race.resetTimes, std::vector<std::int32_t>{race.clock});
    recovery.Update();
    EXPECT_EQ(network.resumeSent, std::vector<std::int32_t>{race.clock}) << "the resume carries the host's new time";
}

TEST(DesyncRecovery, NothingMovesWhileMessagesAreQueued) {
    RecordingRace race;
    FakeNetwork network;
    network.queued = true;
    InstalledLink link(&network);
    CNetworkDesyncRecovery recovery(race);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(recovery.Update());
    EXPECT_EQ(recovery.GetStep(), 0);
    // Five blocked updates must leave one menu entry, since each repeated push would lengthen this
    // list.
    EXPECT_EQ(race.menus, std::vector<std::string>{CNetworkDesyncRecovery::kLoadingMenu}) << "pushed once";
    network.queued = false;
    recovery.Update();
    EXPECT_EQ(recovery.GetStep(), 1);
}

TEST(DesyncRecovery, AClientWaitsForTheResumeAndContinuesAsHostWhenItBecomesOne) {
    RecordingRace race;
    FakeNetwork network;
    network.host = false;
    InstalledLink link(&network);
    CNetworkDesyncRecovery recovery(race);
    while (recovery.GetStep() < 6) recovery.Update();
    // Taken once step 6 is reached, so updates run during the earlier steps cannot satisfy the
    // later comparison.
    const int before = race.updates;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(recovery.Update());
    EXPECT_EQ(recovery.GetStep(), 6) << "no resume yet";
    EXPECT_GT(race.updates, before) << "the race keeps updating while it waits";
    // A migration made this machine the host, but matchmaking is busy: it keeps waiting.
    network.host = true;
    network.matchmaking = 5;
    recovery.Update();
    EXPECT_EQ(recovery.GetStep(), 6);
    network.matchmaking = 12;
    recovery.Update();
    // The new host goes back to step 5 instead of straight to 7, because that is where the resume
    // for the other machines is sent.
    EXPECT_EQ(recovery.GetStep(), 5);
    recovery.Update();
    EXPECT_EQ(network.resumeSent.size(), 1u) << "the new host sends the resume";
    EXPECT_EQ(recovery.GetStep(), 7);
}

TEST(DesyncRecovery, ItNeverFinishesWhileAConnectedPlayerResyncs) {
    struct Case {
        const char* name;
        bool host;
        NetworkRecoveryPlayer other;
        std::uint16_t raceState;
        bool finishes;
    };
    // After the first value the flags are local, orphan, host and resyncing, as the cases below
    // use them. All three players start out resyncing, so only their role decides whether they are
    // waited for.
    NetworkRecoveryPlayer remote{2, false, false, false, true};
    NetworkRecoveryPlayer hostPlayer{3, false, false, true, true};
    NetworkRecoveryPlayer orphan{4, false, true, false, true};
    const Case cases[] = {
        {"host waits for a remote player", true, remote, 4, false},
        {"host in the quitting state does not wait", true, remote, CNetworkDesyncRecovery::kNoWaitRaceState, true},
        {"a client ignores another client", false, remote, 4, true},
        {"a client waits for the host's player", false, hostPlayer, 4, false},
        {"an orphan counts as finished", true, orphan, 4, true},
    };
    for (const Case& c : cases) {
        RecordingRace race;
        race.state = c.raceState;
        FakeNetwork network;
        network.host = c.host;
        // A client needs a resume time to get out of step 6; the host never enters that step and
        // gets 0.
        network.resume = c.host ? 0 : 20000;
        network.players = {NetworkRecoveryPlayer{1, true, false, c.host, false}, c.other};
        InstalledLink link(&network);
    CNetworkDesyncRecovery recovery(race);
        // The host marks every networked player; the client's own are cleared at the end.
        while (recovery.GetStep() < 7) recovery.Update();
        if (c.host) {
            // This player started with the flag off, so a set flag here can only come from the
            // recovery.
            EXPECT_TRUE(network.players[0].resyncing) << c.name;
        }
        // The recovery may have changed the other player's flag on the way to step 7, so it is put
        // back to the case's value before the wait is tested.
        network.players[1].resyncing = c.other.resyncing;
        bool done = false;
        // The loop stops at the first true, so a finished recovery is not updated again.
        for (int i = 0; i < 5 && !done; ++i) done = recovery.Update();
        EXPECT_EQ(done, c.finishes) << c.name;
        if (!done) {
            // Clearing this one flag is the only change, so finishing on the very next update
            // shows that the player was what held it back.
            network.players[1].resyncing = false;
            EXPECT_TRUE(recovery.Update()) << c.name << ": finishes once the player is done";
        }
        EXPECT_FALSE(network.players[0].resyncing) << c.name << ": the local player is cleared";
    }
}

TEST(DesyncRecovery, TheCountAndTheRunningFlagFollowEachRecovery) {
    RecordingRace race;
    // The count belongs to the process and other tests here raise it too, so only the difference
    // can be checked.
    const int before = CNetworkDesyncRecovery::GetRecoveryCount();
    EXPECT_FALSE(CNetworkDesyncRecovery::IsRunning());
    {
        // No link is installed in this test, so the recovery runs without a network game and still
        // has to take the host's path through step 5.
        CNetworkDesyncRecovery recovery(race);
        EXPECT_TRUE(CNetworkDesyncRecovery::IsRunning());
        // Read before the first update, while the race clock still holds its starting 10010.
        EXPECT_EQ(CNetworkDesyncRecovery::GetResyncStartTime(), race.clock);
        EXPECT_EQ(Walk(recovery), (std::vector<int>{0, 1, 2, 3, 4, 5, 7})) << "alone, a machine is its own host";
    }
    EXPECT_FALSE(CNetworkDesyncRecovery::IsRunning());
    EXPECT_EQ(CNetworkDesyncRecovery::GetRecoveryCount(), before + 1);
}

}  // namespace
