// The registry of human input streams: advancing the local and the caught-up streams to a step, what it
// writes for a peer and reads back, and the single replies' answers.
#include "human_input_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetworkPlayer.h"

namespace qv_human_input_test {
namespace {

class InputRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        qv_NetInputSync_Construct(&sync);
        clock.tickMs = kQvHumanInputFrameMs;
        sync.clock = &clock;
        local.flags = kQvPlayerLocal;
        local.owner = &self;
        self.id = 0;
        remote.owner = &other;
        other.id = 3;
    }
    // The input's history holds the frames 1000 to 1080, each its own record, in a fresh registry.
    void RegisterWithFrames1000To1080(TestInput& input) {
        input.StartHistory(1000);
        for (std::int32_t t = 1000; t <= 1080; t += kQvHumanInputFrameMs) {
            input.current = MakeRecord(t);
            input.CaptureControls(t);
        }
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
    }
    qvNetInputSync sync;
    qvNetRollbackClock clock;
    qvNetMember self, other;
    QV::NetworkPlayer local, remote;
};

TEST_F(InputRegistry, ALocalStreamMoreThanATickBehindIsFilledThenRecorded) {
    struct Case {
        std::int32_t behind;
        std::int32_t latestAfter;
        int framesAfter;
    };
    // 80 ms behind the step: the frame between is filled with the latest record, then the step recorded;
    // 40 ms behind: only recorded; at or before the latest: the stored record is applied.
    for (const Case& c : {Case{80, 1160, 5}, Case{40, 1120, 4}, Case{0, 1080, 3}}) {
        TestInput input;
        RegisterWithFrames1000To1080(input);
        qv_NetInputSync_SetEntry(&sync, &input, 1, &local);
        input.current = MakeRecord(9);
        qv_NetInputSync_AdvanceAll(&sync, 1080 + c.behind, false);
        EXPECT_EQ(input.GetLatestTime(), c.latestAfter) << c.behind;
        EXPECT_EQ((input.GetLatestTime() - 1000) / kQvHumanInputFrameMs + 1, c.framesAfter) << c.behind;
        TestRecord r;
        ASSERT_TRUE(input.ReadRecordAt(input.GetLatestTime(), &r));
        EXPECT_TRUE(SameRecord(r, c.behind == 0 ? MakeRecord(1080) : MakeRecord(9))) << c.behind;
        if (c.behind == 80) {
            ASSERT_TRUE(input.ReadRecordAt(1120, &r));
            EXPECT_TRUE(SameRecord(r, MakeRecord(1080))) << "the gap repeats the latest record";
        }
        if (c.behind == 0) {
            EXPECT_EQ(input.applied.size(), 1u);
        }
    }
}

// Another machine's stream is never recorded here: a step applies what arrived for its time, and the
// newest record until a later one arrives (without this the other machines' cars never moved).
TEST_F(InputRegistry, AnotherMachinesStreamDrivesItsVehicleWithWhatArrived) {
    for (const bool host : {false, true}) {
        TestInput input;
        RegisterWithFrames1000To1080(input);
        qv_NetInputSync_SetEntry(&sync, &input, 1, &remote);
        input.current = MakeRecord(9);
        qv_NetInputSync_AdvanceAll(&sync, 1040, host);
        qv_NetInputSync_AdvanceAll(&sync, 1160, host);
        EXPECT_EQ(input.GetLatestTime(), 1080) << "nothing of this machine's is recorded in it; host " << host;
        ASSERT_EQ(input.applied.size(), 2u) << host;
        EXPECT_TRUE(SameRecord(input.applied[0], MakeRecord(1040))) << host;
        EXPECT_TRUE(SameRecord(input.applied[1], MakeRecord(1080))) << "the newest record stands in; host " << host;
    }
}

