// Networked races in separate processes over loopback UDP: machines meet through the local-network
// session provider, each makes a minimal race in the session, the races attach to their network
// managers, the start synchronisation of the host starts one game period that every race follows, and a
// killed machine is seen as gone while the others race on.
#include "netpeer_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv_racepeer_test {
namespace {

using qv_netpeer_test::Peer;

constexpr int kRacing = 4;         // the race's in-progress state
constexpr int kNetworkError = 10;  // its network-error state

int Port() { return 40000 + (getpid() % 6000) * 4; }
std::string Broadcast(int port) { return "127.255.255.255:" + std::to_string(port); }

std::string First(const std::vector<std::string>& answer, const std::string& prefix) {
    const std::vector<std::string> lines = Peer::Lines(answer, prefix);
    return lines.empty() ? std::string() : lines.front();
}

// "state <network> <race> <members>" of one frame.
struct FrameState {
    int network = -1;
    int race = -1;
    int members = 0;
};
FrameState Frame(Peer& peer, int ms, std::vector<std::string>* events = nullptr) {
    const std::vector<std::string> answer = peer.Run("frame " + std::to_string(ms));
    if (events) events->insert(events->end(), answer.begin(), answer.end());
    FrameState s;
    const std::string line = First(answer, "state ");
    std::sscanf(line.c_str(), "state %d %d %d", &s.network, &s.race, &s.members);
    return s;
}

class RacePeers : public ::testing::Test {
protected:
    // Machine k (0 the host) on 127.0.0.(k + 2).
    void Make(int count) {
        const int port = Port();
        for (int k = 0; k < count; ++k)
            peers.push_back(std::make_unique<Peer>("127.0.0." + std::to_string(k + 2), port, Broadcast(port), false,
                                                   QV_RACEPEER_PATH));
        for (auto& peer : peers) ASSERT_EQ(peer->Run("open").back(), "ok");
    }
    // One 20 ms frame on every living machine in turn; the events of each.
    std::vector<std::vector<std::string>> Round() {
        std::vector<std::vector<std::string>> events(peers.size());
        for (std::size_t k = 0; k < peers.size(); ++k)
            if (peers[k]->Alive()) states[k] = Frame(*peers[k], 20, &events[k]);
        return events;
    }
    // The host hosts, every other machine finds the session and joins it; each has one player.
    void Meet() {
        states.assign(peers.size(), FrameState{});
        ASSERT_EQ(First(peers[0]->Run("host"), "host"), "host 0");
        for (int i = 0; i < 5; ++i) Round();
        for (std::size_t k = 1; k < peers.size(); ++k) {
            ASSERT_EQ(peers[k]->Run("enum").back(), "ok");
            bool found = false;
            for (int i = 0; i < 200 && !found; ++i) found = !First(Round()[k], "event enumerated").empty();
            ASSERT_TRUE(found) << "machine " << k << " found no session";
            ASSERT_EQ(First(peers[k]->Run("join"), "join"), "join 133");
            bool joined = false;
            for (int i = 0; i < 300 && !joined; ++i) joined = First(Round()[k], "event joined") == "event joined 0";
            ASSERT_TRUE(joined) << "machine " << k << " did not join";
        }
        for (std::size_t k = 0; k < peers.size(); ++k)
            ASSERT_EQ(peers[k]->Run("player p" + std::to_string(k)).back(), "ok");
        for (int i = 0; i < 20; ++i) Round();
    }
    // Every machine makes its race; frames until every race is racing (or the bound).
    bool RaceUntilAllRacing(const std::string& race = "race", int bound = 1500) {
        for (auto& peer : peers) EXPECT_EQ(peer->Run(race).back(), "ok");
        for (int i = 0; i < bound; ++i) {
            Round();
            bool all = true;
            for (std::size_t k = 0; k < peers.size(); ++k)
                if (peers[k]->Alive() && states[k].race != kRacing) all = false;
            if (all) return true;
        }
        return false;
    }

    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<FrameState> states;
};

TEST_F(RacePeers, ThreeMachinesStartOneGamePeriodTogether) {
    Make(3);
    Meet();
    ASSERT_EQ(states[0].members, 3);
    ASSERT_TRUE(RaceUntilAllRacing()) << "races: " << states[0].race << " " << states[1].race << " " << states[2].race;
    // One period: every race took the same start, and every machine computed the same data check.
    const std::string host = First(peers[0]->Run("race?"), "race ");
    for (std::size_t k = 1; k < peers.size(); ++k) EXPECT_EQ(First(peers[k]->Run("race?"), "race "), host) << k;
}

// "race <state> <sync start> <data check> <recoveries> <recovering>" of a machine.
std::vector<int> RaceLine(Peer& peer) {
    std::vector<int> v(5, -1);
    const std::string line = First(peer.Run("race?"), "race ");
    std::sscanf(line.c_str(), "race %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    return v;
}

TEST_F(RacePeers, AHostsRecoveryRunsOnEveryMachineAndTheyRaceOnTogether) {
    Make(3);
    Meet();
    ASSERT_TRUE(RaceUntilAllRacing());
    for (int i = 0; i < 20; ++i) Round();
    ASSERT_EQ(peers[0]->Run("desync").back(), "ok");
    Round();
    for (std::size_t k = 0; k < peers.size(); ++k) EXPECT_EQ(RaceLine(*peers[k])[4], 1) << "machine " << k << " recovers";
    bool done = false;
    for (int i = 0; i < 1500 && !done; ++i) {
        Round();
        done = true;
        for (auto& peer : peers) done = done && RaceLine(*peer)[4] == 0;
    }
    EXPECT_TRUE(done) << "a recovery never finished";
    for (std::size_t k = 0; k < peers.size(); ++k) {
        const std::vector<int> v = RaceLine(*peers[k]);
        EXPECT_EQ(v[3], 1) << "machine " << k << ": one recovery";
        EXPECT_EQ(v[0], kRacing) << "machine " << k << " races again";
    }
    EXPECT_EQ(states[0].members, 3) << "nobody left";
}

// Races with their whole set-up step their physics: every step's checksum records agree between the
// machines (the races are empty of bodies and vehicles, so this shows the records and their inputs alike
// on every machine, step for step).
TEST_F(RacePeers, FullRacesStartTogetherAndTheirChecksumsAgreeStepForStep) {
    Make(2);
    Meet();
    ASSERT_TRUE(RaceUntilAllRacing("race full"));
    for (int i = 0; i < 100; ++i) Round();
    int last = -1;
    for (auto& peer : peers) {
        int t = -1;
        std::sscanf(First(peer->Run("last"), "last ").c_str(), "last %d", &t);
        ASSERT_GT(t, 0) << "the race records after its steps";
        last = last < 0 ? t : std::min(last, t);
    }
    int compared = 0;
    for (int t = last; t > last - 100 * 40; t -= 40) {
        const std::string host = First(peers[0]->Run("check " + std::to_string(t)), "check ");
        if (host.find(" 00000000") != std::string::npos) continue;  // a step not recorded there
        EXPECT_EQ(First(peers[1]->Run("check " + std::to_string(t)), "check "), host) << t;
        ++compared;
    }
    EXPECT_GE(compared, 10) << "the steps since the period started were recorded on both";
}

// An object kick the host queues travels with the host's events and is played at the same mechanics step on
// every machine (the client plays it again when it re-simulates that step, at the same time).
TEST_F(RacePeers, AnObjectKickIsPlayedAtTheSameStepOnEveryMachine) {
    Make(2);
    Meet();
    ASSERT_TRUE(RaceUntilAllRacing("race full"));
    for (int i = 0; i < 20; ++i) Round();
    ASSERT_EQ(peers[0]->Run("kick 9").back(), "ok");
    for (int i = 0; i < 60; ++i) Round();
    std::vector<std::vector<int>> played;
    for (auto& peer : peers) {
        std::istringstream line(First(peer->Run("kicks"), "kicks"));
        std::string word;
        line >> word;
        std::vector<int> times;
        for (int t; line >> t;) times.push_back(t);
        played.push_back(times);
    }
    ASSERT_FALSE(played[0].empty()) << "the host played its kick";
    ASSERT_FALSE(played[1].empty()) << "the client played the host's kick";
    for (int t : played[0]) EXPECT_EQ(t, played[0].front());
    for (int t : played[1]) EXPECT_EQ(t, played[0].front()) << "the same step on both machines";
}

// With a human input stream on each machine the controls travel every period, and the client's position
// checks with them: the host compares the client's records of each settled step with its own and none
// differs, until the client's simulation drifts (its records changed by the harness).
TEST_F(RacePeers, TheHostComparesTheClientsChecksAndNoticesADrift) {
    Make(2);
    Meet();
    for (auto& peer : peers) ASSERT_EQ(peer->Run("race full").back(), "ok");
    for (std::size_t k = 0; k < peers.size(); ++k) ASSERT_EQ(peers[k]->Run("input " + std::to_string(k)).back(), "ok");
    bool racing = false;
    for (int i = 0; i < 1500 && !racing; ++i) {
        Round();
        racing = states[0].race == kRacing && states[1].race == kRacing;
    }
    ASSERT_TRUE(racing);
    for (int i = 0; i < 150; ++i) Round();
    int compared = 0;
    int mismatches = -1;
    int outOfSync = -1;
    std::sscanf(First(peers[0]->Run("checks"), "checks ").c_str(), "checks %d %d %d", &compared, &mismatches, &outOfSync);
    EXPECT_GE(compared, 5) << "the client's checks reached the host and were compared";
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(outOfSync, 0);

    // The client drifts: the host notices within a few periods and shows the game out of step.
    ASSERT_EQ(peers[1]->Run("nudge").back(), "ok");
    for (int i = 0; i < 50 && mismatches == 0; ++i) {
        Round();
        std::sscanf(First(peers[0]->Run("checks"), "checks ").c_str(), "checks %d %d %d", &compared, &mismatches, &outOfSync);
    }
    EXPECT_EQ(mismatches, 1) << "one diagnostics request for the drift (at most one per 20 s)";
    Round();
    std::sscanf(First(peers[0]->Run("checks"), "checks ").c_str(), "checks %d %d %d", &compared, &mismatches, &outOfSync);
    EXPECT_EQ(outOfSync, 1) << "the host shows the game out of step";
}

// "checks <compared> <mismatch reports> <game_out_of_sync>" of a machine.
struct Checks {
    int compared = -1;
    int mismatches = -1;
    int outOfSync = -1;
};
Checks ChecksOf(Peer& peer) {
    Checks c;
    std::sscanf(First(peer.Run("checks"), "checks ").c_str(), "checks %d %d %d", &c.compared, &c.mismatches, &c.outOfSync);
    return c;
}

// Two machines with full races and a human input stream each, racing.
class StreamingRacePeers : public RacePeers {
protected:
    void SetUp() override {
        Make(2);
        ASSERT_EQ(peers[0]->Run(partialRewind ? "partial on" : "partial off").back(), "ok");
        Meet();
        for (auto& peer : peers) ASSERT_EQ(peer->Run("race full").back(), "ok");
        for (std::size_t k = 0; k < peers.size(); ++k) {
            ASSERT_EQ(peers[k]->Run("input " + std::to_string(k)).back(), "ok");
            if (bothStreams) {
                ASSERT_EQ(peers[k]->Run("input " + std::to_string(1 - k) + " remote").back(), "ok");
            }
        }
        bool racing = false;
        for (int i = 0; i < 1500 && !racing; ++i) {
            Round();
            racing = states[0].race == kRacing && states[1].race == kRacing;
        }
        ASSERT_TRUE(racing);
        for (int i = 0; i < 100; ++i) Round();
    }
    static int Last(Peer& peer) {
        int t = -1;
        std::sscanf(First(peer.Run("last"), "last ").c_str(), "last %d", &t);
        return t;
    }
    // Whether each machine also keeps the other's stream, as every machine of a race keeps every player's.
    bool bothStreams = false;
    // The partial-rewind switch of the session the host makes.
    bool partialRewind = true;
    // Compares the world and powerup records of the latest steps both machines recorded; the number of
    // steps compared.
    int CompareLatestSteps(int steps) {
        int last = -1;
        for (auto& peer : peers) {
            int t = -1;
            std::sscanf(First(peer->Run("last"), "last ").c_str(), "last %d", &t);
            last = last < 0 ? t : std::min(last, t);
        }
        int compared = 0;
        for (int t = last; t > last - steps * 40; t -= 40) {
            const std::string host = First(peers[0]->Run("check " + std::to_string(t)), "check ");
            if (host.find(" 00000000") != std::string::npos) continue;  // a step not recorded there
            EXPECT_EQ(First(peers[1]->Run("check " + std::to_string(t)), "check "), host) << t;
            ++compared;
        }
        return compared;
    }
};

// A second in which the client loses nearly every datagram both ways (the layer's draw lets about one in
// fifty through): the host's property changes of that second wait unacknowledged and are sent again until
// they arrive, the latest one last; nobody is dropped, and the machines race on in step.
TEST_F(StreamingRacePeers, ABurstOfLostPacketsIsRecoveredByGuaranteedDelivery) {
    auto pending = [this] {
        int n = -1;
        std::sscanf(First(peers[0]->Run("pending"), "pending ").c_str(), "pending %d", &n);
        return n;
    };
    ASSERT_EQ(pending(), 0);
    ASSERT_EQ(peers[1]->Run("loss 100 100").back(), "ok");
    for (int i = 1; i <= 50; ++i) {
        ASSERT_EQ(peers[0]->Run("set burst_value " + std::to_string(i)).back(), "ok");
        Round();
    }
    EXPECT_GT(pending(), 0) << "the burst kept the acknowledgements back";
    const int comparedBefore = ChecksOf(*peers[0]).compared;
    ASSERT_EQ(peers[1]->Run("loss 0 0").back(), "ok");
    bool arrived = false;
    for (int i = 0; i < 250 && !(arrived && pending() == 0); ++i) {
        Round();
        arrived = First(peers[1]->Run("get burst_value"), "prop ") == "prop burst_value 50";
    }
    EXPECT_TRUE(arrived) << "the latest change never reached the client";
    EXPECT_EQ(pending(), 0) << "every guaranteed message was acknowledged";
    for (int i = 0; i < 150; ++i) Round();
    EXPECT_EQ(First(peers[1]->Run("get burst_value"), "prop "), "prop burst_value 50") << "no older change came after it";
    EXPECT_EQ(states[0].members, 2) << "nobody was dropped";
    EXPECT_EQ(states[0].race, kRacing);
    EXPECT_EQ(states[1].race, kRacing);
    const Checks host = ChecksOf(*peers[0]);
    EXPECT_GT(host.compared, comparedBefore) << "the client's checks reach the host again";
    EXPECT_EQ(host.mismatches, 0);
    EXPECT_EQ(host.outOfSync, 0);
    EXPECT_GE(CompareLatestSteps(100), 10);
}

// The client's simulation drifts: its checksums differ from the host's (the host shows the game out of
// step) and its vehicle fixes keep coming; after 10 s of fixes the host rebuilds the race on both machines,
// which then race on in step.
TEST_F(StreamingRacePeers, AnInjectedDesynchronisationIsDetectedAndRepaired) {
    ASSERT_GT(CompareLatestSteps(50), 0);
    ASSERT_EQ(peers[1]->Run("nudge").back(), "ok");
    ASSERT_EQ(peers[1]->Run("fix").back(), "ok");
    Checks host;
    for (int i = 0; i < 50 && host.mismatches < 1; ++i) {
        Round();
        host = ChecksOf(*peers[0]);
    }
    EXPECT_EQ(host.mismatches, 1) << "the host noticed the drift";
    Round();
    EXPECT_EQ(ChecksOf(*peers[0]).outOfSync, 1) << "the host shows the game out of step";
    // No recovery before 10 s of fixes; one within a few seconds after.
    int rounds = 0;
    while (rounds < 1000 && RaceLine(*peers[0])[4] == 0) {
        Round();
        ++rounds;
    }
    EXPECT_GE(rounds * 20, 9000) << "the host recovered before the fixes had lasted 10 s";
    ASSERT_EQ(RaceLine(*peers[0])[4], 1) << "the host never started a recovery";
    bool done = false;
    for (int i = 0; i < 1500 && !done; ++i) {
        Round();
        done = RaceLine(*peers[0])[4] == 0 && RaceLine(*peers[1])[4] == 0;
    }
    ASSERT_TRUE(done) << "the recovery never finished";
    for (int i = 0; i < 200; ++i) Round();
    for (std::size_t k = 0; k < peers.size(); ++k) {
        const std::vector<int> v = RaceLine(*peers[k]);
        EXPECT_EQ(v[3], 1) << "machine " << k << ": one recovery";
        EXPECT_EQ(v[0], kRacing) << "machine " << k << " races again";
    }
    // From here on the game stays in step: the out-of-step sign shows for 2 s after any mismatch or fix.
    const int compared = ChecksOf(*peers[0]).compared;
    int outOfStep = 0;
    for (int i = 0; i < 150; ++i) {
        Round();
        outOfStep += ChecksOf(*peers[0]).outOfSync + ChecksOf(*peers[1]).outOfSync;
    }
    EXPECT_GT(ChecksOf(*peers[0]).compared, compared) << "the host compares the client's checks again";
    EXPECT_EQ(outOfStep, 0) << "frames out of step after the recovery";
    // The steps since the resume (the host's clock jumped 5 s ahead, so the ring still holds records of
    // before the recovery a few seconds back).
    EXPECT_GE(CompareLatestSteps(50), 10);
}

class BothStreamsRacePeers : public StreamingRacePeers {
protected:
    BothStreamsRacePeers() { bothStreams = true; }
};

// The host's partial-rewind switch travels with its session to every machine; with it on or off (the
// game's default), both machines keep each other's stream and race step for step.
class PartialRewindOffRacePeers : public BothStreamsRacePeers {
protected:
    PartialRewindOffRacePeers() { partialRewind = false; }
};

int PartialSwitch(Peer& peer) {
    int on = -1;
    std::sscanf(First(peer.Run("partial ?"), "partial ").c_str(), "partial %d", &on);
    return on;
}

TEST_F(BothStreamsRacePeers, WithThePartialRewindOnTheChecksumsAgreeStepForStep) {
    for (auto& peer : peers) EXPECT_EQ(PartialSwitch(*peer), 1);
    for (int i = 0; i < 200; ++i) Round();
    EXPECT_GE(CompareLatestSteps(100), 10);
    const Checks host = ChecksOf(*peers[0]);
    EXPECT_GT(host.compared, 0);
    EXPECT_EQ(host.mismatches, 0);
    EXPECT_EQ(host.outOfSync, 0);
}

TEST_F(PartialRewindOffRacePeers, WithThePartialRewindOffTheChecksumsAgreeStepForStep) {
    for (auto& peer : peers) EXPECT_EQ(PartialSwitch(*peer), 0) << "the client takes the host's switch";
    for (int i = 0; i < 200; ++i) Round();
    EXPECT_GE(CompareLatestSteps(100), 10);
    const Checks host = ChecksOf(*peers[0]);
    EXPECT_GT(host.compared, 0);
    EXPECT_EQ(host.mismatches, 0);
    EXPECT_EQ(host.outOfSync, 0);
}

// The client's process stalls for 1.5 s (its frames stop, as under a long hitch): the host, hearing
// nobody for over a second, holds its steps instead of racing on without the client's input, deciding the
// client's input meanwhile; the client, its clock then far ahead of its simulation, steps on through the
// input the host decided, and both race on in step.
TEST_F(BothStreamsRacePeers, AHostThatHearsNobodyWaitsAndBothRaceOnWhenItHearsAgain) {
    std::vector<int> hostLast;
    for (int i = 0; i < 75; ++i) {
        states[0] = Frame(*peers[0], 20);
        hostLast.push_back(Last(*peers[0]));
    }
    EXPECT_GT(hostLast[40], hostLast[0]) << "the host steps on for a second of silence";
    EXPECT_EQ(hostLast[74], hostLast[60]) << "then it waits";
    const int clientBefore = Last(*peers[1]);
    states[1] = Frame(*peers[1], 1500);
    for (int i = 0; i < 150; ++i) Round();
    EXPECT_GT(Last(*peers[0]), hostLast[74] + 2000) << "the host steps again";
    EXPECT_GT(Last(*peers[1]), clientBefore + 4000) << "the client steps again";
    EXPECT_EQ(states[0].members, 2);
    EXPECT_EQ(states[0].race, kRacing);
    EXPECT_EQ(states[1].race, kRacing);
    EXPECT_GE(CompareLatestSteps(50), 10);
}

// The client dies: the host, hearing nobody, holds its steps until it gives the silent member up, and
// then races on alone.
TEST_F(BothStreamsRacePeers, AHostWhoseOnlyClientIsKilledWaitsUntilItDropsItAndRacesOn) {
    peers[1]->Kill();
    int rounds = 0;
    int heldAt = -1;
    int beforeDrop = -1;
    while (rounds < 1000 && states[0].members == 2) {
        beforeDrop = Last(*peers[0]);
        Round();
        ++rounds;
        if (rounds == 100) heldAt = Last(*peers[0]);
    }
    ASSERT_EQ(states[0].members, 1) << "the host still counts the killed machine";
    EXPECT_GE(rounds * 20, 5000) << "given up on before 5 s of silence";
    EXPECT_EQ(beforeDrop, heldAt) << "no step while it heard nobody";
    for (int i = 0; i < 50; ++i) Round();
    EXPECT_GT(Last(*peers[0]), heldAt + 1000) << "the host steps again";
    EXPECT_EQ(states[0].race, kRacing);
}

TEST_F(RacePeers, AMachineWithOtherDataIsRemovedAndTheOthersStart) {
    Make(3);
    Meet();
    for (auto& peer : peers) ASSERT_EQ(peer->Run("race").back(), "ok");
    Round();  // every race has begun its set-up and made its data check
    ASSERT_EQ(peers[2]->Run("tamper").back(), "ok");
    for (int i = 0; i < 1500 && !(states[0].race == kRacing && states[1].race == kRacing); ++i) Round();
    EXPECT_EQ(states[0].race, kRacing);
    EXPECT_EQ(states[1].race, kRacing);
    for (int i = 0; i < 100; ++i) Round();
    EXPECT_EQ(states[0].members, 2) << "the host removed it";
    EXPECT_EQ(states[2].race, kNetworkError) << "the machine with other data left: its race has nobody to race";
    EXPECT_EQ(states[0].race, kRacing);
    EXPECT_EQ(states[1].race, kRacing);
}

TEST_F(RacePeers, AKilledClientIsSeenGoneAndTheHostRacesOn) {
    Make(3);
    Meet();
    ASSERT_TRUE(RaceUntilAllRacing());
    peers[2]->Kill();
    // The host drops a member silent for more than 15 s, not before.
    int rounds = 0;
    while (rounds < 1000 && states[0].members == 3) {
        Round();
        ++rounds;
    }
    EXPECT_EQ(states[0].members, 2) << "the host still counts the killed machine";
    EXPECT_GE(rounds * 20, 15000) << "dropped before 15 s of silence";
    EXPECT_EQ(states[0].race, kRacing) << "the host races on";
    EXPECT_EQ(states[1].race, kRacing);
}

}  // namespace
}  // namespace qv_racepeer_test
