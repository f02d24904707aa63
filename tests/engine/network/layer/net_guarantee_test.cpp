// The receiving side of guaranteed delivery: replies, repeats, the remote-address records, ordered
// delivery and the id counter, against bundles written byte for byte.
#include "net_layer_fixture.h"

#include "engine/network/qv_Guarantee.h"

namespace qv_net_test {
namespace {

// Body bytes in the order the handler saw them. Record is a plain function without a context of
// its own, so the list is global and SetUp empties it for each test.
std::vector<int> g_bodies;

int Record(qvNetDelivery* d) {
    g_bodies.push_back(d->header[4]);
    return 0;
}

// A guaranteed message of 5 bytes (body byte at offset 4), with a sequence word when one is given.
std::vector<std::uint8_t> Guaranteed(int type, std::uint8_t body, std::uint16_t id, int sequence = -1) {
    BundleBytes b;
    // 0x0800 marks the message guaranteed and 0x0200 sequenced. The size of 5 covers the 4-byte
    // header and the body byte only; the id and then the sequence word follow outside it, and the
    // two bits tell a reader that they are there.
    b.U16(static_cast<std::uint32_t>(type) | 0x0800 | (sequence >= 0 ? 0x0200 : 0)).U8(5).U8(0).U8(body).U16(id);
    if (sequence >= 0) b.U16(static_cast<std::uint32_t>(sequence));
    return b.Done();
}

// Sets up a host with one remote member, feeds it bundles and watches two things: what reached the
// handler (g_bodies) and which ids were answered (Replies).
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
            // After the 12-byte bundle header a reply is 4 bytes: the type word 8 and the answered
            // id, low byte first. The fixed stride of 4 holds as long as the datagrams carry
            // nothing but such replies.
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

// A message relayed to another member (routing 0x1000) is guaranteed on its second leg when it was on its
// first, and names its first sender in the routing byte; an unguaranteed one is relayed unguaranteed.
TEST_F(NetGuaranteeTest, ARelayedCopyKeepsTheGuaranteeOfTheMessage) {
    qvNetMember* other = AddRemote(4);
    ASSERT_NE(other, nullptr);
    TakeMessages();
    for (const bool guaranteed : {true, false}) {
        BundleBytes b;
        b.U16(static_cast<std::uint32_t>(plain) | kQvNetRouteRelayOne | (guaranteed ? 0x0800u : 0u)).U8(5).U8(0).U8(9);
        if (guaranteed) b.U16(720);
        b.U8(other->id);
        Deliver(peer->address, b.Done());
        EXPECT_TRUE(g_bodies.empty()) << "not this machine's";
        int relayed = 0;
        for (const SentMessage& m : TakeMessages()) {
            if (m.type != plain || !qv_NetAddress_Equal(m.to, Peer(4))) continue;
            ++relayed;
            EXPECT_EQ(m.id >= 0, guaranteed);
        }
        EXPECT_EQ(relayed, 1) << guaranteed;
    }
}

TEST_F(NetGuaranteeTest, EveryCopyIsAnsweredAndOnlyTheFirstDelivered) {
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    HandClock::Advance(1500);
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    EXPECT_EQ(g_bodies, std::vector<int>{1});
    EXPECT_EQ(Replies(), (std::vector<int>{700, 700})) << "a repeat is answered again";

    // 64 later ids push the first out of memory: its repeat is new again.
    for (int i = 1; i <= 64; ++i) Deliver(peer->address, Guaranteed(plain, 2, static_cast<std::uint16_t>(700 + i)));
    Deliver(peer->address, Guaranteed(plain, 1, 700));
    // The first 700, the ids 701 to 764 and the returning 700 make 1 + 64 + 1 = 66 deliveries.
    EXPECT_EQ(g_bodies.size(), 66u);
    EXPECT_EQ(g_bodies.back(), 1);
}

TEST_F(NetGuaranteeTest, ATypeTakenAfterSilenceIsDeliveredAgainAfterTwoSeconds) {
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    HandClock::Advance(2000);
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    // The second copy comes exactly 2000 ms after the first and is still a repeat, so the limit
    // has to be exceeded. The third comes 2001 ms after the second and counts as new.
    EXPECT_EQ(g_bodies.size(), 1u) << "2000 ms is not silence";
    HandClock::Advance(2001);
    Deliver(peer->address, Guaranteed(after_silence, 1, 900));
    EXPECT_EQ(g_bodies.size(), 2u);
}

TEST_F(NetGuaranteeTest, SequencedMessagesArriveInSendingOrder) {
    // 5 opens the stream (bit 14: nothing earlier outstanding), then 7 waits for 6.
    Deliver(peer->address, Guaranteed(plain, 5, 1, 0x4000 | 5));
    // The last argument is the sequence word, the one before it the guarantee id. Each message
    // needs a fresh id, or it would count as a repeat whatever its sequence number.
    Deliver(peer->address, Guaranteed(plain, 7, 2, 7));
    EXPECT_EQ(g_bodies, std::vector<int>{5});
    Deliver(peer->address, Guaranteed(plain, 6, 3, 6));
    // Message 6 fills the gap, and the waiting 7 is handed over in the same receive.
    EXPECT_EQ(g_bodies, (std::vector<int>{5, 6, 7}));

    // The per-member stream counts on its own; bit 14 ahead of it resynchronises instead of waiting.
    Deliver(peer->address, Guaranteed(plain, 40, 4, 0x8000 | 0x4000 | 40));
    Deliver(peer->address, Guaranteed(plain, 8, 5, 8));
    EXPECT_EQ(g_bodies, (std::vector<int>{5, 6, 7, 40, 8}));
    // The numbers wrap at 14 bits.
    Deliver(peer->address, Guaranteed(plain, 90, 6, 0x4000 | 0x3FFF));
    // 0x3FFF + 1 is 0x4000, which is 0 in 14 bits, so 0 is the number expected next and is
    // delivered without waiting.
    Deliver(peer->address, Guaranteed(plain, 91, 7, 0));
    EXPECT_EQ(g_bodies.back(), 91);

    traces.clear();
    Deliver(Peer(9), Guaranteed(plain, 99, 8, 0x4000 | 1));
    EXPECT_EQ(g_bodies.back(), 91) << "a stranger's sequenced message is not delivered";
    int traced = 0;
    for (const std::string& t : traces) traced += t == "Error: Processing OP before member arrived guaranteed body";
    EXPECT_EQ(traced, 1);
}

TEST_F(NetGuaranteeTest, WhenEveryRecordIsTakenTheStrangerHeardFromLongestAgoGivesItsUp) {
    Deliver(peer->address, Guaranteed(plain, 1, 40));
    // The member and kQvGuaranteeAddressSlots - 1 strangers fill the records exactly. One
    // millisecond between messages gives each sender its own time, so who was heard from longest
    // ago is unambiguous.
    for (int k = 10; k < 10 + kQvGuaranteeAddressSlots - 1; ++k) {
        HandClock::Advance(1);
        Deliver(Peer(k), Guaranteed(plain, 1, 50));
    }
    EXPECT_EQ(g_bodies.size(), 32u);
    HandClock::Advance(1);
    Deliver(Peer(100), Guaranteed(plain, 2, 50));
    EXPECT_EQ(g_bodies.size(), 33u) << "a newcomer finds a record at once";
    EXPECT_EQ(Replies().size(), 33u);
    const qvNetAddress longest = Peer(10);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&longest), 0) << "the stranger heard from longest ago gave its record up";
    const qvNetAddress newcomer = Peer(100);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&newcomer), 51);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 41) << "the member, heard from first of all, keeps its record";
    // The stranger that gave its record up is taken afresh: only its memory of repeats is gone.
    Deliver(longest, Guaranteed(plain, 3, 50));
    // Id 50 came from this address before, but with the record gone it passes as new and the count
    // goes from 33 to 34.
    EXPECT_EQ(g_bodies.size(), 34u);
}