// A send raises the owner's last-sent time (never lowers it) and is counted by the data distribution;
// the controls writer names the streams it wrote so that its caller notes exactly those.
TEST_F(InputRegistry, ASentStreamRaisesItsOwnersSentTimeAndIsReported) {
    TestInput own, orphan, stranger;
    for (TestInput* input : {&own, &orphan}) {
        input->StartHistory(1000);
        input->CaptureControls(1000);
    }
    qv_NetInputSync_SetEntry(&sync, &own, 1, &local);
    qv_NetInputSync_SetEntry(&sync, &orphan, 2, nullptr);

    std::array<std::uint8_t, 256> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::vector<std::int32_t> written;
    ASSERT_GT(qv_NetInputSync_WriteStates(&sync, 3, &out, 1000, &written), 0u);
    EXPECT_EQ(written, std::vector<std::int32_t>{1}) << "the ownerless stream goes to nobody";

    qvNetStats before;
    qv_DataDist_GetStats(&before);
    struct Step {
        const QV::IDynNetworkHumanInput* input;
        std::int32_t time;
        std::int32_t sentAfter;
        std::uint32_t reported;
    } const steps[] = {
        {&own, 1040, 1040, 1},
        {&own, 1000, 1040, 2},       // an earlier send is reported but never moves the time back
        {&orphan, 1200, 1040, 3},    // no owner to raise
        {&stranger, 1300, 1040, 3},  // not registered: nothing
        {&own, 1080, 1080, 4},
    };
    for (const Step& step : steps) {
        qv_NetInputSync_NoteSent(&sync, step.input, step.time);
        EXPECT_EQ(local.GetInputSentTime(), step.sentAfter) << step.time;
        qvNetStats now;
        qv_DataDist_GetStats(&now);
        EXPECT_EQ(now.inputsSent - before.inputsSent, step.reported) << step.time;
    }
    qvNetStats after;
    qv_DataDist_GetStats(&after);
    // The latest time any stream was reported sent up to (another test's later report may stand).
    if (before.inputsSent == 0 || before.latestInputSentMs <= 1200) {
        EXPECT_EQ(after.latestInputSentMs, 1200);
    }
}

TEST_F(InputRegistry, StreamsGoToThePeersThatDoNotOwnThemAndComeBackByTheirIds) {
    TestInput own, theirs, silent;
    own.StartHistory(1000);
    theirs.StartHistory(1000);
    for (std::int32_t t = 1000; t <= 1200; t += kQvHumanInputFrameMs) {
        own.current = MakeRecord(t);
        own.CaptureControls(t);
        theirs.current = MakeRecord(t + 1);
        theirs.CaptureControls(t);
    }
    qv_NetInputSync_SetEntry(&sync, &own, 1, &local);
    qv_NetInputSync_SetEntry(&sync, &theirs, 2, &remote);
    qv_NetInputSync_SetEntry(&sync, &silent, 4, nullptr);  // no owner: sent to nobody
    std::array<std::uint8_t, 512> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const std::uint32_t used = qv_NetInputSync_WriteStates(&sync, 3, &out, 1200);
    ASSERT_GT(used, 0u);

    // The peer at 3 gets only stream 1 (stream 2 is its own): read into a registry of copies.
    qvNetInputSync peer;
    qv_NetInputSync_Construct(&peer);
    TestInput copy1, copy2;
    copy1.StartHistory(1000);
    copy2.StartHistory(1000);
    qv_NetInputSync_SetEntry(&peer, &copy1, 1, nullptr);
    qv_NetInputSync_SetEntry(&peer, &copy2, 2, nullptr);
    qvBitStream in;
    qv_BitStream_Init(&in, bytes.data(), used);
    EXPECT_EQ(qv_NetInputSync_ReadStates(&peer, &in, 1200), used);
    EXPECT_EQ(copy1.GetLatestTime(), 1200);
    EXPECT_FALSE(copy2.HasHistory()) << "a stream is never sent to its owner";

    // A stream whose owner is known comes only from that member or the host: from member 5 it stops the
    // read, from its owner (3) or as the host it is taken.
    TestInput copy3;
    copy3.StartHistory(1000);
    qvNetInputSync relayed;
    qv_NetInputSync_Construct(&relayed);
    qv_NetInputSync_SetEntry(&relayed, &copy3, 1, &remote);  // owned by member 3 here
    qv_BitStream_Init(&in, bytes.data(), used);
    EXPECT_EQ(qv_NetInputSync_ReadStates(&relayed, &in, 1200, 5, false), 0u);
    EXPECT_FALSE(copy3.HasHistory());
    qv_BitStream_Init(&in, bytes.data(), used);
    EXPECT_EQ(qv_NetInputSync_ReadStates(&relayed, &in, 1200, 3, false), used);
    EXPECT_EQ(copy3.GetLatestTime(), 1200);

    // An unknown id stops the read.
    qvNetInputSync stranger;
    qv_NetInputSync_Construct(&stranger);
    qv_BitStream_Init(&in, bytes.data(), used);
    EXPECT_EQ(qv_NetInputSync_ReadStates(&stranger, &in, 1200), 0u);
}

