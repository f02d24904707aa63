// The heartbeat's round between the clients and its pacing of the time synchronisation step, and the
// disconnection watch on the host and on a client, on the message layer's provider double.
#include "../network/net_layer_fixture.h"

#include "engine/netgame/qv_NetworkDisconnections.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/netgame/qv_NetworkHeartBeat.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_TimeHelpers.h"

#include <memory>

namespace qv_net_test {
namespace {

class HeartBeatTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
    }
    void TearDown() override {
        beat.reset();
        NetLayerTest::TearDown();
    }
    // A client (member 1) of a session whose host is member 0, with `others` more clients (ids 2, 3...).
    void ClientSession(int others) {
        JoinAsMember(3, 1);
        for (int i = 0; i < others; ++i) AddRemote(4 + i);
        beat = std::make_unique<QV::CNetworkHeartBeat>();
        TakeMessages();
    }
    struct Beat {
        std::uint32_t atMs;
        int to;  // member id
    };
    // Runs 1 ms frames for that long and lists every heartbeat sent.
    std::vector<Beat> Run(int ms) {
        std::vector<Beat> beats;
        for (int i = 0; i < ms; ++i) {
            HandClock::Advance(1);
            beat->Update();
            for (const SentMessage& m : TakeMessages()) {
                if (m.type != beat->TypeNumber()) continue;
                const qvNetMember* to = qv_DataDist_FindMemberByAddress(&m.to);
                beats.push_back({HandClock::ms, to ? to->id : -1});
                EXPECT_EQ(m.bytes.size(), 4u) << "sent without a body";
            }
        }
        return beats;
    }
    std::unique_ptr<QV::CNetworkHeartBeat> beat;
};

TEST_F(HeartBeatTest, ClientsSendOnePerOtherClientPerPeriod) {
    struct Case {
        int otherClients;
        std::uint32_t gapMs;  // between two beats (0: none sent)
    };
    const Case cases[] = {
        {0, 0},     // host and this client: nothing to keep alive
        {2, 5000},  // four members: 10000 / 2
        {3, 3333},  // five members: 10000 / 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherClients);
        TearDown();
        SetUp();
        ClientSession(c.otherClients);
        const std::vector<Beat> beats = Run(20000);
        // The first beat waits one interval from the clock's zero, the rest follow at the interval.
        if (c.gapMs == 0) EXPECT_TRUE(beats.empty());
        else EXPECT_GE(beats.size(), 20000 / c.gapMs - 1);
        for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_EQ(beats[i].atMs - beats[i - 1].atMs, c.gapMs);
        for (const Beat& b : beats) {
            EXPECT_NE(b.to, 0) << "never to the host";
            EXPECT_NE(b.to, 1) << "never to itself";
        }
    }
}

TEST_F(HeartBeatTest, TheRoundAlternatesBetweenTheOtherClients) {
    ClientSession(2);
    const std::vector<Beat> beats = Run(20000);
    ASSERT_GE(beats.size(), 3u);
    for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_NE(beats[i].to, beats[i - 1].to);
    for (std::size_t i = 2; i < beats.size(); ++i) EXPECT_EQ(beats[i].to, beats[i - 2].to);
}

TEST_F(HeartBeatTest, AMemberPassedOverStillBecomesTheLastPinged) {
    ClientSession(2);
    qvNetMember* skipped = qv_DataDist_FindMemberById(2);
    ASSERT_NE(skipped, nullptr);
    skipped->flags |= kQvNetMemberNoHeartbeat;
    bool visited = false;
    std::vector<Beat> beats;
    for (int i = 0; i < 20000; ++i) {
        for (const Beat& b : Run(1)) beats.push_back(b);
        visited = visited || beat->LastPinged() == 2;
    }
    EXPECT_TRUE(visited);
    ASSERT_FALSE(beats.empty());
    for (const Beat& b : beats) EXPECT_EQ(b.to, 3);
}

TEST_F(HeartBeatTest, TheHostSendsNone) {
    HostWithLocal();
    for (int i = 0; i < 3; ++i) AddRemote(4 + i);
    beat = std::make_unique<QV::CNetworkHeartBeat>();
    EXPECT_TRUE(Run(20000).empty());
}

TEST_F(HeartBeatTest, TheSynchronisationStepRunsAtOnceThenEvery200Ms) {
    HostWithLocal();
    // Two members whose joins are complete (they can answer): the host serves them in turn.
    for (int n : {4, 5}) {
        qvNetMember* member = AddRemote(n);
        member->knownMask |= 1u << member->id;
    }
    beat = std::make_unique<QV::CNetworkHeartBeat>();
    TakeMessages();
    // Time-syncs are of fixed size: each leads its own datagram here, so its first type word tells.
    auto timeSyncs = [] {
        qv_DataDist_Flush(kQvNetFlushEverything);
        int n = 0;
        for (const SentDatagram& d : ProviderDouble::sent)
            n += d.bytes.size() >= 14 && (d.bytes[12] | (d.bytes[13] << 8)) == qv_NetSync_TypeNumber(0);
        ProviderDouble::sent.clear();
        return n;
    };
    beat->Update();
    EXPECT_EQ(timeSyncs(), 1) << "the first update";
    HandClock::Advance(200);
    beat->Update();
    EXPECT_EQ(timeSyncs(), 0) << "200 ms is not more than the interval";
    HandClock::Advance(1);
    beat->Update();
    EXPECT_EQ(timeSyncs(), 1);
}

// Records the network game's report of a lost host.
class WatchedGame : public QV::NetworkGame {
public:
    void OnConnectionLost() override { ++lost; }
    int lost = 0;
};

TEST_F(HeartBeatTest, AClientGivesUpOnASilentHost) {
    struct Case {
        std::int32_t silenceMs;
        bool gone;
        bool lost;
    };
    const Case cases[] = {
        {15000, false, false},
        {15001, false, true},
        {5000, true, false},
        {5001, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silenceMs);
        TearDown();
        SetUp();
        qvNetMember* host = JoinAsMember(3, 1);
        host->silenceMs = c.silenceMs;
        if (c.gone) host->flags |= kQvNetMemberGone;
        WatchedGame game;
        QV::CNetworkDisconnections watch;
        watch.Update(game);
        EXPECT_EQ(game.lost, c.lost ? 1 : 0);
    }
}

TEST_F(HeartBeatTest, TheHostDropsMembersSilentForMoreThanTheLimit) {
    HostWithLocal();
    qvNetMember* quiet = AddRemote(4);
    qvNetMember* silent = AddRemote(5);
    quiet->silenceMs = 15000;
    silent->silenceMs = 15001;
    WatchedGame game;
    QV::CNetworkDisconnections watch;
    watch.Update(game);
    EXPECT_FALSE(quiet->flags & kQvNetMemberTimedOut);
    EXPECT_TRUE(silent->flags & kQvNetMemberTimedOut);
    EXPECT_EQ(game.lost, 0);
}

}  // namespace
}  // namespace qv_net_test