TEST_F(NetGuaranteeTest, OneMachineOnManyPortsCannotFillTheRecords) {
    for (int port = 6000; port < 6000 + kQvGuaranteeAddressSlots; ++port)
        Deliver(qv_NetAddress_MakeIPv4(127, 0, 0, 9, static_cast<std::uint16_t>(port)), Guaranteed(plain, 1, 50));
    // The messages share one IP address and differ in the port. Each port counts as a sender with
    // its own ids, so the same id 50 is new 32 times.
    EXPECT_EQ(g_bodies.size(), 32u) << "each port's first message is new to its record";
    Deliver(Peer(100), Guaranteed(plain, 2, 50));
    EXPECT_EQ(g_bodies.size(), 33u) << "another machine still finds a record at once";
    // The flooding machine holds only its share: its newest ports are remembered, its oldest forgotten.
    const qvNetAddress newest = qv_NetAddress_MakeIPv4(127, 0, 0, 9, 6000 + kQvGuaranteeAddressSlots - 1);
    // No step of this test moves the clock, so age cannot rest on the millisecond alone: the port
    // that came last is kept and the first is dropped.
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&newest), 51);
    const qvNetAddress oldest = qv_NetAddress_MakeIPv4(127, 0, 0, 9, 6000);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&oldest), 0);
}