TEST_F(InputRegistry, SingleRepliesAnswerUnknownIdsAndTimesAfterTheLatest) {
    TestInput input;
    input.StartHistory(1000);
    input.CaptureControls(1000);
    qv_NetInputSync_SetEntry(&sync, &input, 6, &local);
    std::array<std::uint8_t, 64> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(qv_NetInputSync_WriteRequested(&sync, 9, 1000, 32, &out, false), kQvNetInputNotFound);
    EXPECT_EQ(qv_NetInputSync_WriteRequested(&sync, 6, 1040, 32, &out, false), kQvNetInputGenericFailure);
    EXPECT_EQ(qv_BitStream_BytesUsed(&out), 0u) << "nothing written for either";
    EXPECT_EQ(qv_NetInputSync_WriteRequested(&sync, 6, 1000, 32, &out, false), kQvNetInputNotFound) << "the engine's answer";
    EXPECT_GT(qv_BitStream_BytesUsed(&out), 5u);
    EXPECT_EQ(qv_NetInputSync_FindId(&sync, &input), 6);
    qv_NetInputSync_Remove(&sync, &input);
    EXPECT_EQ(qv_NetInputSync_FindId(&sync, &input), -1);
}

TEST_F(InputRegistry, TheSessionsStartRoundsUpToATickAndStartsEveryStream) {
    TestInput a, b;
    a.StartHistory(40);
    a.CaptureControls(40);
    qv_NetInputSync_SetEntry(&sync, &a, 1, &local);
    qv_NetInputSync_SetEntry(&sync, &b, 2, &remote);
    struct Case {
        std::int32_t time;
        std::int32_t start;
    };
    for (const Case& c : {Case{1001, 1040}, Case{1040, 1040}, Case{2147483641, 2147483640}}) {
        EXPECT_EQ(qv_NetInputSync_SetClock(&sync, c.time), c.start) << c.time;
        EXPECT_EQ(clock.nowMs, c.start);
        for (TestInput* input : {&a, &b}) {
            EXPECT_EQ(input->GetStartTime(), c.start) << c.time;
            EXPECT_FALSE(input->HasHistory()) << "a fresh history";
        }
    }
}

TEST_F(InputRegistry, TheHostDecidesTheFramesOfAStreamWhoseOwnerFellBehind) {
    TestInput behind, close, own, orphan;
    TestLink link;
    link.host = true;
    for (TestInput* input : {&behind, &close, &own}) {
        input->BindSession(&clock, &link);
        input->StartHistory(1000);
        input->current = MakeRecord(3);
        for (std::int32_t t = 1000; t <= 2000; t += kQvHumanInputFrameMs) input->CaptureControls(t);
    }
    close.CaptureControls(2040);
    for (std::int32_t t = 2080; t <= 2640; t += kQvHumanInputFrameMs) close.CaptureControls(t);  // 2640
    for (std::int32_t t = 2040; t <= 2800; t += kQvHumanInputFrameMs) own.CaptureControls(t);
    qv_NetInputSync_SetEntry(&sync, &behind, 1, &remote);
    qv_NetInputSync_SetEntry(&sync, &close, 2, &remote);
    qv_NetInputSync_SetEntry(&sync, &own, 3, &local);
    qv_NetInputSync_SetEntry(&sync, &orphan, 4, nullptr);
    clock.nowMs = 2900;

    qv_NetInputSync_Update(&sync, 2990, false);
    EXPECT_EQ(behind.GetLatestTime(), 2000) << "a client decides nothing";
    EXPECT_TRUE(sync.entries[4].catchUp) << "a stream without an owner is caught up";

    // Horizon 2960 (2990 down to a tick): a stream 960 ms behind is decided up to 2640; one 320 ms behind
    // and this machine's own are left alone.
    qv_NetInputSync_Update(&sync, 2990, true);
    EXPECT_EQ(behind.GetLatestTime(), 2640);
    EXPECT_EQ(behind.GetConfirmedTime(), 2640);
    ASSERT_EQ(link.overrides.size(), 1u);
    EXPECT_EQ(link.overrides[0], std::make_pair(2000 - 400, 2640)) << "from the earliest latest time less 400 ms";
    EXPECT_EQ(close.GetLatestTime(), 2640);
    EXPECT_EQ(own.GetLatestTime(), 2800);
    EXPECT_TRUE(remote.HasSentInput());
    EXPECT_EQ(remote.GetInputSentTime(), 2640) << "the owner's stream stands sent up to the decided end";
    EXPECT_FALSE(local.HasSentInput()) << "this machine's own stream is not decided here";
    // The decided frames repeat the latest record (the mechanics are well past them) or are predicted.
    TestRecord r;
    ASSERT_TRUE(behind.ReadRecordAt(2040, &r));
    EXPECT_TRUE(SameRecord(r, MakeRecord(3)));

    // The next tick decides nothing more (the stream's latest time is the decision's end), and the decided
    // frames stay final: the owner's own frame of a decided time, arriving late, does not replace it.
    qv_NetInputSync_Update(&sync, 2990, true);
    EXPECT_EQ(link.overrides.size(), 1u);
    EXPECT_EQ(behind.GetConfirmedTime(), 2640);
    EXPECT_FALSE(behind.StoreRecord(2040, MakeRecord(9)));
    ASSERT_TRUE(behind.ReadRecordAt(2040, &r));
    EXPECT_TRUE(SameRecord(r, MakeRecord(3)));
}

