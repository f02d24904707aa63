// A hosted session against machines that speak the wire formats over real loop-back sockets: who a
// message counts as coming from, what the host relays, the guarantee records under a crowd of strangers,
// the early sequenced messages a member may leave waiting, the session information's member count, and
// where the host listens when no test adapters are given.
#include "../wire_peer.h"

#include <string>
#include <vector>

namespace qv_net_test {
namespace {

struct Seen {
    int tag;
    int member;  // the sending member's id as delivered, -1 for none
    bool operator==(const Seen& o) const { return tag == o.tag && member == o.member; }
};
std::vector<Seen> g_seen;

// The message's tag (offset 4, u16) and the member it was delivered as.
int Note(qvNetDelivery* d) {
    g_seen.push_back({d->header[4] | d->header[5] << 8, d->member ? d->member->id : -1});
    return 0;
}

class NetWireGuardTest : public WireHostTest {
protected:
    void SetUp() override {
        WireHostTest::SetUp();
        g_seen.clear();
        plain = TestType("wire plain", 0, 6);
        sequenced = TestType("wire sequenced", kQvNetTypeGuaranteed | kQvNetTypeSequenced, 6);
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(plain), Note);
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(sequenced), Note);
    }
    // A plain message with a tag, routed as given.
    WireSpec Tagged(int tag, std::uint16_t routing = kQvNetRouteDirect, std::uint8_t routingByte = 0) const {
        WireSpec m{plain, WirePeer::Le16(tag)};
        m.routing = routing;
        m.routingByte = routingByte;
        return m;
    }
    int plain = 0;
    int sequenced = 0;
};

TEST_F(NetWireGuardTest, AMessageCountsOnlyAsFromTheMemberWhoseAddressSentIt) {
    StartHost(WirePort(1));
    WirePeer a(5, m_port), b(6, m_port), stranger(9, m_port);
    ASSERT_TRUE(a.Bound() && b.Bound() && stranger.Bound());
    ASSERT_EQ(Join(a), kQvJoinAccepted);
    const int idA = m_joinedId;
    ASSERT_EQ(Join(b), kQvJoinAccepted);
    const int idB = m_joinedId;
    const int idHost = qv_DataDist_GetLocalMember()->id;

    struct Case {
        WirePeer* from;
        std::uint16_t routing;
        int named;   // the routing byte
        int member;  // delivered as, -2: not delivered
        const char* what;
    };
    const Case cases[] = {
        {&stranger, kQvNetRouteRelayed, idHost, -2, "a stranger naming the host"},
        {&stranger, kQvNetRouteRelayed, idA, -2, "a stranger naming a member"},
        {&a, kQvNetRouteRelayed, idHost, -2, "a member naming the host"},
        {&a, kQvNetRouteRelayed, idB, -2, "a member naming another member: the host relays, nobody relays to it"},
        {&a, kQvNetRouteRelayed, idA, idA, "a member naming itself"},
        {&a, kQvNetRouteDirect, 0, idA, "a member, direct"},
        {&stranger, kQvNetRouteDirect, 0, -1, "a stranger, direct: delivered as nobody's"},
        {&a, kQvNetRouteRelayAll, 0, -2, "to be relayed to all: relayed only, and no route passes the host"},
    };
    int tag = 100;
    for (const Case& c : cases) {
        g_seen.clear();
        c.from->Send(Tagged(++tag, c.routing, static_cast<std::uint8_t>(c.named)));
        HostTurn();
        if (c.member == -2) {
            EXPECT_TRUE(g_seen.empty()) << c.what;
        } else {
            EXPECT_EQ(g_seen, (std::vector<Seen>{{tag, c.member}})) << c.what;
        }
    }

    // The host relays to one member only what a member sent it, naming that member.
    b.Take(plain);
    stranger.Send(Tagged(200, kQvNetRouteRelayOne, static_cast<std::uint8_t>(idB)));
    HostTurn();
    EXPECT_TRUE(b.Take(plain).empty()) << "a stranger's message is not relayed";
    for (const bool guaranteed : {false, true}) {
        SCOPED_TRACE(guaranteed ? "guaranteed" : "plain");
        WireSpec m = Tagged(201, kQvNetRouteRelayOne, static_cast<std::uint8_t>(idB));
        if (guaranteed) m.id = a.NextId();
        a.Send(m);
        HostTurn();
        const std::vector<WireMessage> relayed = b.Take(plain);
        ASSERT_EQ(relayed.size(), 1u);
        EXPECT_EQ(relayed[0].routing, kQvNetRouteRelayed);
        EXPECT_EQ(relayed[0].routingByte, idA);
        EXPECT_EQ(relayed[0].id >= 0, guaranteed) << "guaranteed on its second leg as on its first";
        EXPECT_TRUE(g_seen.empty()) << "relayed, not taken by the host";
    }
}

