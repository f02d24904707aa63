// The synchronisation service on the message layer's provider double and the hand clock.
#include "../network/net_layer_fixture.h"

#include "engine/netsync/qv_NetSync.h"

#include <cmath>
#include <limits>

namespace qv_net_test {
namespace {

qvNetMember* FindPeer(int n) {
    const qvNetAddress a = Peer(n);
    return qv_DataDist_FindMemberByAddress(&a);
}

class NetSyncTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
    }
};

TEST_F(NetSyncTest, TheFourteenTypesKeepTheirOrder) {
    const char* names[] = {"qvNmTimesync", "qvNmTimesyncWithGameStart", "qvNmTimesyncGameStartReply",
                           "qvNmTimeadjustment", "qvNmRemoteTimeadjustment", "LBControlsMessage",
                           "HostEventsMessage", "LBPositionCheck", "qvNmDynfix", "qvNmGlobalObjectfix",
                           "RequestHumanInput", "HumanInputControlPatch", "OverrideControls", "DynSyncAddLostTime"};
    for (int i = 0; i < kQvNetSyncTypeCount; ++i) {
        ASSERT_GE(qv_NetSync_TypeNumber(i), 0);
        EXPECT_EQ(qv_NetSync_TypeNumber(i), qv_NetSync_TypeNumber(0) + i) << names[i];
        EXPECT_EQ(Number(names[i]), qv_NetSync_TypeNumber(i));
    }
    qvNetMessageTypeDesc fix;
    ASSERT_EQ(qv_NetMessage_GetTypeDesc(qv_NetSync_TypeNumber(8), &fix), 0);
    EXPECT_EQ(fix.period, 80u);
    EXPECT_EQ(qv_NetSync_Init(), 0) << "a second start registers nothing";
    EXPECT_EQ(Number("DynSyncAddLostTime"), qv_NetSync_TypeNumber(13));
}

TEST_F(NetSyncTest, SamplesMoveTheSmoothedDelayByAtMostThirtyOverTheWeight) {
    qv_NetSync_ApplySample(1, 100.0f);  // weight 2 after a jump? no: 1 - 2 stays 1
    EXPECT_EQ(qv_NetSync_GetWeight(1), 1);
    EXPECT_FLOAT_EQ(qv_NetSync_GetSmoothedDelay(1), 30.0f) << "30 / 1";
    qv_NetSync_ApplySample(1, 40.0f);  // 10 away: weight 2, step 15, never past the sample
    EXPECT_EQ(qv_NetSync_GetWeight(1), 2);
    EXPECT_FLOAT_EQ(qv_NetSync_GetSmoothedDelay(1), 40.0f);
    for (int i = 0; i < 200; ++i) qv_NetSync_ApplySample(1, 40.0f);
    EXPECT_EQ(qv_NetSync_GetWeight(1), 100) << "capped";
    qv_NetSync_ApplySample(1, 200.0f);
    EXPECT_EQ(qv_NetSync_GetWeight(1), 98) << "a sample more than 50 ms away lowers it by 2";
    EXPECT_NEAR(qv_NetSync_GetSmoothedDelay(1), 40.0f + 30.0f / 98.0f, 1e-4);

    qv_NetSync_Reset();
    qv_NetSync_ApplySample(2, 100.0f);
    EXPECT_FLOAT_EQ(qv_NetSync_GetMeanDelay(), 10.0f) << "0.9 old + 0.1 new";
    qv_NetSync_ApplySample(2, 2500.0f);
    qv_NetSync_ApplySample(2, -5.0f);
    EXPECT_FLOAT_EQ(qv_NetSync_GetMeanDelay(), 10.0f) << "samples outside 0..2000 ms leave the mean";
}