// The per-tick hook clears the confirmed times: a client's for every stream; the host keeps another
// machine's stream confirmed up to the frames it last decided (its owner's late frames of those times must
// not replace them here, since every member takes the decision), and clears it when it decides again.
TEST_F(InputRegistry, EachTickClearsTheConfirmedTimesTheHostDoesNotDecideAgain) {
    struct Case {
        const char* name;
        bool host;
        std::int32_t ownedConfirmed, orphanConfirmed;
    } const cases[] = {{"client", false, 0, 0}, {"host", true, 1400, 1400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
        TestInput owned, orphan;
        TestLink link;
        link.host = c.host;
        for (TestInput* input : {&owned, &orphan}) {
            input->BindSession(&clock, &link);
            input->StartHistory(1000);
            input->CaptureControls(1000);
            input->OverrideControlRange(1040, 1400, 0);
            ASSERT_EQ(input->GetConfirmedTime(), 1400);
        }
        qv_NetInputSync_SetEntry(&sync, &owned, 1, &remote);
        qv_NetInputSync_SetEntry(&sync, &orphan, 2, nullptr);
        clock.nowMs = 1400;
        qv_NetInputSync_Update(&sync, 1400, c.host);
        EXPECT_EQ(owned.GetConfirmedTime(), c.ownedConfirmed);
        EXPECT_EQ(orphan.GetConfirmedTime(), c.orphanConfirmed);
        qv_NetInputSync_TickAll(&sync);
        EXPECT_EQ(orphan.GetConfirmedTime(), 0) << "the hook of every stream";
        qv_NetInputSync_Construct(&sync);
    }
}

// A stream asks the host once: a second request waits for the reply, a patch (even the id alone) lets it
// ask again, and a request that could not go out is not waited for.
TEST_F(InputRegistry, AStreamAsksTheHostOnceUntilThePatchAnswers) {
    static std::vector<std::pair<std::int32_t, std::int32_t>> sent;
    static int result = 0;
    sent.clear();
    const auto send = [](std::int32_t id, std::int32_t value) {
        if (result == 0) sent.emplace_back(id, value);
        return result;
    };
    TestInput input, stranger;
    input.StartHistory(1000);
    qv_NetInputSync_SetEntry(&sync, &input, 7, &local);
    EXPECT_TRUE(qv_NetInputSync_SendOnce(&sync, &input, 1040, send));
    EXPECT_FALSE(qv_NetInputSync_SendOnce(&sync, &input, 1080, send)) << "still waiting";
    EXPECT_FALSE(qv_NetInputSync_SendOnce(&sync, &stranger, 1040, send)) << "not registered";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(7, 1040));

    std::array<std::uint8_t, 4> reply{7};
    qvBitStream reader;
    qv_BitStream_Init(&reader, reply.data(), 1);
    qv_NetInputSync_ReadSingle(&sync, &reader);
    EXPECT_TRUE(qv_NetInputSync_SendOnce(&sync, &input, 1080, send)) << "answered";

    qv_NetInputSync_ResetAll(&sync, 1200);
    result = kQvNetInputGenericFailure;
    EXPECT_FALSE(qv_NetInputSync_SendOnce(&sync, &input, 1120, send));
    result = 0;
    EXPECT_TRUE(qv_NetInputSync_SendOnce(&sync, &input, 1120, send)) << "a failed send is not waited for";
    // A new session's start, and another stream in the slot, wait for no reply of the old one.
    qv_NetInputSync_SetClock(&sync, 2000);
    EXPECT_TRUE(qv_NetInputSync_SendOnce(&sync, &input, 2040, send));
    TestInput next;
    qv_NetInputSync_SetEntry(&sync, &next, 7, &local);
    EXPECT_TRUE(qv_NetInputSync_SendOnce(&sync, &next, 2040, send));
    EXPECT_EQ(sent.size(), 5u);
}

