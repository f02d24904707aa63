// A hosted session against machines that speak the wire formats over real loop-back sockets, at the
// limits a misbehaving or silent machine reaches: the guaranteed messages kept for a member that never
// answers (the resend ring wraps and is compacted again and again), members and joins that fall silent,
// and the room a member's early sequenced messages may take.
#include "../wire_peer.h"

#include <map>
#include <string>
#include <vector>

namespace qv_net_test {
namespace {

constexpr std::int32_t kSilenceLimitMs = 15000;  // the network game's disconnection limit on the host

class NetWireLimitsTest : public WireHostTest {
protected:
    // The host's turn with its time-out check, as the network game runs it every frame on the host.
    static void HostTurnWithTimeouts() {
        HostTurn();
        qv_DataDist_CheckTimeouts(kSilenceLimitMs);
    }
    // The first half of a join (the pre-join and the join request) and nothing after it; the result of
    // the join reply, -1 when none came.
    int HalfJoin(WirePeer& peer) {
        peer.Send({Nal(kPrejoin), WirePeer::Le16(0), false, 0, peer.NextId()});
        HostTurn();
        peer.Send({Nal(kJoin), WirePeer::Le32(kWireDataVersion), false, 0, peer.NextId()});
        HostTurn();
        const std::vector<WireMessage> replies = peer.Take(Nal(kJoinReply));
        return replies.empty() || replies[0].bytes.size() < 5 ? -1 : replies[0].bytes[4];
    }
};

// The body of the message with a tag: its size and bytes follow from the tag alone, so that any copy the
// peer receives can be checked against the one the host stored.
std::vector<std::uint8_t> TaggedBody(int tag) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(2 + (tag * 37) % 700));
    body[0] = static_cast<std::uint8_t>(tag);
    body[1] = static_cast<std::uint8_t>(tag >> 8);
    for (std::size_t i = 2; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(tag * 7 + static_cast<int>(i));
    return body;
}

// A member that never answers guaranteed messages, while the host stores 30 of them a second for a minute:
// the ring of kept messages wraps, fills and gives up its oldest again and again, and every copy the
// member receives is a message the host stored, byte for byte.
TEST_F(NetWireLimitsTest, EveryResentCopyIsTheMessageStoredEvenAfterTheRingWrapped) {
    StartHost(WirePort(10));
    WirePeer a(5, m_port);
    ASSERT_EQ(Join(a), kQvJoinAccepted);
    qvNetMember* member = qv_DataDist_FindMemberById(m_joinedId);
    ASSERT_NE(member, nullptr);
    const int type = TestType("wire kept", kQvNetTypeGuaranteed, 8);
    a.SetAnswering(false);

    int copies = 0;
    int wrong = 0;
    for (int tag = 1; tag <= 1800; ++tag) {
        const std::vector<std::uint8_t> body = TaggedBody(tag);
        qvNetMessageRequest request;
        request.typeWord = static_cast<std::uint16_t>(type);
        request.mode = kQvNetModeMember;
        request.target = member;
        request.requestFlags = kQvNetReqSize;
        request.size = static_cast<std::uint32_t>(4 + body.size());
        ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
        std::memcpy(request.header + 4, body.data(), body.size());
        HostTurn();
        HandClock::Advance(33);
        for (const WireMessage& m : a.Take(type)) {
            ++copies;
            const int seen = m.bytes.size() >= 6 ? m.bytes[4] | m.bytes[5] << 8 : -1;
            const std::vector<std::uint8_t> expected = TaggedBody(seen);
            if (seen < 1 || seen > tag || m.bytes.size() != 4 + expected.size() ||
                !std::equal(expected.begin(), expected.end(), m.bytes.begin() + 4)) {
                ++wrong;
            }
        }
    }
    EXPECT_GT(copies, 1800) << "the stored messages were sent again";
    EXPECT_EQ(a.unreadable, 0) << "every datagram walks";
    EXPECT_EQ(wrong, 0) << "copies holding another message's bytes, of " << copies;
    EXPECT_LE(qv_Guarantee_GetBytesUsed(), kQvGuaranteeBufferBytes);
}

// A joined member that falls silent is dropped once its silence passes the limit, and so are joins that
// never finished: four of them (eight datagrams from four ports) filled the session, and afterwards a
// machine joins. A member that keeps talking stays.
TEST_F(NetWireLimitsTest, SilentMembersAndHalfFinishedJoinsAreDroppedAfterTheLimit) {
    StartHost(WirePort(11));
    WirePeer talker(5, m_port), silent(6, m_port);
    ASSERT_EQ(Join(talker), kQvJoinAccepted);
    const int talkerId = m_joinedId;
    ASSERT_EQ(Join(silent), kQvJoinAccepted);
    const int silentId = m_joinedId;
    // Every member keeps talking while the silent one waits out the limit to the millisecond.
    const auto wait = [&](std::int32_t ms) {
        for (std::int32_t waited = 0; waited < ms; waited += 100) {
            HandClock::Advance(std::min<std::int32_t>(100, ms - waited));
            talker.Send({Nal(kSessionRequest), {}});
            HostTurnWithTimeouts();
            talker.Read();
        }
    };
    wait(kSilenceLimitMs);
    EXPECT_NE(qv_DataDist_FindMemberById(silentId), nullptr) << "silent for the limit itself: kept";
    wait(1);
    HostTurnWithTimeouts();
    EXPECT_EQ(qv_DataDist_FindMemberById(silentId), nullptr) << "silent past the limit: dropped";
    EXPECT_NE(qv_DataDist_FindMemberById(talkerId), nullptr);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 2);

