// Two peer processes on one machine, meeting over the loop-back interface.
#include "netpeer_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "support/child_process.h"

namespace qv_netpeer_test {
namespace {

// A port of this run's own (parallel runs on one machine must not meet), the same for every peer.
int RunPort(int offset) { return 30000 + (getpid() % 8000) * 4 + offset; }

std::string Broadcast(int port) { return "127.255.255.255:" + std::to_string(port); }
std::string At(int k, int port) { return "127.0.0." + std::to_string(k) + ":" + std::to_string(port); }

// Drains the receiver until it has read every datagram the sender reports sending (lockstep: the
// datagrams are on the loop-back interface already; the bound only guards against a fault).
std::vector<std::string> DrainUntil(Peer& receiver, long datagrams) {
    std::vector<std::string> events;
    for (int round = 0; round < 1000 && receiver.Stat("in") < datagrams; ++round) {
        const std::vector<std::string> answer = receiver.Run("drain");
        events.insert(events.end(), answer.begin(), answer.end());
    }
    const std::vector<std::string> last = receiver.Run("drain");
    events.insert(events.end(), last.begin(), last.end());
    return events;
}

TEST(NetPeers, ABroadcastReachesTheOtherMachineOnlyAndAnUnicastAnswerComesBack) {
    const int port = RunPort(0);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("open").back(), "ok");
    ASSERT_EQ(b.Run("open").back(), "ok");
    EXPECT_EQ(a.Run("types"), b.Run("types")) << "every peer numbers the types alike";

    ASSERT_EQ(a.Run("bcast hello").back(), "ok");
    ASSERT_EQ(a.Run("step 16").back(), "ok");
    const std::vector<std::string> at_b = DrainUntil(b, a.Stat("sent"));
    EXPECT_EQ(Peer::Lines(at_b, "recv"), std::vector<std::string>{"recv " + At(2, port) + " hello"});
    EXPECT_TRUE(Peer::Lines(a.Run("drain"), "recv").empty()) << "a machine never delivers its own broadcast";

    ASSERT_EQ(b.Run("send " + At(2, port) + " back to you").back(), "ok");
    ASSERT_EQ(b.Run("step 16").back(), "ok");
    const std::vector<std::string> at_a = DrainUntil(a, b.Stat("sent"));
    EXPECT_EQ(Peer::Lines(at_a, "recv"), std::vector<std::string>{"recv " + At(3, port) + " back to you"});
    EXPECT_EQ(a.Stat("invalid"), 0);
    EXPECT_EQ(b.Stat("invalid"), 0);
}

// The first line of an answer that starts with the prefix, or "".
std::string First(const std::vector<std::string>& answer, const std::string& prefix) {
    const std::vector<std::string> lines = Peer::Lines(answer, prefix);
    return lines.empty() ? std::string() : lines.front();
}

// One lockstep round of 20 ms on both machines: each flushes, then reads what the other sent.
void Round(Peer& a, Peer& b) {
    a.Run("step 20");
    b.Run("step 20");
    a.Run("drain");
    b.Run("drain");
}

TEST(NetPeers, OverTheLocalTransportAMachineFindsTheHostedSessionAndJoinsIt) {
    const int port = RunPort(3);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("lnopen").back(), "ok");
    ASSERT_EQ(b.Run("lnopen").back(), "ok");
    EXPECT_EQ(First(a.Run("lnhost abc"), "hosted"), "hosted 0");
    EXPECT_EQ(a.Run("types"), b.Run("types"));

    std::vector<std::string> answer;
    int rounds = 0;
    for (; rounds < 100; ++rounds) {
        answer = b.Run("lnenum");
        if (First(answer, "enum") != "enum 130") break;
        Round(a, b);
    }
    EXPECT_EQ(First(answer, "enum"), "enum 0");
    EXPECT_EQ(Peer::Lines(answer, "session"), std::vector<std::string>{"session abc 6"});
    EXPECT_GE(rounds, 49) << "the search lasts one second";
    EXPECT_LE(rounds, 51);