// The recovery: every stream with a history bridges to the resume time with its predictions, a request of
// the recovering game is forgotten and the rollback bookkeeping goes.
TEST_F(InputRegistry, TheRecoveryBridgesEveryStreamToTheResumeTime) {
    TestInput input, empty;
    TestLink link;
    input.BindSession(nullptr, &link);
    input.StartHistory(1000);
    input.current = MakeRecord(1);
    input.predicted = MakeRecord(5);
    for (std::int32_t t = 1000; t <= 1400; t += kQvHumanInputFrameMs) input.CaptureControls(t);
    qv_NetInputSync_SetEntry(&sync, &input, 1, &local);
    qv_NetInputSync_SetEntry(&sync, &empty, 2, &remote);
    sync.entries[1].sent = true;
    qv_NetInputSync_AddEvent(&sync, 1200, qvNetEventSphere{});
    qv_NetInputSync_MarkStep(&sync);

    // A block after a gap asks the host once; the reply has not come when the recovery starts.
    std::array<std::uint8_t, 256> bytes{};
    qvBitStream writer;
    qv_BitStream_Init(&writer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(input.WriteControlsBlock(&writer, 1000, 4));
    bytes[0] = static_cast<std::uint8_t>(1600 & 0xFF);  // the block's start, past a gap
    bytes[1] = static_cast<std::uint8_t>(1600 >> 8);
    qvBitStream reader;
    qv_BitStream_Init(&reader, bytes.data(), qv_BitStream_BytesUsed(&writer));
    ASSERT_TRUE(input.ReadControlsBlock(&reader, true, false));
    EXPECT_EQ(link.requests, (std::vector<std::int32_t>{1440}));
    ASSERT_TRUE(input.IsRequestOutstanding());

    qv_NetInputSync_ResetAll(&sync, 2000);
    EXPECT_FALSE(input.IsRequestOutstanding()) << "no reply of the recovering game is waited for";
    EXPECT_GE(input.GetLatestTime(), 2000 - kQvHumanInputFrameMs);
    TestRecord r;
    ASSERT_TRUE(input.ReadRecordAt(1800, &r));
    EXPECT_TRUE(SameRecord(r, MakeRecord(5))) << "the bridge is predicted";
    EXPECT_FALSE(empty.HasHistory()) << "a stream without a history stays without";
    EXPECT_FALSE(sync.entries[1].sent);
    EXPECT_TRUE(sync.events.empty());
    EXPECT_TRUE(sync.steps.empty());
}

// A player who leaves takes nothing with it: in a session the streams it owned are ownerless and the host
// catches them up; outside one this machine's local player takes them over. Its member still alone speaks
// for them, and the streams of other players keep their owners.
TEST_F(InputRegistry, AStreamWhosePlayerLeftLosesItsOwner) {
    for (const bool inSession : {true, false}) {
        TestInput gone, kept;
        gone.StartHistory(1000);
        kept.StartHistory(1000);
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
        qv_NetInputSync_SetEntry(&sync, &gone, 1, &remote);
        qv_NetInputSync_SetEntry(&sync, &kept, 2, &local);
        qv_NetInputSync_OnPlayerLeft(&sync, &remote, inSession, &local);
        const qvNetInputEntry& left = sync.entries[1];
        EXPECT_EQ(left.owner, inSession ? nullptr : &local) << inSession;
        EXPECT_EQ(left.peerIndex, other.id) << inSession;
        EXPECT_FALSE(left.ownerLocal) << "the local controls never drive another player's stream";
        EXPECT_EQ(sync.entries[2].owner, &local) << inSession;
        qv_NetInputSync_Update(&sync, 2000, true);
        EXPECT_TRUE(left.catchUp) << inSession;
        EXPECT_FALSE(sync.entries[2].catchUp) << inSession;
    }
}

// ---- the desynchronisation check ----

// A remote stream with frames up to 2000 on the host: the check decides its input ahead once its owner has
// been quiet for a while, and strict, that silence needs a resynchronisation.
TEST_F(InputRegistry, TheHostDecidesAheadForAQuietMemberAndStrictlyCallsItOutOfStep) {
    struct Case {
        std::int32_t time;
        bool confirmed;  // everything it sent is confirmed
        bool strict;
        std::int32_t latestAfter;
        bool needed;
    };
    const Case cases[] = {
        {3200, false, false, 3200, false},  // 1200 ms quiet: decided 1200 ms past its latest frame
        {2700, true, false, 2680, false},   // 700 ms quiet, all confirmed: up to 700 ms (the last whole frame)
        {2700, false, false, 2000, false},  // 700 ms quiet, unconfirmed frames: left alone
        {2400, true, false, 2000, false},   // 400 ms: nothing yet
        {2700, false, true, 2000, true},    // strict: half a second of silence is out of step
    };
    for (const Case& c : cases) {
        TestInput input;
        TestLink link;
        link.host = true;
        input.BindSession(&clock, &link);
        input.StartHistory(1000);
        input.current = MakeRecord(3);
        for (std::int32_t t = 1000; t <= 2000; t += kQvHumanInputFrameMs) input.CaptureControls(t);
        if (c.confirmed) input.OverrideControlRange(2000, 2000, 0);
        qv_NetInputSync_Construct(&sync);
        sync.clock = &clock;
        qv_NetInputSync_SetEntry(&sync, &input, 1, &remote);
        qvNetDesyncFigures figures;
        figures.host = true;
        figures.simulationMs = figures.frameMs = figures.gameMs = c.time;
        figures.memberCount = 2;
        figures.connections = {{false, 0}};
        EXPECT_EQ(qv_NetInputSync_CheckDesync(&sync, c.time, c.strict, figures), c.needed) << c.time;
        EXPECT_EQ(sync.resync, c.needed) << "the answer is kept";
        EXPECT_EQ(input.GetLatestTime(), c.latestAfter) << c.time << " strict " << c.strict;
    }
}

// A client: its own stream, the frame clock and the simulation.
TEST_F(InputRegistry, AClientIsOutOfStepWhenItsClockRunsAwayFromTheSimulation) {
    struct Case {
        std::int32_t frame;
        std::int32_t confirmed;  // 0: none
        std::int32_t resync;
        std::int32_t time;
        bool needed;
    };
    // The simulation is at 2400.
    const Case cases[] = {
        {3000, 2450, 0, 2450, true},      // clock 600 ahead, confirmed 550 behind it and not past the simulation
        {3000, 2500, 0, 2450, false},     // confirmed only 500 behind the clock
        {2800, 2200, 0, 2450, false},     // clock only 400 ahead
        {3400, 2640, 0, 2450, false},     // confirmed more than 200 past the simulation
        {3400, 2200, 0, 2700, true},
        {3400, 2200, 2640, 2700, false},  // the resynchronisation time stands in for an earlier confirmation
        {3400, 2200, 2800, 2700, false},  // the resynchronisation time not reached: nothing checked
    };
    for (const Case& c : cases) {
        TestInput input;
        input.StartHistory(1000);
        input.current = MakeRecord(3);
        for (std::int32_t t = 1000; t <= 2400; t += kQvHumanInputFrameMs) input.CaptureControls(t);
        if (c.confirmed != 0) input.OverrideControlRange(c.confirmed, c.confirmed, 0);
        qv_NetInputSync_Construct(&sync);
        qv_NetInputSync_SetEntry(&sync, &input, 1, &local);
        qvNetDesyncFigures figures;
        figures.simulationMs = 2400;
        figures.frameMs = figures.gameMs = c.frame;
        figures.resyncMs = c.resync;
        figures.memberCount = 2;
        EXPECT_EQ(qv_NetInputSync_CheckDesync(&sync, c.time, false, figures), c.needed)
            << c.frame << " " << c.confirmed << " " << c.resync;
        EXPECT_EQ(figures.adjustMs, 0) << "only the host adjusts the clock";
    }

    // A stream this machine took over from a member that left (it is not its own from the start): a second
    // without its frames is out of step.
    TestInput orphan;
    orphan.StartHistory(1000);
    orphan.CaptureControls(1000);
    QV::NetworkPlayer takenOver;
    takenOver.owner = &other;
    qv_NetInputSync_Construct(&sync);
    qv_NetInputSync_SetEntry(&sync, &orphan, 2, &takenOver);
    takenOver.flags = kQvPlayerLocal;
    qvNetDesyncFigures figures;
    figures.simulationMs = figures.frameMs = 1900;
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 1900, false, figures));
    EXPECT_TRUE(qv_NetInputSync_CheckDesync(&sync, 2100, false, figures));
    EXPECT_EQ(orphan.GetLatestTime(), 1000) << "a client decides nothing";
}

