// The controls stream and its requests on the message layer's provider double: what a host sends a due
// member, how a client reads the host's controls, asks for what it missed and takes the host's patch, how
// the host answers a request and overrides a gap, and the 16-bit time widening.
#include "../network/net_layer_fixture.h"
#include "human_input_fixture.h"

#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/dynamics/events/qv_DynEvents.h"

namespace qv_net_test {
namespace {

using qv_human_input_test::MakeRecord;
using qv_human_input_test::SameRecord;
using qv_human_input_test::TestInput;
using qv_human_input_test::TestRecord;

constexpr std::int32_t kFrame = kQvHumanInputFrameMs;
constexpr std::int32_t kSlot = 2;

class ControlsStreamTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
        qv_NetSync_Adjust(200000);  // a session well under way
        frameTime = qv_NetSync_GetNetworkTime() / kFrame * kFrame;
        start = frameTime - 40 * kFrame;
    }
    void TearDown() override {
        qv_NetSync_SetSyncEnabled(true);
        qv_NetInputSync_Construct(qv_NetInputSync_Get());
        NetLayerTest::TearDown();
    }
    // The input registered under the slot, bound to the session link, its history from the start.
    void Register(TestInput& input, QV::NetworkPlayer* owner) {
        input.BindSession(nullptr, qv_NetControls_GetLink());
        input.StartHistory(start);
        qv_NetInputSync_SetEntry(qv_NetInputSync_Get(), &input, kSlot, owner);
    }
    static void Record(TestInput& input, std::int32_t from, std::int32_t to) {
        for (std::int32_t t = from; t <= to; t += kFrame) {
            input.current = MakeRecord((t / kFrame) % 13);
            input.CaptureControls(t);
        }
    }
    // A message of a service type from the peer, its body from offset 4.
    static void Deliver(int position, int peer, const std::vector<std::uint8_t>& body) {
        BundleBytes b;
        b.U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(position))).U8(static_cast<std::uint32_t>(4 + body.size())).U8(0);
        for (std::uint8_t byte : body) b.U8(byte);
        ProviderDouble::incoming.push_back({Peer(peer), b.Done()});
        qv_DataDist_Receive();
    }
    // The controls message body for the frame time: time, frame count, the slot's id and update block.
    static std::vector<std::uint8_t> ControlsBody(TestInput& sender, std::int32_t time, int frames) {
        std::array<std::uint8_t, 512> bytes{};
        qvBitStream out;
        qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        qv_BitStream_WriteBits(&out, kSlot, 5);
        EXPECT_TRUE(sender.WriteControlsUpdate(&out, time, 1));
        std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(time), static_cast<std::uint8_t>(time >> 8),
                                          static_cast<std::uint8_t>(frames)};
        body.insert(body.end(), bytes.begin(), bytes.begin() + qv_BitStream_BytesUsed(&out));
        return body;
    }
    // The messages of a service type sent since the last call (flushed first), fixed-size ones included:
    // each message's bytes from its type word, without trailers, and where its datagram went.
    static std::vector<SentMessage> OfType(int position) {
        qv_DataDist_Flush(kQvNetFlushEverything);
        std::vector<SentMessage> out;
        for (const SentDatagram& d : ProviderDouble::sent) {
            for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
                const int wire = qv_NetMessage_GetWireLength(d.bytes.data() + at);
                const int size = qv_NetMessage_GetSize(d.bytes.data() + at);
                if (wire <= 0 || size <= 0 || at + static_cast<std::size_t>(wire) > d.bytes.size()) break;
                const int type = qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[at] | d.bytes[at + 1] << 8));
                if (type == qv_NetSync_TypeNumber(position)) {
                    out.push_back({type, std::vector<std::uint8_t>(d.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                                   d.bytes.begin() + static_cast<std::ptrdiff_t>(at) + size),
                                   -1, d.to});
                }
                at += static_cast<std::size_t>(wire);
            }
        }
        ProviderDouble::sent.clear();
        return out;
    }
    static void ExpectSameFrames(TestInput& a, TestInput& b, std::int32_t from, std::int32_t to) {
        for (std::int32_t t = from; t <= to; t += kFrame) {
            TestRecord ra, rb;
            ASSERT_TRUE(a.ReadRecordAt(t, &ra)) << t;
            ASSERT_TRUE(b.ReadRecordAt(t, &rb)) << t;
            ASSERT_TRUE(SameRecord(ra, rb)) << t;
        }
    }

    std::int32_t frameTime = 0;
    std::int32_t start = 0;
};