    for (rounds = 0; rounds < 200; ++rounds) {
        answer = b.Run("lnjoin");
        if (First(answer, "join") != "join 133") break;
        Round(a, b);
    }
    EXPECT_EQ(First(answer, "join"), "join 0");
    for (int i = 0; i < 5; ++i) Round(a, b);
    const std::vector<std::string> at_a = Peer::Lines(a.Run("members"), "member");
    const std::vector<std::string> at_b = Peer::Lines(b.Run("members"), "member");
    ASSERT_EQ(at_a.size(), 2u);
    EXPECT_NE(std::find(at_a.begin(), at_a.end(), "member 0 17"), at_a.end()) << "the host: local and host";
    // The joiner is the member id the host chose for it.
    std::string joinedId;
    for (const std::string& line : at_a)
        if (line != "member 0 17") joinedId = line.substr(7, line.find(' ', 7) - 7);
    EXPECT_NE(std::find(at_b.begin(), at_b.end(), "member " + joinedId + " 1"), at_b.end());
    EXPECT_NE(std::find(at_b.begin(), at_b.end(), "member 0 16"), at_b.end()) << "the joiner knows the host";

    EXPECT_EQ(First(b.Run("lnleave"), "left"), "left 0");
    for (int i = 0; i < 5; ++i) Round(a, b);
    EXPECT_EQ(Peer::Lines(a.Run("members"), "member"), std::vector<std::string>{"member 0 17"})
        << "the host let the member go";
    EXPECT_TRUE(Peer::Lines(b.Run("members"), "member").empty());

    // Joined again, then the host ends the session: the member hears it is over.
    for (rounds = 0; rounds < 200; ++rounds) {
        answer = b.Run("lnjoin");
        if (First(answer, "join") != "join 133") break;
        Round(a, b);
    }
    ASSERT_EQ(First(answer, "join"), "join 0");
    for (int i = 0; i < 5; ++i) Round(a, b);
    EXPECT_EQ(First(a.Run("lnleave"), "left"), "left 0");
    for (int i = 0; i < 5; ++i) Round(a, b);
    EXPECT_EQ(First(b.Run("marks"), "marks"), "marks lost=1 state=2") << "the member is out of the session";
    EXPECT_EQ(First(a.Run("marks"), "marks"), "marks lost=0 state=2");
}

TEST(NetPeers, AMembersClockDelaySettlesOnTheSimulatedDelayAndLostTimeReachesIt) {
    const int port = RunPort(4);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("lnopen").back(), "ok");
    ASSERT_EQ(b.Run("lnopen").back(), "ok");
    ASSERT_EQ(First(a.Run("lnhost abc"), "hosted"), "hosted 0");
    std::vector<std::string> answer;
    for (int i = 0; i < 100 && First(answer = b.Run("lnenum"), "enum") == "enum 130"; ++i) Round(a, b);
    for (int i = 0; i < 200 && First(answer = b.Run("lnjoin"), "join") == "join 133"; ++i) Round(a, b);
    ASSERT_EQ(First(answer, "join"), "join 0");
    a.Run("delay 30");
    b.Run("delay 30");
    // 5 ms lockstep steps; one sample per round trip (about 70 ms here), so 3.5 s give about 50.
    for (int i = 0; i < 700; ++i) {
        a.Run("step 5");
        b.Run("step 5");
        a.Run("drain");
        b.Run("drain");
    }
    const std::string line = First(b.Run("sync"), "sync");
    const long delay = std::stol(line.substr(line.find("delay=") + 6));
    EXPECT_NEAR(delay, 30, 5) << line;

    ASSERT_EQ(a.Run("lost 250").back(), "ok");
    for (int i = 0; i < 20; ++i) {
        a.Run("step 5");
        b.Run("step 5");
        a.Run("drain");
        b.Run("drain");
    }
    EXPECT_NE(First(b.Run("sync"), "sync").find("lost=250"), std::string::npos);
}

// One lockstep frame of 20 ms of both network games, the host first.
void GameFrame(Peer& a, Peer& b, std::vector<std::string>* atA = nullptr, std::vector<std::string>* atB = nullptr) {
    const std::vector<std::string> x = a.Run("ngframe 20");
    const std::vector<std::string> y = b.Run("ngframe 20");
    if (atA) atA->insert(atA->end(), x.begin(), x.end());
    if (atB) atB->insert(atB->end(), y.begin(), y.end());
}