TEST_F(NetSyncTest, AdjustmentsOnlyMoveTheClockForwardAndLargeJumpsReset) {
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    EXPECT_EQ(qv_NetSync_Adjust(now), 1);
    EXPECT_EQ(qv_NetSync_Adjust(now - 100), 1);
    EXPECT_EQ(qv_NetSync_GetClockOffset(), 0);
    for (int i = 0; i < 5; ++i) qv_NetSync_ApplySample(1, 20.0f);
    ASSERT_GT(qv_NetSync_GetWeight(1), 1);
    EXPECT_EQ(qv_NetSync_Adjust(now + 300), 0);
    EXPECT_EQ(qv_NetSync_GetClockOffset(), 300);
    EXPECT_GT(qv_NetSync_GetWeight(1), 1) << "a small jump keeps the weights";
    EXPECT_EQ(qv_NetSync_GetRestartCount(), 0);
    EXPECT_EQ(qv_NetSync_Adjust(qv_NetSync_GetNetworkTime() + 401), 0);
    EXPECT_EQ(qv_NetSync_GetRestartCount(), 1);
    EXPECT_EQ(qv_NetSync_GetWeight(1), 1);
    EXPECT_GT(qv_NetSync_GetSmoothedDelay(1), 0.0f);
    EXPECT_EQ(qv_NetSync_Adjust(qv_NetSync_GetNetworkTime() + 10001), 0);
    EXPECT_FLOAT_EQ(qv_NetSync_GetSmoothedDelay(1), 0.0f) << "the members' timing records are cleared";
}

// The controls lag is the run's setting: a longer one moves the network clock back by its growth (so the
// controls recorded ahead go on from the last frame recorded), a shorter one leaves the clock, a restart of
// the layer keeps it, and option 13 reads it and sets it within its own narrower range.
TEST_F(NetSyncTest, TheControlsLagMovesTheClockBackByItsGrowthAndOutlivesTheLayer) {
    ASSERT_EQ(qv_Net_SetControlsLag(0), 0);
    const std::int32_t offset = qv_NetSync_GetClockOffset();
    const struct {
        int frames;
        int result;
        int lag;
        std::int32_t moved;  // the clock's move from the start, in ms
    } rows[] = {{3, 0, 3, -120}, {1, 0, 1, -120}, {10, 0, 10, -480},
                {kQvNetControlsLagMax + 1, kQvNetErrGeneric, 10, -480}, {-1, kQvNetErrGeneric, 10, -480}};
    for (const auto& row : rows) {
        EXPECT_EQ(qv_Net_SetControlsLag(row.frames), row.result) << row.frames;
        EXPECT_EQ(qv_Net_GetControlsLag(), row.lag) << row.frames;
        EXPECT_EQ(qv_Net_GetOption(13), row.lag) << row.frames;
        EXPECT_EQ(qv_NetSync_GetClockOffset() - offset, row.moved) << row.frames;
    }
    ASSERT_EQ(qv_DataDist_Init(), 0);
    EXPECT_EQ(qv_Net_GetControlsLag(), 10) << "a new session keeps the run's lag";
    qv_Net_SetOption(13, 7);
    EXPECT_EQ(qv_Net_GetControlsLag(), 3) << "the option reaches 3 at most";
    ASSERT_EQ(qv_Net_SetControlsLag(0), 0);
}

// The network clock wraps at 32 bits: an adjustment just past the wrap is a small step forward, one just
// before it a step back, and the clock reads the wrapped time.
TEST_F(NetSyncTest, TheNetworkClockWrapsAtThirtyTwoBits) {
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    ASSERT_EQ(qv_NetSync_Adjust(top - 50), 0);
    EXPECT_EQ(qv_NetSync_GetNetworkTime(), top - 50);
    const int restarts = qv_NetSync_GetRestartCount();
    const std::int32_t past = std::numeric_limits<std::int32_t>::min() + 100;
    EXPECT_EQ(qv_NetSync_Adjust(past), 0);
    EXPECT_EQ(qv_NetSync_GetNetworkTime(), past);
    EXPECT_EQ(qv_NetSync_GetRestartCount(), restarts) << "151 ms across the wrap is no large jump";
    EXPECT_EQ(qv_NetSync_Adjust(top), 1) << "before the wrap is behind";
}