TEST_F(NetGuaranteeTest, TheCounterAndTheNewestRememberedId) {
    EXPECT_EQ(qv_Guarantee_GetCounter(), kQvGuaranteeFirstId);
    EXPECT_EQ(qv_Guarantee_NextIdFrom(&peer->address), 0) << "no record";
    // The ids arrive out of order: the answer is 13, one past the highest, not 12, one past the
    // last to arrive.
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
        // A jump of 8000 is refused, so the counter climbs in steps of 7000; a refused step would
        // leave it unchanged and the loop would not end. Adopting an id sets the counter one past
        // it, so the capped 65534 ends at 65535.
        const std::uint32_t next = qv_Guarantee_GetCounter() + 7000;
        qv_Guarantee_AdoptCounter(next < 65535 ? next : 65534);
    }
    EXPECT_EQ(qv_Guarantee_GetCounter(), 65535u);
    EXPECT_EQ(qv_Guarantee_TakeId(), 65535);
    EXPECT_EQ(qv_Guarantee_TakeId(), 0) << "the id wraps";
}

}  // namespace
}  // namespace qv_net_test

#include "engine/system/diag/qv_Debug.h"
#include "support/system/log_capture.h"

namespace qv_net_test {
namespace {

int g_sendDelivered = 0;
int g_sendFailed = 0;

class NetGuaranteeSendTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Guarantee_Reset();
        type = TestType("sent guaranteed", kQvNetTypeGuaranteed);
        sequenced = TestType("sent in order", kQvNetTypeGuaranteed | kQvNetTypeSequenced);
        for (const int t : {type, sequenced}) {
            qvNetMessageTypeDesc desc;
            qv_NetMessage_GetTypeDesc(t, &desc);
            desc.delivered = [](qvNetDelivery*) { ++g_sendDelivered; };
            desc.failed = [](qvNetDelivery*) { ++g_sendFailed; };
            qv_NetMessage_SetTypeDesc(t, &desc);
        }
        g_sendDelivered = g_sendFailed = 0;
        HostWithLocal();
    }
    void TearDown() override {
        // Tests can end with records still unanswered, as the full-buffer test does with 39; they
        // are cleared before the base takes the layer down.
        qv_Guarantee_Clear();
        NetLayerTest::TearDown();
    }
    // Reserves a message and returns the layer's result, 0 for success. A size of 0 leaves the
    // request's own default, which gives the 8-byte message that IdOf counts on.
    static int Reserve(int t, std::uint8_t mode, qvNetMember* target = nullptr, std::uint32_t size = 0) {
        qvNetMessageRequest r;
        r.typeWord = static_cast<std::uint16_t>(t);
        r.mode = mode;
        r.target = target;
        r.address = Peer(9);
        if (size) {
            r.requestFlags = kQvNetReqSize;
            r.size = size;
        }
        return qv_NetMessage_Reserve(&r);
    }
    // A reply from a member to a guarantee id.
    void ReplyFrom(const qvNetMember* m, std::uint16_t id) {
        ProviderDouble::incoming.push_back({m->address, BundleBytes().U16(8).U16(id).Done()});
        qv_DataDist_Receive();
    }
    static std::uint16_t IdOf(const SentDatagram& d) {
        // The 12-byte bundle header comes first and the id sits right behind the message, so this
        // reads bytes 20 and 21. It fits a datagram whose first message is 8 bytes long.
        const std::size_t at = 12 + 8;  // after the 8-byte message
        return static_cast<std::uint16_t>(d.bytes[at] | (d.bytes[at + 1] << 8));
    }
    int type = 0;
    int sequenced = 0;
};