TEST(NetPeers, TwoNetworkGamesHostFindJoinAndShareTheirProperties) {
    const int port = RunPort(4);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("ngopen").back(), "ok");
    ASSERT_EQ(b.Run("ngopen").back(), "ok");
    EXPECT_EQ(a.Run("types"), b.Run("types")) << "every peer numbers the types alike";

    EXPECT_EQ(First(a.Run("nghost"), "nghost"), "nghost 0");
    EXPECT_EQ(First(a.Run("nghosted"), "nghosted"), "nghosted 7") << "the session property is mirrored";
    std::vector<std::string> atA;
    std::vector<std::string> atB;
    GameFrame(a, b, &atA, &atB);
    EXPECT_EQ(First(atA, "ngstate"), "ngstate 0 1") << "the host is in its session";

    // Finding: state 11 until the search ends (about a second), then 0 with one entry.
    EXPECT_EQ(First(b.Run("ngenum"), "ngenum"), "ngenum 130");
    atB.clear();
    for (int i = 0; i < 100 && First(atB, "ngevent enumerated").empty(); ++i) GameFrame(a, b, nullptr, &atB);
    EXPECT_EQ(First(atB, "ngevent enumerated"), "ngevent enumerated 0");
    EXPECT_EQ(Peer::Lines(b.Run("ngsessions"), "ngsession"), std::vector<std::string>{"ngsession 6 7"})
        << "the hosted session carries its data version";

    // Joining: 12, then 13 until the host's record arrives, then 0 in the session on both.
    EXPECT_EQ(First(b.Run("ngjoin"), "ngjoin"), "ngjoin 133");
    atB.clear();
    std::vector<std::string> states;
    for (int i = 0; i < 300 && First(atB, "ngevent joined").empty(); ++i) {
        GameFrame(a, b, nullptr, &atB);
        const std::string state = Peer::Lines(atB, "ngstate").back();
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(First(atB, "ngevent joined"), "ngevent joined 0");
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), "ngstate 12 0");
    EXPECT_EQ(states.back(), "ngstate 0 1");

    // A change on the host's own set reaches the member.
    ASSERT_EQ(a.Run("ngset colour 5").back(), "ok");
    for (int i = 0; i < 10; ++i) GameFrame(a, b);
    EXPECT_EQ(First(b.Run("ngget colour"), "ngprop"), "ngprop colour 5");
    EXPECT_EQ(First(a.Run("ngget colour"), "ngprop"), "ngprop colour 5");

    // The member asks for a player: the host gives it the first id, and both list it (local on B only).
    ASSERT_EQ(b.Run("ngplayer bee").back(), "ok");
    for (int i = 0; i < 10; ++i) GameFrame(a, b);
    EXPECT_EQ(Peer::Lines(a.Run("ngplayers"), "ngplayer"), std::vector<std::string>{"ngplayer 0 bee 0"});
    EXPECT_EQ(Peer::Lines(b.Run("ngplayers"), "ngplayer"), std::vector<std::string>{"ngplayer 0 bee 1"});

    // The member leaves: its leave completes, and the host forgets it and its player.
    atB = b.Run("ngleave");
    for (int i = 0; i < 200 && First(atB, "ngevent left").empty(); ++i) GameFrame(a, b, nullptr, &atB);
    EXPECT_EQ(First(atB, "ngevent left"), "ngevent left 0");
    for (int i = 0; i < 10; ++i) GameFrame(a, b, nullptr, &atB);
    EXPECT_EQ(Peer::Lines(atB, "ngstate").back(), "ngstate 0 0");
    EXPECT_TRUE(Peer::Lines(a.Run("ngplayers"), "ngplayer").empty()) << "its player left with it";
    EXPECT_EQ(Peer::Lines(a.Run("members"), "member").size(), 1u) << "only the host itself";
}