TEST_F(NetSyncTest, TheHostServesOneMemberInTurnEveryThirtyMillisecondsAndWaitsForItsAnswer) {
    HostWithLocal();
    for (int n : {3, 4, 5, 6}) {
        qvNetMember* m = AddRemote(n);
        m->knownMask = 1u << m->id;
    }
    FindPeer(5)->flags |= kQvNetMemberLeaving;
    FindPeer(6)->knownMask = 0;  // still joining
    std::vector<int> served;
    auto frames = [&](int n) {
        for (int frame = 0; frame < n; ++frame) {
            qv_NetSync_Update();
            qv_DataDist_Flush(kQvNetFlushEverything);  // fixed-size messages: read the datagrams' first type word
            for (const SentDatagram& d : ProviderDouble::sent)
                if (d.bytes.size() >= 14 && (d.bytes[12] | (d.bytes[13] << 8)) == qv_NetSync_TypeNumber(0))
                    served.push_back(d.to.data[7]);
            ProviderDouble::sent.clear();
            HandClock::Advance(10);
        }
    };
    frames(12);
    EXPECT_EQ(served, (std::vector<int>{3, 4})) << "every third 10 ms frame; leaving and joining members skipped";
    HandClock::Advance(40);
    ProviderDouble::incoming.push_back({Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(0))).U16(0).Done()});
    qv_DataDist_Receive();
    EXPECT_NEAR(qv_NetSync_GetSmoothedDelay(FindPeer(3)->id), 30.0f, 0.01f)
        << "the first sample of half the round trip (130 ms / 2) moves it by 30";
    qv_DataDist_Flush(kQvNetFlushEverything);  // the host's one adjustment for the member goes out alone
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    ProviderDouble::sent.clear();
    frames(3);
    EXPECT_EQ(served, (std::vector<int>{3, 4, 3})) << "the member that answered gets the next one";
}

TEST_F(NetSyncTest, TheTurnByTurnTimesyncsPauseFor100MillisecondsAfterEachPeriodCheck) {
    HostWithLocal();
    qvNetMember* member = AddRemote(3);
    member->knownMask = 1u << member->id;
    const auto timesyncs = [] {
        qv_DataDist_Flush(kQvNetFlushEverything);
        int n = 0;
        for (const SentDatagram& d : ProviderDouble::sent)
            n += d.bytes.size() >= 14 && (d.bytes[12] | (d.bytes[13] << 8)) == qv_NetSync_TypeNumber(0);
        ProviderDouble::sent.clear();
        return n;
    };
    qv_NetSync_CheckPeriods();
    EXPECT_EQ(timesyncs(), 1) << "the period check itself serves the member";
    HandClock::Advance(10);
    ProviderDouble::incoming.push_back({Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(0))).U16(0).Done()});
    qv_DataDist_Receive();  // answered: the member may be served again
    timesyncs();            // (the host's adjustment for it)
    for (const int step : {0, 89}) {
        HandClock::Advance(step);
        qv_NetSync_Update();
        EXPECT_EQ(timesyncs(), 0) << "within 100 ms of the period check, " << step;
    }
    HandClock::Advance(1);
    qv_NetSync_Update();
    EXPECT_EQ(timesyncs(), 1) << "with no period check for 100 ms the exchange takes over again";
}

// The time adjustments the host sent to the member at n since the last call (flushed first).
std::vector<std::int32_t> AdjustmentsTo(int n) {
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::vector<std::int32_t> out;
    for (const SentDatagram& d : ProviderDouble::sent) {
        if (d.to.data[7] != n) continue;
        for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
            const int wire = qv_NetMessage_GetWireLength(d.bytes.data() + at);
            if (wire <= 0) break;
            if ((qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[at] | (d.bytes[at + 1] << 8)))) ==
                qv_NetSync_TypeNumber(3)) {
                const std::uint8_t* p = d.bytes.data() + at + 4;
                out.push_back(static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24)));
            }
            at += static_cast<std::size_t>(wire);
        }
    }
    ProviderDouble::sent.clear();
    return out;
}