TEST_F(NetGuaranteeSendTest, AMemberThatNeverAnswersGetsTheWholeScheduleThenTheFailure) {
    qvNetMember* peer = AddRemote(3);
    qv_test::LogCapture log;
    ASSERT_EQ(Reserve(type, kQvNetModeMember, peer), 0);
    EXPECT_TRUE(ProviderDouble::sent.empty()) << "stored, not sent, until the flush";
    std::vector<int> sends;
    int failed_at = -1;
    for (int ms = 0; ms <= 27000 && failed_at < 0; ++ms) {
        qv_DataDist_Flush(127);
        if (!ProviderDouble::sent.empty()) {
            sends.push_back(ms);
            // Byte 13 is the high byte of the first type word, where 0x0800 shows as 0x08.
            EXPECT_EQ(ProviderDouble::sent[0].bytes[13] & 0x08, 0x08) << "the guaranteed bit and its id travel";
            ProviderDouble::sent.clear();
        }
        if (g_sendFailed) failed_at = ms;
        HandClock::Advance(1);
    }
    // Each gap is 1.2 times the one before, cut to whole milliseconds: 100, 120, 144, 172 (from
    // 172.8), 206 and so on up to 3784. After the 22nd send the next gap would be 4540, and 22240
    // + 4540 = 26780 is the time past which the message is given up instead of sent again.
    const std::vector<int> expected = {0,    100,  220,  364,  536,  742,  989,   1285,  1640,  2066,  2577,
                                       3190, 3925, 4807, 5865, 7134, 8656, 10482, 12673, 15302, 18456, 22240};
    EXPECT_EQ(sends, expected);
    EXPECT_EQ(failed_at, 26781) << "the first flush after 26,780 ms";
    EXPECT_EQ(g_sendFailed, 1);
    EXPECT_EQ(log.Count("Guarantee message fail"), 1);
    EXPECT_EQ(qv_Guarantee_GetRecordCount(), 0);
}

TEST_F(NetGuaranteeSendTest, RepliesClearTheirMembersAndTheLastOneConfirms) {
    qvNetMember* members[3] = {AddRemote(3), AddRemote(4), AddRemote(5)};
    ASSERT_EQ(Reserve(type, kQvNetModeAll), 0);
    qv_DataDist_Flush(127);
    ASSERT_EQ(ProviderDouble::sent.size(), 3u) << "one copy for each member";
    // The copies share one id, so the id of the first serves for the replies of all three members.
    const std::uint16_t id = IdOf(ProviderDouble::sent[0]);
    ReplyFrom(members[0], static_cast<std::uint16_t>(id + 1));  // matches nothing
    ReplyFrom(members[0], id);
    // If this repeat counted for another member, the reply from members[1] would be the third and
    // confirm too early.
    ReplyFrom(members[0], id);  // a repeated reply clears nothing more
    ReplyFrom(members[1], id);
    EXPECT_EQ(g_sendDelivered, 0);
    ProviderDouble::sent.clear();
    HandClock::Advance(100);
    qv_DataDist_Flush(127);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u) << "the resend goes to the one still silent";
    EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[0].to, members[2]->address));
    ReplyFrom(members[2], id);
    EXPECT_EQ(g_sendDelivered, 1);
    EXPECT_EQ(qv_Guarantee_GetRecordCount(), 0);
}