// This machine joins a session whose host is a wire peer, which then announces itself (member 0) and
// member 2: on a member, relayed traffic counts as the named member's only when the host relayed it.
TEST_F(NetWireGuardTest, AMemberTakesRelayedTrafficOnlyFromTheHost) {
    StartHostEnvironment(WirePort(7));
    ASSERT_EQ(RegisterSessionMessages(), 0);
    ASSERT_EQ(qv_DataDist_AttachTransport(qv_LocalNet_GetProvider()), 0);
    WirePeer host(3, m_port), other(6, m_port), stranger(9, m_port);
    ASSERT_TRUE(host.Bound() && other.Bound() && stranger.Bound());
    QV::NetworkSessionDesc session;
    session.address = host.Address();
    int result = qv_DataDist_Join(&session);
    for (int turn = 0; turn < 10 && result == kQvNetErrJoinInProgress; ++turn) {
        HostTurn();
        host.Read();  // answers the prejoin and the join; a join is answered with acceptance as member 1
        for (const WireMessage& m : host.received) {
            if (m.type != Nal(kJoin)) continue;
            std::vector<std::uint8_t> reply(24, 0);
            reply[0] = kQvJoinAccepted;
            reply[2] = 1;
            host.Send({Nal(kJoinReply), reply, false, 0, host.NextId()});
        }
        host.received.clear();
        HostTurn();
        result = qv_DataDist_ContinueJoin();
    }
    ASSERT_EQ(result, 0);
    const auto announce = [&](int id, const qvNetAddress& address, bool isHost) {
        std::vector<std::uint8_t> body = WirePeer::Le16(0);
        const std::vector<std::uint8_t> flags = WirePeer::Le16(isHost ? kQvNetMemberHost : 0);
        body.insert(body.end(), flags.begin(), flags.end());
        for (int half = 0; half < 2; ++half) {
            const std::vector<std::uint8_t> a = WirePeer::Address30(address);
            body.insert(body.end(), a.begin(), a.end());
        }
        host.Send({Nal(kMemberJoined), body, false, static_cast<std::uint8_t>(id), host.NextId()});
        HostTurn();
    };
    announce(0, host.Address(), true);
    announce(2, other.Address(), false);
    ASSERT_NE(qv_DataDist_GetHostMember(), nullptr);
    ASSERT_NE(qv_DataDist_FindMemberById(2), nullptr);

    struct Case {
        WirePeer* from;
        int named;
        int member;  // delivered as, -2: not delivered
        const char* what;
    };
    const Case cases[] = {
        {&host, 2, 2, "the host relaying member 2"},
        {&host, 1, -2, "the host naming this machine"},
        {&other, 0, -2, "a member naming the host"},
        {&stranger, 0, -2, "a stranger naming the host"},
        {&stranger, 2, -2, "a stranger naming a member"},
        {&other, 2, 2, "a member naming itself"},
    };
    int tag = 300;
    for (const Case& c : cases) {
        g_seen.clear();
        c.from->Send(Tagged(++tag, kQvNetRouteRelayed, static_cast<std::uint8_t>(c.named)));
        HostTurn();
        if (c.member == -2) {
            EXPECT_TRUE(g_seen.empty()) << c.what;
        } else {
            EXPECT_EQ(g_seen, (std::vector<Seen>{{tag, c.member}})) << c.what;
        }
    }
}

TEST_F(NetWireGuardTest, StrangersHoldingEveryGuaranteeRecordCannotLockAJoinerOut) {
    StartHost(WirePort(2));
    std::vector<std::unique_ptr<WirePeer>> crowd;
    for (int k = 0; k < kQvGuaranteeAddressSlots; ++k) {
        crowd.push_back(std::make_unique<WirePeer>(static_cast<std::uint8_t>(10 + k), m_port));
        ASSERT_TRUE(crowd.back()->Bound());
        crowd.back()->Send({Nal(kSessionRequest), {}, false, 0, crowd.back()->NextId()});
        HostTurn();
    }
    WirePeer joiner(5, m_port);
    EXPECT_EQ(Join(joiner), kQvJoinAccepted);

    // Once a member, its record outlasts another crowd: its repeats are still known.
    for (int k = 0; k < kQvGuaranteeAddressSlots; ++k) {
        WirePeer late(static_cast<std::uint8_t>(50 + k), m_port);
        late.Send({Nal(kSessionRequest), {}, false, 0, late.NextId()});
        HostTurn();
    }
    const qvNetAddress address = joiner.Address();
    EXPECT_NE(qv_Guarantee_NextIdFrom(&address), 0);
}

