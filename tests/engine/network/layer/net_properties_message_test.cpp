// The networked property sets over the "NetworkProperties" message: every change goes through the host,
// which applies it and relays it; clients take the message from the host only.
#include "net_layer_fixture.h"

#include "engine/network/qv_NetworkPropertiesTransport.h"

namespace qv_net_test {
namespace {

// The tests drive property sets through a real transport, with the provider double in place of the
// network. SetProperty sends a message and leaves the set as it is; the value appears when
// qv_DataDist_Receive takes in the host's loop-back or the host's relay. The checks therefore
// stand on both sides of each receive, and their order matters.
constexpr CZorvPropertyIndex kKey = 0x1234ABCDu;

class NetPropertiesMessageTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        transport = std::make_unique<QV::NetworkPropertiesTransport>();
        ASSERT_EQ(transport->RegistrationResult(), 0);
        QV::NetworkProperties::Register(nullptr, transport.get());
    }
    // Register was given the bare pointer, so the sets must let go of the transport before it is
    // destroyed, and both must go before the layer underneath them.
    void TearDown() override {
        QV::NetworkProperties::Unregister();
        transport.reset();
        NetLayerTest::TearDown();
    }
    static CZorvProperty Value(std::int32_t v) {
        CZorvProperty p(kKey);
        p.setS32(v);
        return p;
    }
    // False covers both a missing property and one with another value.
    static bool Has(const QV::NetworkProperties& set, std::int32_t v) {
        const CZorvProperty* p = set.GetProperties().findProperty(kKey);
        return p && p->getS32() == v;
    }
    // This machine joined a session hosted at Peer(3).
    void JoinAsClient() {
        // Peer(2) is added without the host flag and Peer(3) with it, which is why a change made
        // here is addressed to Peer(3).
        Attach();
        ASSERT_EQ(qv_DataDist_Join(nullptr), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qv_DataDist_AddMember(&self, kQvNetMemberLocal, 1);
        qvNetMemberDesc host;
        host.reported = Peer(3);
        qv_DataDist_AddMember(&host, kQvNetMemberHost, 0);
    }
    std::unique_ptr<QV::NetworkPropertiesTransport> transport;
};

TEST_F(NetPropertiesMessageTest, TheTypeIsRegisteredAsTheSessionExpects) {
    qvNetMessageTypeDesc desc;
    ASSERT_EQ(qv_NetMessage_GetTypeDesc(transport->TypeNumber(), &desc), 0);
    EXPECT_STREQ(desc.name, "NetworkProperties");
    EXPECT_EQ(desc.flags, 0x0201);
    EXPECT_EQ(desc.size, 6);
}

TEST_F(NetPropertiesMessageTest, TheHostAppliesItsOwnChangeByLoopBackThenRelaysItOnce) {
    HostWithLocal();
    AddRemote(3);
    QV::NetworkProperties set(5);
    set.SetProperty(kKey, Value(42));
    EXPECT_FALSE(Has(set, 42)) << "not before the loop-back arrives";
    EXPECT_TRUE(TakeMessages().empty()) << "the change goes to the host itself first";
    qv_DataDist_Receive();
    EXPECT_TRUE(Has(set, 42));
    std::vector<SentMessage> relayed = TakeMessages();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].type, transport->TypeNumber());
    EXPECT_TRUE(qv_NetAddress_Equal(relayed[0].to, Peer(3)));
    qv_DataDist_Receive();
    EXPECT_TRUE(TakeMessages().empty()) << "the relay does not come back to the host";
}

TEST_F(NetPropertiesMessageTest, AClientSeesItsChangeOnlyWhenTheHostRelaysIt) {
    // The bytes a host relays, recorded from a host of this process.
    std::vector<std::uint8_t> relay;
    {
        HostWithLocal();
        AddRemote(3);
        // This set ends with the block, so the client's set 5 further down starts without the
        // value 7 and can gain it only from the recorded relay.
        QV::NetworkProperties set(5);
        set.SetProperty(kKey, Value(7));
        qv_DataDist_Receive();
        // The whole datagram is needed, header included, because it is fed back in below as
        // incoming data; TakeMessages yields separate messages instead.
        qv_DataDist_Flush(kQvNetFlushEverything);
        ASSERT_EQ(ProviderDouble::sent.size(), 1u);
        relay = ProviderDouble::sent[0].bytes;
        ProviderDouble::sent.clear();
        qv_DataDist_Close();
        ASSERT_EQ(qv_DataDist_Shutdown(), 0);
        ASSERT_EQ(qv_DataDist_Init(), 0);
    }
    JoinAsClient();
    QV::NetworkProperties set(5);
    set.SetProperty(kKey, Value(7));
    EXPECT_FALSE(Has(set, 7));
    const std::vector<SentMessage> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(sent[0].to, Peer(3))) << "to the host";

    // The same bytes arrive twice, first from Peer(4) and then from Peer(3), so the sender's
    // address alone decides the different outcomes.
    ProviderDouble::incoming.push_back({Peer(4), relay});
    qv_DataDist_Receive();
    EXPECT_FALSE(Has(set, 7)) << "a machine that is no member cannot set properties";
    ProviderDouble::incoming.push_back({Peer(3), relay});
    qv_DataDist_Receive();
    EXPECT_TRUE(Has(set, 7));
}

TEST_F(NetPropertiesMessageTest, AMessageForASetNotMadeYetWaitsForIt) {
    HostWithLocal();
    {
        QV::NetworkProperties early(7);
        early.SetProperty(kKey, Value(3));
        early.Unlink();  // the set goes before the loop-back arrives
    }
    qv_DataDist_Receive();
    EXPECT_EQ(QV::NetworkProperties::GetPendingCount(), 1u);
    // Constructing the set is enough to apply the waiting message: no receive follows, yet the
    // value is 3 and the pending count drops from 1 to 0.
    QV::NetworkProperties set(7);
    EXPECT_TRUE(Has(set, 3));
    EXPECT_EQ(QV::NetworkProperties::GetPendingCount(), 0u);
}

}  // namespace
}  // namespace qv_net_test