TEST_F(NetGuaranteeSendTest, NobodyToReachStoresNothingAndABroadcastCannotBeGuaranteed) {
    // Success, yet no record: a stored message would wait for replies that nobody can send and end
    // in a failure.
    ASSERT_EQ(Reserve(type, kQvNetModeAll), 0) << "alone in the session";
    EXPECT_EQ(qv_Guarantee_GetRecordCount(), 0);
    qv_DataDist_Flush(127);
    EXPECT_TRUE(ProviderDouble::sent.empty());
    EXPECT_THROW(Reserve(type, kQvNetModeBroadcast), QV::FatalErrorException);
    EXPECT_NE(std::string(qv_GetErrorFile() ? qv_GetErrorFile() : ""), "") << "the source is named";
    qv_Debug_ResetState();
}

TEST_F(NetGuaranteeSendTest, AFullBufferFailsTheOldestUntilTheNewOneFits) {
    qvNetMember* peer = AddRemote(3);
    qv_test::LogCapture log;
    // 36 + 1000 bytes each: 39 records fill 40,404 of the 40,960 bytes.
    for (int i = 0; i < 39; ++i) ASSERT_EQ(Reserve(type, kQvNetModeMember, peer, 1000), 0);
    EXPECT_EQ(log.Count("Guarantee message buffer full"), 0);
    EXPECT_EQ(qv_Guarantee_GetRecordCount(), 39);
    // The 40th record would bring the use to 41,440 bytes. Giving up one frees 1,036, so the count
    // is back at 39 and the use at 40,404; the failed callback runs inside this Reserve, without a
    // flush.
    ASSERT_EQ(Reserve(type, kQvNetModeMember, peer, 1000), 0);
    EXPECT_EQ(log.Count("Guarantee message buffer full"), 1);
    EXPECT_EQ(g_sendFailed, 1) << "the oldest is given up";
    EXPECT_EQ(qv_Guarantee_GetRecordCount(), 39);
    EXPECT_LE(qv_Guarantee_GetBytesUsed(), kQvGuaranteeBufferBytes);
}

TEST_F(NetGuaranteeSendTest, SequencedCopiesCarryTheirStreamAndNumber) {
    qvNetMember* peer = AddRemote(3);
    peer->knownMask |= 1u << qv_DataDist_GetLocalMember()->id;  // it has heard of the host
    ASSERT_EQ(Reserve(sequenced, kQvNetModeMember, peer), 0);
    ASSERT_EQ(Reserve(sequenced, kQvNetModeMember, peer), 0);
    qv_DataDist_Flush(127);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    const std::vector<std::uint8_t>& b = ProviderDouble::sent[0].bytes;
    ASSERT_EQ(b.size(), 12u + 2 * (8 + 4));
    EXPECT_EQ(b[13] & 0x0A, 0x0A) << "guaranteed and sequenced";
    // The sequence word follows header, message and id at 12 + 8 + 2 = 22, and the second one
    // comes 12 bytes later at 34. The first is 0xC000, with bit 14 set and number 0. The second is
    // 0x8001 without bit 14, as the first has not been answered yet.
    EXPECT_EQ(b[22] | (b[23] << 8), 0x8000 | 0x4000 | 0) << "per-member stream, nothing before it";
    EXPECT_EQ(b[34] | (b[35] << 8), 0x8000 | 1);
    EXPECT_EQ(Reserve(sequenced, kQvNetModeAddress), 123) << "sequenced only to members";
}

}  // namespace
}  // namespace qv_net_test