TEST_F(NetWireGuardTest, EarlySequencedMessagesWaitOnlyWithinTheWindowTheNumbersAllow) {
    StartHost(WirePort(3));
    WirePeer a(5, m_port);
    ASSERT_EQ(Join(a), kQvJoinAccepted);
    qvNetMember* member = qv_DataDist_FindMemberById(m_joinedId);
    ASSERT_NE(member, nullptr);
    a.SetAnswering(false);

    // Sends the numbers in bundles of what fits, the host taking them in as they come.
    const auto send = [&](const std::vector<int>& numbers) {
        std::vector<WireSpec> bundle;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            bundle.push_back({sequenced, WirePeer::Le16(numbers[i]), false, 0, a.NextId(), numbers[i]});
            if (bundle.size() == 100 || i + 1 == numbers.size()) {
                a.SendAll(bundle);
                bundle.clear();
                HostTurn();
            }
        }
    };
    // Number 0 is lost; everything ahead of it that the numbers can tell apart waits, once, as far as
    // the member's store has room (net_wire_limits_test.cpp fills it).
    std::vector<int> ahead;
    for (int n = 1; n <= kQvSeqMostWaiting; ++n) ahead.push_back(n);
    const std::size_t room = kQvSeqPendingBytesPerMember / qv_Guarantee_PendingCost(6);
    ASSERT_LT(room, static_cast<std::size_t>(kQvSeqMostWaiting)) << "the store fills before the window";
    send(ahead);
    ASSERT_EQ(member->pending.size(), room);
    std::vector<int> outside{1, 2, 3};  // repeats of numbers that wait
    for (int n = kQvSeqMostWaiting + 1; n < kQvSeqMostWaiting + 200; ++n) outside.push_back(n);  // read as behind
    send(outside);
    EXPECT_EQ(member->pending.size(), room) << "dropped, never kept";
    EXPECT_TRUE(g_seen.empty());

    send({0});
    ASSERT_EQ(g_seen.size(), room + 1);
    EXPECT_TRUE(member->pending.empty());
    // The ones the store had no room for come again, and follow in order.
    std::vector<int> again;
    for (int n = static_cast<int>(room) + 1; n <= kQvSeqMostWaiting; ++n) again.push_back(n);
    send(again);
    ASSERT_EQ(g_seen.size(), static_cast<std::size_t>(kQvSeqMostWaiting + 1));
    for (int n = 0; n <= kQvSeqMostWaiting; ++n) ASSERT_EQ(g_seen[static_cast<std::size_t>(n)].tag, n);
    EXPECT_TRUE(member->pending.empty());
    send({5, 100});
    EXPECT_TRUE(member->pending.empty()) << "numbers behind the stream were delivered already";
    EXPECT_EQ(g_seen.size(), static_cast<std::size_t>(kQvSeqMostWaiting + 1));
}

TEST_F(NetWireGuardTest, TheSessionInformationCountsTheHostAndItsMembers) {
    StartHost(WirePort(4));
    WirePeer asker(9, m_port), a(5, m_port);
    const auto members = [&]() -> std::string {
        asker.Send(WireSpec{Nal(kSessionRequest), {}});
        HostTurn();
        const std::vector<WireMessage> info = asker.Take(Nal(kSessionInfo));
        if (info.size() != 1) return "no answer";
        const std::string_view text(reinterpret_cast<const char*>(info[0].bytes.data()) + 4, info[0].bytes.size() - 4);
        return qv_SessionInfo_Find(text, "members").value_or("none");
    };
    EXPECT_EQ(members(), "1") << "the host";
    ASSERT_EQ(Join(a), kQvJoinAccepted);
    EXPECT_EQ(members(), "2");
}

// Without test adapters the host binds this machine's loop-back network: 127.0.0.1, or the next loop-back
// address while another program holds the port there; sessions are found by broadcast on this machine.
TEST_F(NetWireGuardTest, WithoutTestAdaptersTheHostListensOnLoopback) {
    for (const bool portTaken : {false, true}) {
        SCOPED_TRACE(portTaken ? "another program on 127.0.0.1" : "the port free");
        const std::uint16_t port = WirePort(portTaken ? 6 : 5);
        std::unique_ptr<WirePeer> squatter;
        if (portTaken) squatter = std::make_unique<WirePeer>(1, port);
        StartHost(port, false);
        const qvNetAddress& bound = qv_Udp_GetLocalAddress();
        EXPECT_EQ(bound.data[4], 127);
        EXPECT_EQ(bound.data[7], portTaken ? 2 : 1);
        EXPECT_EQ(qv_NetAddress_GetPort(bound), port);
        WirePeer asker(9, port);
        for (const std::uint32_t to : {0x7F000000u | bound.data[7], kQvLoopbackBroadcast}) {
            asker.SendRaw(WirePeer::Bundle({WirePeer::Message({Nal(kSessionRequest), {}})}), to);
            HostTurn();
            EXPECT_EQ(asker.Take(Nal(kSessionInfo)).size(), 1u) << std::hex << to;
        }
        qv_DataDist_Close();
        qv_Udp_ResetState();
    }
}

}  // namespace
}  // namespace qv_net_test
