// Relay topology 2 through the provider double: the route table, a routed message sent through the member
// on the route, the middle machine passing it on, and the far end taking it as from its first sender.
#include "net_layer_fixture.h"

#include <utility>

namespace qv_net_test {
namespace {

struct RelaySeen {
    int tag;
    int member;  // the member it was delivered as, -1 for none
    bool operator==(const RelaySeen& o) const { return tag == o.tag && member == o.member; }
};
std::vector<RelaySeen> g_relaySeen;

int NoteRelayed(qvNetDelivery* d) {
    g_relaySeen.push_back({d->header[4] | d->header[5] << 8, d->member ? d->member->id : -1});
    return 0;
}

// The ring's circular distance between two positions.
int RingDistance(int a, int b, int count) {
    const int d = (a - b + count) % count;
    return d < count - d ? d : count - d;
}

TEST(NetRouteTable, EveryRouteIsDirectOrOneHopThroughAMemberThatReachesTheTargetDirectly) {
    const auto& table = qv_DataDist_GetRouteTable();
    for (int count = 1; count < kQvNetRouteRows; ++count) {
        const qvNetRouteRow& row = table[static_cast<std::size_t>(count)];
        EXPECT_EQ(row[0], 0) << count;
        for (int p = 1; p < count; ++p) {
            const int via = row[static_cast<std::size_t>(p)];
            ASSERT_LT(via, count) << count << " " << p;
            EXPECT_EQ(row[static_cast<std::size_t>(via)], via) << "the relay is reached directly: " << count << " " << p;
            // The relay reaches the target directly from its own place in the ring.
            const int fromRelay = (p - via + count) % count;
            EXPECT_EQ(row[static_cast<std::size_t>(fromRelay)], fromRelay) << count << " " << p;
            EXPECT_LE(RingDistance(via, 0, count), RingDistance(p, 0, count)) << count << " " << p;
        }
    }
    // Four members: the one across the ring is reached through the next one; up to three, all direct.
    EXPECT_EQ(table[4][2], 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(table[3][static_cast<std::size_t>(p)], p);
}

class NetRelayTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        g_relaySeen.clear();
        routed = static_cast<std::uint16_t>(TestType("relay routed", kQvNetTypeRouted, 6));
        qv_NetMessage_SetHandler(routed, NoteRelayed);
        // Members 0 (this machine, the host), 1, 2 and 3: a ring of four, in which 0 and 2 and also 1
        // and 3 sit across from each other and cannot reach each other directly.
        local = HostWithLocal();
        for (int n = 0; n < 3; ++n) remote[n] = AddRemote(3 + n);
        qv_DataDist_SetRelayTopology(2);
    }
    void TearDown() override {
        qv_DataDist_SetRelayTopology(0);
        NetLayerTest::TearDown();
    }
    qvNetMember* Id(int id) { return qv_DataDist_FindMemberById(id); }
    // A routed message with a tag, as member `from` sends it to this machine.
    void Arrive(int from, std::uint16_t routing, int tag, int routingByte = -1) {
        BundleBytes b;
        b.U16(routed | routing).U8(6).U8(0).U16(static_cast<std::uint32_t>(tag));
        if (routingByte >= 0) b.U8(static_cast<std::uint32_t>(routingByte));
        ProviderDouble::incoming.push_back({Id(from)->address, b.Done()});
        qv_DataDist_Receive();
    }
    static int Word(const SentMessage& m) { return m.bytes[0] | m.bytes[1] << 8; }
    std::uint16_t routed = 0;
    qvNetMember* local = nullptr;
    qvNetMember* remote[3] = {};
};

TEST_F(NetRelayTest, TheRouteOfEachMemberFollowsTheRingFromTheSender) {
    ASSERT_EQ(local->id, 0);
    ASSERT_EQ(Id(1), remote[0]);
    const struct {
        int from, to, via;
    } cases[] = {{0, 1, 1}, {0, 2, 1}, {0, 3, 3}, {1, 3, 2}, {3, 1, 0}, {2, 0, 3}, {3, 3, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(qv_DataDist_RouteVia(Id(c.from), Id(c.to)), Id(c.via)) << c.from << " to " << c.to;
    }
    qv_DataDist_SetRelayTopology(1);
    EXPECT_EQ(qv_DataDist_RouteVia(Id(0), Id(2)), Id(2)) << "only topology 2 relays";
}

TEST_F(NetRelayTest, ARoutedMessageToAMemberAcrossTheRingGoesThroughTheMemberOnTheRoute) {
    for (const int to : {2, 1}) {
        qvNetMessageRequest request;
        request.typeWord = routed;
        request.mode = kQvNetModeMember;
        request.target = Id(to);
        ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
        request.header[4] = static_cast<std::uint8_t>(to);
        request.header[5] = 0;
    }
    // Member 1 gets both in one datagram: its own, direct, and the one it is to pass on to member 2.
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    const SentDatagram& d = ProviderDouble::sent[0];
    EXPECT_TRUE(qv_NetAddress_Equal(d.to, Id(1)->address));
    ASSERT_EQ(d.bytes.size(), 12u + 7 + 6);
    EXPECT_EQ(d.bytes[12] | d.bytes[13] << 8, routed | kQvNetRouteRelayOne);
    EXPECT_EQ(d.bytes[16], 2) << "the tag";
    EXPECT_EQ(d.bytes[18], 2) << "the routing byte names the final member";
    EXPECT_EQ(d.bytes[19] | d.bytes[20] << 8, routed | kQvNetRouteDirectRouted);

    // Without relaying, the same message goes to member 2 itself.
    ProviderDouble::sent.clear();
    qv_DataDist_SetRelayTopology(1);
    qvNetMessageRequest request;
    request.typeWord = routed;
    request.mode = kQvNetModeMember;
    request.target = Id(2);
    ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
    const std::vector<SentMessage> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(sent[0].to, Id(2)->address));
    EXPECT_EQ(Word(sent[0]), routed | kQvNetRouteDirectRouted);
}

// Member 3 reaches member 1 through this machine: the middle leg passes the message on naming member 3,
// and a machine at the far end takes it as member 3's when it came through the member on 3's route.
TEST_F(NetRelayTest, TheMiddleMachinePassesTheMessageOnAndTheFarEndTakesItFromTheFirstSender) {
    Arrive(3, kQvNetRouteRelayOne, 31, 1);
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    EXPECT_EQ(ProviderDouble::sent[0].bytes.back(), 3) << "the copy names its first sender";
    const std::vector<SentMessage> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(sent[0].to, Id(1)->address));
    EXPECT_EQ(Word(sent[0]), routed | kQvNetRouteRelayed);
    EXPECT_EQ(sent[0].bytes[4], 31);
    EXPECT_TRUE(g_relaySeen.empty()) << "the middle machine does not take it";