// The member at 3 announcing its network time, each announcement with the next guarantee id.
struct MemberAnnouncements {
    std::uint16_t id = 1;
    void operator()(std::int32_t time) {
        const auto t = static_cast<std::uint32_t>(time);
        ProviderDouble::incoming.push_back(
            {Peer(3), BundleBytes()
                          .U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(4)) | kQvNetWordGuaranteed)
                          .U8(8).U8(0).U16(t).U16(t >> 16)
                          .U16(id++)
                          .Done()});
        qv_DataDist_Receive();
    }
};

TEST_F(NetSyncTest, AMemberThatFellBehindGetsARaisedAdjustment) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    m->knownMask = 1u << m->id;
    for (int i = 0; i < 200; ++i) qv_NetSync_ApplySample(m->id, 20.0f);  // a steady 20 ms lag
    MemberAnnouncements announce;
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    announce(now - 20);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "in step: its time plus the lag is the host's";
    announce(now - 21);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "1 ms behind is within the limit";
    announce(now - 100);
    EXPECT_EQ(AdjustmentsTo(3), std::vector<std::int32_t>{now + 20}) << "80 ms behind: the host's time plus the lag";
    announce(now - 100 + 10);
    EXPECT_EQ(AdjustmentsTo(3), std::vector<std::int32_t>{now + 20}) << "still behind: never lower than before";
    announce(now + 50);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "a member ahead is left alone";
}

// Lost time taken out of the session clock lowers what the host told each member to adopt by as much: a
// member that falls behind afterwards is told the host's time now plus its lag, not the time it was told
// before the clock went back (which it would adopt and keep, ahead of the host by the lost time).
TEST_F(NetSyncTest, LostTimeLowersEveryMembersAdjustmentFloorWithTheClock) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    m->knownMask = 1u << m->id;
    for (int i = 0; i < 200; ++i) qv_NetSync_ApplySample(m->id, 20.0f);
    MemberAnnouncements announce;
    const std::int32_t before = qv_NetSync_GetNetworkTime();
    announce(before - 100);
    ASSERT_EQ(AdjustmentsTo(3), std::vector<std::int32_t>{before + 20});

    ASSERT_EQ(qv_NetSync_AddLostTime(30000), 0);  // a full recovery's half minute
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    EXPECT_EQ(now, before - 30000);
    EXPECT_EQ(qv_NetSync_GetAdjustment(m->id), before + 20 - 30000) << "the floor went back with the clock";
    qv_DataDist_Flush(kQvNetFlushEverything);
    ProviderDouble::sent.clear();
    announce(now - 100);
    EXPECT_EQ(AdjustmentsTo(3), std::vector<std::int32_t>{now + 20}) << "the host's time now plus the lag";
    announce(now + 50);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "a member ahead is still left alone";
}

// The host's time-sync rounds with one member: a time-sync goes out, the member answers in a datagram
// stamped with its send time.
struct HostRounds {
    qvNetMember* member;
    void Round(std::uint32_t sendTimeMs) const {
        HandClock::Advance(40);
        qv_NetSync_Update();
        qv_DataDist_Flush(kQvNetFlushEverything);
        ProviderDouble::sent.clear();
        ProviderDouble::incoming.push_back(
            {Peer(3), BundleBytes().SentAt(sendTimeMs).U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(0))).U16(0).Done()});
        qv_DataDist_Receive();
    }
};

TEST_F(NetSyncTest, TheHostLowersAnAdjustmentFloorWhenAMembersSendTimeJumps) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    m->knownMask = 1u << m->id;
    const HostRounds rounds{m};
    rounds.Round(1000);
    ASSERT_EQ(AdjustmentsTo(3).size(), 1u) << "the first answer gets the member its adjustment";
    const std::int32_t floor = qv_NetSync_GetAdjustment(m->id);
    // In order, each against the send time remembered at the last jump (1000 first).
    const struct {
        std::uint32_t sendTime;
        std::int32_t lowered;  // by how much the floor stands below the first adjustment afterwards
    } cases[] = {
        {6000, 0},         // 5000 ms on is no jump
        {6001, 1},         // 5001 is, and 6001 is remembered
        {10000, 1},        // within 5000 of 6001
        {1000, 2},         // back by more than 5000
        {0, 2},            // unstamped: not read
        {static_cast<std::uint32_t>(-3999), 2},  // 4999 ms before 1000, across the wrap
        {0xFFFFF000u, 3},                        // 5096 ms before it
        {900, 3},                                // 4996 ms after that, back across the wrap
    };
    for (const auto& c : cases) {
        rounds.Round(c.sendTime);
        EXPECT_EQ(qv_NetSync_GetAdjustment(m->id), floor - c.lowered) << "send time " << c.sendTime;
    }
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "lowering the floor sends nothing by itself";
}