    // Half-finished joins fill the two places left, and a third is refused.
    WirePeer h1(7, m_port), h2(8, m_port), h3(9, m_port), late(10, m_port);
    EXPECT_EQ(HalfJoin(h1), kQvJoinAccepted);
    EXPECT_EQ(HalfJoin(h2), kQvJoinAccepted);
    EXPECT_EQ(HalfJoin(h3), kQvJoinFull);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 4);
    EXPECT_EQ(Join(late), kQvJoinFull);
    wait(kSilenceLimitMs + 200);
    HostTurnWithTimeouts();
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 2) << "the joins that never finished gave their places up";
    EXPECT_EQ(Join(late), kQvJoinAccepted);
    EXPECT_NE(qv_DataDist_FindMemberById(talkerId), nullptr);
}

// A host on the loop-back network hears broadcasts of this machine only: a session request to the
// loop-back network's broadcast address is answered, one to 255.255.255.255 (which any machine of a
// network may send) never reaches it, and nothing of the host listens there.
TEST_F(NetWireLimitsTest, ALoopBackHostHearsTheLoopBackBroadcastOnly) {
    for (const bool adapters : {true, false}) {
        SCOPED_TRACE(adapters ? "a test adapter" : "the host's own loop-back address");
        const std::uint16_t port = WirePort(adapters ? 12 : 13);
        StartHost(port, adapters);
        char text[64];
        qv_NetAddress_ToText(text, sizeof text, &qv_Udp_GetBroadcastAddress());
        EXPECT_EQ(std::string(text), "127.255.255.255:" + std::to_string(port)) << "where its own broadcasts go";
        WirePeer asker(9, port);
        const std::vector<std::uint8_t> request = WirePeer::Bundle({WirePeer::Message({Nal(kSessionRequest), {}})});
        asker.SendRaw(request, 0xFFFFFFFFu);
        HostTurn();
        EXPECT_TRUE(asker.Take(Nal(kSessionInfo)).empty()) << "a limited broadcast is not heard";
        asker.SendRaw(request, kQvLoopbackBroadcast);
        HostTurn();
        EXPECT_EQ(asker.Take(Nal(kSessionInfo)).size(), 1u) << "the loop-back network's broadcast is";

        // 255.255.255.255 at the port is free: a socket that shares no address binds it.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in everyone{};
        everyone.sin_family = AF_INET;
        everyone.sin_port = htons(port);
        everyone.sin_addr.s_addr = INADDR_BROADCAST;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&everyone), sizeof everyone), 0) << "something listens there";
        close(fd);
        qv_DataDist_Close();
        qv_Udp_ResetState();
    }
}

// A member whose stream has a gap sends large messages after it: the host keeps as many as the room of the
// member's store allows and answers only those; the others, unanswered, are sent again once the gap has
// closed, and every message is delivered once, in order.
TEST_F(NetWireLimitsTest, EarlyArrivalsTakeAtMostTheStoresRoomAndTheRestComeAgain) {
    StartHost(WirePort(14));
    WirePeer a(5, m_port);
    ASSERT_EQ(Join(a), kQvJoinAccepted);
    qvNetMember* member = qv_DataDist_FindMemberById(m_joinedId);
    ASSERT_NE(member, nullptr);
    const int sequenced = TestType("wire sequenced large", kQvNetTypeGuaranteed | kQvNetTypeSequenced, 6);
    static std::vector<int> delivered;
    delivered.clear();
    qv_NetMessage_SetHandler(static_cast<std::uint16_t>(sequenced), [](qvNetDelivery* d) {
        delivered.push_back(d->header[4] | d->header[5] << 8);
        return 0;
    });
    a.SetAnswering(false);
    constexpr int kCount = 600;
    std::map<int, int> idOf;  // number -> the guarantee id it was sent with
    const auto send = [&](int number) {
        std::vector<std::uint8_t> body = WirePeer::Le16(number);
        body.resize(1000, static_cast<std::uint8_t>(number));
        if (!idOf.count(number)) idOf[number] = a.NextId();
        a.Send({sequenced, body, false, 0, idOf[number], number});
        HostTurn();
    };
    const auto answered = [&] {
        std::vector<int> ids;
        for (const WireMessage& m : a.Take(WirePeer::kGuaranteeReply)) ids.push_back(m.bytes[2] | m.bytes[3] << 8);
        return ids;
    };
    answered();  // what the join was answered
    // Number 0 is lost.
    for (int n = 1; n < kCount; ++n) send(n);
    EXPECT_LE(member->pendingBytes, kQvSeqPendingBytesPerMember);
    const std::size_t kept = member->pending.size();
    EXPECT_GT(kept, 100u) << "a few hundred kilobytes of early messages wait";
    EXPECT_LT(kept, static_cast<std::size_t>(kCount - 1)) << "not all of them";
    const std::vector<int> ids = answered();
    EXPECT_EQ(ids.size(), kept) << "only the kept ones are answered";
    EXPECT_TRUE(delivered.empty());

    send(0);
    EXPECT_EQ(delivered.size(), kept + 1) << "the gap closed: what waited follows";
    EXPECT_EQ(member->pendingBytes, 0u);
    // The sender sends the unanswered ones again.
    for (int n = static_cast<int>(kept) + 1; n < kCount; ++n) send(n);
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kCount));
    for (int n = 0; n < kCount; ++n) EXPECT_EQ(delivered[static_cast<std::size_t>(n)], n);
}

}  // namespace
}  // namespace qv_net_test