TEST(NetPeers, FreeRunningPeersMoveTenThousandBundlesEachWayInOrder) {
    const int port = RunPort(1);
    Peer a("127.0.0.2", port, Broadcast(port), true);
    Peer b("127.0.0.3", port, Broadcast(port), true);
    ASSERT_EQ(a.Run("open").back(), "ok");
    ASSERT_EQ(b.Run("open").back(), "ok");
    constexpr int kBundles = 10000;
    // Bursts small enough for the socket buffers; the next burst goes once both have caught up.
    constexpr int kBurst = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int sent = 0; sent < kBundles; sent += kBurst) {
        ASSERT_EQ(a.Run("flood " + At(3, port) + " " + std::to_string(kBurst)).back(), "ok");
        ASSERT_EQ(b.Run("flood " + At(2, port) + " " + std::to_string(kBurst)).back(), "ok");
        while (std::chrono::steady_clock::now() < deadline) {
            a.Run("drain");
            b.Run("drain");
            if (a.Stat("in") >= sent + kBurst && b.Stat("in") >= sent + kBurst) break;
        }
    }
    EXPECT_EQ(a.Stat("in"), kBundles);
    EXPECT_EQ(b.Stat("in"), kBundles);
    EXPECT_EQ(a.Stat("disorder"), 0);
    EXPECT_EQ(b.Stat("disorder"), 0);
    EXPECT_EQ(a.Stat("invalid"), 0);
}

TEST(NetPeers, TheGuaranteeTestGetsEveryMessageThroughThirtyPercentLossOnceEach) {
    const int port = RunPort(3);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("open").back(), "ok");
    ASSERT_EQ(b.Run("open").back(), "ok");
    ASSERT_EQ(a.Run("member " + At(3, port)).back(), "ok");
    ASSERT_EQ(b.Run("member " + At(2, port)).back(), "ok");
    ASSERT_EQ(a.Run("loss 30 30").back(), "ok");
    ASSERT_EQ(b.Run("loss 30 30").back(), "ok");
    constexpr int kMessages = 500;
    ASSERT_EQ(a.Run("gt " + std::to_string(kMessages) + " " + At(3, port)).back(), "ok");
    std::vector<std::string> at_a;
    std::vector<std::string> at_b;
    const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            if (l.rfind("GT ", 0) == 0) to.push_back(l);
        }
    };
    int done = 0;
    for (int round = 0; round < 100000 && done < kMessages; ++round) {
        add(at_a, a.Run("step 50"));
        add(at_b, b.Run("drain"));
        add(at_b, b.Run("step 50"));
        add(at_a, a.Run("drain"));
        done = static_cast<int>(Peer::Lines(at_a, "GT Done").size());
    }
    EXPECT_EQ(done, kMessages);
    EXPECT_TRUE(Peer::Lines(at_a, "GT Failed").empty());
    EXPECT_GT(a.Stat("in") + b.Stat("in"), 2 * kMessages) << "the loss made the schedule resend";
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(std::count(at_b.begin(), at_b.end(), "GT Rec " + std::to_string(i)), 1) << i;
        EXPECT_EQ(std::count(at_a.begin(), at_a.end(), "GT Done " + std::to_string(i)), 1) << i;
    }
    EXPECT_EQ(Peer::Lines(at_b, "GT Received").size(), static_cast<std::size_t>(kMessages / 100));
    EXPECT_EQ(Peer::Lines(at_b, "GT Received 100 with ").size(), 1u);
}

TEST(NetPeers, APeerKilledMidwayLeavesTheOtherRunning) {
    const int port = RunPort(2);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    ASSERT_EQ(a.Run("open").back(), "ok");
    ASSERT_EQ(b.Run("open").back(), "ok");
    b.Kill();
    ASSERT_EQ(a.Run("send " + At(3, port) + " anyone").back(), "ok");
    EXPECT_EQ(a.Run("step 16").back(), "ok");
    EXPECT_EQ(a.Run("drain").back(), "ok");
}

// A peer that answered "quit" has ended: it is collected then, so that neither a later command nor the
// driver's own end writes into its closed input (a write there would end this process by SIGPIPE).
TEST(NetPeers, APeerThatQuitIsCollectedAndALaterCommandIsAnErrorNotASignal) {
    QV_RUN_IN_CHILD({
        Peer peer("127.0.0.2", RunPort(3), "", false);
        QV_CHILD_CHECK(peer.Run("quit").back() == "ok");
        QV_CHILD_CHECK(!peer.Alive());
        QV_CHILD_CHECK(peer.Run("quit").back() == "error no peer");
    });
}