TEST_F(ControlsStreamTest, TheSixteenBitTimeWidensToTheNearestTime) {
    struct Case {
        std::uint16_t field;
        std::int32_t estimate;
        std::int32_t widened;
    };
    for (const Case& c : {Case{0x0010, 0x1FFF0, 0x20010}, Case{0xFFF0, 0x20010, 0x1FFF0}, Case{0x1234, 0x51200, 0x51234},
                          Case{0x7FFF, 0x10000, 0x17FFF}, Case{0x0000, -16, 0}}) {
        EXPECT_EQ(qv_NetControls_WidenTime(c.field, c.estimate), c.widened) << std::hex << c.field << " near " << c.estimate;
    }
}

TEST_F(ControlsStreamTest, AClientReadsTheHostsControlsAsksForAGapAndTakesThePatch) {
    qvNetMember* host = JoinAsMember(3, 1);
    TestInput follower, sender;
    Register(follower, nullptr);
    sender.StartHistory(start);
    Record(sender, start, frameTime - 30 * kFrame);

    // The first message: the host's first eight frames arrive and are stored.
    const std::int32_t first = frameTime - 30 * kFrame;
    Deliver(5, 3, ControlsBody(sender, first, 2));
    EXPECT_EQ(follower.GetLatestTime(), start - kFrame) << "the frames before the block's eight are a gap: not stored";
    std::vector<SentMessage> requests = OfType(10);
    ASSERT_EQ(requests.size(), 1u) << "a gap from the start: one request to the host";
    EXPECT_TRUE(qv_NetAddress_Equal(requests[0].to, host->address));
    EXPECT_EQ(requests[0].bytes[3], kSlot);
    const std::int32_t from = static_cast<std::int32_t>(requests[0].bytes[4] | requests[0].bytes[5] << 8 |
                                                        requests[0].bytes[6] << 16 | static_cast<std::uint32_t>(requests[0].bytes[7]) << 24);
    EXPECT_EQ(from, start);
    EXPECT_EQ(qv_NetControls_GetLastControlsTime(host->id), first);
    EXPECT_EQ(qv_NetControls_GetEarliestPendingTime(host->id), first - 2 * kFrame);

    // A patch from another member is ignored; the host's is stored.
    std::array<std::uint8_t, 512> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    qv_BitStream_WriteBits(&out, kSlot, 8);
    qv_BitStream_WriteBit(&out, false);
    ASSERT_TRUE(sender.WriteControlsBlock(&out, from, 32));
    const std::vector<std::uint8_t> patch(bytes.begin(), bytes.begin() + qv_BitStream_BytesUsed(&out));
    AddRemote(4);
    Deliver(11, 4, patch);
    EXPECT_TRUE(follower.IsRequestOutstanding());
    Deliver(11, 3, patch);
    EXPECT_FALSE(follower.IsRequestOutstanding());
    EXPECT_EQ(follower.GetLatestTime(), first);
    ExpectSameFrames(follower, sender, start, first);

    // From then on a message every two frames extends the timeline.
    for (std::int32_t t = first + kFrame; t <= frameTime; t += kFrame) {
        Record(sender, t, t);
        if ((t - first) / kFrame % 2 == 0) Deliver(5, 3, ControlsBody(sender, t, 2));
    }
    EXPECT_EQ(follower.GetLatestTime(), frameTime);
    ExpectSameFrames(follower, sender, start, frameTime);
    EXPECT_TRUE(OfType(10).empty()) << "no gap, no request";

    // A message cut inside its block stores nothing more.
    Record(sender, frameTime + kFrame, frameTime + 2 * kFrame);
    std::vector<std::uint8_t> cut = ControlsBody(sender, frameTime + 2 * kFrame, 2);
    cut.resize(5);
    Deliver(5, 3, cut);
    EXPECT_EQ(follower.GetLatestTime(), frameTime);
}