TEST_F(NetSyncTest, TheHostRepeatsAnAdjustmentTheMembersAnnouncedTimeTrailsOncePerAnnouncement) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    m->knownMask = 1u << m->id;
    for (int i = 0; i < 300; ++i) qv_NetSync_ApplySample(m->id, 100.0f);  // a long lag, for the rounds' time
    const HostRounds rounds{m};
    rounds.Round(100);
    ASSERT_EQ(AdjustmentsTo(3).size(), 1u);
    const std::int32_t adjustment = qv_NetSync_GetAdjustment(m->id);
    MemberAnnouncements announce;
    announce(adjustment - 5);
    rounds.Round(200);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "5 ms short of it is within the limit";
    announce(adjustment - 6);
    ASSERT_TRUE(AdjustmentsTo(3).empty()) << "not behind the host's clock: the announcement alone sends nothing";
    rounds.Round(300);
    const std::vector<std::int32_t> repeat = AdjustmentsTo(3);
    ASSERT_EQ(repeat.size(), 1u) << "6 ms short: never adopted";
    EXPECT_GE(repeat[0] - adjustment, 0) << "never lower than before";
    rounds.Round(400);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "once until the member announces again";
    announce(qv_NetSync_GetAdjustment(m->id));
    rounds.Round(500);
    EXPECT_TRUE(AdjustmentsTo(3).empty()) << "adopted";
}

TEST_F(NetSyncTest, AMembersClockMovingFarRestartsItsSlotWeightButNeverShiftsTheDelay) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    // In order: the member's announced time and when it reached the host.
    const struct {
        std::int32_t remote, arrival;
        bool restarts;
    } cases[] = {
        {1000, 5000, false},                               // the first: nothing to compare with
        {3000, 7000, false},                               // moved with the time passed
        {5099, 9000, false},                               // 99 ms ahead of it
        {7200, 11000, true},                               // 101 ms ahead
        {8100, 12000, true},                               // 100 ms back
        {kTop - 10, 13000, true},                          // far off
        {std::numeric_limits<std::int32_t>::min() + 989, 14000, false},  // in step across the wrap
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 20; ++i) qv_NetSync_ApplySample(m->id, 30.0f);
        const int weight = qv_NetSync_GetWeight(m->id);
        const float delay = qv_NetSync_GetSmoothedDelay(m->id);
        ASSERT_GT(weight, 1);
        qv_NetSync_HostNoteRemoteTime(m->id, c.remote, c.arrival);
        EXPECT_EQ(qv_NetSync_GetWeight(m->id), c.restarts ? 1 : weight) << "announced " << c.remote;
        EXPECT_EQ(qv_NetSync_GetSmoothedDelay(m->id), delay) << "announced " << c.remote;
    }
}

TEST_F(NetSyncTest, AMemberAnnouncesItsTimeAfterAnAdoptedAdjustment) {
    JoinAsMember();
    auto sentRemoteTimes = [] {
        qv_DataDist_Flush(kQvNetFlushEverything);
        int n = 0;
        for (const SentDatagram& d : ProviderDouble::sent)
            if (d.bytes.size() >= 14 && qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[12] | (d.bytes[13] << 8))) ==
                                            qv_NetSync_TypeNumber(4))
                ++n;
        ProviderDouble::sent.clear();
        return n;
    };
    qv_NetSync_Update();
    EXPECT_EQ(sentRemoteTimes(), 0) << "nothing adopted yet";
    const auto target = static_cast<std::uint32_t>(qv_NetSync_GetNetworkTime() + 300);
    ProviderDouble::incoming.push_back(
        {Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(3))).U8(8).U8(0).U16(target).U16(target >> 16).Done()});
    qv_DataDist_Receive();
    EXPECT_EQ(qv_NetSync_GetClockOffset(), 300);
    qv_NetSync_Update();
    EXPECT_EQ(sentRemoteTimes(), 1);
    qv_NetSync_Update();
    EXPECT_EQ(sentRemoteTimes(), 0) << "once per adjustment";
    HandClock::Advance(2000);
    qv_NetSync_Update();
    EXPECT_EQ(sentRemoteTimes(), 1) << "and every 2 s after";
}