// One lockstep frame of every network game, in order.
void GameFrames(std::vector<Peer*> peers, std::vector<std::vector<std::string>>& lines) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const std::vector<std::string> got = peers[i]->Run("ngframe 20");
        lines[i].insert(lines[i].end(), got.begin(), got.end());
        const std::vector<std::string> mig = peers[i]->Run("ngmig");
        lines[i].insert(lines[i].end(), mig.begin(), mig.end());
    }
}

// The migration states a peer entered, from its "migstate" lines.
std::vector<int> MigrationPath(const std::vector<std::string>& lines) {
    std::vector<int> path = {0};
    for (const std::string& line : Peer::Lines(lines, "migstate")) {
        const int state = std::stoi(line.substr(9));
        if (path.back() != state) path.push_back(state);
    }
    return path;
}


// The first peer hosts and the others find and join its session, one after the other.
void AllInSession(std::vector<Peer*> peers) {
    for (Peer* p : peers) ASSERT_EQ(p->Run("ngopen").back(), "ok");
    ASSERT_EQ(First(peers[0]->Run("nghost"), "nghost"), "nghost 0");
    std::vector<std::vector<std::string>> lines(peers.size());
    for (std::size_t k = 1; k < peers.size(); ++k) {
        Peer* joiner = peers[k];
        ASSERT_EQ(First(joiner->Run("ngenum"), "ngenum"), "ngenum 130");
        std::vector<std::string> at;
        for (int i = 0; i < 100 && First(at, "ngevent enumerated").empty(); ++i) {
            for (Peer* p : peers) {
                const std::vector<std::string> got = p->Run("ngframe 20");
                if (p == joiner) at.insert(at.end(), got.begin(), got.end());
            }
        }
        ASSERT_EQ(First(joiner->Run("ngjoin"), "ngjoin"), "ngjoin 133");
        at.clear();
        for (int i = 0; i < 300 && First(at, "ngevent joined").empty(); ++i) {
            for (Peer* p : peers) {
                const std::vector<std::string> got = p->Run("ngframe 20");
                if (p == joiner) at.insert(at.end(), got.begin(), got.end());
            }
        }
        ASSERT_EQ(First(at, "ngevent joined"), "ngevent joined 0");
    }
    for (int i = 0; i < 10; ++i) GameFrames(peers, lines);
    ASSERT_EQ(Peer::Lines(peers[1]->Run("members"), "member").size(), peers.size());
}

TEST(NetPeers, WhenTheHostLeavesTheLobbysNewOwnerTakesTheSessionOver) {
    const int port = RunPort(1);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    Peer c("127.0.0.4", port, Broadcast(port), false);
    std::vector<Peer*> peers = {&a, &b, &c};
    ASSERT_NO_FATAL_FAILURE(AllInSession(peers));
    std::vector<std::vector<std::string>> lines(3);

    // The lobby will name B; then the host leaves while migration is allowed.
    for (Peer* p : {&b, &c}) ASSERT_EQ(p->Run("ngowner 127.0.0.3:" + std::to_string(port)).back(), "ok");
    lines.assign(3, {});
    a.Run("ngleave");
    std::vector<std::vector<std::string>> during(3);
    for (int i = 0; i < 1500; ++i) {
        GameFrames(peers, lines);
        if (!First(lines[1], "ngevent migrated").empty() && !First(lines[2], "ngevent migrated").empty()) break;
    }
    EXPECT_EQ(First(lines[1], "ngevent migrated"), "ngevent migrated 12");
    EXPECT_EQ(First(lines[2], "ngevent migrated"), "ngevent migrated 12");
    EXPECT_EQ(MigrationPath(lines[1]), (std::vector<int>{0, 1, 2, 3, 4, 7, 11, 12}));
    EXPECT_EQ(MigrationPath(lines[2]), (std::vector<int>{0, 1, 2, 6, 3, 11, 12}));
    for (int k : {1, 2}) {
        bool migrating = false;
        for (const std::string& line : Peer::Lines(lines[k], "ngmig")) migrating = migrating || line[8] == '1';
        EXPECT_TRUE(migrating) << "\"host_migrating\" during, peer " << k;
    }
    const std::string afterB = Peer::Lines(b.Run("ngmig"), "ngmig").back();
    const std::string afterC = Peer::Lines(c.Run("ngmig"), "ngmig").back();
    EXPECT_EQ(afterB.substr(0, 12), "ngmig 0 0 1 ") << "the new host: migrated, no longer migrating";
    EXPECT_EQ(afterC.substr(0, 10), "ngmig 0 0 ");
    EXPECT_EQ(afterB.substr(afterB.rfind(' ')), afterC.substr(afterC.rfind(' '))) << "both name the same host member";

    // The session carries on: a change on the new host's own set reaches the other client.
    ASSERT_EQ(b.Run("ngset colour 9").back(), "ok");
    peers = {&b, &c};
    std::vector<std::vector<std::string>> after(2);
    for (int i = 0; i < 20; ++i) GameFrames(peers, after);
    EXPECT_EQ(First(c.Run("ngget colour"), "ngprop"), "ngprop colour 9");
    EXPECT_EQ(Peer::Lines(after[1], "ngevent lost").size(), 0u);
}