// A frame whose stored input a patch changes has had its step run with the old input: the timeline (bound
// to the session, without rollback figures of its own) marks the session's re-simulation time at the step
// before it, and the physics' next frame goes back that many steps and runs them again, once.
TEST_F(ControlsStreamTest, AFrameAPatchChangesIsSimulatedAgainFromTheStepBeforeIt) {
    JoinAsMember(3, 1);
    TestInput follower, sender;
    Register(follower, nullptr);
    sender.StartHistory(start);
    Record(sender, start, frameTime);
    auto patch = [&](std::int32_t from) {
        std::array<std::uint8_t, 512> bytes{};
        qvBitStream out;
        qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        qv_BitStream_WriteBits(&out, kSlot, 8);
        qv_BitStream_WriteBit(&out, false);
        EXPECT_TRUE(sender.WriteControlsBlock(&out, from, 32));
        Deliver(11, 3, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + qv_BitStream_BytesUsed(&out)));
    };
    patch(start);
    patch(start + 32 * kFrame);
    ASSERT_EQ(follower.GetLatestTime(), frameTime);
    qv_NetSync_ClearFixTime();

    const std::int32_t changed = frameTime - 10 * kFrame;
    sender.current = MakeRecord((changed / kFrame + 5) % 13);
    ASSERT_TRUE(sender.CaptureControls(changed));
    patch(changed - 2 * kFrame);
    EXPECT_EQ(follower.changedFrames.back(), changed);
    EXPECT_EQ(qv_NetSync_GetRewindFrames(frameTime), 11) << "back to the step before the changed frame";
    EXPECT_EQ(qv_NetSync_GetRewindFrames(frameTime), 0) << "taken";

    patch(changed - 2 * kFrame);
    EXPECT_EQ(qv_NetSync_GetRewindFrames(frameTime), 0) << "the same frames again change nothing";
}

TEST_F(ControlsStreamTest, TheHostSendsDueMembersItsControlsAnswersRequestsAndOverridesGaps) {
    qvNetMember* local = HostWithLocal();
    qvNetMember* client = AddRemote(3);
    client->knownMask = 1u << client->id | 1u << local->id;  // joined: it knows itself and the host
    QV::NetworkPlayer driver;
    driver.flags = kQvPlayerLocal;
    driver.owner = local;
    TestInput own;
    Register(own, &driver);
    Record(own, start, frameTime);

    EXPECT_EQ(qv_NetSync_SendControls(frameTime), 0) << "nobody is due before the period check";
    qv_NetSync_CheckPeriods();
    ASSERT_TRUE(qv_NetSync_IsDue(client->id));
    client->flags |= kQvNetMemberTimedOut;
    EXPECT_EQ(qv_NetSync_SendControls(frameTime), 0) << "a member that timed out gets no controls";
    client->flags &= ~kQvNetMemberTimedOut;
    EXPECT_EQ(qv_NetSync_SendControls(frameTime), 1);
    std::vector<SentMessage> controls = OfType(5);
    ASSERT_EQ(controls.size(), 1u);
    const std::vector<std::uint8_t>& m = controls[0].bytes;
    EXPECT_TRUE(qv_NetAddress_Equal(controls[0].to, client->address));
    EXPECT_EQ(m[4] | m[5] << 8, frameTime & 0xFFFF);
    EXPECT_EQ(m[6], 0) << "nothing was sent to this member before";
    {
        std::vector<std::uint8_t> stream(m.begin() + 7, m.end());
        qvBitStream in;
        qv_BitStream_Init(&in, stream.data(), static_cast<std::uint32_t>(stream.size()));
        EXPECT_EQ(qv_BitStream_ReadBits(&in, 5), static_cast<std::uint32_t>(kSlot));
        TestInput copy;
        copy.StartHistory(frameTime - 7 * kFrame);
        ASSERT_TRUE(copy.ReadControlsUpdate(&in, frameTime));
        ExpectSameFrames(copy, own, frameTime - 7 * kFrame, frameTime);
    }

    // A request for 32 frames is answered with a patch to the asking member.
    std::vector<std::uint8_t> request = {0, kSlot};
    const std::int32_t from = start + 3 * kFrame;
    for (int i = 0; i < 4; ++i) request.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(from) >> (8 * i)));
    BundleBytes b;
    b.U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(10)));
    for (std::uint8_t byte : request) b.U8(byte);
    ProviderDouble::incoming.push_back({Peer(3), b.Done()});
    qv_DataDist_Receive();
    std::vector<SentMessage> patches = OfType(11);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(patches[0].to, client->address));
    {
        std::vector<std::uint8_t> body(patches[0].bytes.begin() + 4, patches[0].bytes.end());
        qvBitStream in;
        qv_BitStream_Init(&in, body.data(), static_cast<std::uint32_t>(body.size()));
        EXPECT_EQ(qv_BitStream_ReadBits(&in, 8), static_cast<std::uint32_t>(kSlot));
        qv_BitStream_ReadBit(&in);
        TestInput copy;
        copy.StartHistory(from);
        ASSERT_TRUE(copy.ReadControlsBlock(&in, false, false));
        EXPECT_EQ(copy.GetLatestTime(), from + 31 * kFrame);
        ExpectSameFrames(copy, own, from, from + 31 * kFrame);
    }

    // The host follows the client's input; a gap in it is decided by the host and sent as an override.
    qv_NetInputSync_RemoveId(qv_NetInputSync_Get(), kSlot);
    TestInput follower, clientSide;
    Register(follower, nullptr);
    clientSide.StartHistory(start);
    Record(clientSide, start, frameTime);
    Record(follower, start, start + 5 * kFrame);
    Deliver(5, 3, ControlsBody(clientSide, frameTime, 2));
    EXPECT_EQ(follower.GetLatestTime(), frameTime) << "the host fills the gap and stores the block";
    EXPECT_EQ(follower.GetConfirmedTime(), frameTime - 8 * kFrame);
    std::vector<SentMessage> overrides = OfType(12);
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(overrides[0].to, client->address));
    EXPECT_EQ(qv_NetControls_GetOutstandingOverrides(client->id), 1);
    {
        std::vector<std::uint8_t> body(overrides[0].bytes.begin() + 4, overrides[0].bytes.end());
        qvBitStream in;
        qv_BitStream_Init(&in, body.data(), static_cast<std::uint32_t>(body.size()));
        EXPECT_EQ(qv_BitStream_ReadBits(&in, 8), static_cast<std::uint32_t>(kSlot));
        EXPECT_TRUE(qv_BitStream_ReadBit(&in)) << "an override truncates";
        EXPECT_EQ(qv_BitStream_ReadBits(&in, 32), static_cast<std::uint32_t>(start + 6 * kFrame));
    }
}