// A member's own correction: its clock stands for the delay the host reckoned when it adopted the last
// adjustment; once the host's figure has been steady for more than 30 samples, half of what the figure has
// moved since is taken, either way, down to a dead band.
TEST_F(NetSyncTest, AMemberCorrectsItsClockByHalfOfWhatTheSettledDelayMoved) {
    JoinAsMember();
    auto timesync = [](std::uint32_t figure, int count) {
        for (int i = 0; i < count; ++i) {
            ProviderDouble::incoming.push_back({Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(0))).U16(figure).Done()});
            qv_DataDist_Receive();
        }
    };
    timesync(60, 40);
    timesync(20, 40);
    EXPECT_EQ(qv_NetSync_GetClockOffset(), 0) << "no adjustment adopted: the clock stands for no delay yet";

    const auto target = static_cast<std::uint32_t>(qv_NetSync_GetNetworkTime() + 500);
    ProviderDouble::incoming.push_back(
        {Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(3))).U8(8).U8(0).U16(target).U16(target >> 16).Done()});
    qv_DataDist_Receive();
    ASSERT_EQ(qv_NetSync_GetClockOffset(), 500);
    timesync(40, 1);  // the figure the adjustment was reckoned with

    const struct {
        const char* what;
        std::uint32_t figure;
        int samples;
        std::int32_t offset;
    } steps[] = {
        {"30 steady samples are not enough", 30, 30, 500},
        {"the 31st: half of the 10 ms the figure fell", 30, 1, 495},
        {"the count starts again", 30, 30, 495},
        {"half of the 5 ms left, rounded", 30, 1, 492},
        {"half of 2 ms lies within the dead band", 30, 40, 492},
        {"a jump of more than 50 ms restarts the count", 140, 1, 492},
        {"so 30 samples after it are not enough", 38, 30, 492},
        {"a figure that grew moves the clock forward", 38, 1, 495},
    };
    for (const auto& step : steps) {
        timesync(step.figure, step.samples);
        EXPECT_EQ(qv_NetSync_GetClockOffset(), step.offset) << step.what;
    }
    EXPECT_EQ(qv_NetSync_GetCorrectionCount(), 3);
}

// The first message of each flushed datagram to peer n: its type number and bytes from the type word.
std::vector<std::pair<int, std::vector<std::uint8_t>>> FirstMessagesTo(int n) {
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
    for (const SentDatagram& d : ProviderDouble::sent) {
        if (d.to.data[7] != n || d.bytes.size() < 14) continue;
        const int number = qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[12] | (d.bytes[13] << 8)));
        out.emplace_back(number, std::vector<std::uint8_t>(d.bytes.begin() + 12, d.bytes.end()));
    }
    ProviderDouble::sent.clear();
    return out;
}