    // This machine is the far end of member 2's route through member 3, not of one through member 1.
    Arrive(3, kQvNetRouteRelayed, 32, 2);
    Arrive(1, kQvNetRouteRelayed, 33, 2);
    EXPECT_EQ(g_relaySeen, (std::vector<RelaySeen>{{32, 2}}));
}

TEST_F(NetRelayTest, ARoutedMessageToAllReachesEachMemberOnce) {
    qvNetMessageRequest request;
    request.typeWord = routed;
    request.mode = kQvNetModeAll;
    ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_EQ(ProviderDouble::sent.size(), 2u) << "members 1 and 3, who pass it on; not member 2";
    for (const SentDatagram& d : ProviderDouble::sent) {
        EXPECT_FALSE(qv_NetAddress_Equal(d.to, Id(2)->address));
        EXPECT_EQ(d.bytes[12] | d.bytes[13] << 8, routed | kQvNetRouteRelayAll);
    }
    ProviderDouble::sent.clear();

    // From member 3, this machine takes it and serves member 1 (across the ring from 3); from member 1
    // it only takes it, since 1 reaches member 3 through member 2.
    Arrive(3, kQvNetRouteRelayAll, 41);
    std::vector<SentMessage> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(sent[0].to, Id(1)->address));
    EXPECT_EQ(Word(sent[0]), routed | kQvNetRouteRelayed);
    Arrive(1, kQvNetRouteRelayAll, 42);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(g_relaySeen, (std::vector<RelaySeen>{{41, 3}, {42, 1}}));
}

}  // namespace
}  // namespace qv_net_test