TEST(NetPeers, WhenTheHostDiesTheClientsMigrateAfterItsSilenceOrLeaveWhenMigrationIsOff) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        const int port = RunPort(allowed ? 2 : 3);
        Peer a("127.0.0.2", port, Broadcast(port), false);
        Peer b("127.0.0.3", port, Broadcast(port), false);
        Peer c("127.0.0.4", port, Broadcast(port), false);
        std::vector<Peer*> peers = {&a, &b, &c};
        ASSERT_NO_FATAL_FAILURE(AllInSession(peers));
        for (Peer* p : {&b, &c}) {
            ASSERT_EQ(p->Run("ngowner 127.0.0.3:" + std::to_string(port)).back(), "ok");
            if (!allowed) {
                ASSERT_EQ(p->Run("ngnomig").back(), "ok");
            }
        }
        a.Kill();
        peers = {&b, &c};
        std::vector<std::vector<std::string>> lines(2);
        int frames = 0;
        for (; frames < 2000; ++frames) {
            GameFrames(peers, lines);
            const char* end = allowed ? "ngevent migrated" : "ngevent lost";
            if (!First(lines[0], end).empty() && !First(lines[1], end).empty()) break;
        }
        // Silence counts from the host's last bundle, which came at most a second before it died.
        EXPECT_GE((frames + 1) * 20, 14000) << "nothing before 15 s of silence";
        if (allowed) {
            EXPECT_EQ(First(lines[0], "ngevent migrated"), "ngevent migrated 12");
            EXPECT_EQ(First(lines[1], "ngevent migrated"), "ngevent migrated 12");
            EXPECT_EQ(MigrationPath(lines[0]), (std::vector<int>{0, 1, 2, 3, 4, 7, 11, 12}));
        } else {
            EXPECT_EQ(First(lines[0], "ngevent lost"), "ngevent lost 0");
            EXPECT_EQ(First(lines[1], "ngevent lost"), "ngevent lost 0");
            EXPECT_EQ(MigrationPath(lines[0]), std::vector<int>{0}) << "no migration started";
        }
    }
}