TEST_F(NetSyncTest, TheHostsTimesyncsCarryTheGameStartUntilEachMemberEchoesIt) {
    HostWithLocal();
    qvNetMember* m = AddRemote(3);
    m->knownMask = 1u << m->id;
    const std::int32_t start = 0x12345678;
    qv_NetSync_SetGameStart(start);
    auto serve = [] {
        HandClock::Advance(2000);  // past the 30 ms turn and any unanswered time-sync
        qv_NetSync_Update();
        return FirstMessagesTo(3);
    };
    auto echo = [](std::uint32_t bits) {
        ProviderDouble::incoming.push_back({Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(2))).U16(bits).Done()});
        qv_DataDist_Receive();
    };
    auto sent = serve();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, qv_NetSync_TypeNumber(1));
    ASSERT_GE(sent[0].second.size(), 8u);
    const auto& b = sent[0].second;
    EXPECT_EQ(static_cast<std::int32_t>(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24)), start);

    echo(0x1111);
    EXPECT_FALSE(qv_NetSync_IsStartSynchronised(m->id)) << "another start's bits";
    EXPECT_TRUE(qv_NetSync_IsGameStartPending());
    echo(0x5678);
    EXPECT_TRUE(qv_NetSync_IsStartSynchronised(m->id));
    EXPECT_FALSE(qv_NetSync_IsGameStartPending()) << "every member knows it";
    sent = serve();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, qv_NetSync_TypeNumber(0)) << "the plain form again";
}

TEST_F(NetSyncTest, AMemberRemembersTheGameStartAndEchoesEveryForm) {
    JoinAsMember();
    std::int32_t known = 0;
    EXPECT_FALSE(qv_NetSync_GetKnownGameStart(&known));
    auto form = [](int from, std::uint32_t start) {
        ProviderDouble::incoming.push_back(
            {Peer(from), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(1))).U16(25).U16(start).U16(start >> 16).Done()});
        qv_DataDist_Receive();
    };
    form(4, 0x00ABCDEF);
    EXPECT_FALSE(qv_NetSync_GetKnownGameStart(&known)) << "only the host's start counts";
    EXPECT_TRUE(FirstMessagesTo(4).empty());
    for (int i = 0; i < 2; ++i) {
        form(3, 0x00ABCDEF);
        ASSERT_TRUE(qv_NetSync_GetKnownGameStart(&known));
        EXPECT_EQ(known, 0x00ABCDEF);
        const auto sent = FirstMessagesTo(3);
        ASSERT_EQ(sent.size(), 1u) << "echo " << i;
        EXPECT_EQ(sent[0].first, qv_NetSync_TypeNumber(2));
        EXPECT_EQ(sent[0].second[2] | (sent[0].second[3] << 8), 0xCDEF);
    }
    EXPECT_GT(qv_NetSync_GetSmoothedDelay(0), 0.0f) << "it is a time-sync as well";
}

TEST_F(NetSyncTest, LostTimeGoesFromTheHostToEveryMember) {
    std::vector<std::uint8_t> datagram;
    {
        HostWithLocal();
        AddRemote(3);
        EXPECT_EQ(qv_NetSync_AddLostTime(250), 0);
        EXPECT_EQ(qv_NetSync_GetLostTime(), 250);
        EXPECT_EQ(qv_NetSync_GetClockOffset(), -250);
        qv_DataDist_Flush(kQvNetFlushEverything);
        ASSERT_EQ(ProviderDouble::sent.size(), 1u);
        datagram = ProviderDouble::sent[0].bytes;
        ProviderDouble::sent.clear();
        qv_DataDist_Close();
        qv_DataDist_Shutdown();
        ASSERT_EQ(qv_DataDist_Init(), 0);
        qv_NetSync_Reset();
    }
    Attach();
    ASSERT_EQ(qv_DataDist_Join(nullptr), 0);
    qvNetMemberDesc self;
    self.reported = Peer(2);
    qv_DataDist_AddMember(&self, kQvNetMemberLocal, 1);
    qvNetMemberDesc host;
    host.reported = Peer(3);
    qv_DataDist_AddMember(&host, kQvNetMemberHost, 0);
    EXPECT_EQ(qv_NetSync_AddLostTime(10), kQvNetErrWrongState) << "host only";

    ProviderDouble::incoming.push_back({Peer(4), datagram});
    qv_DataDist_Receive();
    EXPECT_EQ(qv_NetSync_GetLostTime(), 0) << "only the host announces lost time";
    ProviderDouble::incoming.push_back({Peer(3), datagram});
    qv_DataDist_Receive();
    EXPECT_EQ(qv_NetSync_GetLostTime(), 250);
    EXPECT_EQ(qv_NetSync_GetClockOffset(), -250);
}

}  // namespace
}  // namespace qv_net_test