// The host's view of its connections and clock, and the scheduled rollbacks that never came.
TEST_F(InputRegistry, TheHostIsOutOfStepWhenItHearsNobodyOrFallsBehindTheClock) {
    TestInput own;
    own.StartHistory(1000);
    own.CaptureControls(1000);
    qv_NetInputSync_SetEntry(&sync, &own, 1, &local);
    struct Case {
        const char* what;
        int members;
        std::vector<qvNetDesyncConnection> connections;
        bool needed;
    };
    const std::vector<qvNetDesyncConnection> eleven(11, qvNetDesyncConnection{false, 0});
    const Case cases[] = {
        {"one member heard from lately", 2, {{false, 300}, {false, 5000}}, false},
        {"nobody heard from for a second", 3, {{false, 1001}, {false, 5000}}, true},
        {"the silent ones are leaving", 3, {{true, 1001}, {false, 1000}}, false},
        {"nobody left to hear from", 1, {{true, 9000}}, false},
        {"more connections than five per member", 2, eleven, true},
        {"a session not connected (no members)", 0, {{false, 0}}, true},
    };
    for (const Case& c : cases) {
        qvNetDesyncFigures figures;
        figures.host = true;
        figures.simulationMs = figures.frameMs = figures.gameMs = 1000;
        figures.memberCount = c.members;
        figures.connections = c.connections;
        EXPECT_EQ(qv_NetInputSync_CheckDesync(&sync, 1000, false, figures), c.needed) << c.what;
    }

    // The game clock 1600 ahead of the simulation: all but 500 ms of it is asked for as lost time, unless
    // strict; 1000 ahead is left alone.
    qvNetDesyncFigures figures;
    figures.host = true;
    figures.simulationMs = 1000;
    figures.gameMs = 2600;
    figures.memberCount = 2;
    figures.connections = {{false, 0}};
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 1000, false, figures));
    EXPECT_EQ(figures.adjustMs, 1100);
    qv_NetInputSync_CheckDesync(&sync, 1000, true, figures);
    EXPECT_EQ(figures.adjustMs, 0);
    figures.gameMs = 2000;
    qv_NetInputSync_CheckDesync(&sync, 1000, false, figures);
    EXPECT_EQ(figures.adjustMs, 0);

    // A rollback scheduled over a second ago: out of step in a session of several, dropped when alone.
    figures.gameMs = 1000;
    sync.scheduled = {900, 1500};
    figures.memberCount = 2;
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 1900, false, figures)) << "1000 ms is not over a second";
    EXPECT_TRUE(qv_NetInputSync_CheckDesync(&sync, 1901, false, figures));
    EXPECT_EQ(sync.scheduled.size(), 2u);
    figures.memberCount = 1;
    figures.connections.clear();
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 1901, false, figures));
    EXPECT_TRUE(sync.scheduled.empty());

    // Nothing registered, or the resynchronisation time not reached yet: nothing to check.
    figures.memberCount = 0;
    figures.connections = eleven;
    figures.resyncMs = 2000;
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 1999, false, figures));
    EXPECT_TRUE(qv_NetInputSync_CheckDesync(&sync, 2000, false, figures));
    qv_NetInputSync_Construct(&sync);
    figures.resyncMs = 0;
    EXPECT_FALSE(qv_NetInputSync_CheckDesync(&sync, 2000, false, figures));
}

}  // namespace
}  // namespace qv_human_input_test
