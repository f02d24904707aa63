// The receiving side of guaranteed delivery: replies, repeats, the remote-address records, ordered
// delivery and the id counter, against bundles written byte for byte.
#include "net_layer_fixture.h"

#include "engine/network/qv_Guarantee.h"

namespace qv_net_test {
namespace {

std::vector<int> g_bodies;

int Record(qvNetDelivery* d) {
    g_bodies.push_back(d->header[4]);
    return 0;
}

// A guaranteed message of 5 bytes (body byte at offset 4), with a sequence word when one is given.
std::vector<std::uint8_t> Guaranteed(int type, std::uint8_t body, std::uint16_t id, int sequence = -1) {
    BundleBytes b;
    b.U16(static_cast<std::uint32_t>(type) | 0x0800 | (sequence >= 0 ? 0x0200 : 0)).U8(5).U8(0).U8(body).U16(id);
    if (sequence >= 0) b.U16(static_cast<std::uint32_t>(sequence));
    return b.Done();
}

class NetGuaranteeTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Guarantee_Reset();
        g_bodies.clear();
        plain = TestType("guaranteed body");
        after_silence = TestType("taken after silence", kQvNetTypeAfterSilence);
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(plain), Record);
        qv_NetMessage_SetHandler(static_cast<std::uint16_t>(after_silence), Record);
        HostWithLocal();
        peer = AddRemote(3);
    }
    void Deliver(const qvNetAddress& from, std::vector<std::uint8_t> bundle) {
        ProviderDouble::incoming.push_back({from, std::move(bundle)});
        qv_DataDist_Receive();
    }
    // The guarantee ids of the replies the layer has sent since the last call.
    std::vector<int> Replies() {
        qv_DataDist_Flush(127);
        std::vector<int> ids;
        for (const SentDatagram& d : ProviderDouble::sent) {
            for (std::size_t at = 12; at + 4 <= d.bytes.size(); at += 4) {
                if (d.bytes[at] == 8 && d.bytes[at + 1] == 0) ids.push_back(d.bytes[at + 2] | (d.bytes[at + 3] << 8));
            }
        }
        ProviderDouble::sent.clear();
        return ids;
    }
    int plain = 0;
    int after_silence = 0;
    qvNetMember* peer = nullptr;
};

TEST_F(NetGuaranteeTest, EveryCopyIsAnsweredAndOnlyTheFirstDelivered) {
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    HandClock::Advance(1500);
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    EXPECT_EQ(g_bodies, std::vector<int>{1});
    EXPECT_EQ(Replies(), (std::vector<int>{700, 700})) << "a repeat is answered again";

    // 64 later ids push the first out of memory: its repeat is new again.
    for (int i = 1; i <= 64; ++i) Deliver(peer->address, Guaranteed(plain, 2, static_cast<std::uint16_t>(700 + i)));
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    EXPECT_EQ(g_bodies.size(), 66u);
    EXPECT_EQ(g_bodies.back(), 1);
}

TEST_F(NetGuaranteeTest, ATypeTakenAfterSilenceIsDeliveredAgainAfterTwoSeconds) {
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    HandClock::Advance(2000);
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    EXPECT_EQ(g_bodies.size(), 1u) << "2000 ms is not silence";
    HandClock::Advance(2001);
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    EXPECT_EQ(g_bodies.size(), 2u);
}

TEST_F(NetGuaranteeTest, SequencedMessagesArriveInSendingOrder) {
    // 5 opens the stream (bit 14: nothing earlier outstanding), then 7 waits for 6.
    Deliver(peer->address, Guaranteed(plain, 5, 1, 0x4000 | 5));
    Deliver(peer->address, Guaranteed(plain, 7, 2, 7));
    EXPECT_EQ(g_bodies, std::vector<int>{5});
    Deliver(peer->address, Guaranteed(plain, 6, 3, 6));
    EXPECT_EQ(g_bodies, (std::vector<int>{5, 6, 7}));

    // The per-member stream counts on its own; bit 14 ahead of it resynchronises instead of waiting.
    Deliver(peer->address, Guaranteed(plain, 40, 4, 0x8000 | 0x4000 | 40));
    Deliver(peer->address, Guaranteed(plain, 8, 5, 8));
    EXPECT_EQ(g_bodies, (std::vector<int>{5, 6, 7, 40, 8}));
    // The numbers wrap at 14 bits.
    Deliver(peer->address, Guaranteed(plain, 90, 6, 0x4000 | 0x3FFF));
    Deliver(peer->address, Guaranteed(plain, 91, 7, 0));
    EXPECT_EQ(g_bodies.back(), 91);

    traces.clear();
    Deliver(Peer(9), Guaranteed(plain, 99, 8, 0x4000 | 1));
    EXPECT_EQ(g_bodies.back(), 91) << "a stranger's sequenced message is not delivered";
    int traced = 0;
    for (const std::string& t : traces) traced += t == "Error: Processing OP before member arrived guaranteed body";
    EXPECT_EQ(traced, 1);
}

TEST_F(NetGuaranteeTest, ThirtyTwoAddressesFillTheRecordsUntilOneHasBeenQuietForThirtySeconds) {
    for (int k = 10; k < 10 + kQvGuaranteeAddressSlots; ++k) Deliver(Peer(k), Guaranteed(plain, 1, 50));
    EXPECT_EQ(g_bodies.size(), 32u);
    Deliver(Peer(100), Guaranteed(plain, 2, 50));
    EXPECT_EQ(g_bodies.size(), 32u) << "no record: answered and taken as a repeat";
    EXPECT_EQ(Replies().size(), 33u);
    HandClock::Advance(kQvGuaranteeSlotReuseMs);
    Deliver(Peer(100), Guaranteed(plain, 2, 50));
    EXPECT_EQ(g_bodies.size(), 33u) << "the record quiet longest is taken over";
}

TEST_F(NetGuaranteeTest, TheCounterAndTheNewestRememberedId) {
    EXPECT_EQ(qv_Guarantee_GetCounter(), kQvGuaranteeFirstId);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 0) << "no record";
    for (const std::uint16_t id : {10, 12, 11}) Deliver(peer->address, Guaranteed(plain, 1, id));
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 13);
    qv_Guarantee_Forget(&peer->address);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 0) << "nothing remembered";
    Deliver(peer->address, Guaranteed(plain, 1, 0xFFFE));
    Deliver(peer->address, Guaranteed(plain, 1, 0xFFFF));
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 1) << "after 0xFFFF comes 1";

    qv_Guarantee_AdoptCounter(kQvGuaranteeFirstId + 8000);
    EXPECT_EQ(qv_Guarantee_GetCounter(), kQvGuaranteeFirstId) << "too far ahead: another sequence";
    while (qv_Guarantee_GetCounter() < 65530) {
        const std::uint32_t next = qv_Guarantee_GetCounter() + 7000;
        qv_Guarantee_AdoptCounter(next < 65535 ? next : 65534);
    }
    EXPECT_EQ(qv_Guarantee_GetCounter(), 65535u);
    EXPECT_EQ(qv_Guarantee_TakeId(), 65535);
    EXPECT_EQ(qv_Guarantee_TakeId(), 0) << "the id wraps";
}

}  // namespace
}  // namespace qv_net_test