// The host's driver streams its controls to the joined machine, a frame every 40 ms and a message every
// 80 ms; through a blackout and a stretch of 30 % lost datagrams the member asks for the frames it missed
// and the host's patches (guaranteed) fill them, so that both timelines end alike.
TEST(NetPeers, TheControlsStreamCarriesTheHostsInputThroughLoss) {
    const int port = RunPort(1);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    AllInSession({&a, &b});
    ASSERT_EQ(a.Run("ngplayer ace").back(), "ok");
    for (int i = 0; i < 5; ++i) {
        a.Run("ngframe 20");
        b.Run("ngframe 20");
    }
    const std::string now = First(a.Run("hinow"), "hinow");
    ASSERT_FALSE(now.empty());
    const long start = (std::stol(now.substr(6)) / 40 + 2) * 40;
    for (Peer* p : {&a, &b}) ASSERT_EQ(p->Run("hiinput 1 " + std::to_string(start)).back(), "ok");

    long sent = 0;
    for (int frame = 0; frame < 300; ++frame) {
        // The member drops what it receives: all of it for 400 ms (five messages, a gap that the eight
        // frames of each block cannot bridge), then 30 %.
        const char* loss = frame == 60    ? "loss 0 100"
                           : frame == 80  ? "loss 0 0"
                           : frame == 120 ? "loss 0 30"
                           : frame == 240 ? "loss 0 0"
                                          : nullptr;
        if (loss) {
            ASSERT_EQ(b.Run(loss).back(), "ok");
        }
        const std::string line = First(a.Run("hitick 1"), "hisent");
        ASSERT_FALSE(line.empty());
        sent += std::stol(line.substr(7));
        a.Run("ngframe 20");
        b.Run("ngframe 20");
    }
    for (int i = 0; i < 50; ++i) {  // the last patches and controls settle
        a.Run("hitick 1");
        a.Run("ngframe 20");
        b.Run("ngframe 20");
    }
    EXPECT_GT(sent, 60) << "a controls message every 80 ms";
    // The member is at most one message (two frames) behind the host's record, and equal up to there.
    const std::string atB = First(b.Run("hidigest 1"), "hidigest");
    ASSERT_FALSE(atB.empty());
    const long latestB = std::stol(atB.substr(9, atB.find(' ', 9) - 9));
    const std::string atA = First(a.Run("hidigest 1 " + std::to_string(latestB)), "hidigest");
    const std::string latestA = First(a.Run("hidigest 1"), "hidigest");
    EXPECT_GT(latestB, start + 300 * 20) << "the member followed the whole run";
    EXPECT_LE(std::stol(latestA.substr(9, latestA.find(' ', 9) - 9)) - latestB, 80);
    EXPECT_EQ(atB, atA) << "the member's copy of the stream equals the host's record";
}

// The member's driver streams its controls to the host; when the member is killed the host goes on
// deciding that stream (it follows the member's player), so its race can go on.
TEST(NetPeers, TheHostDecidesAKilledMembersInputFromThenOn) {
    const int port = RunPort(1);
    Peer a("127.0.0.2", port, Broadcast(port), false);
    Peer b("127.0.0.3", port, Broadcast(port), false);
    AllInSession({&a, &b});
    ASSERT_EQ(b.Run("ngplayer bee").back(), "ok");
    for (int i = 0; i < 10; ++i) {
        a.Run("ngframe 20");
        b.Run("ngframe 20");
    }
    const std::vector<std::string> players = Peer::Lines(a.Run("ngplayers"), "ngplayer");
    ASSERT_EQ(players.size(), 1u);
    const std::string playerId = players[0].substr(9, players[0].find(' ', 9) - 9);
    const long start = (std::stol(First(a.Run("hinow"), "hinow").substr(6)) / 40 + 2) * 40;
    ASSERT_EQ(b.Run("hiinput 1 " + std::to_string(start)).back(), "ok");
    ASSERT_EQ(a.Run("hiinput 1 " + std::to_string(start) + " " + playerId).back(), "ok");
    for (int frame = 0; frame < 100; ++frame) {
        b.Run("hitick 1");
        b.Run("ngframe 20");
        a.Run("hitick 1");
        a.Run("ngframe 20");
    }
    const auto latest = [](Peer& p) {
        const std::string line = First(p.Run("hidigest 1"), "hidigest");
        return std::stol(line.substr(9, line.find(' ', 9) - 9));
    };
    const long followed = latest(a);
    EXPECT_GT(followed, start + 1000) << "the host follows the member's stream";
    b.Kill();
    for (int frame = 0; frame < 100; ++frame) {
        a.Run("hitick 1");
        a.Run("ngframe 20");
    }
    EXPECT_GT(latest(a), followed + 1500) << "the host decided two seconds more of the silent member's input";
}

}  // namespace
}  // namespace qv_netpeer_test