// With the sync switch off the host's controls are dropped unread (nothing stored, no request); switching
// off forgets the half-arrived global fixes and the dynamics' pending events; on again, controls are read.
TEST_F(ControlsStreamTest, TheSyncSwitchDropsWhatArrivesAndForgetsWhatIsPending) {
    qvNetMember* host = JoinAsMember(3, 1);
    TestInput follower, sender;
    Register(follower, nullptr);
    sender.StartHistory(start);
    Record(sender, start, frameTime);

    // The first of two fragments of a global fix, and a host event still to play.
    std::vector<std::uint8_t> fragment(kQvGlobalFixHeader + 10, 0);
    for (int i = 0; i < 4; ++i) fragment[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(frameTime) >> (8 * i));
    fragment[14] = 20;  // the block's length: this fragment carries half
    ASSERT_TRUE(qv_NetSync_TakeGlobalFixFragment(fragment.data(), static_cast<int>(fragment.size()), frameTime));
    ASSERT_EQ(qv_NetSync_GetPendingGlobalFixes(), 1);
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    qv_DynEvents_AddHost(3, frameTime + kFrame, payload, 4);
    ASSERT_EQ(qv_DynEvents_HostBuffer().Size(), 1u);

    qv_NetSync_SetSyncEnabled(false);
    EXPECT_FALSE(qv_NetSync_IsSyncEnabled());
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 0);
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), 0u);
    Deliver(5, 3, ControlsBody(sender, frameTime, 2));
    EXPECT_EQ(qv_NetControls_GetLastControlsTime(host->id), 0) << "read while the switch was off";
    EXPECT_TRUE(OfType(10).empty());
    // A new session keeps the game's switch.
    qv_NetSync_Reset();
    EXPECT_FALSE(qv_NetSync_IsSyncEnabled());

    qv_NetSync_SetSyncEnabled(true);
    qv_NetSync_Adjust(200000);
    Deliver(5, 3, ControlsBody(sender, frameTime, 2));
    EXPECT_EQ(qv_NetControls_GetLastControlsTime(host->id), frameTime);
}

}  // namespace
}  // namespace qv_net_test
